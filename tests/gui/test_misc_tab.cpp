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
#include "texts/strings.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "session_wait.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "sim/aids.h"
#include "views/blacklist_dialog.hpp"
#include "views/main_property.hpp"
#include "views/misc_tab.hpp"
#include "views/smartcard_tab.hpp"

using namespace orvtest;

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
    void closingGivesTheLinkBack();
    void unconnectedTestReleasesItsPort();
    void smartCardPageShowsNotAvailable();
};

namespace {

QString message(int n) { return QString::fromUtf8(orv::message_text(n)); }

orv::CMiscTab* openTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMisc);
    return b.view().sheet()->page<orv::CMiscTab>();
}

// A module in network protocol, as the communication test addresses it.
fpmsim::SimulatorOptions networkModule() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].network_mode = 1;
    return o;
}

bool connectNetwork(Bench& b) {
    b.settings().set("Protocol", 1);
    return b.connectAndList();
}

// The summary is in the list and "Start" is enabled again.
bool finished(const orv::CCommTestDlg& dlg) {
    if (!orv::control(&dlg, 1002)->isEnabled()) return false;
    for (const QString& l : dlg.lines())
        if (l.startsWith(QStringLiteral(">>> Test Finished"))) return true;
    return false;
}

// Runs a test of `tries` tries of `size` bytes and waits for its summary.
bool runTest(orv::CCommTestDlg& dlg, int tries, int size) {
    orv::set_text(&dlg, 1007, QString::number(tries));
    orv::set_text(&dlg, 1008, QString::number(size));
    ctl<QPushButton>(&dlg, 1002)->click();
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
    sessionIdle();  // the dialog sets the link up on the session
    dlg.show();
    ORV_VERIFY_LAYOUT(&dlg);
}

void MiscTabTest::calibrateSendsCalibrateThenSave_data() {
    QTest::addColumn<bool>("calibrationRefused");
    QTest::addColumn<bool>("saveRefused");
    QTest::newRow("both succeed") << false << false;
    QTest::newRow("save refused") << false << true;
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
    ctl<QPushButton>(tab, 1246)->click();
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
    for (int button : {1002, 1009}) {
        Answer no = answerMessageBox(QMessageBox::No);
        ctl<QPushButton>(tab, button)->click();
        QVERIFY(no.done());
        QVERIFY(settled());
    }
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_RESET], 0u);
    QVERIFY(b.sim().state(0).powered);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, 1002)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kModuleReset));
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_RESET], 1u);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, 1009)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kTurnedOff));
    QVERIFY(waitFor([&] { return !b.sim().state(0).powered; }));
    // A module that is off answers nothing: the error text instead of the message.
    FPM_SetGenericCommandTimeout(100);
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, 1002)->click();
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
    ctl<QPushButton>(tab, 1003)->click();
    QVERIFY(blacklist.done());
    QCOMPARE(title, QStringLiteral("Blacklist"));
    Answer test = answerNext([](QWidget* w) { return qobject_cast<orv::CCommTestDlg*>(w) != nullptr; },
                             [&](QWidget* w) {
                                 title = w->windowTitle();
                                 reader = orv::text(w, 1010);
                                 info = orv::text(w, 1015);
                                 static_cast<QDialog*>(w)->reject();
                             });
    ctl<QPushButton>(tab, 1006)->click();
    QVERIFY(test.done());
    QVERIFY(sessionIdle());
    QCOMPARE(title, QStringLiteral("Comm Test"));
    QCOMPARE(reader, QStringLiteral("1"));
    QCOMPARE(info, QStringLiteral("COM1  115200 bps"));
    QCOMPARE(FPM_GetGenericCommandTimeout(), 4000);  // stays after the dialog closed
}

void MiscTabTest::resultLines_data() {
    QTest::addColumn<int>("rc");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("error");
    QTest::newRow("checksum") << -7 << 0 << QStringLiteral("  4) Error: Checksum Error") << true;
    QTest::newRow("read timeout") << -6 << 0 << QStringLiteral("  4) Error: Read Timeout") << true;
    QTest::newRow("cannot read") << -5 << 0 << QStringLiteral("  4) Error: Cannot Read") << true;
    QTest::newRow("write timeout") << -4 << 0 << QStringLiteral("  4) Error: Write Timeout") << true;
    QTest::newRow("cannot write") << -3 << 0 << QStringLiteral("  4) Error: Cannot Write") << true;
    QTest::newRow("socket") << -304 << 0 << QStringLiteral("  4) Error: Cannot read from the socket") << true;
    QTest::newRow("ok") << 0 << 0x61 << QStringLiteral("  4) Response: OK") << false;
    QTest::newRow("missing data") << 0 << 0x6B << QStringLiteral("  4) Response: Missing Data(5/10 bytes)") << true;
    QTest::newRow("data checksum") << 0 << 0x82 << QStringLiteral("  4) Response: Checksum Error") << true;
    QTest::newRow("other byte") << 0 << 0x80 << QStringLiteral("  4) Response: Module is busy") << false;
}

void MiscTabTest::resultLines() {
    QFETCH(int, rc);
    QFETCH(int, flag);
    QFETCH(QString, line);
    QFETCH(bool, error);
    bool counted = !error;
    QCOMPARE(orv::CCommTestDlg::resultLine(4, rc, static_cast<std::uint8_t>(flag), 10, 5, &counted), line);
    QCOMPARE(counted, error);
}

