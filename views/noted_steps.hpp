// SPDX-License-Identifier: Apache-2.0
// The link state of a session request that runs a procedure of jobs/module_settings.h: an exchange
// that failed while Cancel was pressed moves the link pane as the failure does ("No answer"), and
// the procedure's FPM_ERR_CANCELED, which tells nothing of the module, leaves it so.
#pragma once

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "views/settings_requests.hpp"

namespace orv {

// job_steps() with the exchanges a stop cut short noted for the link state.
inline fpmjobs::Steps noted_steps(ModuleSession::Job& job) {
    fpmjobs::Steps s = job_steps(job);
    s.cutShort = [&job](int rc) { job.note(rc); };
    return s;
}

// Notes a procedure's result for the link state, except FPM_ERR_CANCELED; returns `rc`.
inline int note_result(ModuleSession::Job& job, int rc) { return rc == FPM_ERR_CANCELED ? rc : job.note(rc); }

}  // namespace orv
