// SPDX-License-Identifier: Apache-2.0
// The "Upgrade" view: its form, the firmware job it offers for the connected module, the upgrade
// command and the bootloader on the view's own worker with their reports in the status line, and
// configuration files saved from the module, looked into and loaded back.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolBar>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app/main_frame_ctl.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "session_wait.hpp"
#include "texts/strings.hpp"
#include "views/upgrade_view.hpp"
#include "views/upgrade_view_ctl.hpp"

using namespace orvtest;
namespace MainFrameCtl = orv::MainFrameCtl;
namespace UpgradeViewCtl = orv::UpgradeViewCtl;
using orv::COrvantaUpgradeView;

class UpgradeViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void activation_data();
    void activation();
    void upgradeCommand_data();
    void upgradeCommand();
    void upgradeCommandWithoutLink_data();
    void upgradeCommandWithoutLink();
    void bootloader_data();
    void bootloader();
    void bootloaderWithTcpDoesNothing();
    void saveInspectAndLoad();
    void wiegandLeftOutAndOnlyHeldKindsOffered();
    void browseLoadRefusesBadFiles_data();
    void browseLoadRefusesBadFiles();
    void nothingCheckedDoesNothing();
    void cancelledSaveKeepsTheOldFile();
};

namespace {

fpmsim::SimulatorOptions tcpModule(const char* firmware, bool ioTerminal = false) {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].firmware = firmware;
    o.modules[0].upgrade_pause_ms = 100;
    if (ioTerminal) o.modules[0].io = fpmsim::IoHardware{true, 8};
    return o;
}

// The connection settings of the simulator's pseudo-terminal at 115200 baud.
void useSerialLine(Bench& b) {
    b.settings().set("Channel Type", 0);
    b.settings().set("Serial Port", QString::fromStdString(b.sim().pty_path()));
    b.settings().set("Baudrate", "115200");
}

// Connects as start-up does and shows the view; nullptr when either fails.
COrvantaUpgradeView* showUpgrade(Bench& b) {
    if (!b.connectAndList()) return nullptr;
    forgetStartupSends();
    b.frame().showSlot(orv::kSlotUpgrade);
    settled();
    return qobject_cast<COrvantaUpgradeView*>(b.frame().viewOfSlot(orv::kSlotUpgrade));
}

template <class T = QAbstractButton>
T* button(QWidget* v, int id) {
    return ctl<T>(v, id);
}

bool enabled(QWidget* v, int id) { return orv::control(v, id)->isEnabled(); }

// Every text the status line showed, in order.
struct StatusLog {
    explicit StatusLog(QWidget* v) {
        QObject::connect(ctl<QLineEdit>(v, UpgradeViewCtl::Status), &QLineEdit::textChanged,
                         [this](const QString& t) { texts << t; });
    }
    QStringList texts;
};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray pattern(int n, int seed) {
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return b;
}

QByteArray installed(Bench& b) {
    QByteArray out;
    b.sim().with_module(0, [&](fpmsim::Module& m) {
        const auto& image = m.peripherals().firmware_image;
        out = QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    });
    return out;
}

// The types of the blocks of a configuration file, in file order.
std::vector<std::uint32_t> blockTypes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    ConfigFileHeader header{};
    if (bytes.size() < FPM_CFG_HEADER_SIZE) return {};
    std::memcpy(&header, bytes.constData(), sizeof header);
    std::vector<std::uint32_t> types;
    qsizetype at = FPM_CFG_HEADER_SIZE;
    for (std::uint32_t i = 0; i < header.blockCount && at + qsizetype(sizeof(ConfigBlockHeader)) <= bytes.size(); ++i) {
        ConfigBlockHeader item{};
        std::memcpy(&item, bytes.constData() + at, sizeof item);
        types.push_back(item.type);
        at += sizeof item + item.length;
    }
    return types;
}

