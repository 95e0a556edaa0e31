// SPDX-License-Identifier: Apache-2.0
// What the tests of the views on the module session share: waiting for the session, the test's own
// library calls made on the session thread (as a view makes them), and the calls of the frame and
// the application that are not the view's under test.
#pragma once

#include <QApplication>
#include <QTest>

#include <optional>
#include <type_traits>

#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

namespace orvtest {

// Runs `f` on the session thread and returns its result (the test's own call to the library). The
// running test fails when the session does not give the result back.
template <class F>
auto onSession(F f) {
    using R = std::invoke_result_t<F&>;
    auto out = std::make_shared<std::optional<R>>();
    orv::session().submit(qApp, std::move(f), [out](R r) { *out = std::move(r); });
    if (!waitFor([out] { return out->has_value(); }, 60000)) {
        QTest::qFail("the module session did not run the test's call", __FILE__, __LINE__);
        return R{};
    }
    return **out;
}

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
