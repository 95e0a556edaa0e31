// SPDX-License-Identifier: Apache-2.0
// The "Misc" page (calibrate, reset, power off, and the two dialogs it opens), the Comm Test
// dialog with its thread, and the visible form of the "Smart Card" page.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <chrono>

#include "app/comm_test.hpp"
#include "app/comm_test_ctl.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "sim/aids.h"
#include "texts/strings.hpp"
#include "views/blacklist_dialog.hpp"
#include "views/main_property.hpp"
#include "views/misc_tab.hpp"
#include "views/misc_tab_ctl.hpp"
#include "views/smartcard_tab.hpp"

using namespace orvtest;
namespace CommTestCtl = orv::CommTestCtl;
namespace MiscTabCtl = orv::MiscTabCtl;

class MiscTabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layouts();
    void calibrateSendsCalibrateThenSave_data();
    void calibrateSendsCalibrateThenSave();
    void resetAndPowerOff();
    void buttonsOpenTheirDialogs();
    void resultLines_data();
    void resultLines();
    void blocks();
    void threeTriesOfNoData();
    void blocksOnTheWire();
    void stopDuringTheFifthTry();
    void packetSizesTheModuleCannotTakeAreRefused();
    void networkLinkIsTestedAddressedToTheReader();
    void closingGivesTheLinkBack();
    void unconnectedTestReleasesItsPort();
    void aLinkThatCannotOpenIsNamed();
    void smartCardPageShowsNotAvailable();
};

namespace {

// Makes the page current before returning it, so that the caller works with a page that is on
// display.
orv::CMiscTab* openTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMisc);
    return b.view().sheet()->page<orv::CMiscTab>();
}

// A module in network protocol, as the communication test addresses it.
fpmsim::SimulatorOptions networkModule() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    // Goes together with connectNetwork(): the module's mode and the tool's "Protocol" setting
    // have to agree, since a module in single protocol does not take network packets.
    o.modules[0].network_mode = 1;
    return o;
}

bool connectNetwork(Bench& b) {
    // Has to be set before connecting, because the connection is made with the settings in force
    // at that moment.
    b.settings().set("Protocol", 1);
    return b.connectAndList();
}

// The summary is in the list and "Start" is enabled again.
bool finished(const orv::CCommTestDlg& dlg) {
    if (!orv::control(&dlg, CommTestCtl::Start)->isEnabled()) return false;
    for (const QString& l : dlg.lines())
        if (l.startsWith(QStringLiteral(">>> Test Finished"))) return true;
    return false;
}

// Runs a test of `tries` tries of `size` bytes and waits for its summary.
bool runTest(orv::CCommTestDlg& dlg, int tries, int size) {
    orv::set_text(&dlg, CommTestCtl::Tries, QString::number(tries));
    orv::set_text(&dlg, CommTestCtl::PacketSize, QString::number(size));
    ctl<QPushButton>(&dlg, CommTestCtl::Start)->click();
    return waitFor([&] { return finished(dlg); });
}

}  // namespace

void MiscTabTest::layouts() {
    Bench b;
    QVERIFY(b.connectAndList());
    ORV_VERIFY_LAYOUT(openTab(b));
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kSmartCard);
    ORV_VERIFY_LAYOUT(b.view().sheet()->page<orv::CSmartCardTab>());
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    settled();  // the dialog sets the link up on the session
    dlg.show();
    ORV_VERIFY_LAYOUT(&dlg);
}

void MiscTabTest::calibrateSendsCalibrateThenSave_data() {
    QTest::addColumn<bool>("calibrationRefused");
    QTest::addColumn<bool>("saveRefused");
    QTest::newRow("both succeed") << false << false;
    QTest::newRow("save refused") << false << true;
    // A refused calibration ends the sequence before the save, so a row with both refused would
    // show nothing new.
    QTest::newRow("calibration refused") << true << false;
}

