// SPDX-License-Identifier: Apache-2.0
// Start-up, the connection settings, the connect operation and the Communication Setup dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/comm_setup.hpp"
#include "app/comm_setup_ctl.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"

using namespace orvtest;
namespace CommSetupCtl = orv::CommSetupCtl;

// Drives the real application object, main frame and setup dialog against a simulated module, and
// checks the outcome on screen, in memory, in the settings file and in the FPM library. Some tests
// build the application on a settings file of their own; the others use a Bench that brings
// simulator, settings and frame together. The FPM calls carry no handle, so they act on one link
// shared with the application. Boxes and dialogs run modally, so their answers are arranged before
// the step that raises them.
class StartTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartTriesCom1();
    // Qt Test pairs the two slots by the _data suffix: linkTiming runs once for each row that
    // linkTiming_data adds.
    void linkTiming_data();
    void linkTiming();
    void failedConnectOpensSetup();
    void refusedRateReleasesThePort();
    void okWithUnchangedSettingsWritesNothing();
    void serialSearchFillsControls();
    void tcpSearchThenCancelKeepsSerialSettings();
    void switchBackToSerialAndConnect();
    void applySettingsIdenticalTouchesNothing();
};

// The settings file holds nothing, so each value compared first is a default supplied by the load.
// The panes are checked before startUp(), while no connect has been tried.
void StartTest::firstStartTriesCom1() {
    SettingsFile empty;
    orv::COrvantaApp app{orv::SettingsStore(empty.path())};
    const orv::ConnectionSettings& s = app.settings();
    QCOMPARE(s.channelType, 0);
    QCOMPARE(s.serialPort, QStringLiteral("COM1"));
    QCOMPARE(s.baudrate, QStringLiteral("115200"));
    QCOMPARE(s.protocol, 0);
    QCOMPARE(s.moduleId, 1);
    QCOMPARE(s.tcpPort, 1470);
    QCOMPARE(s.ipAddress, -1);
    orv::CMainFrame frame(&app);
    frame.show();
    app.showLinkPanes();
    QCOMPARE(frame.paneText(2), QStringLiteral("COM1"));
    QCOMPARE(frame.paneText(3), QStringLiteral("115200"));
    QCOMPARE(frame.paneText(4), QStringLiteral("SINGLE"));
    QCOMPARE(frame.paneText(5), QStringLiteral("BIN"));
    QCOMPARE(frame.paneText(1), QStringLiteral("Disconnected"));
    // Start-up tries that port: whether /dev/ttyS0 exists here or not, no module answers on it.
    Answer error = answerMessageBox();
    // Queued before startUp(), since the setup dialog follows the error box while the test is
    // still waiting. Rejecting it lets the start-up sequence finish without a link.
    QTimer::singleShot(0, [] {
        answerNext([](QWidget* w) { return qobject_cast<orv::CCommSetupDlg*>(w) != nullptr; },
                   [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    });
    app.startUp();
    // The connect runs on the session thread: the box comes once it has failed.
    QVERIFY(waitFor([&] { return error.done(); }));
    // The outcome depends on the machine: the port cannot be opened, with or without further lines
    // after the first, or it opens and nothing answers.
    QVERIFY2(*error.text == QStringLiteral("Cannot open the serial port") ||
                 error.text->startsWith(QStringLiteral("Cannot open the serial port\n")) ||
                 *error.text == QStringLiteral("Cannot connect to the module"),
             qPrintable(*error.text));
    QVERIFY(!app.connected());
    QVERIFY(empty.contents().isEmpty());  // nothing is written at start
}

// The beacon setting decides all three values: with 1 the delay is 80, the timeout 3000 and the
// packet size 256; with 0 they are 40, 2500 and 4096.
void StartTest::linkTiming_data() {
    QTest::addColumn<int>("beacon");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("packet");
    QTest::newRow("beacon") << 1 << 80 << 3000 << 256;
    QTest::newRow("no beacon") << 0 << 40 << 2500 << 4096;
}

// Connects over TCP and reads timeout and packet size, goes round the application to read the
// delay on a serial link, then connects again to see that the same values hold after the link was
// replaced.
void StartTest::linkTiming() {
    QFETCH(int, beacon);
    QFETCH(int, delay);
    QFETCH(int, timeout);
    QFETCH(int, packet);
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    // The simulator offers a pseudo-terminal beside TCP, because the delay has to be read over a
    // serial channel.
    o.pty = true;
    Bench b(o);
    b.settings().set("Use Beacon", beacon);
    b.open();
    QVERIFY(b.connect());
    QCOMPARE(FPM_GetGenericCommandTimeout(), timeout);
    QCOMPARE(FPM_GetDefaultPacketSize(), packet);
    // The library reports the network delay on a serial channel only: look through the pty.
    QCOMPARE(FPM_InitCommPort(b.sim().pty_path().c_str(), 115200, 0), 0);
    QCOMPARE(FPM_GetNetworkDelay(), delay);
    // Ends the test's own serial link, so the connect that follows has to set up the application's
    // channel afresh.
    FPM_CloseCommPort();
    QVERIFY(b.connect());
    QCOMPARE(FPM_GetGenericCommandTimeout(), timeout);
    QCOMPARE(FPM_GetDefaultPacketSize(), packet);
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
    ORV_VERIFY_LAYOUT(b.frame().statusBar());
    QVERIFY(b.app().connected());
    QVERIFY(b.view().messageLine().startsWith(QStringLiteral("Connected: ")));
}

void StartTest::failedConnectOpensSetup() {
    // A port nobody listens on: take a free one and close it again.
    quint16 port = 0;
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed address leaves the port at 0, which makes the kernel pick a free one;
        // getsockname then reads back which. The socket is bound but never listens.
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
        QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0);
        port = ntohs(a.sin_port);
        ::close(fd);
    }
    SettingsFile settings;
    settings.set("Channel Type", 1);
    settings.set("IP Address", 0x7F000001);
    settings.set("TCP Port", port);
    orv::COrvantaApp app{orv::SettingsStore(settings.path())};
    orv::CMainFrame frame(&app);
    frame.show();

    Answer error = answerMessageBox();
    QString status;
    bool setupOpened = false;
    // After the error box, the setup dialog: note its status line and cancel it.
    QTimer::singleShot(0, [&] {
        answerNext([](QWidget* w) { return qobject_cast<orv::CCommSetupDlg*>(w) != nullptr; },
                   [&](QWidget* w) {
                       setupOpened = true;
                       status = orv::text(w, CommSetupCtl::Status);
                       // Channel type 1 in the settings opens the dialog in its TCP state: the
                       // address can be edited and the serial port cannot.
                       QCOMPARE(orv::ctl<QWidget>(w, CommSetupCtl::IpAddress)->isEnabled(), true);
                       QCOMPARE(orv::ctl<QWidget>(w, CommSetupCtl::ComPort)->isEnabled(), false);
                       static_cast<QDialog*>(w)->reject();
                   });
    });
    app.startUp();
    // The connect runs on the session thread: the box comes once it has failed.
    QVERIFY(waitFor([&] { return error.done(); }));
    QCOMPARE(*error.text, QStringLiteral("Cannot connect to the socket"));
    QVERIFY(setupOpened);
    QCOMPARE(status, QStringLiteral("Disconnected"));
    QCOMPARE(frame.paneText(1), QStringLiteral("Disconnected"));
    QVERIFY(!app.connected());
    // The timeout of the row without beacon in linkTiming, expected here although the connect
    // failed.
    QCOMPARE(FPM_GetGenericCommandTimeout(), 2500);
}

