// SPDX-License-Identifier: Apache-2.0
// The event-loop watchdog: one line per stretch longer than the threshold in which the window thread
// served no events, naming what it was doing.
#include <QTest>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/stall_watch.hpp"
#include "gui_fixture.hpp"

using namespace orvtest;

class StallWatchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aStallGivesOneLineNamingWhatRan();
    void aServedLoopGivesNoLine();
    void environmentSetsTheThreshold_data();
    void environmentSetsTheThreshold();
};

namespace {

struct Lines {
    std::mutex mu;
    std::vector<std::string> v;
    orv::StallWatch::Sink sink() {
        return [this](const std::string& l) {
            std::lock_guard lock(mu);
            v.push_back(l);
        };
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mu);
        return v;
    }
};

}  // namespace

void StallWatchTest::aStallGivesOneLineNamingWhatRan() {
    Lines lines;
    orv::StallWatch watch(50, lines.sink());
    QTest::qWait(100);
    QTimer::singleShot(0, [] {
        orv::StallWatch::Doing doing("reading the test's module");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    QVERIFY(waitFor([&] { return !lines.get().empty(); }, 5000));
    QTest::qWait(200);
    const auto got = lines.get();
    // Under load the loop may stall elsewhere too: the sleep gives exactly one line of its own.
    int ours = 0;
    for (const std::string& l : got)
        if (l.find("reading the test's module") != std::string::npos) {
            ++ours;
            QVERIFY2(l.rfind("orvanta: the window served no events for ", 0) == 0, l.c_str());
            // At least the sleep, less the beat's interval.
            const long ms = std::stol(l.substr(std::string("orvanta: the window served no events for ").size()));
            QVERIFY2(ms >= 300, l.c_str());
            QVERIFY2(l.find("handling ") != std::string::npos, l.c_str());  // the event it was in
        }
    QCOMPARE(ours, 1);
}

void StallWatchTest::aServedLoopGivesNoLine() {
    Lines lines;
    orv::StallWatch watch(3000, lines.sink());
    QTest::qWait(300);
    QVERIFY(lines.get().empty());
}

void StallWatchTest::environmentSetsTheThreshold_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("watching");
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("number") << QByteArray("200") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("negative") << QByteArray("-5") << false;
    QTest::newRow("text") << QByteArray("50ms") << false;
    QTest::newRow("too large") << QByteArray("99999999") << false;
}

void StallWatchTest::environmentSetsTheThreshold() {
    QFETCH(QByteArray, value);
    QFETCH(bool, watching);
    if (value.isNull()) qunsetenv("ORVANTA_STALL_MS");
    else qputenv("ORVANTA_STALL_MS", value);
    std::unique_ptr<orv::StallWatch> w(orv::StallWatch::fromEnvironment(nullptr));
    qunsetenv("ORVANTA_STALL_MS");
    QCOMPARE(w != nullptr, watching);
}

ORV_GUI_TEST(StallWatchTest);
#include "test_stall_watch.moc"
