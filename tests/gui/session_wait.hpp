// SPDX-License-Identifier: Apache-2.0
// Waiting for the module session in the GUI tests: a window's request runs on the session thread and
// its result comes back on the window thread a moment later.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <type_traits>

#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

namespace orvtest {

// Serves events until the session has run every request and delivered its result (or `ms` passed).
inline bool sessionIdle(int ms = 20000) {
    return waitFor([] { return !orv::session().busy(); }, ms);
}

// Whether the window thread serves its events (a timer's call comes) while a request runs.
inline bool windowServesEvents(int ms = 5000) {
    auto served = std::make_shared<bool>(false);
    QTimer::singleShot(50, [served] { *served = true; });
    return waitFor([served] { return *served; }, ms);
}

// Runs `f` (a test's own exchange with the module) on the session thread, after what the windows
// asked for, and returns its result once it has run.
template <class F>
auto onSession(F f) -> decltype(f()) {
    using R = decltype(f());
    auto out = std::make_shared<std::conditional_t<std::is_void_v<R>, int, R>>();
    orv::session().submit(QCoreApplication::instance(), [f = std::move(f), out]() mutable {
        if constexpr (std::is_void_v<R>) f();
        else *out = f();
    });
    sessionIdle();
    if constexpr (!std::is_void_v<R>) return *out;
}

// Holds the session thread until open() (or the gate's end): the requests the windows submit
// meanwhile wait in order behind it, as they would behind a long job.
class SessionGate {
public:
    SessionGate() : open_(std::make_shared<std::atomic<bool>>(false)) {
        orv::session().submit(QCoreApplication::instance(), [open = open_] {
            while (!open->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    ~SessionGate() { open(); }
    void open() { open_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> open_;
};

// Forgets what the window thread sent so far: the connect and the user list of the start-up, which
// are not the view's under test (a no-op once they run on the session too).
inline void forgetStartupSends() { take_window_thread_sends(); }

}  // namespace orvtest
