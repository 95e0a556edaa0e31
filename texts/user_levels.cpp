// SPDX-License-Identifier: Apache-2.0
#include "texts/user_levels.hpp"

#include <string>
#include <vector>

namespace orv {
namespace {

std::vector<std::string> split(const char* items) {
    std::vector<std::string> t(1);
    for (const char* c = items; *c; ++c) {
        if (*c == '|') t.emplace_back();
        else t.back() += *c;
    }
    return t;
}

const char* text(const std::vector<std::string>& texts, unsigned level) {
    return level < texts.size() ? texts[level].c_str() : nullptr;
}

}  // namespace

const char* admin_level_text(unsigned level) {
    static const std::vector<std::string> t = split(kAdminLevelItems);
    return text(t, level);
}

const char* security_level_choice(unsigned level) {
    static const std::vector<std::string> t = split(kSecurityLevelItems);
    return text(t, level);
}

const char* security_level_text(unsigned level) { return level == 12 ? "3/1000" : security_level_choice(level); }

}  // namespace orv