void MiscTabTest::calibrateSendsCalibrateThenSave() {
    QFETCH(bool, calibrationRefused);
    QFETCH(bool, saveRefused);
    Bench b;
    QVERIFY(b.connectAndList());
    if (calibrationRefused)
        b.sim().set_handler(0, FPM_CMD_CALIBRATE_SENSOR, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    if (saveRefused) b.sim().set_handler(0, FPM_CMD_SAVE, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    orv::CMiscTab* tab = openTab(b);
    PacketRecorder rec;
    ctl<QPushButton>(tab, MiscTabCtl::Calibrate)->click();
    QVERIFY(settled());
    if (calibrationRefused) {
        QCOMPARE(rec.commands(), std::vector<int>{FPM_CMD_CALIBRATE_SENSOR});
        QCOMPARE(b.view().messageLine(), QStringLiteral("Unsupported operation or parameter"));
    } else {
        QCOMPARE(rec.commands(), (std::vector<int>{FPM_CMD_CALIBRATE_SENSOR, FPM_CMD_SAVE}));
        QCOMPARE(b.view().messageLine(), message(orv::msg::kCalibrated));
    }
}

void MiscTabTest::resetAndPowerOff() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::CMiscTab* tab = openTab(b);
    // Both ask first, No by default: No sends nothing.
    for (int button : {MiscTabCtl::Reset, MiscTabCtl::PowerOff}) {
        Answer no = answerMessageBox(QMessageBox::No);
        ctl<QPushButton>(tab, button)->click();
        QVERIFY(no.done());
        QVERIFY(settled());
    }
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_RESET], 0u);
    QVERIFY(b.sim().state(0).powered);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, MiscTabCtl::Reset)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kModuleReset));
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_RESET], 1u);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, MiscTabCtl::PowerOff)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kTurnedOff));
    QVERIFY(waitFor([&] { return !b.sim().state(0).powered; }));
    // A module that is off answers nothing: the error text instead of the message.
    FPM_SetGenericCommandTimeout(100);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, MiscTabCtl::Reset)->click();
    QVERIFY(settled());
    QVERIFY(b.view().messageLine() != message(orv::msg::kModuleReset));
    QVERIFY(!b.view().messageLine().isEmpty());
}

void MiscTabTest::buttonsOpenTheirDialogs() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::CMiscTab* tab = openTab(b);
    QString title, reader, info;
    Answer blacklist = answerNext([](QWidget* w) { return qobject_cast<orv::CBlacklistDialog*>(w) != nullptr; },
                                  [&](QWidget* w) {
                                      title = w->windowTitle();
                                      static_cast<QDialog*>(w)->accept();
                                  });
    ctl<QPushButton>(tab, MiscTabCtl::Edit)->click();
    QVERIFY(blacklist.done());
    QCOMPARE(title, QStringLiteral("Blacklist"));
    Answer test = answerNext([](QWidget* w) { return qobject_cast<orv::CCommTestDlg*>(w) != nullptr; },
                             [&](QWidget* w) {
                                 title = w->windowTitle();
                                 reader = orv::text(w, CommTestCtl::ReaderId);
                                 info = orv::text(w, CommTestCtl::Information);
                                 static_cast<QDialog*>(w)->reject();
                             });
    ctl<QPushButton>(tab, MiscTabCtl::CommTest)->click();
    QVERIFY(test.done());
    QVERIFY(settled());
    QCOMPARE(title, QStringLiteral("Comm Test"));
    QCOMPARE(reader, QStringLiteral("1"));
    // The link the tool uses (TCP here, in the single protocol), not the stored serial port.
    QCOMPARE(info, QStringLiteral("TCP 127.0.0.1:%1  Single (no reader ID)").arg(b.sim().tcp_port()));
    // The test's time-out is given back when the dialog closes.
    QCOMPARE(onSession([] { return FPM_GetGenericCommandTimeout(); }), 2500);
}

void MiscTabTest::resultLines_data() {
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("error");
    // With a negative rc the exchange itself failed, and rc alone picks the text; each of these
    // rows counts as an error.
    QTest::newRow("checksum") << -7 << 0 << QStringLiteral("  4) Error: Checksum Error") << true;
    QTest::newRow("read timeout") << -6 << 0 << QStringLiteral("  4) Error: Read Timeout") << true;
    QTest::newRow("cannot read") << -5 << 0 << QStringLiteral("  4) Error: Cannot Read") << true;
    QTest::newRow("write timeout") << -4 << 0 << QStringLiteral("  4) Error: Write Timeout") << true;
    QTest::newRow("cannot write") << -3 << 0 << QStringLiteral("  4) Error: Cannot Write") << true;
    QTest::newRow("socket") << -304 << 0 << QStringLiteral("  4) Error: Cannot read from the socket") << true;
    // With rc 0 the module did answer, and the flag byte picks the text.
    QTest::newRow("ok") << 0 << 0x61 << QStringLiteral("  4) Response: OK") << false;
    // The two numbers are the last plain arguments of the call below: 5 bytes arrived out of 10.
    QTest::newRow("missing data") << 0 << 0x6B << QStringLiteral("  4) Response: Missing Data(5/10 bytes)") << true;
    QTest::newRow("data checksum") << 0 << 0x82 << QStringLiteral("  4) Response: Checksum Error") << true;
    // An answer other than missing data or a checksum error is shown by its text but not counted,
    // even when it is not OK.
    QTest::newRow("other byte") << 0 << 0x80 << QStringLiteral("  4) Response: Module is busy") << false;
}

