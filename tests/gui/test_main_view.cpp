// SPDX-License-Identifier: Apache-2.0
// The main view: the user list and its counters, the worker's hand-over, reconnecting; and the
// frame's view buttons and messages.
#include <QAction>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <semaphore>

#include "app/main_frame_ctl.hpp"
#include "app/session.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "texts/strings.hpp"
#include "views/enroll_tab_ctl.hpp"
#include "views/main_property.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/main_view_ctl.hpp"
#include "views/property_page.hpp"
#include "views/template_tab_ctl.hpp"

using namespace orvtest;
namespace EnrollTabCtl = orv::EnrollTabCtl;
namespace MainFrameCtl = orv::MainFrameCtl;
namespace MainTabCtl = orv::MainTabCtl;
namespace MainViewCtl = orv::MainViewCtl;
namespace TemplateTabCtl = orv::TemplateTabCtl;

// Runs the main window against a simulated module. Most tests load the user list through
// connectAndList(), change the simulator or call the view's update and remove methods, then
// compare rows, the counters 1251 and 1253, the message line and the status pane. Two tests drive
// JobWorker without a window to fix its hand-over rules. Two others keep a job blocked on purpose,
// to see which controls are off and that nothing is sent meanwhile. The last ones cover the
// mapping from codes to messages, the view buttons and a repeated press.
class MainViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layouts();
    void listSortsByPaddedId();
    void enrolAndDeleteUpdateRowsAndCounters();
    void removeUsersInRange();
    void arrayGrowsWithALargerModule();
    void nineThousandUsers();
    void failedReconnectKeepsTheList();
    void twoHandOversBeforeTheWorkerWakes();
    void handOverWhileAJobRuns();
    void workerDisablesTheViewControls();
    // QTest does not run a slot ending in _data as a test; it fills the table for the slot of the
    // same name, which then runs once per row.
    void otherPagesSendNothingWhileAJobWaits_data();
    void otherPagesSendNothingWhileAJobWaits();
    void messagesForCodes();
    void buttonsByModuleType();
    void pressingTheShownViewAgainReadsNothing();
};

namespace {

QStringList column(orv::COrvantaMainView& view, int c) { return listColumn(view, c); }

}  // namespace

void MainViewTest::layouts() {
    Bench b;
    QVERIFY(b.connectAndList());
    ORV_VERIFY_LAYOUT(&b.view());
    orv::CMainProperty* sheet = b.view().sheet();
    // The check takes the current widget, so the index must be set first; otherwise the same page
    // would be checked three times.
    for (int page : {orv::CMainProperty::kMain, orv::CMainProperty::kAdvancedEnroll, orv::CMainProperty::kTemplate}) {
        sheet->setCurrentIndex(page);
        ORV_VERIFY_LAYOUT(sheet->currentWidget());
    }
}

void MainViewTest::listSortsByPaddedId() {
    Bench b;
    for (std::uint32_t id : {1200u, 12345678u, 40u, 5u}) b.sim().enroll(0, id, id);
    QVERIFY(b.connectAndList());
    QCOMPARE(column(b.view(), 0), QStringList({QStringLiteral("      5"), QStringLiteral("     40"),
                                               QStringLiteral("   1200"), QStringLiteral("12345678")}));
    QCOMPARE(b.view().userModel()->index(2, 0).data(Qt::UserRole).toUInt(), 1200u);
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("4"));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::TemplateCount), QStringLiteral("4"));
    QVERIFY(b.view().messageLine().startsWith(QStringLiteral("Connected: ")));
    // The listing has ended: the bar is empty again (it used to sit full when idle).
    QCOMPARE(b.frame().progressBar()->value(), 0);
}

