// SPDX-License-Identifier: Apache-2.0
#include "window_thread_check.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <set>

#include "app/packet_tap.hpp"

namespace orvtest {
namespace {

// The tests that still may send from the window thread, as "Class" or "Class::function": those of
// the views and dialogs whose module calls have not moved to the session yet. Remove an entry when
// its view is converted (one entry per line, each view's lines apart, so that branches that convert
// different views do not touch the same lines).
const std::set<std::string> kMaySendFromWindowThread = {
    // system view: none

    // I/O view: none

    // GPIO view: none

    // Wiegand view: none

    // log view

    // smart card tab and setup

    // user memory view

    // upgrade and configuration views

    // communication setup dialog and communication test: none
};

std::mutex g_mu;
std::vector<int> g_sends;  // commands sent from the window thread
std::string g_class;
std::atomic<FPM_PacketCallback> g_recorder{nullptr};

int watch(const std::uint8_t* p) {
    if (FPM_PacketCallback r = g_recorder.load()) r(p);
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        const bool network = p[0] == FPM_NETWORK_PACKET_START_CODE;
        const auto command = static_cast<int>(network ? FPM_GetNetworkPacketValue(FPM_FIELD_COMMAND, p)
                                                      : FPM_GetPacketValue(FPM_FIELD_COMMAND, p));
        std::lock_guard lock(g_mu);
        g_sends.push_back(command);
    }
    return 0;
}

}  // namespace

void install_window_thread_check() { orv::set_send_watch(watch); }

void set_current_test_class(const std::string& name) {
    std::lock_guard lock(g_mu);
    g_class = name;
}

void set_recorder(FPM_PacketCallback observer) { g_recorder.store(observer); }

std::vector<int> take_window_thread_sends() {
    std::lock_guard lock(g_mu);
    std::vector<int> out;
    out.swap(g_sends);
    return out;
}

void check_window_thread_sends(const char* file, int line) {
    const std::vector<int> sent = take_window_thread_sends();
    if (sent.empty()) return;
    std::string cls;
    {
        std::lock_guard lock(g_mu);
        cls = g_class;
    }
    const char* fn = QTest::currentTestFunction();
    // ORVANTA_TEST_ALL_WINDOWS=1 ignores the list (to see what a conversion has left).
    const bool all = qEnvironmentVariableIntValue("ORVANTA_TEST_ALL_WINDOWS") != 0;
    if (!all && (kMaySendFromWindowThread.count(cls) || (fn && kMaySendFromWindowThread.count(cls + "::" + fn))))
        return;
    QString text = QStringLiteral("the window thread sent %1 packet(s) to the module, commands:").arg(sent.size());
    for (std::size_t i = 0; i < sent.size() && i < 16; ++i)
        text += QStringLiteral(" 0x%1").arg(sent[i], 2, 16, QLatin1Char('0'));
    QTest::qFail(text.toUtf8().constData(), file, line);
}

}  // namespace orvtest
