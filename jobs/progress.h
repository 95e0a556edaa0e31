/* SPDX-License-Identifier: Apache-2.0 */
// What a long procedure of jobs/ is told by its caller: whether to stop at its next boundary, and
// where to report how far it got. Both may be empty.
#pragma once

#include <functional>

namespace fpmjobs {

struct Progress {
    std::function<bool()> cancelled;  // polled at each boundary (between users, blocks)
    std::function<void(int done, int total)> step;
    // Called with true before the procedure waits for a finger or card and with false after: a
    // caller that can cancel the wait on the module (from another thread) does so in between.
    std::function<void(bool waiting)> inputWait;

    bool stop() const { return cancelled && cancelled(); }
    void report(int done, int total) const {
        if (step) step(done, total);
    }
    void waiting(bool on) const {
        if (inputWait) inputWait(on);
    }
};

}  // namespace fpmjobs