void MiscTabTest::blocks() {
    // Try 256 fills its block with 1 (256 modulo 255); the sum follows, low byte first.
    QCOMPARE(orv::CCommTestDlg::block(256, 2), (std::vector<std::uint8_t>{1, 1, 2, 0, 0, 0}));
    QCOMPARE(orv::CCommTestDlg::block(7, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Above 65536 data bytes a try sends 65536 of them.
    const std::vector<std::uint8_t> big = orv::CCommTestDlg::block(3, 70000);
    QCOMPARE(big.size(), std::size_t{65540});
    QCOMPARE(std::vector<std::uint8_t>(big.end() - 4, big.end()), (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 0x00}));
}

void MiscTabTest::threeTriesOfNoData() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    PacketRecorder rec;
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    sessionIdle();  // the dialog sets the link up on the session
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
    ctl<QPushButton>(&dlg, 1009)->click();
    QVERIFY(dlg.lines().isEmpty());
}

void MiscTabTest::blocksOnTheWire() {
    Bench b(networkModule());
    QVERIFY(connectNetwork(b));
    b.sim().set_handler(0, orv::CCommTestDlg::kEchoCommand, fpmsim::aids::raw_sink());
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    sessionIdle();  // the dialog sets the link up on the session
    QVERIFY(runTest(dlg, 2, 3));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 2 tries 0 errors")));
    QCOMPARE(dlg.lines().first(), QStringLiteral(">>> Test Started: Reader 1  3 bytes"));
    // The block of the second try: three bytes of 2 and their sum.
    QCOMPARE(b.sim().state(0).last_data, (fpmsim::Bytes{2, 2, 2, 6, 0, 0, 0}));
    // The echo module itself checks the blocks.
    b.sim().remove_handler(0, orv::CCommTestDlg::kEchoCommand);
    b.sim().set_handler(0, orv::CCommTestDlg::kEchoCommand, [](fpmsim::Exchange& x) {
        x.receive_raw_block(x.size(), [](fpmsim::Exchange& x, fpmsim::RawStatus, fpmsim::Bytes&) {
            x.answer(FPM_RESULT_DATA_ERROR);
        });
    }, true);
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
    b.sim().set_handler(0, orv::CCommTestDlg::kEchoCommand, [n](fpmsim::Exchange& x) {
        if (++*n != 5) return x.answer(FPM_RESULT_SUCCESS);
        x.after(std::chrono::milliseconds(400), [](fpmsim::Exchange& x) { x.answer(FPM_RESULT_SUCCESS); });
    }, true);
    orv::CCommTestDlg dlg(&b.app(), &b.frame());
    sessionIdle();  // the dialog sets the link up on the session
    orv::set_text(&dlg, 1007, QStringLiteral("10"));
    ctl<QPushButton>(&dlg, 1002)->click();
    QVERIFY(waitFor([&] { return b.sim().state(0).busy == orv::CCommTestDlg::kEchoCommand; }));
    ctl<QPushButton>(&dlg, 1006)->click();
    QVERIFY(waitFor([&] { return finished(dlg); }));
    QVERIFY(dlg.lines().contains(QStringLiteral("  5) Response: OK")));
    QVERIFY(!dlg.lines().contains(QStringLiteral("  6) Response: OK")));
    QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 5 tries 0 errors")));
    QCOMPARE(b.sim().state(0).requests[orv::CCommTestDlg::kEchoCommand], 5u);
}

void MiscTabTest::closingGivesTheLinkBack() {
    Bench b;  // single protocol: the module does not take the test's network packets
    QVERIFY(b.connectAndList());
    {
        orv::CCommTestDlg dlg(&b.app(), &b.frame());
        sessionIdle();  // the dialog sets the link up on the session
        FPM_SetGenericCommandTimeout(200);
        QVERIFY(runTest(dlg, 1, 0));
        QCOMPARE(FPM_GetProtocol(), FPM_PROTOCOL_NETWORK);
        QVERIFY(dlg.lines().at(2).startsWith(QStringLiteral("  1) Error: ")));
        QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 1 tries 1 errors")));
    }
    QVERIFY(sessionIdle());  // the dialog gives the link back on the session
    QCOMPARE(FPM_GetProtocol(), FPM_PROTOCOL_SINGLE);
    QCOMPARE(FPM_GetModuleID(), 1);
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    QCOMPARE(FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag), 0);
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
        sessionIdle();  // the dialog sets the link up on the session
        QVERIFY(runTest(dlg, 2, 0));
        QVERIFY(dlg.lines().contains(QStringLiteral(">>> Test Finished: 2 tries 0 errors")));
        dlg.accept();
    }
    QVERIFY(sessionIdle());  // the dialog releases its port on the session
    // The tool's own connection opens the port again.
    BoxAnswers boxes;
    QVERIFY(b.app().connectModule());
    QVERIFY(boxes.texts.isEmpty());
}

void MiscTabTest::smartCardPageShowsNotAvailable() {
    Bench b;
    b.open();
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kSmartCard);
    auto* page = b.view().sheet()->page<orv::CSmartCardTab>();
    QVERIFY(page->isVisible());
    // The only visible frame (the page's hidden operation controls have a frame of their own).
    QList<QGroupBox*> frames = page->findChildren<QGroupBox*>();
    frames.removeIf([](const QGroupBox* g) { return !g->isVisible(); });
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames[0]->title().isEmpty());
    QLabel* label = nullptr;
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Not Available")) label = l;
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QVERIFY(page->rect().contains(label->geometry()));
    QVERIFY(frames[0]->geometry().contains(label->geometry()));
}

ORV_GUI_TEST(MiscTabTest);
#include "test_misc_tab.moc"
