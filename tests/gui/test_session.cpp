// SPDX-License-Identifier: Apache-2.0
// The module session: requests in order on one thread, results on the window thread, the link
// state from the return codes, cancel of a finger wait, receivers that go away.
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "packet_recorder.hpp"

using namespace orvtest;
using orv::LinkState;
using orv::ModuleSession;

// Drives a ModuleSession with small lambdas as requests and checks which thread runs them, in what
// order their results come back and what state the link ends in. Work runs on the session's own
// thread, while callbacks, posted calls and questions come back through the window thread's event
// loop. The lambdas capture the test's locals by reference, so a test waits with waitIdle() or
// waitFor() before it reads them or returns. Values written on the session thread and read while
// it may still run are atomic; plain ones are read after the wait.
class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkStateForCodes_data();
    void linkStateForCodes();
    void requestsRunInOrderOnTheSessionThread();
    void resultsArriveOnTheWindowThread();
    void aLinkFailureAndTheNextSuccessMoveTheState();
    void cancelEndsAFingerWait();
    void cancelOfAWaitingRequestSetsItsFlag();
    void aGoneReceiverGetsNoCallback();
    void askRunsOnTheWindowThreadWhileTheJobWaits();
    void jobSignalsBracketJobsOnly();
};

// Where a code should move the state, the row starts from a different state than it ends in, so a
// mapping that does nothing fails. The "keeps" rows start and end in the same state. The states
// travel as int and are cast back in the test.
void SessionTest::linkStateForCodes_data() {
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const int u = int(LinkState::Unknown), c = int(LinkState::Connected), n = int(LinkState::NoAnswer),
              d = int(LinkState::Disconnected);
    QTest::newRow("success") << 0 << d << c;
    QTest::newRow("module result") << int(FPM_ERR_NOT_FOUND) << n << c;
    // A damaged packet still shows that something answered, so it leads to Connected just as a
    // module's error result does.
    QTest::newRow("bad packet") << int(FPM_ERR_PACKET) << u << c;
    QTest::newRow("serial write") << int(FPM_ERR_SERIAL_WRITE) << c << d;
    QTest::newRow("serial write incomplete") << int(FPM_ERR_SERIAL_WRITE_INCOMPLETE) << c << d;
    QTest::newRow("serial read") << int(FPM_ERR_SERIAL_READ) << c << n;
    QTest::newRow("serial read incomplete") << int(FPM_ERR_SERIAL_READ_INCOMPLETE) << c << n;
    QTest::newRow("socket init") << int(FPM_ERR_SOCKET_INIT) << c << d;
    QTest::newRow("socket connect") << int(FPM_ERR_SOCKET_CONNECT) << c << d;
    QTest::newRow("socket read") << int(FPM_ERR_SOCKET_READ) << c << n;
    QTest::newRow("socket read incomplete") << int(FPM_ERR_SOCKET_READ_INCOMPLETE) << c << n;
    QTest::newRow("socket write") << int(FPM_ERR_SOCKET_WRITE) << c << d;
    QTest::newRow("socket write incomplete") << int(FPM_ERR_SOCKET_WRITE_INCOMPLETE) << c << d;
    QTest::newRow("file error keeps") << int(FPM_ERR_FILE) << n << n;
    QTest::newRow("invalid argument keeps") << int(FPM_ERR_INVALID_PARAM) << c << c;
    QTest::newRow("port open keeps") << int(FPM_ERR_PORT) << d << d;
}

void SessionTest::linkStateForCodes() {
    QFETCH(int, rc);
    QFETCH(int, before);
    QFETCH(int, after);
    QCOMPARE(int(orv::link_state_after(rc, LinkState(before))), after);
    // The expected answer of is_link_failure() is derived from the state after the code. That
    // alone misleads for two rows that keep a state: the file error starts and ends in NoAnswer
    // and the port error in Disconnected, though neither code is a link failure. Hence the two
    // exceptions below.
    const bool failure = after == int(LinkState::NoAnswer) || after == int(LinkState::Disconnected);
    QCOMPARE(orv::is_link_failure(rc), failure && rc != FPM_ERR_FILE && rc != FPM_ERR_PORT);
}