void MainViewTest::enrolAndDeleteUpdateRowsAndCounters() {
    Bench b;
    b.sim().enroll(0, 1, 1);
    QVERIFY(b.connectAndList());
    orv::COrvantaMainView& v = b.view();
    // A new user: one row more, both counters up.
    b.sim().enroll(0, 7, 70, 1);
    v.updateUser(7);  // read on the session thread
    QVERIFY(b.idle());
    QCOMPARE(listRows(v), 2);
    QCOMPARE(orv::text(&v, MainViewCtl::UserCount), QStringLiteral("2"));
    QCOMPARE(orv::text(&v, MainViewCtl::TemplateCount), QStringLiteral("2"));
    // A second and third finger of a listed user: only its "No." cell and the template counter.
    b.sim().enroll(0, 7, 71, 2);
    v.updateUser(7);
    QVERIFY(b.idle());
    QCOMPARE(v.rowOf(7)->text(1), QStringLiteral("3"));
    QCOMPARE(orv::text(&v, MainViewCtl::UserCount), QStringLiteral("2"));
    QCOMPARE(orv::text(&v, MainViewCtl::TemplateCount), QStringLiteral("4"));
    // One of three templates deleted shows 2; the only template (sub-ID 0) removes the row.
    v.removeTemplate(7, 1);
    QCOMPARE(v.rowOf(7)->text(1), QStringLiteral("2"));
    v.removeTemplate(1, 0);
    QVERIFY(!v.rowOf(1));
    QCOMPARE(orv::text(&v, MainViewCtl::UserCount), QStringLiteral("1"));
    QCOMPARE(orv::text(&v, MainViewCtl::TemplateCount), QStringLiteral("2"));
    // A rule change touches only that user's record and row.
    v.setUserAdminLevel(7, 2);
    QCOMPARE(v.rowOf(7)->text(2), QStringLiteral("Delete"));
    v.setUserSecurityLevel(7, 13);
    QCOMPARE(v.rowOf(7)->text(3), QStringLiteral("1/100"));
    v.setUserAdminLevel(99, 3);  // not listed: nothing changes
    QCOMPARE(v.userCount(), 1u);
}

void MainViewTest::removeUsersInRange() {
    Bench b;
    for (std::uint32_t id : {3u, 10u, 11u, 12u, 30u}) b.sim().enroll(0, id, id);
    QVERIFY(b.connectAndList());
    b.view().removeUsers(12, 10);  // first above last: nothing
    QCOMPARE(b.view().userCount(), 5u);
    b.view().removeUsers(10, 12);
    QCOMPARE(column(b.view(), 0), QStringList({QStringLiteral("      3"), QStringLiteral("     30")}));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("2"));
    b.view().removeUser(3);
    QCOMPARE(b.view().users()[0].userID, 30u);
}

void MainViewTest::arrayGrowsWithALargerModule() {
    fpmsim::SimulatorOptions small = Bench::tcpModule(3);
    small.modules[0].capacity = 5;
    Bench b(small);
    QVERIFY(b.connectAndList());
    QCOMPARE(b.view().userCount(), 3u);
    // Another module with room for more users, on the same settings.
    fpmsim::SimulatorOptions large = Bench::tcpModule(40);
    large.modules[0].capacity = 100;
    fpmsim::Simulator other(large);
    orv::ConnectionSettings s = b.app().settings();
    s.tcpPort = other.tcp_port();
    b.app().applySettings(s);
    orv::ctl<QPushButton>(&b.view(), MainViewCtl::Reconnect)->click();
    QVERIFY(b.idle());
    QCOMPARE(b.view().userCount(), 40u);
    QCOMPARE(listRows(b.view()), 40);
}

void MainViewTest::nineThousandUsers() {
    fpmsim::SimulatorOptions o = Bench::tcpModule(9000);
    o.modules[0].capacity = 10000;
    Bench b(o);
    QVERIFY(b.connectAndList());
    QCOMPARE(listRows(b.view()), 9000);
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("9000"));
    QCOMPARE(b.view().userModel()->index(8999, 0).data().toString(), QStringLiteral("   9000"));
}

void MainViewTest::failedReconnectKeepsTheList() {
    Bench b;
    b.sim().enroll(0, 4, 4);
    QVERIFY(b.connectAndList());
    b.sim().stop();
    Answer error = answerMessageBox();
    orv::ctl<QPushButton>(&b.view(), MainViewCtl::Reconnect)->click();
    // The connect runs on the session thread: the box comes when it has failed.
    QVERIFY(waitFor([&] { return error.done(); }));
    QVERIFY(b.idle());
    QCOMPARE(*error.text, QStringLiteral("Cannot connect to the socket"));
    QCOMPARE(listRows(b.view()), 1);
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("1"));
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Disconnected"));
}

