// The Communication Setup dialog against the simulator: its module search runs on the module session
// and Cancel stops it; a connect that fails never leaves "Connected" in its status line.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/comm_setup.hpp"
#include "app/strings.hpp"
#include "gui_fixture.hpp"
#include "session_wait.hpp"

using namespace orvtest;

class CommSetupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedConnectNeverShowsConnected();
    void cancelStopsASerialSearch();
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

ORV_GUI_TEST(CommSetupTest);
#include "test_comm_setup.moc"