void SessionTest::requestsRunInOrderOnTheSessionThread() {
    ModuleSession s;
    QObject receiver;
    std::vector<int> order;  // written on the session thread only, read after waitIdle()
    std::atomic<bool> allOnSession{true};
    std::vector<int> done;
    for (int i = 0; i < 50; ++i)
        s.submit(
            &receiver,
            [&, i] {
                if (!ModuleSession::onSessionThread()) allOnSession = false;
                if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others queue up
                order.push_back(i);
                return i;
            },
            [&](int r) { done.push_back(r); });
    // Request 0 sleeps for 50 ms, so the queue is still full when this is checked.
    QVERIFY(s.busy());
    QVERIFY(s.waitIdle(10000));
    QVERIFY(!s.busy());
    QVERIFY(allOnSession);
    QCOMPARE(order.size(), std::size_t(50));
    for (int i = 0; i < 50; ++i) QCOMPARE(order[std::size_t(i)], i);
    // Callbacks follow the order of the requests, and waitIdle() returns only after they have been
    // delivered: done already holds all 50 results here.
    QCOMPARE(done, order);
}

void SessionTest::resultsArriveOnTheWindowThread() {
    ModuleSession s;
    QObject receiver;
    bool onWindow = false, posted = false, arrived = false;
    struct Reading {
        int rc;
        std::uint32_t value;
    };
    s.submit(
        &receiver,
        [&](ModuleSession::Job& job) {
            // Posted before the result is returned. The test waits only for the result and then
            // checks posted, so the posted call has to be delivered first.
            job.post([&] { posted = QThread::currentThread() == qApp->thread(); });
            return Reading{0, 42};
        },
        [&](Reading r) {
            onWindow = QThread::currentThread() == qApp->thread();
            arrived = r.value == 42;
        });
    // Through the event loop, as the windows get them.
    QVERIFY(waitFor([&] { return arrived; }));
    QVERIFY(onWindow);
    QVERIFY(posted);
}

void SessionTest::aLinkFailureAndTheNextSuccessMoveTheState() {
    ModuleSession s;
    QObject receiver;
    std::vector<LinkState> seen;
    connect(&s, &ModuleSession::linkStateChanged, &receiver, [&](LinkState st) { seen.push_back(st); });
    LinkState inCallback = LinkState::Unknown;
    s.submit(
        &receiver, [] { return int(FPM_ERR_SOCKET_READ); }, [&](int) { inCallback = s.linkState(); });
    QVERIFY(s.waitIdle(10000));
    QCOMPARE(inCallback, LinkState::NoAnswer);  // set before the result is handed over
    s.submit(&receiver, [](ModuleSession::Job& job) {
        // A job can report a library code apart from its return value. Here the noted write error
        // moves the state from NoAnswer to Disconnected, and the 7 returned afterwards leaves it
        // there.
        job.note(FPM_ERR_SOCKET_WRITE);
        return 7;  // no library code: the state stays with the last one noted
    });
    QVERIFY(s.waitIdle(10000));
    QCOMPARE(s.linkState(), LinkState::Disconnected);
    s.submit(&receiver, [] { return 0; });
    QVERIFY(s.waitIdle(10000));
    QCOMPARE(s.linkState(), LinkState::Connected);
    // Exactly three changes for three requests: the 7 caused no signal of its own.
    QCOMPARE(seen, (std::vector<LinkState>{LinkState::NoAnswer, LinkState::Disconnected, LinkState::Connected}));
}

void SessionTest::cancelEndsAFingerWait() {
    Bench b;
    QVERIFY(b.connectAndList());
    ModuleSession& s = b.app().session();
    PacketRecorder rec;
    QObject receiver;
    // 1 marks "no result yet"; the wait below ends when the callback replaces it.
    int result = 1;
    const auto id = s.submit(
        &receiver,
        [](ModuleSession::Job& job) {
            if (job.cancelled()) return int(FPM_ERR_CANCELED);
            // Stays in scope until FPM_Identify returns, so the cancel arrives while the input
            // wait is declared.
            ModuleSession::InputWait wait(job);
            std::uint32_t user = 0;
            std::uint8_t sub = 0;
            return FPM_Identify(&user, &sub);  // no finger comes
        },
        [&](int rc) { result = rc; }, {"identifying", ModuleSession::kJob});
    // Cancel only after the identify packet has gone out. Earlier, the job could return at its
    // cancelled() check, and no cancel command would be needed to end it.
    QVERIFY(waitFor([&] { return rec.sent(FPM_CMD_IDENTIFY).size() == 1; }));
    QVERIFY(s.jobRunning());
    s.cancel(id);
    QVERIFY(waitFor([&] { return result != 1; }, 10000));
    QCOMPARE(result, int(FPM_ERR_CANCELED));
    QVERIFY(!rec.sent(FPM_CMD_CANCEL).empty());
    // A cancelled request is no link failure, so the link still counts as connected.
    QCOMPARE(s.linkState(), LinkState::Connected);
}

