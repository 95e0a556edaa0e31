// SPDX-License-Identifier: Apache-2.0
// fpmctl card: the module's smart-card reader. Reading and writing cards, formatting one, the operation
// mode, the card layout and the site keys.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/card.h"
#include "jobs/files.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

const std::vector<std::pair<int, std::string>>& mode_names() {
    static const std::vector<std::pair<int, std::string>> names = {
        {FPM_SMARTCARD_MODE_DISABLE, "disable"},
        {FPM_SMARTCARD_MODE_VERIFY_ID_ONLY, "verify-id"},
        {FPM_SMARTCARD_MODE_VERIFY_TEMPLATE, "verify-template"},
    };
    return names;
}

std::string mode_name(int mode) {
    for (const auto& [v, n] : mode_names())
        if (v == mode) return n;
    return "?";
}

Json header_json(const FPM_SmartCardHeader& h) {
    Json templates = Json::array();
    const int n = std::min<int>(h.numOfTemplate, FPM_MAX_CARD_TEMPLATES);
    // The header is packed: its fields are copied out, never referred to where they lie.
    const unsigned sizes[] = {h.templateSize1, h.templateSize2};
    const bool duress[] = {h.duress1 != 0, h.duress2 != 0};
    for (int i = 0; i < n; ++i) templates.push_back(Json{{"size", sizes[i]}, {"duress", duress[i]}});
    const uint32_t user = h.userID, low = h.serialLow, high = h.serialHigh;
    const unsigned rules = h.securityAndLimit;
    return Json{{"user_id", user},
                {"serial", (static_cast<uint64_t>(high) << 32) | low},
                {"security_level", rules & 0x0F},
                {"entrance_limit", rules >> 4},
                {"templates", templates}};
}

int card_read(Context& ctx, const Args& a) {
    need_args(a, 1, 1, "");
    if (ctx.connect() != kExitOk) return kExitLink;
    fpmjobs::CardContents card;
    bool interrupted = false;
    // "Place a smart card on the Dorvane"
    wait_for_finger(ctx, 58012, interrupted, [&] {
        card = fpmjobs::readCard();
        return card.rc;
    });
    if (interrupted) return kExitInterrupted;
    if (card.rc != FPM_OK) return ctx.fail(card.rc);
    Json doc = header_json(card.header);
    Json ag = Json::array();
    for (int i = 0; i < card.groupCount && i < FPM_MAX_ACCESS_GROUPS; ++i) ag.push_back(card.groups[i]);
    doc["access_groups"] = ag;
    std::string text = "Card of user " + std::to_string(doc["user_id"].get<uint32_t>()) + ", security level " +
                       std::to_string(doc["security_level"].get<unsigned>()) + ", entrance limit " +
                       std::to_string(doc["entrance_limit"].get<unsigned>()) + ", " +
                       std::to_string(doc["templates"].size()) + " templates";
    // The templates are biometric data: written only where asked, for the owner alone.
    if (a.has("output")) {
        Json files = Json::array();
        const std::string dir = a.value("output");
        const fpmjobs::CardTemplate* data[] = {&card.template1, &card.template2};
        for (std::size_t i = 0; i < doc["templates"].size(); ++i) {
            const std::size_t size = doc["templates"][i]["size"].get<std::size_t>();
            const std::string file = dir + "/card-" + std::to_string(doc["user_id"].get<uint32_t>()) + "-" +
                                     std::to_string(i) + ".dat";
            if (size > FPM_MAX_CARD_TEMPLATE_SIZE ||
                fpmjobs::writeFileAtomically(file, data[i]->data(), size) != FPM_OK)
                return ctx.fail(FPM_ERR_FILE, file);
            files.push_back(file);
            text += "\n" + file;
        }
        doc["files"] = files;
    }
    ctx.result(doc, text);
    return kExitOk;
}

