// SPDX-License-Identifier: Apache-2.0
// The main view on the module session when the module misbehaves: a silent module while the operator
// types, deletes and reconnects; a database load cut off by a power cycle or cancelled; a save
// cancelled; a Delete All whose answer is lost; a module that claims an absurd capacity; closing the
// window during a job.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "gui_fixture.hpp"
#include "packet_recorder.hpp"
#include "texts/strings.hpp"
#include "views/admin_tab.hpp"
#include "views/admin_tab_ctl.hpp"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/main_view_ctl.hpp"

using namespace orvtest;
namespace AdminTabCtl = orv::AdminTabCtl;
namespace MainTabCtl = orv::MainTabCtl;
namespace MainViewCtl = orv::MainViewCtl;

class ModuleSessionViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typingWhileTheModuleIsSilent();
    void deleteOnASilentModule();
    void reconnectWhileSilentThenAfterItCameBack();
    void loadCutOffByAPowerCycleListsTheModule();
    void loadCancelledStopsAtAUserAndListsTheModule();
    void saveCancelledKeepsTheOldFile();
    void deleteAllWithItsAnswerLostListsTheModule();
    void aModuleClaimingHugeRoomIsRefused();
    void closingDuringAJobAsks();
    void closingDuringAFirmwareWriteIsRefused();
};

namespace {

orv::CMainTab* mainTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMain);
    return b.view().sheet()->page<orv::CMainTab>();
}

// Short time-outs for the module's silence, set on the session thread (the library's settings are
// the link's, which the session owns).
void shortTimeouts(Bench& b, int ms = 300) {
    b.call([ms] {
        FPM_SetGenericCommandTimeout(ms);
        FPM_SetInputCommandTimeout(ms);
        return 0;
    });
}

std::size_t storedUsers(Bench& b) { return b.sim().store(0).users().size(); }

// The list as the view shows it equals the module's store.
bool listMatchesModule(Bench& b) {
    const auto store = b.sim().store(0);
    if (static_cast<std::size_t>(listRows(b.view())) != store.users().size()) return false;
    for (const UserInfo& u : b.view().users())
        if (!store.find(u.userID) || store.find(u.userID)->template_count() != u.numOfTemplate) return false;
    return true;
}

// A .db file of `users` users, saved from the module through the Main page; the store is then emptied.
QString savedDatabase(Bench& b, QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("users.db"));
    answerFileDialog(path);
    click(mainTab(b), MainTabCtl::SaveDb);
    if (!b.idle(60000)) return {};
    return QFile::exists(path) ? path : QString();
}

}  // namespace

// Each key in the User Level box asks for the user's rules; with the module silent the window keeps
// serving the keys while the readings wait, one reading at a time, and the link pane tells.
void ModuleSessionViewsTest::typingWhileTheModuleIsSilent() {
    Bench b(Bench::tcpModule(3));
    QVERIFY(b.connectAndList());
    shortTimeouts(b);
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kUserLevel);
    auto* tab = b.view().sheet()->page<orv::CAdminTab>();
    b.sim().control("power 0 off");
    PacketRecorder rec;
    auto* box = ctl<QLineEdit>(tab, AdminTabCtl::UserId);
    box->clear();
    QTest::keyClicks(box, QStringLiteral("12345"));
    // Every key has been served while the first reading still waits for its answer.
    QCOMPARE(box->text(), QStringLiteral("12345"));
    QVERIFY(tab->reading());
    QVERIFY(orv::session().busy());
    QVERIFY(b.idle(20000));
    // The first reading, then one of the ID the box holds; each stops at the first unanswered
    // command.
    const auto reads = rec.sent(FPM_CMD_READ_ADMINISTRATION_LEVEL);
    QCOMPARE(reads.size(), std::size_t{2});
    QCOMPARE(reads[0].param, 1u);
    QCOMPARE(reads[1].param, 12345u);
    QVERIFY(rec.sent(FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER).empty());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    // The module back: the next reading answers, the pane says so.
    b.sim().control("power 0 on");
    QTest::keyClick(box, Qt::Key_Backspace);
    QVERIFY(b.idle());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
}

// Delete on a silent module: the window goes on, the job ends with the error, the list is marked as
// not current (it could not be read again), and the pane says "No answer".
void ModuleSessionViewsTest::deleteOnASilentModule() {
    Bench b(Bench::tcpModule(5));
    QVERIFY(b.connectAndList());
    shortTimeouts(b);
    orv::CMainTab* tab = mainTab(b);
    b.sim().control("power 0 off");
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("3"));
    click(tab, MainTabCtl::Delete);
    // The page waits for the job, the window does not.
    QVERIFY(!ctl<QWidget>(tab, MainTabCtl::Delete)->isEnabled());
    QVERIFY(orv::session().jobRunning());
    QVERIFY(b.idle(20000));
    QVERIFY2(b.view().messageLine().contains(QStringLiteral("may not show what the module holds")),
             qPrintable(b.view().messageLine()));
    QVERIFY(!b.view().listCurrent());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Delete)->isEnabled());
    // Cancel is usable at once, and ends a finger wait that the module cannot answer.
    click(tab, MainTabCtl::Identify);
    QVERIFY(waitFor([&] { return ctl<QWidget>(tab, MainTabCtl::Cancel)->isEnabled(); }));
    QVERIFY(orv::session().jobRunning());
    click(tab, MainTabCtl::Cancel);
    QVERIFY(b.idle(20000));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Identify)->isEnabled());
}

