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
int listUsers(std::vector<UserInfo>& users, std::uint32_t& templates, std::uint32_t maxUsers,
              bool* tooLarge = nullptr);

}  // namespace fpmjobs