// A serial port that opens but refuses the rate: the error box, "Disconnected", and the port released,
// so that the next connect with a rate the line takes opens it.
void StartTest::refusedRateReleasesThePort() {
    fpmsim::SimulatorOptions o;
    o.modules = {fpmsim::ModuleConfig{}};
    o.tcp = false;
    Bench b(o);
    b.settings().set("Channel Type", 0);
    b.settings().set("Serial Port", QString::fromStdString(b.sim().pty_path()));
    // Not one of the standard serial rates. The path itself is a working pseudo-terminal, so the
    // failure comes from the rate and not from a missing port.
    b.settings().set("Baudrate", "12345");
    b.open();
    Answer error = answerMessageBox();
    QVERIFY(!b.connect());
    QVERIFY(error.done());
    QCOMPARE(*error.text, QStringLiteral("Cannot open the serial port"));
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Disconnected"));
    // No descriptor may remain in the library after the failure.
    QCOMPARE(FPM_GetCommHandle(), -1);
    // A copy with just the rate changed: the second connect goes to the same pseudo-terminal, so
    // it shows that the refused attempt left nothing in the way.
    orv::ConnectionSettings next = b.app().settings();
    next.baudrate = QStringLiteral("115200");
    b.app().applySettings(next);
    QVERIFY(b.connect());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
}

