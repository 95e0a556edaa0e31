// SPDX-License-Identifier: Apache-2.0
// The user list and the access rules: the list of user records (0x86 over data packets, the older ID
// list 0x18 as a raw block), per-user administrator level, security level, authentication type and
// entrance limit, the list of users by authentication type, and the blacklist.
//
// A rule write names an existing user (0x69 otherwise) and a value in range (0x75 otherwise):
// administrator level 0 to 3, security level 0 to 13, authentication type 0 to 3, entrance limit 0 to
// 7. Writing an entrance limit starts its count again. Rule reads answer the value in size; the
// entrance-limit read also the entrances counted so far in param.
#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::size_t kRecord = 8;

// 0x86: size = chunk size. Answers 0x61 with the number of records in param and of bytes in size,
// then sends one 8-byte record per template as data packets: user ID, byte 4 = template attribute |
// security level << 4, byte 5 = administrator level << 4 | authentication type << 6, template tag.
void list_user_info(Exchange& x) {
    const Store& s = x.module().store();
    Bytes data;
    data.reserve(s.templates() * kRecord);
    for (const auto& [id, u] : s.users()) {
        for (const auto& t : u.slots) {
            if (!t) continue;
            wire::put_le32(data, id);
            data.push_back(static_cast<std::uint8_t>((t->attribute() & 0x0F) | (u.security_level & 0x0F) << 4));
            data.push_back(static_cast<std::uint8_t>((u.admin_level & 3) << 4 | (u.auth_type & 3) << 6));
            wire::put_le16(data, t->tag);
        }
    }
    const std::size_t chunk = fp::chunk_size(x.size(), data.size());
    x.answer(kSuccess, static_cast<std::uint32_t>(data.size() / kRecord), static_cast<std::uint32_t>(data.size()));
    x.send_data_packets(std::move(data), chunk, [](Exchange&, bool) {});
}

// Sends `ids` as 32-bit IDs in one raw block after an answer with the count in param and the bytes in
// size; no block when there are none.
void answer_id_block(Exchange& x, const std::vector<std::uint32_t>& ids) {
    Bytes b;
    b.reserve(4 * ids.size());
    for (std::uint32_t id : ids) wire::put_le32(b, id);
    x.answer(kSuccess, static_cast<std::uint32_t>(ids.size()), static_cast<std::uint32_t>(b.size()));
    if (!b.empty()) x.send_raw_block(b);
}

// 0x18: one user ID per template.
void list_user_ids(Exchange& x) {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, u] : x.module().store().users()) ids.insert(ids.end(), u.template_count(), id);
    answer_id_block(x, ids);
}

// A per-user rule: its member and its highest value.
struct Rule {
    std::uint8_t User::*field;
    std::uint32_t max;
};
constexpr Rule kAdmin{&User::admin_level, 3};
constexpr Rule kSecurity{&User::security_level, 13};
constexpr Rule kAuth{&User::auth_type, 3};
constexpr Rule kLimit{&User::entrance_limit, 7};

Handler write_rule(Rule rule) {
    return [rule](Exchange& x) {
        User* u = x.module().store().find(x.param());
        if (!u) return x.answer(kNotFound, x.param());
        if (x.size() > rule.max) return x.answer(kUnsupported, x.param(), x.size());
        u->*rule.field = static_cast<std::uint8_t>(x.size());
        if (rule.field == kLimit.field) u->entrances = 0;
        x.answer(kSuccess, x.param(), x.size());
    };
}

Handler read_rule(Rule rule) {
    return [rule](Exchange& x) {
        const User* u = x.module().store().find(x.param());
        if (!u) return x.answer(kNotFound, x.param());
        const std::uint32_t param = rule.field == kLimit.field ? u->entrances : x.param();
        x.answer(kSuccess, param, u->*rule.field);
    };
}

Handler clear_rule(Rule rule) {
    return [rule](Exchange& x) {
        x.module().store().for_each_user([&](User& u) {
            u.*rule.field = 0;
            if (rule.field == kLimit.field) u.entrances = 0;
        });
        x.answer(kSuccess);
    };
}

// 0xA6: size = authentication type; the IDs of the users of that type as a raw block.
void list_by_auth_type(Exchange& x) {
    if (x.size() > kAuth.max) return x.answer(kUnsupported, 0, x.size());
    std::vector<std::uint32_t> ids;
    for (const auto& [id, u] : x.module().store().users())
        if (u.auth_type == x.size()) ids.push_back(id);
    answer_id_block(x, ids);
}

// 0xF3: adds param (not 0) to the blacklist; size = the number of IDs on it. Adding an ID twice
// keeps one; 0x6D when the list is full.
void blacklist_add(Exchange& x) {
    Store& s = x.module().store();
    if (x.param() == 0) return x.answer(kInvalidId, x.param());
    const std::uint8_t r = s.blacklist_add(x.param());
    x.answer(r, x.param(), static_cast<std::uint32_t>(s.blacklist().size()));
}

// 0xF4: 0x69 when param is not on the list.
void blacklist_delete(Exchange& x) {
    Store& s = x.module().store();
    if (!s.blacklist_remove(x.param()))
        return x.answer(kNotFound, x.param(), static_cast<std::uint32_t>(s.blacklist().size()));
    x.answer(kSuccess, x.param(), static_cast<std::uint32_t>(s.blacklist().size()));
}

// 0xF5: size = chunk size. 0x61 with the count in param and the bytes in size, then the IDs, in
// the order they were added, as data packets.
void blacklist_read(Exchange& x) {
    const auto& ids = x.module().store().blacklist();
    Bytes b;
    for (std::uint32_t id : ids) wire::put_le32(b, id);
    const std::size_t chunk = fp::chunk_size(x.size(), b.size());
    x.answer(kSuccess, static_cast<std::uint32_t>(ids.size()), static_cast<std::uint32_t>(b.size()));
    x.send_data_packets(std::move(b), chunk, [](Exchange&, bool) {});
}

void blacklist_clear(Exchange& x) {
    x.module().store().blacklist_clear();
    x.answer(kSuccess);
}

}  // namespace

void add_user_commands(Registry& r) {
    r.add(fp::cmd::kListUserInfo, list_user_info);
    r.add(fp::cmd::kListUserId, list_user_ids);
    r.add(fp::cmd::kWriteAdminLevel, write_rule(kAdmin));
    r.add(fp::cmd::kReadAdminLevel, read_rule(kAdmin));
    r.add(fp::cmd::kClearAdminLevels, clear_rule(kAdmin));
    r.add(fp::cmd::kWriteSecurityLevel, write_rule(kSecurity));
    r.add(fp::cmd::kReadSecurityLevel, read_rule(kSecurity));
    r.add(fp::cmd::kWriteAuthType, write_rule(kAuth));
    r.add(fp::cmd::kReadAuthType, read_rule(kAuth));
    r.add(fp::cmd::kResetAuthTypes, clear_rule(kAuth));
    r.add(fp::cmd::kListByAuthType, list_by_auth_type);
    r.add(fp::cmd::kWriteEntranceLimit, write_rule(kLimit));
    r.add(fp::cmd::kReadEntranceLimit, read_rule(kLimit));
    r.add(fp::cmd::kClearEntranceLimits, clear_rule(kLimit));
    r.add(fp::cmd::kBlacklistAdd, blacklist_add);
    r.add(fp::cmd::kBlacklistDelete, blacklist_delete);
    r.add(fp::cmd::kBlacklistRead, blacklist_read);
    r.add(fp::cmd::kBlacklistClear, blacklist_clear);
}

}  // namespace fpmsim