void MiscTabTest::resultLines() {
    QFETCH(int, rc);
    QFETCH(int, flag);
    QFETCH(QString, line);
    QFETCH(bool, error);
    // Starts as the opposite of the expected value, so the test fails if resultLine() leaves the
    // flag untouched.
    bool counted = !error;
    QCOMPARE(orv::CCommTestDlg::resultLine(4, rc, static_cast<std::uint8_t>(flag), 10, 5, &counted), line);
    QCOMPARE(counted, error);
}

void MiscTabTest::blocks() {
    // Try 256 fills its block with 1 (256 modulo 255); the sum follows, low byte first.
    QCOMPARE(orv::CCommTestDlg::block(256, 2), (std::vector<std::uint8_t>{1, 1, 2, 0, 0, 0}));
    // Without data nothing but the sum remains, four bytes of zero.
    QCOMPARE(orv::CCommTestDlg::block(7, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Above 65536 data bytes a try sends 65536 of them.
    const std::vector<std::uint8_t> big = orv::CCommTestDlg::block(3, 70000);
    // 65536 data bytes and the four bytes of the sum make 65540, although 70000 were asked for.
    QCOMPARE(big.size(), std::size_t{65540});
    // 65536 bytes of 3 add up to 196608, which is 0x00030000, or 00 00 03 00 with the low byte
    // first.
    QCOMPARE(std::vector<std::uint8_t>(big.end() - 4, big.end()), (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 0x00}));
}

void MiscTabTest::threeTriesOfNoData() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    PacketRecorder rec;
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    settled();  // the dialog sets the link up on the session
    dlg.show();
    QVERIFY(runTest(dlg, 3, 0));
    QCOMPARE(dlg.lines(), (QStringList{QStringLiteral(">>> Test Started: Reader 1  0 bytes"), QString(),
                                       QStringLiteral("  1) Response: OK"), QStringLiteral("  2) Response: OK"),
                                       QStringLiteral("  3) Response: OK"), QString(),
                                       QStringLiteral(">>> Test Finished: 3 tries 0 errors"), QString(), QString()}));
    QCOMPARE(dlg.list()->currentRow(), 8);
    // Plain commands: no data behind them.
    const std::vector<SentPacket> echoes = rec.sent(orv::CCommTestDlg::kEchoCommand);
    QCOMPARE(echoes.size(), std::size_t{3});
    for (const SentPacket& p : echoes) QCOMPARE(p.size, 0u);
    ctl<QPushButton>(&dlg, CommTestCtl::Clear)->click();
    QVERIFY(dlg.lines().isEmpty());
}

void MiscTabTest::blocksOnTheWire() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    b.sim().set_handler(0, orv::CCommTestDlg::kEchoCommand, fpmsim::aids::raw_sink());
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    settled();  // the dialog sets the link up on the session
    QVERIFY(runTest(dlg, 2, 3));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 2 tries 0 errors")));
    QCOMPARE(dlg.lines().first(), QStringLiteral(">>> Test Started: Reader 1  3 bytes"));
    // The block of the second try: three bytes of 2 and their sum.
    QCOMPARE(b.sim().state(0).last_data, (fpmsim::Bytes{2, 2, 2, 6, 0, 0, 0}));
    // The echo module itself checks the blocks.
    b.sim().remove_handler(0, orv::CCommTestDlg::kEchoCommand);
    b.sim().set_handler(
        0, orv::CCommTestDlg::kEchoCommand,
        [](fpmsim::Exchange& x) {
            x.receive_raw_block(x.size(), [](fpmsim::Exchange& x, fpmsim::RawStatus, fpmsim::Bytes&) {
                x.answer(FPM_RESULT_DATA_ERROR);
            });
        },
        true);
    dlg.clear();
    QVERIFY(runTest(dlg, 1, 5));
    QVERIFY(dlg.lines().contains(QStringLiteral("  1) Response: Checksum Error")));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
}