void StartTest::okWithUnchangedSettingsWritesNothing() {
    Bench b;
    b.open();
    // The raw bytes of the file, so that even a rewrite of equal values in another order or form
    // would show.
    const QByteArray before = b.settings().contents();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Disconnected"));
    dlg.show();
    ORV_VERIFY_LAYOUT(&dlg);
    QCOMPARE(orv::text(&dlg, CommSetupCtl::IpAddress), QStringLiteral("127.0.0.1"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::TcpPort), QString::number(b.sim().tcp_port()));
    // exec() does not return until the dialog closes, so the click is queued first and runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, &dlg, [&] { orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(b.app().connected());
    QCOMPARE(b.settings().contents(), before);
    QVERIFY(b.idle());
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
}

// The module uses 57600, network mode and ID 3, where the start-up defaults are 115200, 0 and 1.
// Controls showing the module's values must therefore have been filled by the search.
void StartTest::serialSearchFillsControls() {
    fpmsim::SimulatorOptions o;
    fpmsim::ModuleConfig m;
    m.baud = 57600;
    m.network_mode = 1;
    m.module_id = 3;
    o.modules = {m};
    o.pty = true;
    o.tcp = false;
    Bench b(o);
    b.open();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    orv::ctl<QComboBox>(&dlg, CommSetupCtl::ComPort)->setEditText(QString::fromStdString(b.sim().pty_path()));
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Search)->click();
    // The click returns while the search is still going on; until it ends, "OK" stays disabled so
    // that half-found settings cannot be accepted.
    QVERIFY(dlg.searching());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::Ok)->isEnabled());
    // Far longer than the 30 seconds of the TCP search, as a serial search also has the baud rate
    // to find.
    QVERIFY(waitFor([&] { return !dlg.searching(); }, 120000));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Search Success"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Baudrate), QStringLiteral("57600"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Protocol), QStringLiteral("Network"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::ModuleId), QStringLiteral("3"));
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::Ok)->isEnabled());
    // "Cancel" keeps the link the search left open and stores what it found.
    dlg.reject();
    QVERIFY(b.app().connected());
    QCOMPARE(b.app().settings().baudrate, QStringLiteral("57600"));
    QCOMPARE(b.app().settings().moduleId, 3);
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
}

// A search over TCP, then "Cancel": channel type 1 and the found values are stored, the serial
// port and rate stay as they were, and the link the search left open answers.
void StartTest::tcpSearchThenCancelKeepsSerialSettings() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].network_mode = 1;
    o.modules[0].module_id = 5;
    Bench b(o);
    // Both values differ from the defaults COM1 and 115200, so a store that reset the serial
    // settings would be noticed as well as one that overwrote them.
    b.settings().set("Serial Port", "COM7");
    b.settings().set("Baudrate", "38400");
    b.open();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    QVERIFY(orv::ctl<QAbstractButton>(&dlg, CommSetupCtl::UseIpAddress)->isChecked());
    orv::ctl<QPushButton>(&dlg, CommSetupCtl::Search)->click();
    QVERIFY(waitFor([&] { return !dlg.searching(); }, 30000));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Status), QStringLiteral("Search Success"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::Protocol), QStringLiteral("Network"));
    QCOMPARE(orv::text(&dlg, CommSetupCtl::ModuleId), QStringLiteral("5"));
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::IpAddress)->isEnabled());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::ComPort)->isEnabled());
    dlg.reject();
    QVERIFY(b.app().connected());
    // A new store reads the file again, so these checks cover what was written; the later
    // comparison with the application's settings shows that memory and file agree.
    const orv::ConnectionSettings stored = orv::SettingsStore(b.settings().path()).load();
    QCOMPARE(stored.channelType, 1);
    QCOMPARE(stored.protocol, 1);
    QCOMPARE(stored.moduleId, 5);
    QCOMPARE(stored.tcpPort, int(b.sim().tcp_port()));
    QCOMPARE(stored.serialPort, QStringLiteral("COM7"));
    QCOMPARE(stored.baudrate, QStringLiteral("38400"));
    QCOMPARE(b.app().settings(), stored);
    QCOMPARE(b.frame().paneText(1), QStringLiteral("Connected"));
    QCOMPARE(b.frame().paneText(4), QStringLiteral("NETWORK"));
    // The link the search left open answers (the test's own exchange, on the session thread).
    QCOMPARE(b.call([] {
        uint32_t param = 0, size = 0;
        uint8_t flag = 0;
        // A result of 0 means the exchange succeeded. The three variables are passed by address
        // and their contents afterwards are not checked.
        return FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag);
    }),
             0);
}

