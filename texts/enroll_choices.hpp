// SPDX-License-Identifier: Apache-2.0
// The enrolment options as both tools offer them: the option byte of each entry of the enrol page's
// "Option" list, and its name on fpmctl's command line. (The enrolment parameters' choices are the
// parameter table's, texts/param_choices.hpp.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fpm/fpm.h"

namespace orv {

// The options in list order, '|'-joined as a list control takes them, and the option byte of each.
inline constexpr char kEnrollOptionItems[] =
    "None|Auto ID|Add New|Check ID|Check Finger|Check Finger Auto ID|Add Duress";
inline constexpr std::uint8_t kEnrollOptions[] = {
    FPM_ENROLL_OPTION_NONE,      FPM_ENROLL_OPTION_AUTO_ID,      FPM_ENROLL_OPTION_ADD_NEW,
    FPM_ENROLL_OPTION_CHECK_ID,  FPM_ENROLL_OPTION_CHECK_FINGER, FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID,
    FPM_ENROLL_OPTION_ADD_DURESS};
// The number of entries of a '|'-separated list.
template <std::size_t N>
constexpr std::size_t item_count(const char (&items)[N]) {
    std::size_t n = 1;
    for (std::size_t i = 0; i + 1 < N; ++i) n += items[i] == '|' ? 1 : 0;
    return n;
}
static_assert(item_count(kEnrollOptionItems) == std::size(kEnrollOptions), "one option byte per entry of the list");

// The option of list entry `index` (FPM_ENROLL_OPTION_NONE for an index the list lacks).
std::uint8_t enroll_option(int index);
// The text of entry `index` ("Check Finger Auto ID"); empty for an index the list lacks.
std::string enroll_option_text(std::size_t index);
// The option's name on the command line: its text in lower case with '-' for the blanks
// ("check-finger-auto-id").
std::string enroll_option_name(std::size_t index);
// The option named `name` on the command line; nothing for a name no option has.
std::optional<std::uint8_t> enroll_option_named(std::string_view name);
// The names, ", "-separated, for a usage message.
std::string enroll_option_names();

}  // namespace orv
