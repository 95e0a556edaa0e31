// SPDX-License-Identifier: Apache-2.0
// Runs the GUI test classes: `orvanta_gui CLASS [QtTest options]` runs one, no argument runs all.
#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>

#include "gui_fixture.hpp"
#include "window_thread_check.hpp"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Backups of the simulated modules' stores go to a folder of the run's own, never the operator's.
    QTemporaryDir data;
    if (data.isValid()) setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvanta-test"));
    orvtest::install_window_thread_check();
    auto& tests = orvtest::registry();
    int failed = 0;
    if (argc > 1 && argv[1][0] != '-') {
        auto it = tests.find(argv[1]);
        if (it == tests.end()) {
            std::fprintf(stderr, "no test class %s\n", argv[1]);
            return 2;
        }
        std::unique_ptr<QObject> t(it->second());
        orvtest::set_current_test_class(it->first);
        argv[1] = argv[0];
        return QTest::qExec(t.get(), argc - 1, argv + 1);
    }
    for (auto& [name, make] : tests) {
        std::unique_ptr<QObject> t(make());
        orvtest::set_current_test_class(name);
        failed += QTest::qExec(t.get(), argc, argv) != 0;
    }
    return failed;
}
