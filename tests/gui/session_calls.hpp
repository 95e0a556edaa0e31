// SPDX-License-Identifier: Apache-2.0
// What the tests of the views on the module session share besides the fixture's waits (settled(),
// onSession(), in gui_fixture.hpp): the calls of the frame and the application that are not the
// view's under test.
#pragma once

#include <QApplication>
#include <QTest>

#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

namespace orvtest {

// Runs `f`, a call of the frame or the application (the connection, the user list), and forgets
// what it sent from the window thread: the class under test answers for its view's sends only.
template <class F>
auto outsideView(F f) {
    auto r = f();
    take_window_thread_sends();
    return r;
}

// Connects and reads the user list, as start-up does (the frame's and the main view's work).
inline bool connectAndList(Bench& b) {
    return outsideView([&] { return b.connectAndList(); });
}

}  // namespace orvtest