// Reconnect while the module is silent fails with its box and "Disconnected"; once the module is back
// the next Reconnect works without a restart and reads the list again.
void ModuleSessionViewsTest::reconnectWhileSilentThenAfterItCameBack() {
    Bench b(Bench::tcpModule(4));
    QVERIFY(b.connectAndList());
    shortTimeouts(b);
    b.sim().control("power 0 off");
    Answer error = answerMessageBox();
    click(&b.view(), MainViewCtl::Reconnect);
    QVERIFY(!ctl<QWidget>(&b.view(), MainViewCtl::Reconnect)->isEnabled());
    QVERIFY(waitFor([&] { return error.done(); }, 20000));
    QVERIFY(b.idle());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kDisconnected));
    QVERIFY(!b.app().connected());
    QVERIFY(ctl<QWidget>(&b.view(), MainViewCtl::Reconnect)->isEnabled());

    b.sim().control("power 0 on");
    b.sim().enroll(0, 40, 40);
    const unsigned listings = b.sim().state(0).requests[FPM_CMD_LIST_USER_INFO];
    click(&b.view(), MainViewCtl::Reconnect);
    QVERIFY(b.idle());
    QVERIFY(b.app().connected());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_LIST_USER_INFO], listings + 1);
    QCOMPARE(b.view().userCount(), 5u);
    QVERIFY(listMatchesModule(b));
}

// A Load DB cut off by a power cycle half way: the list shows the users the module kept, not those
// of the file.
void ModuleSessionViewsTest::loadCutOffByAPowerCycleListsTheModule() {
    Bench b(Bench::tcpModule(200));
    QVERIFY(b.connectAndList());
    QTemporaryDir dir;
    const QString path = savedDatabase(b, dir);
    QVERIFY(!path.isEmpty());
    b.sim().with_module(0, [](fpmsim::Module& m) { m.store().clear(); });
    shortTimeouts(b, 500);
    answerMessageBox();
    answerFileDialog(path);
    click(mainTab(b), MainTabCtl::LoadDb);
    QVERIFY(waitFor([&] { return storedUsers(b) >= 20; }, 30000));
    // Off for longer than the time-out: the request on its way gets no answer.
    b.sim().control("power 0 off");
    QTest::qWait(900);
    b.sim().control("power 0 on");
    QVERIFY(b.idle(60000));
    QVERIFY(storedUsers(b) < 200);
    // Read again at the end of the job; or, when the module was not back yet, marked as not
    // current until Reconnect reads it.
    if (!b.view().listCurrent()) {
        QVERIFY(b.view().messageLine().contains(QStringLiteral("may not show what the module holds")));
        click(&b.view(), MainViewCtl::Reconnect);
        QVERIFY(b.idle());
    }
    QVERIFY(b.view().listCurrent());
    QVERIFY2(listMatchesModule(b),
             qPrintable(QStringLiteral("%1 listed, %2 stored").arg(listRows(b.view())).arg(storedUsers(b))));
    QVERIFY(b.view().messageLine() != message(58027));
}

// Cancel during Load DB stops before the next user: the list then shows what the module holds, and
// the scan-success reports are on again as before the load.
void ModuleSessionViewsTest::loadCancelledStopsAtAUserAndListsTheModule() {
    Bench b(Bench::tcpModule(300));
    QVERIFY(b.connectAndList());
    const std::uint32_t scanSuccess = b.sim().state(0).parameters.at(FPM_PARAM_SEND_SCAN_SUCCESS);
    QTemporaryDir dir;
    const QString path = savedDatabase(b, dir);
    QVERIFY(!path.isEmpty());
    b.sim().with_module(0, [](fpmsim::Module& m) { m.store().clear(); });
    b.sim().set_line_rate(true);  // seconds for the whole load: Cancel comes long before its end
    answerMessageBox();
    answerFileDialog(path);
    orv::CMainTab* tab = mainTab(b);
    click(tab, MainTabCtl::LoadDb);
    QVERIFY(waitFor([&] { return storedUsers(b) >= 10; }, 30000));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Cancel)->isEnabled());
    click(tab, MainTabCtl::Cancel);
    QVERIFY(b.idle(60000));
    QVERIFY(storedUsers(b) < 300);
    QVERIFY(listMatchesModule(b));
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    QCOMPARE(b.sim().state(0).parameters.at(FPM_PARAM_SEND_SCAN_SUCCESS), scanSuccess);
}

