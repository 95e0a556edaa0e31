// Waiting for the module session in the GUI tests: a window's request runs on the session thread and
// its result comes back on the window thread a moment later.
#pragma once

#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

namespace orvtest {

// Serves events until the session has run every request and delivered its result (or `ms` passed).
inline bool sessionIdle(int ms = 20000) {
    return waitFor([] { return !orv::session().busy(); }, ms);
}

// Forgets what the window thread sent so far: the connect and the user list of the start-up, which
// are not the view's under test (a no-op once they run on the session too).
inline void forgetStartupSends() { take_window_thread_sends(); }

}  // namespace orvtest
