// SPDX-License-Identifier: Apache-2.0
// The template store as a whole and template by template: deletes (0x16 with its flags, 0x17, 0x74
// after an administrator's finger), the user check (0x19), reading templates (0x89 over data packets,
// 0x14 as raw blocks), scanning a template without storing it (0x21), and provisional templates
// (0x23 fixes them, 0x24 deletes them; power loss deletes them too).
#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;
using fp::Scan;
using fp::Want;

constexpr std::uint8_t kDeleteOne = 0x70;
constexpr std::uint8_t kDeleteRange = 0x71;
constexpr std::uint8_t kReadOne = 1;

// 0x16: flag 0 deletes user param; 0x70 the template of sub-ID size; 0x71 the users param to size,
// answering the number of templates deleted in size (and of users in param).
void delete_templates(Exchange& x) {
    Store& s = x.module().store();
    const auto logged = [&x](bool ok) {
        x.module().log_event(ok ? event::kDeleteSuccess : event::kDeleteFail, x.module().command_source(), x.param());
        return ok;
    };
    switch (x.flag()) {
    case 0:
        if (!logged(s.remove_user(x.param()))) return x.answer(kNotFound, x.param());
        return x.answer(kSuccess, x.param());
    case kDeleteOne:
        if (x.size() >= User::kMaxTemplates) return x.answer(kInvalidId, x.param(), x.size());
        if (!logged(s.remove_template(x.param(), x.size()))) return x.answer(kNotFound, x.param(), x.size());
        return x.answer(kSuccess, x.param(), x.size());
    case kDeleteRange: {
        if (x.param() > x.size()) return x.answer(kInvalidId, x.param(), x.size());
        const auto [users, templates] = s.remove_range(x.param(), x.size());
        x.module().log_event(event::kDeleteSuccess, x.module().command_source(), x.param());
        return x.answer(kSuccess, static_cast<std::uint32_t>(users), static_cast<std::uint32_t>(templates));
    }
    default: return x.answer(kUnsupported, x.param());
    }
}

// 0x17: the whole store (the blacklist is a list of IDs of its own and stays).
void delete_all(Exchange& x) {
    x.module().store().clear();
    x.module().log_event(event::kDeleteSuccess, x.module().command_source(), 0);
    x.answer(kSuccess);
}

// 0x74: an administrator who may delete puts a finger on the sensor (0x69 when it is nobody's, 0x93
// when its user may not delete); 0x74 "Continue", then the store is emptied.
void delete_all_after_admin(Exchange& x) {
    fp::scan_finger(x, Want::AdminDel, 0, [](Exchange& x, const Scan& s) {
        Store& store = x.module().store();
        const auto who = store.identify(s.finger);
        if (!who) return x.answer(kNotFound);
        if (!store.find(who->user)->may_delete()) return x.answer(kProhibited, who->user);
        x.answer(kContinue, who->user);
        store.clear();
        x.module().log_event(event::kDeleteSuccess, x.module().command_source(), 0);
        x.answer(kSuccess);
    });
}

// 0x19: 0x6E ("Exist ID") with the number of templates in size, or 0x69.
void check_user(Exchange& x) {
    const User* u = x.module().store().find(x.param());
    if (!u) return x.answer(kNotFound, x.param());
    x.answer(kExistId, x.param(), static_cast<std::uint32_t>(u->template_count()));
}

// A user's templates at the module's template size, in slot order (one slot only when `slot` is set).
Bytes templates_of(const Module& m, const User& u, std::optional<unsigned> slot, std::size_t& count) {
    const std::size_t size = fp::template_size(m);
    Bytes out;
    count = 0;
    for (unsigned i = 0; i < User::kMaxTemplates; ++i) {
        if (!u.slots[i] || (slot && *slot != i)) continue;
        const Bytes t = sensor::resize_template(u.slots[i]->data, size);
        out.insert(out.end(), t.begin(), t.end());
        ++count;
    }
    return out;
}

