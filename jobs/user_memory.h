/* SPDX-License-Identifier: Apache-2.0 */
// The module's user memory (FPM_MAX_USER_MEMORY bytes), as plain C++ on top of libfpm: read it,
// write it and, where asked, save it over a power cycle. For the User Memory view and the command
// line alike.
#pragma once

#include <array>
#include <cstdint>

#include "fpm/fpm.h"
#include "jobs/module_settings.h"

namespace fpmjobs {

using UserMemory = std::array<std::uint8_t, FPM_MAX_USER_MEMORY>;

// Reads the memory into `bytes`: on failure they are as the library left them (a short read leaves
// the bytes past it as they were). Returns 0 or the error.
int readUserMemory(UserMemory& bytes);

// Writes `bytes`; with `andSave` then saves the module's settings, unless a stop was asked after the
// write (FPM_ERR_CANCELED: the memory is written, the settings are not saved). Returns 0, that, or
// the first error.
int writeUserMemory(const UserMemory& bytes, bool andSave, const Steps& steps = {});

}  // namespace fpmjobs