// Two jobs handed over before the first has started both run, in order: none replaces another.
void MainViewTest::twoHandOversBeforeTheWorkerWakes() {
    Bench b;
    QVERIFY(b.connectAndList());
    std::vector<int> order;  // written by the jobs on the session thread, read once they have ended
    b.view().handOver([&] { order.push_back(1); });
    b.view().handOver([&] { order.push_back(2); });
    QVERIFY(b.idle());
    QCOMPARE(order, std::vector<int>({1, 2}));
}

// A job handed over while another runs waits for it; their packets never interleave.
void MainViewTest::handOverWhileAJobRuns() {
    Bench b;
    QVERIFY(b.connectAndList());
    std::binary_semaphore go{0}, started{0};
    std::vector<int> order;
    b.view().handOver([&] {
        started.release();
        go.acquire();
        order.push_back(1);
    });
    QVERIFY(waitFor([&] { return started.try_acquire(); }));
    b.view().handOver([&] { order.push_back(2); });
    QTest::qWait(50);
    go.release();
    QVERIFY(b.idle());
    QCOMPARE(order, std::vector<int>({1, 2}));
}

void MainViewTest::workerDisablesTheViewControls() {
    Bench b;
    QVERIFY(b.connectAndList());
    std::binary_semaphore go{0}, started{0};
    b.view().handOver([&] {
        started.release();
        go.acquire();
    });
    QVERIFY(waitFor([&] { return started.try_acquire(); }));
    QVERIFY(waitFor([&] { return !orv::ctl<QWidget>(&b.view(), MainViewCtl::Reconnect)->isEnabled(); }));
    QVERIFY(!orv::ctl<QWidget>(&b.view(), MainViewCtl::Comm)->isEnabled());
    QVERIFY(!b.frame().rebar()->isEnabled());
    // No other view can be reached through the menu either; the trace can.
    for (int button : {MainFrameCtl::Main, MainFrameCtl::System, MainFrameCtl::Io, MainFrameCtl::Wiegand,
                       MainFrameCtl::Log, MainFrameCtl::UserMemory, MainFrameCtl::Upgrade})
        QVERIFY(!b.frame().viewAction(button)->isEnabled());
    go.release();
    QVERIFY(b.idle());
    QVERIFY(orv::ctl<QWidget>(&b.view(), MainViewCtl::Reconnect)->isEnabled());
    QVERIFY(b.frame().rebar()->isEnabled());
    QVERIFY(b.frame().viewAction(MainFrameCtl::System)->isEnabled());
}

void MainViewTest::otherPagesSendNothingWhileAJobWaits_data() {
    QTest::addColumn<int>("page");     // -1: a click on a row of the user list
    QTest::addColumn<int>("control");  // a button of that page
    QTest::newRow("Template: Delete") << int(orv::CMainProperty::kTemplate) << TemplateTabCtl::Delete;
    QTest::newRow("Advanced Enroll: Fix Prov.")
        << int(orv::CMainProperty::kAdvancedEnroll) << EnrollTabCtl::FixProvisional;
    QTest::newRow("Advanced Enroll: Save Option")
        << int(orv::CMainProperty::kAdvancedEnroll) << EnrollTabCtl::SaveOption;
    QTest::newRow("list click (User Level reads the rules)") << -1 << 0;
}

// An enrolment of the "Main" page waits for a finger on the worker; what the operator does on the
// other pages meanwhile must not talk to the module from the window thread.
void MainViewTest::otherPagesSendNothingWhileAJobWaits() {
    QFETCH(int, page);
    QFETCH(int, control);
    Bench b;
    b.sim().enroll(0, 1, 1);
    QVERIFY(b.connectAndList());
    orv::CMainProperty* sheet = b.view().sheet();
    QWidget* main = sheet->page(orv::CMainProperty::kMain);
    orv::set_text(main, MainTabCtl::UserId, QStringLiteral("2"));
    orv::set_text(sheet->page(orv::CMainProperty::kTemplate), TemplateTabCtl::UserId, QStringLiteral("1"));
    orv::ctl<QPushButton>(main, MainTabCtl::Enroll)->click();
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    QVERIFY(waitFor([&] { return !orv::ctl<QWidget>(&b.view(), MainViewCtl::Reconnect)->isEnabled(); }));
    PacketRecorder log;
    if (page < 0) {
        QVERIFY(clickUser(b.view(), 1));
    } else {
        sheet->setCurrentIndex(page);
        orv::ctl<QPushButton>(sheet->page(page), control)->click();
    }
    QTest::qWait(200);
    QCOMPARE(log.commands(), std::vector<int>{});
    QVERIFY(b.sim().store(0).find(1));
    sheet->setCurrentIndex(orv::CMainProperty::kMain);
    orv::ctl<QPushButton>(main, MainTabCtl::Cancel)->click();
    QVERIFY(b.idle());
    // Once the job has ended, every page is usable again.
    if (page >= 0) QVERIFY(orv::ctl<QWidget>(sheet->page(page), control)->isEnabled());
}

