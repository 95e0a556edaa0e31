/* SPDX-License-Identifier: Apache-2.0 */
// Template database files (.db, the layout of fpm.h's TemplateDBHeader and TemplateDBRecord) saved from
// and loaded into the module user by user, so that a caller can stop either at a user boundary. Plain C++
// on top of libfpm, for the windowed tool and the command line.
#pragma once

#include <cstdint>

#include "jobs/progress.h"

namespace fpmjobs {

// Saves the module's users, their templates and access rules to `path`. The file is written under a
// temporary name in the same directory and renamed over `path` only when complete, so a failed or
// cancelled save leaves an existing file as it was (a new file is created 0600, as it holds biometric
// templates; a regular file that was there keeps its permission bits; a symbolic link is replaced).
// Stops before the next user when p.stop() holds: FPM_ERR_CANCELED. Otherwise 0, FPM_ERR_FILE,
// FPM_ERR_DATA_ERROR (a template size of 0 or above FPM_MAX_TEMPLATE_SIZE, more than ten templates for
// a user, templates sent at another size than FPM_PARAM_TEMPLATE_SIZE), FPM_ERR_MEMORY, or the first
// error of the module. `maxUsers` bounds the listing (see listUsers()).
int saveDatabase(const char* path, const Progress& p, std::uint32_t maxUsers = 1000000);

struct LoadOutcome {
    int rc = 0;
    // Whether anything was sent that changes the store (the erase onwards). When false the module's
    // store is as it was.
    bool storeTouched = false;
    // The "send scan success" parameter (0x75) is turned off while the templates go in and put back on
    // every path; false when putting it back failed (the link was lost): the caller sets `scanSuccess`
    // again once the module answers.
    bool scanSuccessRestored = true;
    std::uint32_t scanSuccess = 0;
};

// Erases the module's store and rebuilds it from `path`. The whole file is read and checked before the
// module is touched (FPM_ERR_FILE, FPM_ERR_FILE_FORMAT, FPM_ERR_PACKET for a record's checksum,
// FPM_ERR_FINGER_LIMIT for more than ten templates of one user), then checked against the module's
// template size and capacity (FPM_ERR_FILE_FORMAT, FPM_ERR_MEMORY_FULL). Users are added with
// FPM_ENROLL_OPTION_ADD_NEW; rules the module does not support are skipped; records without templates
// are skipped. When p.stop() holds, stops before the next user: FPM_ERR_CANCELED, with the users loaded
// so far stored. Otherwise 0 or the first error of the module (users loaded before it stay loaded).
LoadOutcome loadDatabase(const char* path, const Progress& p);

// Deletes one user and its templates. Returns the library's result.
int deleteUser(std::uint32_t userID);

// Deletes every user of the module's store. With `adminVerification` the module first waits for an
// administrator's finger (a finger wait: p marks it; when p.stop() holds at the start nothing is
// sent: FPM_ERR_CANCELED). Returns the library's result.
int deleteAllUsers(bool adminVerification, const Progress& p = {});

}  // namespace fpmjobs