// Presses "Start" and waits for the job to end; the job controls are held while it runs.
bool runJob(COrvantaUpgradeView* v, int ms = 20000) {
    button(v, UpgradeViewCtl::Start)->click();
    for (int id : COrvantaUpgradeView::jobControls())
        if (enabled(v, id)) return false;
    QTest::qWait(20);
    return waitFor([v] { return !v->busy(); }, ms) && settled();
}

// After a job on a module with 8 GPIOs and no file looked into, the job controls are as before it:
// all enabled but the I/O and Wiegand save boxes and the load boxes.
void expectHeldStatesBack(QWidget* v) {
    const std::set<int> off = {UpgradeViewCtl::SaveIo, UpgradeViewCtl::SaveWiegand, UpgradeViewCtl::LoadParameters,
                               UpgradeViewCtl::LoadIo, UpgradeViewCtl::LoadGpio,    UpgradeViewCtl::LoadWiegand};
    for (int id : COrvantaUpgradeView::jobControls())
        QVERIFY2(enabled(v, id) == !off.count(id), qPrintable(QString::number(id)));
}

// The furthest the frame's bar got (it is empty again once the session has nothing left to do).
struct BarPeak {
    explicit BarPeak(QProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [p = peak](int v) { *p = std::max(*p, v); });
    }
    std::shared_ptr<int> peak = std::make_shared<int>(0);
};

}  // namespace

void UpgradeViewTest::layout() {
    Bench b;
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    const std::map<int, QString> texts = {
        {UpgradeViewCtl::BrowseFirmware, "Browse"},
        {UpgradeViewCtl::UpgradeCommand, "Upgrade Command"},
        {UpgradeViewCtl::Bootloader, "Bootloader"},
        {UpgradeViewCtl::HighLatency, "High Latency Network"},
        {UpgradeViewCtl::Start, "Start"},
        {UpgradeViewCtl::BrowseSaveFile, "Browse"},
        {UpgradeViewCtl::SaveParameters, "Parameters"},
        {UpgradeViewCtl::SaveIo, "IO"},
        {UpgradeViewCtl::SaveGpio, "GPIO"},
        {UpgradeViewCtl::SaveWiegand, "Wiegand"},
        {UpgradeViewCtl::SaveFile, "Save File"},
        {UpgradeViewCtl::BrowseLoadFile, "Browse"},
        {UpgradeViewCtl::LoadParameters, "Parameters"},
        {UpgradeViewCtl::LoadIo, "IO"},
        {UpgradeViewCtl::LoadGpio, "GPIO"},
        {UpgradeViewCtl::LoadWiegand, "Wiegand"},
        {UpgradeViewCtl::LoadFile, "Load"},
        {UpgradeViewCtl::SaveToModule, "Save"},
    };
    for (const auto& [id, t] : texts) {
        QVERIFY2(button(v, id), qPrintable(QString::number(id)));
        QCOMPARE(button(v, id)->text(), t);
        QVERIFY(button(v, id)->isVisible());
    }
    for (int id : {UpgradeViewCtl::Status, UpgradeViewCtl::FirmwareFile, UpgradeViewCtl::SaveFileName,
                   UpgradeViewCtl::LoadFileName})
        QVERIFY(ctl<QLineEdit>(v, id) && orv::control(v, id)->isVisible());
    for (int id : {UpgradeViewCtl::SaveComment, UpgradeViewCtl::LoadComment})
        QVERIFY(ctl<QPlainTextEdit>(v, id) && orv::control(v, id)->isVisible());
    QVERIFY(ctl<QLineEdit>(v, UpgradeViewCtl::Status)->isReadOnly());
    QVERIFY(ctl<QPlainTextEdit>(v, UpgradeViewCtl::LoadComment)->isReadOnly());
    QVERIFY(!ctl<QPlainTextEdit>(v, UpgradeViewCtl::SaveComment)->isReadOnly());
    QVERIFY(ctl<QLineEdit>(v, UpgradeViewCtl::Status)->font().bold());
    QCOMPARE(ctl<QLineEdit>(v, UpgradeViewCtl::Status)->font().pixelSize(), 22);
    QCOMPARE(orv::control(v, UpgradeViewCtl::FirmwareFile)->accessibleName(), QStringLiteral("Firmware file"));
    // The comment field holds what the file keeps: 255 characters.
    orv::set_text(v, UpgradeViewCtl::SaveComment, QString(300, QLatin1Char('c')));
    QCOMPARE(orv::text(v, UpgradeViewCtl::SaveComment).size(), 255);
    // No file has been looked into: nothing to load.
    for (int id : {UpgradeViewCtl::LoadParameters, UpgradeViewCtl::LoadIo, UpgradeViewCtl::LoadGpio,
                   UpgradeViewCtl::LoadWiegand})
        QVERIFY(!enabled(v, id));
}