void MainViewTest::messagesForCodes() {
    Bench b;
    b.open();
    QCOMPARE(b.frame().messageForCode(-9999), 60153);
    QCOMPARE(QString::fromUtf8(orv::message_text(60153)), QStringLiteral("Module is not connected"));
    QVERIFY(b.connect());
    QCOMPARE(b.frame().messageForCode(-9999), 60000);
    QCOMPARE(b.frame().messageForCode(-105), 60116);
    QCOMPARE(b.frame().messageForCode(-106), 60115);
    QCOMPARE(b.frame().messageForCode(-4), 60110);
    // The socket's incomplete reads and writes are told as the socket's.
    QCOMPARE(b.frame().messageForCode(-307), 60163);
    QCOMPARE(b.frame().messageForCode(-305), 60163);
    b.view().showError(-113);
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    b.view().showMessage(58999);  // no text: an empty line
    QCOMPARE(b.view().messageLine(), QString());
}

void MainViewTest::buttonsByModuleType() {
    Bench b;
    b.open();
    QCOMPARE(orv::io_slot_for_module_type(6), int(orv::kSlotGPIOEx));
    QCOMPARE(orv::io_slot_for_module_type(-1), int(orv::kSlotIO));
    QCOMPARE(orv::io_slot_for_module_type(0), int(orv::kSlotGPIO));
    QWidget* bar = b.frame().viewBar();
    b.frame().adaptToModuleType(0);
    for (int id : {MainFrameCtl::Wiegand, MainFrameCtl::Log}) {
        QVERIFY(!orv::ctl<QWidget>(bar, id)->isEnabled());
        QVERIFY(!b.frame().viewAction(id)->isEnabled());
    }
    b.frame().adaptToModuleType(2);
    for (int id : {MainFrameCtl::Wiegand, MainFrameCtl::Log}) {
        QVERIFY(orv::ctl<QWidget>(bar, id)->isEnabled());
        QVERIFY(b.frame().viewAction(id)->isEnabled());
    }
    // Two visible buttons; the five others exist, hidden.
    QVERIFY(orv::ctl<QWidget>(bar, MainFrameCtl::Main)->isVisible());
    QVERIFY(orv::ctl<QWidget>(bar, MainFrameCtl::System)->isVisible());
    for (int id :
         {MainFrameCtl::Io, MainFrameCtl::Wiegand, MainFrameCtl::Log, MainFrameCtl::UserMemory, MainFrameCtl::Upgrade})
        QVERIFY(orv::ctl<QWidget>(bar, id)->isHidden());
    for (int id : {MainViewCtl::ViewImage, MainViewCtl::ImageFormat, MainViewCtl::ScanImage, MainViewCtl::SaveImage,
                   MainViewCtl::Image})
        QVERIFY(orv::ctl<QWidget>(&b.view(), id)->isHidden());
}

// "System" pressed twice reads the parameters once: the second press finds its view shown already,
// though the library has forgotten what it read.
void MainViewTest::pressingTheShownViewAgainReadsNothing() {
    Bench b;
    QVERIFY(b.connectAndList());
    auto* system = orv::ctl<QPushButton>(b.frame().viewBar(), MainFrameCtl::System);
    PacketRecorder first;
    system->click();
    QVERIFY(orv::session().waitIdle(20000));  // the view reads on the module session
    QCOMPARE(b.frame().activeSlot(), int(orv::kSlotSystem));
    QVERIFY(!first.sent(FPM_CMD_READ_PARAMETER).empty());
    FPM_InitSysParameter();
    PacketRecorder second;
    system->click();
    QVERIFY(orv::session().waitIdle(20000));
    QVERIFY(second.sent().empty());
}

ORV_GUI_TEST(MainViewTest);
#include "test_main_view.moc"
