// SPDX-License-Identifier: Apache-2.0
// Around the fixture's waits for the module session (settled(), onSession()): whether the window
// serves events while a request runs, and a gate that holds the session thread.
#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

namespace orvtest {

// Whether the window thread serves its events (a timer's call comes) while a request runs.
inline bool windowServesEvents(int ms = 5000) {
    auto served = std::make_shared<bool>(false);
    QTimer::singleShot(50, [served] { *served = true; });
    return waitFor([served] { return *served; }, ms);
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
