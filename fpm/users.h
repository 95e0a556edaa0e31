/* SPDX-License-Identifier: Apache-2.0 */
// The user list and its progress callback, shared with the template database. Private to the library.
#pragma once

#include <cstdint>
#include <vector>

#include "fpm/fpm.h"

namespace fpm {

// Calls the user-info callback, if installed; returns what it returned (0 without one).
int reportUserProgress(int index, int total);

// The listing of FPM_GetAllUserInfoEx into a list that grows with what the module reports (no room limit);
// capacity, the store's capacity in templates, bounds what the listing may announce.
int listAllUsersEx(std::vector<UserInfoEx>& users, uint32_t capacity, uint32_t& numOfTemplate);

}  // namespace fpm
