// SPDX-License-Identifier: Apache-2.0
// The Communication Setup dialog and the Comm Test against the simulator: the search and the test
// run on the module session and are stopped there; a connect that fails never leaves "Connected" in
// the setup's status line.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/comm_setup.hpp"
#include "app/comm_setup_ctl.hpp"
#include "app/comm_test.hpp"
#include "app/comm_test_ctl.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "texts/strings.hpp"

using namespace orvtest;
namespace CommSetupCtl = orv::CommSetupCtl;
namespace CommTestCtl = orv::CommTestCtl;

class CommSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedConnectNeverShowsConnected();
    void cancelStopsASerialSearch();
    void commTestOnASilentModule();
    void okConnectsWithoutHoldingTheWindow();
    void addressesThatAreNotAddressesAreRefused_data();
    void addressesThatAreNotAddressesAreRefused();
    void moreShowsTheSearchRow();
};

void CommSetupTest::failedConnectNeverShowsConnected() {
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Connected"));
    orv::set_text(&dlg, CommSetupCtl::TcpPort, QStringLiteral("1"));  // nobody listens there
    auto statusAtTheBox = std::make_shared<QString>();
    Answer box = answerNext([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                            [&dlg, statusAtTheBox](QWidget* w) {
                                *statusAtTheBox = orv::text(&dlg, CommSetupCtl::Status);
                                static_cast<QMessageBox*>(w)->accept();
                            });
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->click();
    QVERIFY(waitFor([&] { return box.done(); }));
    QCOMPARE(*statusAtTheBox, QStringLiteral("Disconnected"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Disconnected"));
    QVERIFY(dlg.isVisible());
    QVERIFY(!b.app().connected());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Disconnected"));
    dlg.reject();
}

void CommSetupTest::cancelStopsASerialSearch() {
    fpmsim::SimulatorOptions o;
    fpmsim::ModuleConfig m;
    m.baud = 9600;  // the last rate a search tries
    o.modules = {m};
    o.pty = true;
    o.tcp = false;
    Bench b(o);
    b.open();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    orv::ctl<QComboBox>(&dlg, CommSetupCtl::ComPort)->setEditText(QString::fromStdString(b.sim().pty_path()));
    QStringList statuses;
    connect(orv::ctl<QLineEdit>(&dlg, CommSetupCtl::Status), &QLineEdit::textChanged, &dlg,
            [&](const QString& t) { statuses << t; });
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Search)->click();
    QVERIFY(dlg.searching());
    // While the search runs, only Cancel is there to press; the window shows each rate as it comes.
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::Ok)->isEnabled());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::Search)->isEnabled());
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::Cancel)->isEnabled());
    QVERIFY(waitFor([&] { return statuses.filter(QStringLiteral(" at 115200 bps")).size() == 1; }, 20000));
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Cancel)->click();
    QVERIFY(dlg.isVisible());
    QVERIFY(waitFor([&] { return !dlg.searching(); }, 60000));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status),
             QString::fromUtf8(orv::message_text(orv::message_for_code(FPM_ERR_CANCELED, false))));
    QVERIFY(statuses.filter(QStringLiteral(" at 9600 bps")).isEmpty());
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::Ok)->isEnabled());
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::Search)->isEnabled());
    QVERIFY(dlg.isVisible());
    // The search's port is closed again; Cancel now closes the dialog without a connection.
    QVERIFY(settled());
    QCOMPARE(onSession([] { return FPM_GetCommHandle(); }), -1);
    dlg.reject();
    QVERIFY(!dlg.isVisible());
    QVERIFY(!b.app().connected());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Disconnected"));
}

// A module that answers nothing: every try waits for its time-out on the session while the window
// serves events; Stop ends the test after the try in progress, with its line and the summary.
void CommSetupTest::commTestOnASilentModule() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].network_mode = 1;
    Bench b(o);
    b.settings().set("Protocol", 1);
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QVERIFY(settled());
    b.sim().control("fault 0 drop 1000");
    orv::set_text(&dlg, CommTestCtl::Tries, QStringLiteral("50"));
    orv::ctl<QPushButton>(&dlg, CommTestCtl::Start)->click();
    QVERIFY(dlg.running());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommTestCtl::Start)->isEnabled());
    QVERIFY(windowServesEvents());
    QVERIFY(dlg.running());
    orv::ctl<QPushButton>(&dlg, CommTestCtl::Stop)->click();
    QVERIFY(waitFor([&] { return !dlg.running(); }, 30000));
    const QStringList lines = dlg.lines();
    QVERIFY(lines.contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
    QVERIFY(lines.filter(QStringLiteral("  1) Error: ")).size() == 1);
    QVERIFY(orv::ctl<QWidget>(&dlg, CommTestCtl::Start)->isEnabled());
    QCOMPARE(orv::session().linkState(), orv::LinkState::NoAnswer);
    dlg.accept();
}