int card_write(Context& ctx, const Args& a) {
    need_args(a, 3, 4, "user ID and template file");
    const auto id = static_cast<uint32_t>(parse_number(a.positional()[1], 1, 0xFFFFFFFFll, "user ID"));
    const int security = static_cast<int>(a.number("security", 0, 0, 15));
    const int limit = static_cast<int>(a.number("limit", 0, 0, 15));
    std::vector<uint8_t> groups;
    for (const auto& g : a.values("group"))
        groups.push_back(static_cast<uint8_t>(parse_number(g, 0, 254, "access group")));
    if (groups.size() > FPM_MAX_ACCESS_GROUPS)
        throw UsageError("at most " + std::to_string(FPM_MAX_ACCESS_GROUPS) + " access groups");
    std::vector<std::vector<uint8_t>> templates;
    for (std::size_t i = 2; i < a.positional().size(); ++i) {
        const std::string& file = a.positional()[i];
        std::vector<uint8_t> t;
        bool whole = false;
        if (fpmjobs::readRegularFile(file, t, FPM_MAX_CARD_TEMPLATE_SIZE, &whole) != FPM_OK || t.empty())
            return ctx.fail(FPM_ERR_FILE, file);
        if (!whole)
            throw UsageError(file + " is larger than a card template (" + std::to_string(FPM_MAX_CARD_TEMPLATE_SIZE) +
                             " bytes)");
        templates.push_back(std::move(t));
    }
    if (templates.size() == 2 && templates[0].size() != templates[1].size())
        throw UsageError("the two template files differ in size");
    if (ctx.connect() != kExitOk) return kExitLink;
    const auto size = static_cast<uint32_t>(templates[0].size());
    const uint8_t* second = templates.size() > 1 ? templates[1].data() : nullptr;
    // With the access groups, which the windows' card write leaves out.
    bool interrupted = false;
    const int rc = wait_for_finger(ctx, 58012, interrupted, [&] {
        return FPM_WriteSmartCardWithEntranceLimit(id, security, limit, static_cast<int>(templates.size()), size,
                                                   templates[0].data(), a.has("duress1"), second, a.has("duress2"),
                                                   static_cast<int>(groups.size()), groups.data());
    });
    if (interrupted) return kExitInterrupted;
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"user_id", id}, {"templates", templates.size()}, {"written", true}},
               "Card written for user " + std::to_string(id));
    return kExitOk;
}

int card_format(Context& ctx, const Args& a) {
    need_args(a, 1, 1, "");
    if (!ctx.confirm(a.has("yes"), "This erases the card on the reader.")) return kExitFailed;
    if (ctx.connect() != kExitOk) return kExitLink;
    const int flag = static_cast<int>(a.number("flag", 0, 0, 255));
    bool interrupted = false;
    const int rc = wait_for_finger(ctx, 58012, interrupted, [&] { return fpmjobs::formatCard(flag); });
    if (interrupted) return kExitInterrupted;
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"formatted", true}}, "Card formatted");
    return kExitOk;
}

int card_mode(Context& ctx, const Args& a) {
    need_args(a, 1, 2, "");
    if (a.positional().size() == 2) {
        const std::string& want = a.positional()[1];
        int mode = -1;
        for (const auto& [v, n] : mode_names())
            if (n == want) mode = v;
        if (mode < 0) throw UsageError("unknown card mode '" + want + "' (disable, verify-id, verify-template)");
        if (ctx.connect() != kExitOk) return kExitLink;
        // As the card setup changes it: kept over a power cycle.
        if (const int rc = fpmjobs::changeCardMode(mode); rc != FPM_OK) return ctx.fail(rc);
    } else if (ctx.connect() != kExitOk) {
        return kExitLink;
    }
    int mode = 0;
    if (const int rc = FPM_GetSmartCardMode(&mode); rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"mode", mode}, {"mode_name", mode_name(mode)}}, "Card mode: " + mode_name(mode));
    return kExitOk;
}

