// SPDX-License-Identifier: Apache-2.0
#include "jobs/user_memory.h"

namespace fpmjobs {

int readUserMemory(UserMemory& bytes) { return FPM_ReadUserMemory(bytes.data()); }

int writeUserMemory(const UserMemory& bytes, bool andSave, const Steps& steps) {
    const int rc = FPM_WriteUserMemory(bytes.data());
    steps.at(1, 1);
    if (rc != 0 || !andSave) return rc;
    // A stop before the settings are saved leaves them as they were.
    return steps.stop() ? FPM_ERR_CANCELED : saveSettings();
}

}  // namespace fpmjobs