// "OK" against a module that does not answer: the connect runs on the session while the dialog
// serves events with its controls off and says what goes on; it ends with the error box, never with
// "Connected", and the dialog's controls come back.
void CommSetupTest::okConnectsWithoutHoldingTheWindow() {
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    b.sim().control("fault 0 drop 1000");
    Answer box = answerMessageBox(QMessageBox::Ok, 30000);
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->click();
    QVERIFY(dlg.connecting());
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Connecting..."));
    for (int id : {CommSetupCtl::Ok, CommSetupCtl::Cancel, CommSetupCtl::UseIpAddress, CommSetupCtl::IpAddress,
                   CommSetupCtl::Protocol, orv::CCommSetupDlg::kMoreButton})
        QVERIFY2(!orv::ctl<QWidget>(&dlg, id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(windowServesEvents());
    QVERIFY(!box.done());  // still connecting (the check waits 2.5 s for its answer)
    // Escape while it connects leaves the dialog as it is.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QVERIFY(waitFor([&] { return box.done(); }, 30000));
    QCOMPARE(*box.text, QString::fromUtf8(orv::message_text(orv::msg::kCannotConnectSocket)));
    QVERIFY(waitFor([&] { return !dlg.connecting(); }));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Disconnected"));
    QVERIFY(dlg.isVisible());
    QVERIFY(!b.app().connected());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Disconnected"));
    for (int id : {CommSetupCtl::Ok, CommSetupCtl::Cancel, CommSetupCtl::UseIpAddress, CommSetupCtl::IpAddress,
                   CommSetupCtl::Protocol, orv::CCommSetupDlg::kMoreButton})
        QVERIFY2(orv::ctl<QWidget>(&dlg, id)->isEnabled(), qPrintable(QString::number(id)));
    // The module answers again: OK connects and closes the dialog.
    b.sim().control("fault 0 clear");
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->click();
    QVERIFY(waitFor([&] { return !dlg.isVisible(); }, 30000));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(b.app().connected());
    QVERIFY(settled());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
}

void CommSetupTest::addressesThatAreNotAddressesAreRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("octet above 255, first") << QStringLiteral("999.1.1.1");
    QTest::newRow("octet above 255, last") << QStringLiteral("192.168.0.256");
    QTest::newRow("three numbers") << QStringLiteral("10.1.2");
    QTest::newRow("five numbers") << QStringLiteral("10.1.2.3.4");
    QTest::newRow("empty number") << QStringLiteral("10..2.3");
    QTest::newRow("nothing") << QString();
}

// A typed address that is not four numbers from 0 to 255 stays as typed (nothing is cut), and OK
// (and Search) refuse it with a message and the focus on the box; nothing is sent or stored.
void CommSetupTest::addressesThatAreNotAddressesAreRefused() {
    QFETCH(QString, typed);
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    const QByteArray before = b.settings().contents();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* box = orv::ctl<QLineEdit>(&dlg, CommSetupCtl::IpAddress);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), typed);
    PacketRecorder rec;
    for (int button : {CommSetupCtl::Ok, CommSetupCtl::Search}) {
        Answer refused = answerMessageBox();
        orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->setFocus();
        if (button == 1) QTest::keyClick(orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok), Qt::Key_Return);
        else orv::ctl<QPushButton>(&dlg, button)->click();
        QVERIFY(waitFor([&] { return refused.done(); }));
        QCOMPARE(*refused.text,
                 QStringLiteral("Enter an IP address as four numbers from 0 to 255, such as 192.168.0.10."));
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(box));
        QCOMPARE(box->text(), typed);
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.searching() && !dlg.connecting());
    }
    QVERIFY(settled());
    QVERIFY(rec.sent().empty());
    QCOMPARE(b.settings().contents(), before);
    QVERIFY(b.app().connected());
    dlg.reject();
}

// "More >>" shows the search row the form lays out below itself (module ID, ASCII mode, Search), by
// keyboard too; a search from there finds a module whose protocol and ID the settings do not know.
void CommSetupTest::moreShowsTheSearchRow() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].network_mode = 1;
    o.modules[0].module_id = 9;
    Bench b(o);
    b.open();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* more = orv::ctl<QPushButton>(&dlg, orv::CCommSetupDlg::kMoreButton);
    QVERIFY(more->isVisible());
    for (int id : {CommSetupCtl::ModuleId, CommSetupCtl::AsciiMode, CommSetupCtl::Search})
        QVERIFY(!orv::control(&dlg, id)->isVisible());
    const int height = dlg.height();
    ORV_VERIFY_LAYOUT(&dlg);
    // Alt+M, as an operator at the keyboard reaches it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_M, Qt::AltModifier);
    QVERIFY(waitFor([&] { return dlg.showsMore(); }));  // a mnemonic clicks a moment later
    for (int id : {CommSetupCtl::ModuleId, CommSetupCtl::AsciiMode, CommSetupCtl::Search})
        QVERIFY(orv::control(&dlg, id)->isVisible());
    QVERIFY(dlg.height() > height);
    for (int id : {CommSetupCtl::ModuleId, CommSetupCtl::AsciiMode, CommSetupCtl::Search})
        QVERIFY(dlg.rect().contains(orv::control(&dlg, id)->geometry()));
    QLabel* idLabel = nullptr;
    for (QLabel* l : dlg.findChildren<QLabel*>())
        if (l->buddy() == orv::control(&dlg, CommSetupCtl::ModuleId)) idLabel = l;
    QVERIFY(idLabel && idLabel->isVisible());
    ORV_VERIFY_LAYOUT(&dlg);
    // Tab reaches Search; Space starts it.
    auto* search = orv::ctl<QPushButton>(&dlg, CommSetupCtl::Search);
    for (int i = 0; i < 20 && QApplication::focusWidget() != search; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(search));
    QTest::keyClick(search, Qt::Key_Space);
    QVERIFY(waitFor([&] { return !dlg.searching(); }, 30000));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Search Success"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::ModuleId), QStringLiteral("9"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Protocol), QStringLiteral("Network"));
    // "<< Less" hides the row again.
    more->click();
    QVERIFY(!dlg.showsMore());
    QVERIFY(!search->isVisible());
    QCOMPARE(dlg.height(), height);
    dlg.reject();
    QVERIFY(b.app().connected());
}

ORV_GUI_TEST(CommSetupTest);
#include "test_comm_setup.moc"