void UpgradeViewTest::activation_data() {
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("command");  // "Upgrade Command" offered and chosen
    QTest::addColumn<bool>("gpio");     // the GPIO box rather than IO and Wiegand
    QTest::newRow("8 GPIO, version 13") << "A23C" << true << true;
    QTest::newRow("I/O terminal, version 13") << "B23C" << true << false;
    QTest::newRow("I/O terminal, version 3") << "B03C" << false << false;
    QTest::newRow("10 GPIO, version 2") << "C02C" << false << true;
}

void UpgradeViewTest::activation() {
    QFETCH(QString, firmware);
    QFETCH(bool, command);
    QFETCH(bool, gpio);
    Bench b(tcpModule(firmware.toLatin1().constData()));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QCOMPARE(button(v, UpgradeViewCtl::UpgradeCommand)->isChecked(), command);
    QCOMPARE(button(v, UpgradeViewCtl::Bootloader)->isChecked(), !command);
    QCOMPARE(enabled(v, UpgradeViewCtl::UpgradeCommand), command);
    QCOMPARE(enabled(v, UpgradeViewCtl::HighLatency), command);
    QVERIFY(enabled(v, UpgradeViewCtl::Bootloader));
    QCOMPARE(enabled(v, UpgradeViewCtl::SaveGpio), gpio);
    QCOMPARE(enabled(v, UpgradeViewCtl::SaveIo), !gpio);
    QCOMPARE(enabled(v, UpgradeViewCtl::SaveWiegand), !gpio);
    QVERIFY(v->statusLine().isEmpty());

    // A module that does not answer: the bootloader only.
    b.frame().showSlot(orv::kSlotMain);
    b.sim().power_off(0);
    onSession([] {
        FPM_SetGenericCommandTimeout(200);
        FPM_InitSysParameter();
    });
    b.frame().showSlot(orv::kSlotUpgrade);
    QVERIFY(settled());
    QVERIFY(button(v, UpgradeViewCtl::Bootloader)->isChecked());
    QVERIFY(!enabled(v, UpgradeViewCtl::UpgradeCommand));
    QVERIFY(!enabled(v, UpgradeViewCtl::HighLatency));
    QVERIFY(enabled(v, UpgradeViewCtl::Bootloader));
}

void UpgradeViewTest::upgradeCommand_data() {
    QTest::addColumn<int>("size");  // 0: no such file
    QTest::addColumn<bool>("highLatency");
    QTest::addColumn<bool>("beacon");     // the connection setting "Use Beacon"
    QTest::addColumn<int>("packetSize");  // the upgrade's data-packet size, left in force
    QTest::addColumn<int>("timeout");     // and its generic command time-out
    QTest::newRow("three data packets") << 2 * 16384 + 1 << false << false << 16384 << 2500;
    QTest::newRow("high latency") << 2 * 1024 + 1 << true << false << 1024 << 10000;
    QTest::newRow("beacon") << 2 * 256 + 1 << false << true << 256 << 3000;
    QTest::newRow("missing file") << 0 << false << false << 16384 << 2500;
}

