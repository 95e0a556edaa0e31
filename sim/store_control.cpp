// SPDX-License-Identifier: Apache-2.0
#include "sim/store_control.h"

#include "sim/control_args.h"
#include "sim/fingerprint.h"
#include "sim/params.h"

namespace fpmsim {

namespace {

const char* refusal(std::uint8_t r) {
    switch (r) {
    case wire::result::kMemoryFull: return "the store is full";
    case wire::result::kFingerLimit: return "the user holds ten templates";
    default: return "refused";
    }
}

}  // namespace

// These names must match the branches of run_store_control: a name added only here would pass this
// test and then yield nullopt there.
bool is_store_control(const std::string& c) { return c == "users" || c == "enroll" || c == "delete"; }

std::string describe_user(const User& u) {
    std::string s = "user " + std::to_string(u.id) + ": templates=" + std::to_string(u.template_count()) + " fingers=";
    unsigned provisional = 0, duress = 0;
    bool first = true;
    for (unsigned i = 0; i < User::kMaxTemplates; ++i) {
        const auto& t = u.slots[i];
        if (!t) continue;
        // The slot index is printed because slots can have gaps: finger 7 in slot 0 and a template
        // of no known finger in slot 3 give "0:7,3:?".
        s += (first ? "" : ",") + std::to_string(i) + ":" + (t->finger ? std::to_string(*t->finger) : "?");
        first = false;
        provisional += t->provisional;
        duress += t->duress;
    }
    s += " admin=" + std::to_string(u.admin_level) + " security=" + std::to_string(u.security_level) +
         " auth=" + std::to_string(u.auth_type) + " limit=" + std::to_string(u.entrance_limit) +
         " entrances=" + std::to_string(u.entrances);
    if (provisional) s += " provisional=" + std::to_string(provisional);
    if (duress) s += " duress=" + std::to_string(duress);
    return s;
}

// Needs at least tok[0]. Arguments start at tok[2], since tok[1] names the module.
std::optional<std::string> run_store_control(Module& m, const std::vector<std::string>& tok) {
    const std::string& c = tok[0];
    Store& s = m.store();
    if (c == "users") {
        std::string out;
        for (const auto& [id, u] : s.users()) out += describe_user(u) + "\n";
        out += "store: users=" + std::to_string(s.users().size()) + " templates=" + std::to_string(s.templates()) +
               " capacity=" + std::to_string(s.capacity()) + " free=" + std::to_string(s.free()) + " blacklist=";
        if (s.blacklist().empty()) out += "none";
        for (std::size_t i = 0; i < s.blacklist().size(); ++i) out += (i ? "," : "") + std::to_string(s.blacklist()[i]);
        return out + "\n";
    }
    if (c == "enroll") {
        const auto id = static_cast<std::uint32_t>(control_number(tok, 2, 0xFFFFFFFFu, "user ID"));
        const auto finger = static_cast<std::uint32_t>(control_number(tok, 3, 0xFFFFFFFFu, "finger"));
        const std::size_t n = tok.size() > 4 ? control_number(tok, 4, User::kMaxTemplates, "template count") : 1;
        // ID 0 stands for "no ID given" in enrolment requests, and free IDs are counted from 1.
        if (id == 0) throw std::invalid_argument("user ID 0 is not a user");
        // At the size the module makes templates in, so a template-size parameter set out of range by
        // "set" cannot make the store hold templates of any size.
        const std::size_t size = fp::template_size(m);
        if (const std::uint8_t r = s.enroll_finger(id, finger, n, size); r != wire::result::kSuccess)
            throw std::invalid_argument(refusal(r));
        return "";
    }
    if (c == "delete") {
        // Tested before the number is parsed, as "all" is not a user ID.
        if (tok.size() > 2 && tok[2] == "all") {
            s.clear();
            return "";
        }
        const auto id = static_cast<std::uint32_t>(control_number(tok, 2, 0xFFFFFFFFu, "user ID"));
        if (!s.remove_user(id)) throw std::invalid_argument("no user " + std::to_string(id));
        return "";
    }
    return std::nullopt;
}

}  // namespace fpmsim
