/* SPDX-License-Identifier: Apache-2.0 */
// Enrolment by a scanned finger, as plain C++ on top of libfpm: the module's enrol mode decides whether
// a second command follows (the "II" modes), and after an administrator's verification the module's ID
// counts only when it chose the ID. For the windowed tool and the command line alike.
#pragma once

#include <cstdint>
#include <functional>

#include "fpm/fpm.h"
#include "jobs/progress.h"
#include "jobs/templates.h"

namespace fpmjobs {

struct EnrollByScan {
    std::uint32_t userID = 0;  // 0 with the auto-ID option: the module chooses
    std::uint8_t option = 0;   // FPM_ENROLL_OPTION_*
    bool adminVerification = false;
};

struct EnrollOutcome {
    int rc = 0;
    std::uint32_t userID = 0;  // the user enrolled (on success)
    std::uint32_t quality = 0;
};

// What the operator is asked for, before each finger wait.
enum class EnrollPrompt { AdministratorFinger, Finger };

// Reads the enrol mode, then enrols with one or (modes 0x32 and 0x42) two finger commands. `prompt`
// (may be empty) is told before each wait; `p` is polled before the first and marks the waits.
// Returns FPM_ERR_CANCELED without sending when p.stop() holds at the start.
EnrollOutcome enrollByScan(const EnrollByScan& request, const std::function<void(EnrollPrompt)>& prompt,
                           const Progress& p);

// Enrols host templates (see loadHostTemplates()): the single-template command when `t.single`
// (its first template), otherwise all of them in one multi-template command. Returns the outcome
// (quality 0) with FPM_ERR_INVALID_PARAM for an empty set, or the library's result.
EnrollOutcome enrollByTemplates(std::uint32_t userID, std::uint8_t option, const HostTemplates& t);

// Enrols a grey image record (width x height pixels). FPM_ERR_INVALID_PARAM for an empty image.
EnrollOutcome enrollByImage(std::uint32_t userID, std::uint8_t option, const ImageRecord& image);

}  // namespace fpmjobs