// A file of two data packets and one byte with the upgrade command: three data packets, reported one
// by one while the view holds its controls; the module then has the new image, and the link stays
// open with the upgrade's settings.
void UpgradeViewTest::upgradeCommand() {
    QFETCH(int, size);
    QFETCH(bool, highLatency);
    QFETCH(bool, beacon);
    QFETCH(int, packetSize);
    QFETCH(int, timeout);
    Bench b(tcpModule("A23C"));
    if (beacon) b.settings().set("Use Beacon", 1);
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    const QByteArray firmware = pattern(size, 5);
    if (size) writeFile(path, firmware);
    orv::set_text(v, UpgradeViewCtl::FirmwareFile, path);
    QVERIFY(button(v, UpgradeViewCtl::UpgradeCommand)->isChecked());
    button(v, UpgradeViewCtl::HighLatency)->setChecked(highLatency);
    b.frame().progressBar()->setValue(0);
    BarPeak bar(b.frame().progressBar());
    StatusLog log(v);
    QVERIFY(runJob(v));
    const QStringList reports = size ? QStringList{"Written 1/3 data packets", "Written 2/3 data packets",
                                                   "Waiting for reply", message(58010)}
                                     : QStringList{message(60142)};
    QCOMPARE(log.texts, reports);
    // The Wiegand box was out of reach for this module and stays so after the job.
    expectHeldStatesBack(v);
    QVERIFY(b.frame().rebar()->isEnabled());
    QCOMPARE(FPM_GetDefaultPacketSize(), packetSize);
    QCOMPARE(FPM_GetGenericCommandTimeout(), timeout);
    if (!size) return;
    QCOMPARE(*bar.peak, 100);
    QCOMPARE(installed(b), firmware);
    if (highLatency || beacon) return;
    // The frame's observer moves the bar for data packets again.
    b.frame().progressBar()->setValue(0);
    *bar.peak = 0;
    const QByteArray file = path.toLocal8Bit();
    QVERIFY(onSession([&] { return FPM_Upgrade(file.constData(), 16384); }) == 0);
    QVERIFY(waitFor([&] { return *bar.peak == 100; }, 2000));
}

void UpgradeViewTest::upgradeCommandWithoutLink_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("nobody listens on the TCP port") << false << QStringList{message(60155), message(60156)};
    QTest::newRow("the serial port refuses the rate") << true << QStringList{message(60102), message(60108)};
}

// The link cannot be opened again for the upgrade command: the failure, then the upgrade's own error, in
// the status line; the status bar and the application no longer claim a connection, and the link is
// released, so that connecting with good settings works again.
void UpgradeViewTest::upgradeCommandWithoutLink() {
    QFETCH(bool, serial);
    QFETCH(QStringList, reports);
    fpmsim::SimulatorOptions o = tcpModule("A23C");
    o.pty = serial;
    o.tcp = !serial;
    Bench b(o);
    if (serial) useSerialLine(b);
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    writeFile(path, pattern(100, 3));
    orv::set_text(v, UpgradeViewCtl::FirmwareFile, path);
    const orv::ConnectionSettings good = b.app().settings();
    orv::ConnectionSettings gone = good;
    if (serial) gone.baudrate = QStringLiteral("12345");
    else gone.tcpPort = 1;  // nobody listens there
    b.app().applySettings(gone);
    StatusLog log(v);
    QVERIFY(runJob(v));
    QCOMPARE(log.texts, reports);
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kDisconnected));
    QVERIFY(!b.app().connected());
    expectHeldStatesBack(v);
    QVERIFY(b.frame().rebar()->isEnabled());
    b.app().applySettings(good);
    QVERIFY(b.connect());
    forgetStartupSends();
}

void UpgradeViewTest::bootloader_data() {
    QTest::addColumn<bool>("switchedOn");
    QTest::newRow("module switched on") << true;
    QTest::newRow("module never greets") << false;
}