void MiscTabTest::stopDuringTheFifthTry() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    // The fifth echo takes a while, so that "Stop" falls into it.
    auto n = std::make_shared<int>(0);
    b.sim().set_handler(
        0, orv::CCommTestDlg::kEchoCommand,
        [n](fpmsim::Exchange& x) {
            if (++*n != 5) return x.answer(FPM_RESULT_SUCCESS);
            x.after(std::chrono::milliseconds(400), [](fpmsim::Exchange& x) { x.answer(FPM_RESULT_SUCCESS); });
        },
        true);
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    settled();  // the dialog sets the link up on the session
    orv::set_text(&dlg, CommTestCtl::Tries, QStringLiteral("10"));
    ctl<QPushButton>(&dlg, CommTestCtl::Start)->click();
    QVERIFY(waitFor([&] { return b.sim().state(0).busy == orv::CCommTestDlg::kEchoCommand; }));
    ctl<QPushButton>(&dlg, CommTestCtl::Stop)->click();
    QVERIFY(waitFor([&] { return finished(dlg); }));
    QVERIFY(dlg.lines().contains(QStringLiteral("  5) Response: OK")));
    QVERIFY(!dlg.lines().contains(QStringLiteral("  6) Response: OK")));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 5 tries 0 errors")));
    QCOMPARE(b.sim().state(0).requests[orv::CCommTestDlg::kEchoCommand], 5u);
}

// A module in the single protocol (the default): the test runs in it, with no reader addressed, and
// closing gives the library back its protocol, module ID and answer time-out.
void MiscTabTest::closingGivesTheLinkBack() {
    Bench b;
    QVERIFY(b.connectAndList());
    const int timeout = onSession([] { return FPM_GetGenericCommandTimeout(); });
    {
        orv::CCommTestDlg dlg(&b.app(), &b.frame());
        QVERIFY(settled());  // the dialog sets the link up on the session
        QCOMPARE(dlg.protocol(), FPM_PROTOCOL_SINGLE);
        QVERIFY(orv::text(&dlg, CommTestCtl::Information).endsWith(QStringLiteral("  Single (no reader ID)")));
        QVERIFY(!ctl<QWidget>(&dlg, CommTestCtl::ReaderId)->isEnabled());
        QCOMPARE(onSession([] { return FPM_GetGenericCommandTimeout(); }), 4000);
        QVERIFY(runTest(dlg, 2, 16));
        QCOMPARE(dlg.lines().first(), QStringLiteral(">>> Test Started: Single protocol  16 bytes"));
        QVERIFY2(dlg.lines().contains(QStringLiteral(">>> Test Finished: 2 tries 0 errors")),
                 qPrintable(dlg.lines().join(QLatin1Char('|'))));
        QCOMPARE(onSession([] { return FPM_GetProtocol(); }), FPM_PROTOCOL_SINGLE);
    }
    QVERIFY(settled());  // the dialog gives the link back on the session
    QCOMPARE(onSession([] { return FPM_GetProtocol(); }), FPM_PROTOCOL_SINGLE);
    QCOMPARE(onSession([] { return FPM_GetModuleID(); }), 1);
    QCOMPARE(onSession([] { return FPM_GetGenericCommandTimeout(); }), timeout);
    QCOMPARE(onSession([] {
                 std::uint32_t param = 0, size = 0;
                 std::uint8_t flag = 0;
                 return FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag);
             }),
             0);
}

// A module in the network protocol: the test addresses the reader ID typed, and the information
// line says so; closing gives back the module ID of the link.
void MiscTabTest::networkLinkIsTestedAddressedToTheReader() {
    fpmsim::SimulatorOptions o = networkModule();
    o.modules[0].module_id = 7;
    Bench b(o);
    b.settings().set("Module ID", 7);
    QVERIFY(connectNetwork(b));
    {
        orv::CCommTestDlg dlg(&b.app(), &b.frame());
        QVERIFY(settled());
        QCOMPARE(orv::text(&dlg, CommTestCtl::Information),
                 QStringLiteral("TCP 127.0.0.1:%1  Network").arg(b.sim().tcp_port()));
        QVERIFY(ctl<QWidget>(&dlg, CommTestCtl::ReaderId)->isEnabled());
        QCOMPARE(orv::text(&dlg, CommTestCtl::ReaderId), QStringLiteral("7"));
        QVERIFY(runTest(dlg, 1, 8));
        QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 0 errors")));
        // Another reader on the line: the module does not answer for it.
        orv::set_text(&dlg, CommTestCtl::ReaderId, QStringLiteral("3"));
        onSession([] { FPM_SetGenericCommandTimeout(300); });
        dlg.clear();
        QVERIFY(runTest(dlg, 1, 0));
        QCOMPARE(dlg.lines().first(), QStringLiteral(">>> Test Started: Reader 3  0 bytes"));
        QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
    }
    QVERIFY(settled());
    QCOMPARE(onSession([] { return FPM_GetModuleID(); }), 7);
    QCOMPARE(onSession([] { return FPM_GetProtocol(); }), FPM_PROTOCOL_NETWORK);
}

