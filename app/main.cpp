// SPDX-License-Identifier: Apache-2.0
// orvanta: the windowed tool. Without options it connects with the operator's saved settings;
// `--demo` starts a simulated module in the process and connects to it instead.
#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "app/stall_watch.hpp"
#include "fpm/fpm.h"
#include "sim/simulator.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvanta [--demo]\n"
    "Manages a fingerprint module over a serial line or TCP.\n"
    "\n"
    "  --demo      start a simulated module with 40 enrolled users in this process and connect\n"
    "              to it; the settings of the demo are kept apart from your own\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

// Whether a window can be shown: Qt aborts the process when it cannot reach the display.
bool display_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A platform chosen by hand may need no display at all, as "offscreen" does, so the other
    // tests are skipped.
    if (platform && *platform) return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    if (display[0] != ':') return true;  // a display on another host: let the toolkit try it
    // Takes the part between the colon and the screen number: ":0.0" gives "0" and leads to the
    // socket X0. The test shows that the socket exists, not that a server answers.
    const std::string number(display + 1, std::strcspn(display + 1, "."));
    struct stat st {};
    return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

}  // namespace

static int orvanta_main(int argc, char** argv) {
    bool demo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("orvanta %s\n", ORVANTA_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "orvanta: unknown option '%s' (see orvanta --help)\n", argv[i]);
            return 2;
        }
    }
    if (!display_available()) {
        std::fputs("orvanta: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset or unreachable)\n",
                   stderr);
        return 1;
    }

    QApplication qapp(argc, argv);
    orv::name_application();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orvanta.png")));

    std::unique_ptr<fpmsim::Simulator> sim;
    QTemporaryDir demoDir;
    QString settingsPath;
    if (demo) {
        fpmsim::SimulatorOptions o;
        fpmsim::ModuleConfig m;
        m.users = 40;
        o.modules = {m};
        o.pty = false;
        o.tcp = true;
        o.finger_policy.kind = fpmsim::FingerPolicy::Kind::Demo;
        sim = std::make_unique<fpmsim::Simulator>(o);
        settingsPath = demoDir.filePath(QStringLiteral("orvanta-demo.conf"));
        QSettings s(settingsPath, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Orvanta"));
        s.setValue(QStringLiteral("Channel Type"), 1);
        s.setValue(QStringLiteral("IP Address"), 0x7F000001);
        s.setValue(QStringLiteral("TCP Port"), sim->tcp_port());
    }

    orv::COrvantaApp app(orv::SettingsStore{settingsPath});
    orv::CMainFrame frame(&app);
    frame.show();
    // ORVANTA_STALL_MS=N: a line on standard error for each freeze of the window longer than N ms.
    std::unique_ptr<orv::StallWatch> stalls(orv::StallWatch::fromEnvironment(nullptr));
    // Start-up may open an error box: it waits until the window manager has placed the frame, so that
    // the box opens over the frame and not where the frame was before it was placed.
    orv::when_placed(&frame, [&] { app.startUp(); });
    // The application closes the link when it goes, after its session has ended.
    return QApplication::exec();
}

// What escapes the program (an allocation that failed, a library of the system that threw) is said, with
// the exit status of a failure, instead of an abort.
int main(int argc, char** argv) {
    try {
        return orvanta_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvanta: stopped by an unexpected error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "orvanta: stopped by an unexpected error\n");
    }
    return 1;
}