// 24 x 4096 + 1696 bytes through the bootloader on the serial line: an image 6 bytes longer in 25
// pieces, the last report with the image length twice; the library's link stays closed afterwards.
void UpgradeViewTest::bootloader() {
    QFETCH(bool, switchedOn);
    fpmsim::SimulatorOptions o;
    o.modules = {fpmsim::ModuleConfig{}};
    o.tcp = false;
    Bench b(o);
    useSerialLine(b);
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    fpmjobs::BootloaderTiming timing;
    timing.greeting = std::chrono::milliseconds(switchedOn ? 3000 : 300);
    timing.settle = std::chrono::milliseconds(10);
    v->setBootloaderTiming(timing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("firmware.bin"));
    const QByteArray firmware = pattern(24 * 4096 + 1696, 9);
    writeFile(path, firmware);
    orv::set_text(v, UpgradeViewCtl::FirmwareFile, path);
    button(v, UpgradeViewCtl::Bootloader)->click();
    StatusLog log(v);
    BarPeak bar(b.frame().progressBar());
    b.sim().power_off(0);
    button(v, UpgradeViewCtl::Start)->click();
    QVERIFY(!enabled(v, UpgradeViewCtl::Start));
    QVERIFY(!b.frame().rebar()->isEnabled());
    QVERIFY(!b.frame().viewAction(MainFrameCtl::Main)->isEnabled());
    QVERIFY(waitFor([&] { return log.texts.contains(QStringLiteral("Turn on the module")); }, 3000));
    if (switchedOn) {
        QTest::qWait(50);
        b.sim().power_on(0);
    }
    QVERIFY(waitFor([v] { return !v->busy(); }, 20000));

    QStringList want{"Turn on the module"};
    if (switchedOn) {
        want << "Upgrade is started";
        const int total = firmware.size() + 6;
        for (int at = 4096; at < total; at += 4096) want << QStringLiteral("Written %1/%2 bytes").arg(at).arg(total);
        want << QStringLiteral("Written %1/%1 bytes").arg(total);
        want << "Waiting for reply"
             << "Upgrade Succeed"
             << "Reset the module and Reconnect";
        QCOMPARE(want.size(), 2 + 25 + 3);
        QCOMPARE(installed(b), firmware);
        QCOMPARE(*bar.peak, 100);
    } else {
        want << "Cannot start upgrade. Please try again";
    }
    QCOMPARE(log.texts, want);
    QCOMPARE(FPM_GetCommHandle(), -1);
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kDisconnected));
    QVERIFY(!b.app().connected());
    expectHeldStatesBack(v);
    QVERIFY(b.frame().rebar()->isEnabled());
}

// With a TCP connection chosen the bootloader job does nothing and leaves the view usable.
void UpgradeViewTest::bootloaderWithTcpDoesNothing() {
    Bench b(tcpModule("A23C"));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    button(v, UpgradeViewCtl::Bootloader)->click();
    StatusLog log(v);
    QVERIFY(runJob(v, 5000));
    QVERIFY(log.texts.isEmpty());
    QVERIFY(enabled(v, UpgradeViewCtl::Start) && enabled(v, UpgradeViewCtl::UpgradeCommand) &&
            enabled(v, UpgradeViewCtl::Bootloader));
    QVERIFY(b.app().connected());
    int count = -1, capacity = 0;
    QCOMPARE(onSession([&] { return FPM_GetNumOfLog(&count, &capacity); }), 0);
}