// Cancel during Save DB leaves the file that was there untouched, and no partial file beside it.
void ModuleSessionViewsTest::saveCancelledKeepsTheOldFile() {
    Bench b(Bench::tcpModule(400));
    QVERIFY(b.connectAndList());
    // At the line's own pace the save takes seconds: Cancel comes long before its end.
    b.sim().set_line_rate(true);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the old file");
    }
    const unsigned reads = b.sim().state(0).requests[FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL];
    answerFileDialog(path);
    Answer overwrite = answerMessageBox(QMessageBox::Yes);  // the file dialog asks before replacing
    orv::CMainTab* tab = mainTab(b);
    click(tab, MainTabCtl::SaveDb);
    // Some users saved, far from all.
    auto read = [&] { return b.sim().state(0).requests[FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL] - reads; };
    QVERIFY(waitFor([&] { return read() >= 5; }, 30000));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Cancel)->isEnabled());
    click(tab, MainTabCtl::Cancel);
    QVERIFY(b.idle(60000));
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    QVERIFY(read() < 400);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("the old file"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.db")});
}

// Delete All whose answer never comes: the module did erase its store, and the list says so.
void ModuleSessionViewsTest::deleteAllWithItsAnswerLostListsTheModule() {
    Bench b(Bench::tcpModule(6));
    b.settings().set("Backup Before Erase", 0);  // the answer dropped is Delete All's own
    QVERIFY(b.connectAndList());
    QCOMPARE(listRows(b.view()), 6);
    b.sim().control("fault 0 drop 1");
    Answer yes = answerMessageBox(QMessageBox::Yes);
    click(mainTab(b), MainTabCtl::DeleteAll);
    QVERIFY(yes.done());
    QVERIFY(b.idle(60000));
    QCOMPARE(storedUsers(b), std::size_t{0});
    QCOMPARE(listRows(b.view()), 0);
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("0"));
    QVERIFY(b.view().listCurrent());
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));  // the listing answered after
}

// A module that announces room for 0xFFFFFFF0 more templates: the list is refused with a message, the
// tool neither dies nor takes gigabytes.
void ModuleSessionViewsTest::aModuleClaimingHugeRoomIsRefused() {
    fpmsim::SimulatorOptions o = Bench::tcpModule(3);
    o.modules[0].capacity = std::size_t{0xFFFFFFF0u} + 3;  // 3 stored, 0xFFFFFFF0 free
    Bench b(o);
    b.open();
    QVERIFY(b.connect());
    b.view().refreshUserList();
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().contains(QStringLiteral("more users than a module holds")),
             qPrintable(b.view().messageLine()));
    QCOMPARE(listRows(b.view()), 0);
    QVERIFY(!b.view().listCurrent());
}

// Closing the main window while an enrolment waits for a finger asks first; "No" keeps both, "Yes"
// stops the job and closes once it has ended.
void ModuleSessionViewsTest::closingDuringAJobAsks() {
    Bench b(Bench::tcpModule(1));
    QVERIFY(b.connectAndList());
    orv::CMainTab* tab = mainTab(b);
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("9"));
    click(tab, MainTabCtl::Enroll);
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    Answer no = answerMessageBox(QMessageBox::No);
    b.frame().close();
    QVERIFY(no.done());
    QVERIFY2(no.text->contains(QStringLiteral("enrolling")), qPrintable(*no.text));
    QVERIFY(b.frame().isVisible());
    QVERIFY(orv::session().jobRunning());
    Answer yes = answerMessageBox(QMessageBox::Yes);
    b.frame().close();
    QVERIFY(yes.done());
    QVERIFY(waitFor([&] { return !b.frame().isVisible(); }, 20000));
    QVERIFY(b.idle());
    QVERIFY(!b.sim().store(0).find(9));
}

// While the firmware is written the window refuses to close and says why.
void ModuleSessionViewsTest::closingDuringAFirmwareWriteIsRefused() {
    Bench b;
    QVERIFY(b.connectAndList());
    std::atomic<bool> release{false};
    orv::session().submit(&b.view(),
                          [&] {
                              while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                          },
                          {"writing the firmware", orv::ModuleSession::kJob | orv::ModuleSession::kUnstoppable});
    Answer refused = answerMessageBox();
    b.frame().close();
    QVERIFY(refused.done());
    QVERIFY2(refused.text->contains(QStringLiteral("firmware")), qPrintable(*refused.text));
    QVERIFY(b.frame().isVisible());
    release = true;
    QVERIFY(b.idle());
    b.frame().close();
    QVERIFY(!b.frame().isVisible());
}

ORV_GUI_TEST(ModuleSessionViewsTest);
#include "test_module_session_views.moc"
