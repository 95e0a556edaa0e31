// SPDX-License-Identifier: Apache-2.0
#include "texts/user_levels.hpp"

#include <string>
#include <vector>

#include "texts/param_choices.hpp"

namespace orv {
namespace {

const char* text(const std::vector<std::string>& texts, unsigned level) {
    return level < texts.size() ? texts[level].c_str() : nullptr;
}

}  // namespace

const char* admin_level_text(unsigned level) {
    static const std::vector<std::string> t = split_items(kAdminLevelItems);
    return text(t, level);
}

const char* security_level_choice(unsigned level) {
    static const std::vector<std::string> t = split_items(kSecurityLevelItems);
    return text(t, level);
}

const char* security_level_text(unsigned level) { return level == 12 ? "3/1000" : security_level_choice(level); }

}  // namespace orv