// All kinds an I/O terminal offers saved with a comment, the file looked into, and its I/O block
// loaded back after the module lost the output event; then Save makes the module keep it.
void UpgradeViewTest::saveInspectAndLoad() {
    Bench b(tcpModule("B23C", true));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    const OutputEventConfig pulse{10, 3, 200, 100};
    QCOMPARE(onSession([&] { return FPM_SetOutputEvent(1, FPM_EVENT_IDENTIFY_SUCCESS, pulse); }), 0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench"));

    Answer a = answerFileDialog(path);
    button(v, UpgradeViewCtl::BrowseSaveFile)->click();
    QVERIFY(a.done());
    QCOMPARE(*a.text, QStringLiteral("Config Files (*.cfg);;All Files (*)"));
    QCOMPARE(orv::text(v, UpgradeViewCtl::SaveFileName), path + QStringLiteral(".cfg"));
    QCOMPARE(v->statusLine(), message(58038));
    for (int id : {UpgradeViewCtl::SaveParameters, UpgradeViewCtl::SaveIo, UpgradeViewCtl::SaveWiegand})
        button(v, id)->setChecked(true);
    orv::set_text(v, UpgradeViewCtl::SaveComment, QStringLiteral("bench module"));
    button(v, UpgradeViewCtl::SaveFile)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), message(58029));
    // The blocks in the file in the order they are made: parameters, then I/O, then Wiegand.
    QCOMPARE(blockTypes(path + QStringLiteral(".cfg")), (std::vector<std::uint32_t>{1, 4, 8}));

    a = answerFileDialog(path + QStringLiteral(".cfg"));
    button(v, UpgradeViewCtl::BrowseLoadFile)->click();
    QVERIFY(a.done());
    QCOMPARE(orv::text(v, UpgradeViewCtl::LoadFileName), path + QStringLiteral(".cfg"));
    QCOMPARE(orv::text(v, UpgradeViewCtl::LoadComment), QStringLiteral("bench module"));
    QCOMPARE(v->statusLine(), message(58037));
    for (int id : {UpgradeViewCtl::LoadParameters, UpgradeViewCtl::LoadIo, UpgradeViewCtl::LoadWiegand})
        QVERIFY(enabled(v, id) && !button(v, id)->isChecked());
    QVERIFY(!enabled(v, UpgradeViewCtl::LoadGpio));

    QCOMPARE(onSession([] { return FPM_ClearAllOutputEvent(1); }), 0);
    onSession([] { FPM_InitIO(); });
    button(v, UpgradeViewCtl::LoadIo)->setChecked(true);
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    button(v, UpgradeViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), message(58030));
    onSession([] { FPM_InitIO(); });
    OutputEventConfig back{};
    QCOMPARE(onSession([&] { return FPM_GetOutputEvent(1, FPM_EVENT_IDENTIFY_SUCCESS, &back); }), 0);
    QCOMPARE(back.count, pulse.count);
    QCOMPARE(back.high, pulse.high);
    button(v, UpgradeViewCtl::SaveToModule)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), message(58003));
    QVERIFY(b.sim().state(0).requests[FPM_CMD_SAVE] > saves);
}

// A module without the extended Wiegand format still gets a file with its other checked kinds, and
// a file that holds parameters and I/O offers only those two.
void UpgradeViewTest::wiegandLeftOutAndOnlyHeldKindsOffered() {
    Bench b(tcpModule("B03C", true));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.cfg"));
    orv::set_text(v, UpgradeViewCtl::SaveFileName, path);
    for (int id : {UpgradeViewCtl::SaveParameters, UpgradeViewCtl::SaveIo, UpgradeViewCtl::SaveWiegand})
        button(v, id)->setChecked(true);
    button(v, UpgradeViewCtl::SaveFile)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), message(58029));
    Answer a = answerFileDialog(path);
    button(v, UpgradeViewCtl::BrowseLoadFile)->click();
    QVERIFY(a.done());
    QCOMPARE(v->statusLine(), message(58037));
    QVERIFY(enabled(v, UpgradeViewCtl::LoadParameters));
    QVERIFY(enabled(v, UpgradeViewCtl::LoadIo));
    QVERIFY(!enabled(v, UpgradeViewCtl::LoadGpio));
    QVERIFY(!enabled(v, UpgradeViewCtl::LoadWiegand));
}

void UpgradeViewTest::browseLoadRefusesBadFiles_data() {
    QTest::addColumn<int>("keep");  // bytes of a good file kept; -1: a file without the signature
    QTest::addColumn<int>("message");
    QTest::newRow("cut in the block data") << 300 << 60142;
    QTest::newRow("no signature") << -1 << 60148;
}