int card_layout(Context& ctx, const Args& a) {
    need_args(a, 1, 1, "");
    const char* fields[] = {"template-size",    "header-block",    "template1-block",
                            "template1-blocks", "template2-block", "template2-blocks"};
    const bool set = std::any_of(std::begin(fields), std::end(fields), [&](const char* f) { return a.has(f); });
    if (ctx.connect() != kExitOk) return kExitLink;
    FPM_SmartCardLayout l{};
    if (const int rc = FPM_GetCardLayout(&l); rc != FPM_OK) return ctx.fail(rc);
    if (set) {
        l.templateSize = static_cast<uint16_t>(a.number("template-size", l.templateSize, 0, 0xFFFF));
        l.headerBlock = static_cast<uint8_t>(a.number("header-block", l.headerBlock, 0, 255));
        l.template1Block = static_cast<uint8_t>(a.number("template1-block", l.template1Block, 0, 255));
        l.template1Blocks = static_cast<uint8_t>(a.number("template1-blocks", l.template1Blocks, 0, 255));
        l.template2Block = static_cast<uint8_t>(a.number("template2-block", l.template2Block, 0, 255));
        l.template2Blocks = static_cast<uint8_t>(a.number("template2-blocks", l.template2Blocks, 0, 255));
        if (const int rc = fpmjobs::changeCardLayout(l); rc != FPM_OK) return ctx.fail(rc);
    }
    char text[200];
    std::snprintf(text, sizeof text,
                  "Template size %u, header block %u, template 1 at block %u (%u blocks), template 2 at block %u "
                  "(%u blocks)",
                  unsigned{l.templateSize}, unsigned{l.headerBlock}, unsigned{l.template1Block},
                  unsigned{l.template1Blocks}, unsigned{l.template2Block}, unsigned{l.template2Blocks});
    ctx.result(Json{{"template_size", unsigned{l.templateSize}},
                    {"header_block", unsigned{l.headerBlock}},
                    {"template1_block", unsigned{l.template1Block}},
                    {"template1_blocks", unsigned{l.template1Blocks}},
                    {"template2_block", unsigned{l.template2Block}},
                    {"template2_blocks", unsigned{l.template2Blocks}},
                    {"set", set}},
               text);
    return kExitOk;
}

// Site keys are secrets: read from a file of the owner's or typed without echo, never taken from the
// command line, and wiped after use.
struct Key {
    uint8_t bytes[FPM_SITE_KEY_SIZE] = {};
    ~Key() { explicit_bzero(bytes, sizeof bytes); }
};

void read_key(const Args& a, const std::string& option, const std::string& prompt, Key& key) {
    std::string error;
    if (!read_hex_secret(a, option, prompt, "site key", key.bytes, sizeof key.bytes, error)) throw UsageError(error);
}

int card_keys(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "primary, secondary or options");
    const std::string& which = a.positional()[1];
    if (which == "options" && !a.has("use-secondary") && !a.has("auto-update")) {
        if (ctx.connect() != kExitOk) return kExitLink;
        int secondary = 0, autoUpdate = 0;
        if (const int rc = FPM_GetKeyOption(&secondary, &autoUpdate); rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"use_secondary_key", secondary != 0}, {"auto_update", autoUpdate != 0}},
                   std::string("Secondary key ") + (secondary ? "used" : "not used") + ", auto update " +
                       (autoUpdate ? "on" : "off"));
        return kExitOk;
    }
    Key primary, fresh;
    int rc;
    if (which == "primary") {
        read_key(a, "key-file", "Current primary key (12 hexadecimal digits): ", primary);
        read_key(a, "new-key-file", "New primary key (12 hexadecimal digits): ", fresh);
        if (ctx.connect() != kExitOk) return kExitLink;
        rc = fpmjobs::changePrimaryKey(primary.bytes, fresh.bytes);
    } else if (which == "secondary") {
        read_key(a, "key-file", "Primary key (12 hexadecimal digits): ", primary);
        read_key(a, "new-key-file", "New secondary key (12 hexadecimal digits): ", fresh);
        if (ctx.connect() != kExitOk) return kExitLink;
        rc = fpmjobs::changeSecondaryKey(primary.bytes, fresh.bytes);
    } else if (which == "options") {
        const int secondary = static_cast<int>(a.number("use-secondary", 0, 0, 1));
        const int autoUpdate = static_cast<int>(a.number("auto-update", 0, 0, 1));
        read_key(a, "key-file", "Primary key (12 hexadecimal digits): ", primary);
        if (ctx.connect() != kExitOk) return kExitLink;
        rc = fpmjobs::changeKeyOptions(primary.bytes, secondary, autoUpdate);
    } else {
        throw UsageError("unknown key '" + which + "' (primary, secondary, options)");
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"changed", which}}, "Site key " + which + " changed");
    return kExitOk;
}

}  // namespace

int cmd_card(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "card",
                          {{"read", card_read},
                           {"write", card_write},
                           {"format", card_format},
                           {"mode", card_mode},
                           {"layout", card_layout},
                           {"keys", card_keys}});
}

}  // namespace fpmctl