void SessionTest::cancelOfAWaitingRequestSetsItsFlag() {
    ModuleSession s;
    QObject receiver;
    std::atomic<bool> release{false};
    // Holds the one session thread, so the next request is certain to be still queued when it is
    // cancelled. Releasing before the cancel would let it run with its flag unset.
    s.submit(&receiver, [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    bool sawCancel = false;
    const auto id = s.submit(
        &receiver, [](ModuleSession::Job& job) { return job.cancelled(); }, [&](bool c) { sawCancel = c; });
    s.cancel(id);
    release = true;
    QVERIFY(s.waitIdle(10000));
    // A queued request that is cancelled is not dropped: it runs, sees the flag and its callback
    // is delivered with true.
    QVERIFY(sawCancel);
}

void SessionTest::aGoneReceiverGetsNoCallback() {
    ModuleSession s;
    auto* receiver = new QObject;
    std::atomic<bool> ran{false};
    bool called = false, posted = false;
    std::atomic<bool> release{false};
    s.submit(
        receiver,
        [&](ModuleSession::Job& job) {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            job.post([&] { posted = true; });
            ran = true;
            return 0;
        },
        [&](int) { called = true; });
    // The receiver goes while the job is held in its loop or not yet begun, so both the posted
    // call and the result come after its end.
    delete receiver;
    release = true;
    QVERIFY(s.waitIdle(10000));
    QVERIFY(ran);  // the request itself still ran
    QVERIFY(!called);
    QVERIFY(!posted);
}

void SessionTest::askRunsOnTheWindowThreadWhileTheJobWaits() {
    ModuleSession s;
    QObject receiver;
    int answer = 0;
    bool onWindow = false;
    int seen = -1;
    s.submit(
        &receiver,
        [&](ModuleSession::Job& job) {
            int copy = 0;
            // ask() returns only when the window thread has run the call, which is why copy, a
            // local of the job, can be captured by reference and read right after.
            const bool ran = job.ask([&] {
                onWindow = QThread::currentThread() == qApp->thread();
                answer = 5;
                copy = answer;
            });
            // -1 is also the starting value of seen, so a question that was not run makes the wait
            // below time out instead of passing.
            return ran ? copy : -1;
        },
        [&](int r) { seen = r; });
    QVERIFY(waitFor([&] { return seen != -1; }));
    QVERIFY(onWindow);
    QCOMPARE(seen, 5);
}

void SessionTest::jobSignalsBracketJobsOnly() {
    ModuleSession s;
    QObject receiver;
    QStringList events;
    connect(&s, &ModuleSession::jobStarted, &receiver, [&](const QString& w) { events << "start " + w; });
    connect(&s, &ModuleSession::jobFinished, &receiver, [&] { events << "end"; });
    connect(&s, &ModuleSession::busyChanged, &receiver, [&](bool b) { events << (b ? "busy" : "idle"); });
    s.submit(&receiver, [] {});
    s.submit(&receiver, [] {}, {"saving the database", ModuleSession::kJob});
    // True right after submit, although the plain request was queued ahead of the job.
    QVERIFY(s.jobRunning());
    QVERIFY(!s.unstoppableRunning());
    QVERIFY(s.waitIdle(10000));
    QVERIFY(!s.jobRunning());
    // The plain request adds no start or end, and busy and idle appear once around both requests,
    // not once for each.
    QCOMPARE(events, (QStringList{"busy", "start saving the database", "end", "idle"}));
}

ORV_GUI_TEST(SessionTest);
#include "test_session.moc"