// The module takes at most 65536 data bytes a try: a larger size is refused with a message and the
// focus on the field, before anything is sent.
void MiscTabTest::packetSizesTheModuleCannotTakeAreRefused() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    QVERIFY(settled());
    dlg.show();
    PacketRecorder rec;
    orv::set_text(&dlg, CommTestCtl::PacketSize, QStringLiteral("70000"));
    Answer refused = answerMessageBox();
    ctl<QPushButton>(&dlg, CommTestCtl::Start)->click();
    QVERIFY(refused.done());
    QCOMPARE(*refused.text, QStringLiteral("Enter a whole number from 0 to 65536."));
    QVERIFY(dlg.lines().isEmpty());
    QVERIFY(!dlg.running());
    QCOMPARE(dlg.focusWidget(), orv::control(&dlg, CommTestCtl::PacketSize));
    QVERIFY(settled());
    QVERIFY(rec.sent(orv::CCommTestDlg::kEchoCommand).empty());
    // The largest block the module takes goes out whole.
    QVERIFY(runTest(dlg, 1, 65536));
    QCOMPARE(dlg.lines().first(), QStringLiteral(">>> Test Started: Reader 1  65536 bytes"));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 0 errors")));
}

void MiscTabTest::unconnectedTestReleasesItsPort() {
    fpmsim::SimulatorOptions o = networkModule();
    o.pty = true;
    o.tcp = false;
    Bench b(o);
    b.settings().set("Channel Type", 0);
    b.settings().set("Serial Port", QString::fromStdString(b.sim().pty_path()));
    b.settings().set("Baudrate", "115200");
    b.settings().set("Protocol", 1);
    b.open();  // not connected: the dialog opens the serial port itself
    {
        orv::CCommTestDlg dlg(&b.app(), &b.frame());
        settled();  // the dialog sets the link up on the session
        QCOMPARE(orv::text(&dlg, CommTestCtl::Information),
                 QStringLiteral("%1  115200 bps  Network").arg(QString::fromStdString(b.sim().pty_path())));
        QVERIFY(runTest(dlg, 2, 0));
        QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 2 tries 0 errors")));
        dlg.accept();
    }
    QVERIFY(settled());  // the dialog releases its port on the session
    // The tool's own connection opens the port again.
    BoxAnswers boxes;
    QVERIFY(b.connect());
    QVERIFY(boxes.texts.isEmpty());
}

// Not connected, and the stored port cannot be opened: the information line says so (every try then
// fails with the link's error).
void MiscTabTest::aLinkThatCannotOpenIsNamed() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    Bench b(o);
    b.open();
    b.settings().set("Channel Type", 0);
    orv::ConnectionSettings s = b.app().settings();
    s.channelType = 0;
    s.serialPort = QStringLiteral("/nonexistent/ttyS99");
    b.app().applySettings(s);
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    QVERIFY(settled());
    const QString info = orv::text(&dlg, CommTestCtl::Information);
    QVERIFY2(info.startsWith(QStringLiteral("/nonexistent/ttyS99  115200 bps  Single (no reader ID) (cannot open: ")),
             qPrintable(info));
    QVERIFY(runTest(dlg, 1, 0));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
}

void MiscTabTest::smartCardPageShowsNotAvailable() {
    Bench b;
    b.open();
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kSmartCard);
    auto* page = b.view().sheet()->page<orv::CSmartCardTab>();
    QVERIFY(page->isVisible());
    // The only visible frame (the page's hidden operation controls have a frame of their own).
    QList<QGroupBox*> frames = page->findChildren<QGroupBox*>();
    // findChildren() returns hidden widgets too, so they have to be dropped before counting.
    frames.removeIf([](const QGroupBox* g) { return !g->isVisible(); });
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames[0]->title().isEmpty());
    QLabel* label = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Not Available")) label = l;
    // Stays null if no label has the text, so this check must come before the pointer is used.
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QVERIFY(page->rect().contains(label->geometry()));
    // Comparing the two geometries works because frame and label are both direct children of the
    // page and share its coordinates.
    QVERIFY(frames[0]->geometry().contains(label->geometry()));
}

ORV_GUI_TEST(MiscTabTest);
#include "test_misc_tab.moc"