// A file that cannot be used leaves nothing to load, not even the kinds of the file looked at before.
void UpgradeViewTest::browseLoadRefusesBadFiles() {
    QFETCH(int, keep);
    QFETCH(int, message);
    Bench b(tcpModule("A23C"));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.cfg"));
    orv::set_text(v, UpgradeViewCtl::SaveFileName, good);
    button(v, UpgradeViewCtl::SaveParameters)->setChecked(true);
    orv::set_text(v, UpgradeViewCtl::SaveComment, QStringLiteral("first"));
    button(v, UpgradeViewCtl::SaveFile)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), ::message(58029));
    Answer a = answerFileDialog(good);
    button(v, UpgradeViewCtl::BrowseLoadFile)->click();
    QVERIFY(a.done());
    QVERIFY(enabled(v, UpgradeViewCtl::LoadParameters));
    button(v, UpgradeViewCtl::LoadParameters)->setChecked(true);

    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const QString bad = dir.filePath(QStringLiteral("bad.cfg"));
    writeFile(bad, keep < 0 ? QByteArray(400, 'x') : bytes.left(keep));
    a = answerFileDialog(bad);
    button(v, UpgradeViewCtl::BrowseLoadFile)->click();
    QVERIFY(a.done());
    QCOMPARE(v->statusLine(), ::message(message));
    for (int id : {UpgradeViewCtl::LoadParameters, UpgradeViewCtl::LoadIo, UpgradeViewCtl::LoadGpio,
                   UpgradeViewCtl::LoadWiegand})
        QVERIFY(!enabled(v, id) && !button(v, id)->isChecked());
    QVERIFY(orv::text(v, UpgradeViewCtl::LoadComment).isEmpty());
}

// Save File and Load with no box checked do nothing: no file, no message, no request.
void UpgradeViewTest::nothingCheckedDoesNothing() {
    Bench b(tcpModule("A23C"));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.cfg"));
    orv::set_text(v, UpgradeViewCtl::SaveFileName, path);
    orv::set_text(v, UpgradeViewCtl::LoadFileName, path);
    const auto before = b.sim().state(0).requests;
    button(v, UpgradeViewCtl::SaveFile)->click();
    QVERIFY(settled());
    button(v, UpgradeViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QVERIFY(!QFile::exists(path));
    QVERIFY(v->statusLine().isEmpty());
    QCOMPARE(b.sim().state(0).requests, before);
}

// Save File runs as a job: the bar moves to its end; a Save File cancelled before its last block
// leaves the file there as it was, says nothing and gives the controls back.
void UpgradeViewTest::cancelledSaveKeepsTheOldFile() {
    Bench b(tcpModule("A23C"));
    COrvantaUpgradeView* v = showUpgrade(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.cfg"));
    orv::set_text(v, UpgradeViewCtl::SaveFileName, path);
    for (int id : {UpgradeViewCtl::SaveParameters, UpgradeViewCtl::SaveGpio}) button(v, id)->setChecked(true);
    b.frame().progressBar()->setValue(0);
    BarPeak bar(b.frame().progressBar());
    button(v, UpgradeViewCtl::SaveFile)->click();
    QVERIFY(settled());
    QCOMPARE(v->statusLine(), message(58029));
    QCOMPARE(*bar.peak, 100);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    QVERIFY(!before.isEmpty());

    v->findChild<QLineEdit*>(QString::number(UpgradeViewCtl::Status))->clear();
    const auto requests = b.sim().state(0).requests;
    {
        SessionGate gate;  // the save waits behind another request
        button(v, UpgradeViewCtl::SaveFile)->click();
        QCOMPARE(orv::text(v, UpgradeViewCtl::SaveFile), QStringLiteral("Cancel"));
        for (int id : COrvantaUpgradeView::jobControls())
            if (id != UpgradeViewCtl::SaveFile) QVERIFY2(!enabled(v, id), qPrintable(QString::number(id)));
        QTest::keyClick(button(v, UpgradeViewCtl::SaveFile), Qt::Key_Space);
    }
    QVERIFY(settled());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QVERIFY(v->statusLine().isEmpty());
    QCOMPARE(b.sim().state(0).requests, requests);
    QCOMPARE(orv::text(v, UpgradeViewCtl::SaveFile), QStringLiteral("Save File"));
    expectHeldStatesBack(v);
}

ORV_GUI_TEST(UpgradeViewTest);
#include "test_upgrade_view.moc"
