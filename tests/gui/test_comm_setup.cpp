// SPDX-License-Identifier: Apache-2.0
// The Communication Setup dialog and the Comm Test against the simulator: the search and the test
// run on the module session and are stopped there; a connect that fails never leaves "Connected" in
// the setup's status line.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/comm_setup.hpp"
#include "app/comm_test.hpp"
#include "texts/strings.hpp"
#include "gui_fixture.hpp"
#include "session_wait.hpp"

using namespace orvtest;

class CommSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedConnectNeverShowsConnected();
    void cancelStopsASerialSearch();
    void commTestOnASilentModule();
};

void CommSetupTest::failedConnectNeverShowsConnected() {
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QCOMPARE(orv::text(&dlg, 1513), QStringLiteral("Connected"));
    orv::set_text(&dlg, 1097, QStringLiteral("1"));  // nobody listens there
    auto statusAtTheBox = std::make_shared<QString>();
    Answer box = answerNext([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                            [&dlg, statusAtTheBox](QWidget* w) {
                                *statusAtTheBox = orv::text(&dlg, 1513);
                                static_cast<QMessageBox*>(w)->accept();
                            });
    orv::ctl<QPushButton>(&dlg, 1)->click();
    QVERIFY(waitFor([&] { return box.done(); }));
    QCOMPARE(*statusAtTheBox, QStringLiteral("Disconnected"));
    QCOMPARE(orv::text(&dlg, 1513), QStringLiteral("Disconnected"));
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
    orv::ctl<QComboBox>(&dlg, 1231)->setEditText(QString::fromStdString(b.sim().pty_path()));
    QStringList statuses;
    connect(orv::ctl<QLineEdit>(&dlg, 1513), &QLineEdit::textChanged, &dlg, [&](const QString& t) { statuses << t; });
    orv::ctl<QPushButton>(&dlg, 1509)->click();
    QVERIFY(dlg.searching());
    // While the search runs, only Cancel is there to press; the window shows each rate as it comes.
    QVERIFY(!orv::ctl<QWidget>(&dlg, 1)->isEnabled());
    QVERIFY(!orv::ctl<QWidget>(&dlg, 1509)->isEnabled());
    QVERIFY(orv::ctl<QWidget>(&dlg, 2)->isEnabled());
    QVERIFY(waitFor([&] { return statuses.filter(QStringLiteral(" at 115200 bps")).size() == 1; }, 20000));
    orv::ctl<QPushButton>(&dlg, 2)->click();
    QVERIFY(dlg.isVisible());
    QVERIFY(waitFor([&] { return !dlg.searching(); }, 60000));
    QCOMPARE(orv::text(&dlg, 1513), QString::fromUtf8(orv::message_text(orv::message_for_code(FPM_ERR_CANCELED, false))));
    QVERIFY(statuses.filter(QStringLiteral(" at 9600 bps")).isEmpty());
    QVERIFY(orv::ctl<QWidget>(&dlg, 1)->isEnabled());
    QVERIFY(orv::ctl<QWidget>(&dlg, 1509)->isEnabled());
    QVERIFY(dlg.isVisible());
    // The search's port is closed again; Cancel now closes the dialog without a connection.
    QVERIFY(sessionIdle());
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
    QVERIFY(sessionIdle());
    b.sim().control("fault 0 drop 1000");
    orv::set_text(&dlg, 1007, QStringLiteral("50"));
    orv::ctl<QPushButton>(&dlg, 1002)->click();
    QVERIFY(dlg.running());
    QVERIFY(!orv::ctl<QWidget>(&dlg, 1002)->isEnabled());
    QVERIFY(windowServesEvents());
    QVERIFY(dlg.running());
    orv::ctl<QPushButton>(&dlg, 1006)->click();
    QVERIFY(waitFor([&] { return !dlg.running(); }, 30000));
    const QStringList lines = dlg.lines();
    QVERIFY(lines.contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
    QVERIFY(lines.filter(QStringLiteral("  1) Error: ")).size() == 1);
    QVERIFY(orv::ctl<QWidget>(&dlg, 1002)->isEnabled());
    QCOMPARE(orv::session().linkState(), orv::LinkState::NoAnswer);
    dlg.accept();
}

ORV_GUI_TEST(CommSetupTest);
#include "test_comm_setup.moc"
