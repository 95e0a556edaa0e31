// SPDX-License-Identifier: Apache-2.0
// The levels of a user's access rules as both tools name them: the texts of each level once, in level
// order. The list controls take the '|'-joined forms; the user list's cells and fpmctl take one text.
#pragma once

// Security levels 1 to 11, which the user's levels and the card's share.
#define ORV_SECURITY_LEVELS_1_TO_11                                                                                  \
    "1/1,000|3/10,000|1/10,000|3/100,000|1/100,000|3/1,000,000|1/1,000,000|3/10,000,000|1/10,000,000|3/100,000,000|" \
    "1/100,000,000"

namespace orv {

// Administrator levels 0 to 3.
inline constexpr char kAdminLevelItems[] = "None|Enroll|Delete|All";
// A user's security levels 0 to 13.
inline constexpr char kSecurityLevelItems[] = "Default|" ORV_SECURITY_LEVELS_1_TO_11 "|3/1,000|1/100";
// A card's security level index 0 to 12: the reader's own level, levels 1 to 11 of the user's, no check.
inline constexpr char kCardSecurityItems[] = "Reader Default|" ORV_SECURITY_LEVELS_1_TO_11 "|Bypass";

// The level's text; nullptr for a level without one.
const char* admin_level_text(unsigned level);       // 0 to 3
const char* security_level_choice(unsigned level);  // 0 to 13, as the lists offer it
// Level 0 to 13 as the user list's cell shows it: the list's text, but for level 12, which the cell
// writes "3/1000".
const char* security_level_text(unsigned level);

}  // namespace orv
