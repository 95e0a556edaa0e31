/* SPDX-License-Identifier: Apache-2.0 */
// The user list as plain C++ on top of libfpm, for the windowed tool and the command line alike.
#pragma once

#include <cstdint>
#include <vector>

#include "fpm/fpm.h"

namespace fpmjobs {

// Reads every user of the module into `users` (sorted by user ID) and the number of templates into
// `templates`. The listing needs room for as many records as the module says it can store; a module
// that claims room for more than `maxUsers` is refused with FPM_ERR_DATA_ERROR (*tooLarge set, may be
// null) before anything is allocated, so that a bad capacity cannot make the caller take gigabytes.
// Only the records that arrive are kept. Returns 0 or the library's error; `users` is left empty on
// failure.
int listUsers(std::vector<UserInfo>& users, std::uint32_t& templates, std::uint32_t maxUsers, bool* tooLarge = nullptr);

// One user of the list with its rules. `authType` is -1 where the module's listing does not give it.
struct UserRow {
    std::uint32_t userID = 0, templates = 0, adminLevel = 0, securityLevel = 0;
    int authType = -1;
};

// Reads every user with its rules into `rows` (sorted by user ID) and the number of templates into
// `templates`. The listing with template tags (FPM_GetAllUserInfoExRoom()) gets room for as many users
// as the module says it stores (every user holds a template), so that a claimed capacity sizes nothing;
// a stored count above FPM_MAX_STORE_TEMPLATES is refused with FPM_ERR_DATA_ERROR before anything is
// allocated. Firmware without that listing (FPM_ERR_UNSUPPORTED) is listed by listUsers(), bounded by
// `maxUsers` (*tooLarge as there), without authentication types. Returns 0 or the library's error;
// `rows` is left empty on failure.
int listUsersWithRules(std::vector<UserRow>& rows, std::uint32_t& templates, std::uint32_t maxUsers,
                       bool* tooLarge = nullptr);

// One user as the module holds it now: whether it exists, its number of templates and, when asked
// for, its administrator and security levels (each read only if the user exists; a level the module
// does not give stays unread).
struct UserReading {
    int rc = 0;  // of the existence check
    bool exists = false;
    std::uint32_t templates = 0;
    bool haveAdmin = false, haveSecurity = false;
    std::uint32_t adminLevel = 0, securityLevel = 0;
};
UserReading readUser(std::uint32_t userID, bool withAdmin, bool withSecurity);

// A short exchange that tells whether the module answers (the system check command). Returns 0 or
// the library's error.
int probeModule();

}  // namespace fpmjobs
