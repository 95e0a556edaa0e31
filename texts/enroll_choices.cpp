// SPDX-License-Identifier: Apache-2.0
#include "texts/enroll_choices.hpp"

#include <cctype>
#include <iterator>

namespace orv {

std::uint8_t enroll_option(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kEnrollOptions)) ? kEnrollOptions[index]
                                                                             : FPM_ENROLL_OPTION_NONE;
}

std::string enroll_option_text(std::size_t index) {
    std::string_view items(kEnrollOptionItems);
    for (; index > 0; --index) {
        const auto bar = items.find('|');
        if (bar == std::string_view::npos) return {};
        items.remove_prefix(bar + 1);
    }
    return std::string(items.substr(0, items.find('|')));
}

std::string enroll_option_name(std::size_t index) {
    std::string name = enroll_option_text(index);
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::optional<std::uint8_t> enroll_option_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kEnrollOptions); ++i)
        if (name == enroll_option_name(i)) return kEnrollOptions[i];
    return std::nullopt;
}

std::string enroll_option_names() {
    std::string names;
    for (std::size_t i = 0; i < std::size(kEnrollOptions); ++i) names += (i ? ", " : "") + enroll_option_name(i);
    return names;
}

}  // namespace orv