// The two channel radios are one group: "IP Address" then "Com Port" leaves the serial port chosen,
// its controls enabled, and "OK" connects over it and stores the address typed meanwhile.
void StartTest::switchBackToSerialAndConnect() {
    fpmsim::SimulatorOptions o;
    o.modules = {fpmsim::ModuleConfig{}};
    o.pty = true;
    o.tcp = false;
    Bench b(o);
    b.settings().set("Serial Port", QString::fromStdString(b.sim().pty_path()));
    b.open();
    orv::CCommSetupDlg dlg(&b.app(), &b.frame());
    dlg.show();
    auto* com = orv::ctl<QAbstractButton>(&dlg, CommSetupCtl::UseComPort);
    auto* ip = orv::ctl<QAbstractButton>(&dlg, CommSetupCtl::UseIpAddress);
    ip->click();
    QVERIFY(ip->isChecked() && !com->isChecked());
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::IpAddress)->isEnabled());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::ComPort)->isEnabled());
    // Typed while the field is enabled. The switch back to serial disables the field but must not
    // drop the text, which is looked for in the file at the end.
    orv::set_text(&dlg, CommSetupCtl::IpAddress, QStringLiteral("10.1.2.3"));
    com->click();
    QVERIFY(com->isChecked() && !ip->isChecked());
    QVERIFY(!orv::ctl<QWidget>(&dlg, CommSetupCtl::IpAddress)->isEnabled());
    QVERIFY(orv::ctl<QWidget>(&dlg, CommSetupCtl::ComPort)->isEnabled());
    // No box is expected. If one came, it would be answered, so exec() could not hang behind it,
    // and the check below would report its text.
    Answer error = answerMessageBox(QMessageBox::Ok, 5000);
    QTimer::singleShot(0, &dlg, [&] { orv::ctl<QPushButton>(&dlg, CommSetupCtl::Ok)->click(); });
    // A fallback: if "OK" has not closed the dialog after five seconds, it is closed as rejected,
    // and the test fails on the result instead of waiting forever.
    QTimer::singleShot(5000, &dlg, [&] { dlg.done(QDialog::Rejected); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY2(!error.done(), qPrintable(*error.text));
    error.stop();
    QVERIFY(b.app().connected());
    QCOMPARE(b.app().settings().channelType, 0);
    QCOMPARE(orv::SettingsStore(b.settings().path()).load().ipAddress, 0x0A010203);
    QVERIFY(b.idle());
}

void StartTest::applySettingsIdenticalTouchesNothing() {
    Bench b;
    b.open();
    // Marker texts that the application would not write itself. If applying equal settings
    // refreshed the panes, the "a" in pane 2 would be gone.
    b.frame().setLinkPanes(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"));
    const QByteArray before = b.settings().contents();
    // The return value tells whether anything changed: false for equal settings, true below once
    // the protocol differs.
    QVERIFY(!b.app().applySettings(b.app().settings()));
    QCOMPARE(b.settings().contents(), before);
    QCOMPARE(b.frame().paneText(2), QStringLiteral("a"));
    orv::ConnectionSettings next = b.app().settings();
    // One changed field is enough: pane 4 turns from the marker "c" to "NETWORK" and the file
    // takes the new protocol.
    next.protocol = 1;
    QVERIFY(b.app().applySettings(next));
    QCOMPARE(b.frame().paneText(4), QStringLiteral("NETWORK"));
    QCOMPARE(orv::SettingsStore(b.settings().path()).load().protocol, 1);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output is
// included below, after the definition it refers to.
ORV_GUI_TEST(StartTest);
#include "test_start.moc"