// 0x89: param = user ID; size = chunk size in bits 0 to 15 (0: one template per data packet) and,
// with flag 1, the sub-ID in bits 16 to 31. Answers 0x61 with the count in bits 16 to 31 of size and
// the template size in bits 0 to 15, then sends the templates as data packets.
void read_template_x(Exchange& x) {
    const Module& m = x.module();
    const User* u = m.store().find(x.param());
    if (!u) return x.answer(kNotFound, x.param());
    std::optional<unsigned> slot;
    if (x.flag() == kReadOne) {
        const std::uint32_t sub = x.size() >> 16;
        if (sub >= User::kMaxTemplates) return x.answer(kInvalidId, x.param(), x.size());
        if (!u->slots[sub]) return x.answer(kNotFound, x.param(), x.size());
        slot = sub;
    } else if (x.flag() != 0) {
        return x.answer(kUnsupported, x.param());
    }
    std::size_t count = 0;
    Bytes data = templates_of(m, *u, slot, count);
    const std::size_t size = fp::template_size(m);
    const std::size_t chunk = fp::chunk_size(x.size() & 0xFFFF, data.size(), size);
    x.answer(kSuccess, x.param(), static_cast<std::uint32_t>(count << 16 | size));
    x.send_data_packets(std::move(data), chunk, [](Exchange&, bool) {});
}

// 0x14: param = user ID. Every template goes as an answer (0x74 while more follow, 0x61 for the last)
// with the template size in size, followed by the template as a raw block.
void read_template(Exchange& x) {
    const Module& m = x.module();
    const User* u = m.store().find(x.param());
    if (!u) return x.answer(kNotFound, x.param());
    std::size_t count = 0;
    const Bytes data = templates_of(m, *u, std::nullopt, count);
    const std::size_t size = fp::template_size(m);
    for (std::size_t i = 0; i < count; ++i) {
        x.answer(i + 1 < count ? kContinue : kSuccess, x.param(), static_cast<std::uint32_t>(size));
        x.send_raw_block(
            Bytes(data.begin() + static_cast<long>(i * size), data.begin() + static_cast<long>((i + 1) * size)));
    }
}

// 0x21: scans a finger and sends its template without storing it. The answer carries the image
// quality in param and the template size in size; the template follows as a raw block, on firmware
// 1.0x to 1.4x alone, on later firmware followed by its 32-bit byte sum.
void scan_template(Exchange& x) {
    fp::scan_finger(x, Want::Enrolled, 0, [](Exchange& x, const Scan& s) {
        const Module& m = x.module();
        const std::size_t size = fp::template_size(m);
        Bytes t = sensor::make_template(s.finger, s.scan, size);
        x.answer(kSuccess, s.quality, static_cast<std::uint32_t>(size));
        if (!fp::early_firmware(m)) wire::put_le32(t, wire::sum32(t));
        x.send_raw_block(t);
    });
}

// 0x23 and 0x24: provisional templates become permanent, or go. The count is in size.
void fix_provisional(Exchange& x) {
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(x.module().store().fix_provisional()));
}

void delete_provisional(Exchange& x) {
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(x.module().store().drop_provisional()));
}

}  // namespace

void add_template_commands(Registry& r) {
    r.add(fp::cmd::kDelete, delete_templates);
    r.add(fp::cmd::kDeleteAll, delete_all);
    r.add(fp::cmd::kDeleteAllAfterAdmin, delete_all_after_admin);
    r.add(fp::cmd::kCheckUser, check_user);
    r.add(fp::cmd::kReadTemplateX, read_template_x);
    r.add(fp::cmd::kReadTemplate, read_template);
    r.add(fp::cmd::kScanTemplate, scan_template);
    r.add(fp::cmd::kFixProvisional, fix_provisional);
    r.add(fp::cmd::kDeleteProvisional, delete_provisional);
}

}  // namespace fpmsim
