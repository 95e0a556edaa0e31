// SPDX-License-Identifier: Apache-2.0
// The "System" view: reading and showing the parameters, writing them back, the settings that
// follow the module's link parameters, and parameter files.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <set>


#include "app/main_frame_ctl.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "silent_module.hpp"
#include "sim/aids.h"
#include "texts/strings.hpp"
#include "views/system_view.hpp"
#include "views/system_view_ctl.hpp"

using namespace orvtest;
namespace MainFrameCtl = orv::MainFrameCtl;
namespace SystemViewCtl = orv::SystemViewCtl;

// Drives the parameter view of the window against a simulated module and checks what the operator
// sees, what goes over the link and what ends up in the settings. Apart from the table-driven
// encoding check, which calls the conversion functions directly, a test builds its own Bench,
// connects, opens the view with showSystem(), changes controls and presses buttons. Button work
// runs on after the click, so settled() has to come before the results are compared. Objects that
// answer dialogs or record packets work only while they live, so they are created before the click
// they observe.
class SystemViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    // QTest pairs this slot with encodings() by the _data suffix: it fills the table first, then
    // encodings() runs once per row. Renaming one without the other breaks the pair.
    void encodings_data();
    void encodings();
    void pressingSystemTwiceReadsOnce();
    void missingAuxBaudrateIsDisabledAndWriteSucceeds();
    void voltageAndPowerOffItems();
    void writeAfterRefreshSendsOnlyEmptyCacheEntries();
    void writeAfterReconnectSendsAllInOrderButWhatTheModuleLacks();
    void separatorFailsWithNotFound();
    void moduleIdFollowsIntoLibraryAndSettings();
    void networkModeFollowsIntoSettings();
    void baudrateChangeSavesAndReconnects();
    void baudrateChangeWithRefusedSaveKeepsTheLink();
    void parameterFileRoundTrip();
    void loadedBaudrateWithRefusedSaveKeepsTheLink();
    void silentModuleRefreshKeepsTheWindowServing();
    void silentModuleRefreshCancels();
};

namespace {

// Shows the view and waits until it has read the parameters.
orv::COrvantaSystemView* showSystem(Bench& b) {
    ctl<QPushButton>(b.frame().viewBar(), MainFrameCtl::System)->click();
    settled();
    // The cast gives null if the slot holds a view of another type.
    return qobject_cast<orv::COrvantaSystemView*>(b.frame().viewOfSlot(orv::kSlotSystem));
}

// The simulator's running count of read requests for module 0. It never says which parameter was
// read, so tests compare it with an earlier value.
unsigned reads(Bench& b) { return b.sim().state(0).requests[FPM_CMD_READ_PARAMETER]; }

// The parameter IDs of the "SW" requests sent while it lives.
struct WriteRecorder {
    PacketRecorder packets;
    std::vector<int> sent() const {
        std::vector<int> ids;
        // In a write request the flag field carries the parameter ID; the value travels in the
        // size field, which writeAfterReconnectSendsAllInOrderButWhatTheModuleLacks() compares.
        for (const SentPacket& p : packets.sent(FPM_CMD_WRITE_PARAMETER)) ids.push_back(p.flag);
        return ids;
    }
};

QComboBox* list(QWidget* v, int id) { return ctl<QComboBox>(v, id); }

// "Save File" to `path`: the file dialog answered and the notice shown.
bool saveParameterFile(QWidget* v, const QString& path) {
    // Both helpers must exist before the click, because the click leads to the file dialog and
    // then to the notice, and each needs an answer for the save to finish.
    BoxAnswers boxes;
    Answer file = answerFileDialog(path);
    ctl<QPushButton>(v, SystemViewCtl::SaveFile)->click();
    settled();
    // The whole list is compared, so an error box shown instead of the notice, or in addition to
    // it, also makes this false.
    return file.done() && boxes.texts == QStringList{message(orv::msg::kConfigSaved)};
}

}  // namespace

void SystemViewTest::layout() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    // Every parameter has its control; the ones the operator does not see exist, hidden.
    const std::set<int> shown = {
        SystemViewCtl::EnrollDisplacement, SystemViewCtl::EnrollMode,        SystemViewCtl::FastMode,
        SystemViewCtl::FreeScan,           SystemViewCtl::ImageQuality,      SystemViewCtl::LightingCondition,
        SystemViewCtl::MatchingTimeout,    SystemViewCtl::ProvisionalEnroll, SystemViewCtl::SecurityLevel,
        SystemViewCtl::Sensitivity,        SystemViewCtl::TemplateSize,      SystemViewCtl::Timeout,
        SystemViewCtl::ModuleId,           SystemViewCtl::EnhancedPrivacy,   SystemViewCtl::FakeDetection,
        SystemViewCtl::CheckLatent,        SystemViewCtl::VoltageWarning,    SystemViewCtl::PowerOffTimeout,
        SystemViewCtl::Firmware,           SystemViewCtl::SerialNo,          SystemViewCtl::BuildNumber};
    // Lists 37 controls, the 21 of `shown` among them, so the loop also proves that the other 16
    // exist but stay hidden. A new parameter control belongs here, and in `shown` too if the
    // operator is to see it.
    const int controls[] = {
        SystemViewCtl::SensorType,         SystemViewCtl::AsciiPacket,   SystemViewCtl::AutoResponse,
        SystemViewCtl::AuxBaudrate,        SystemViewCtl::Baudrate,      SystemViewCtl::ResponseDelay,
        SystemViewCtl::EnrollDisplacement, SystemViewCtl::Encryption,    SystemViewCtl::EnrollMode,
        SystemViewCtl::FastMode,           SystemViewCtl::FreeScan,      SystemViewCtl::FreeScanDelay,
        SystemViewCtl::ImageFormat,        SystemViewCtl::ImageQuality,  SystemViewCtl::LightingCondition,
        SystemViewCtl::MatchingTimeout,    SystemViewCtl::NetworkMode,   SystemViewCtl::PassWhenEmpty,
        SystemViewCtl::ProvisionalEnroll,  SystemViewCtl::RotateImage,   SystemViewCtl::Rotation,
        SystemViewCtl::SendScanSuccess,    SystemViewCtl::SecurityLevel, SystemViewCtl::Sensitivity,
        SystemViewCtl::TemplateSize,       SystemViewCtl::Timeout,       SystemViewCtl::ModuleId,
        SystemViewCtl::Watchdog,           SystemViewCtl::TemplateType,  SystemViewCtl::EnhancedPrivacy,
        SystemViewCtl::FakeDetection,      SystemViewCtl::CheckLatent,   SystemViewCtl::VoltageWarning,
        SystemViewCtl::PowerOffTimeout,    SystemViewCtl::Firmware,      SystemViewCtl::SerialNo,
        SystemViewCtl::BuildNumber};
    for (int id : controls) {
        QWidget* w = orv::control(v, id);
        // The null check comes first because the next line dereferences w; a failed QVERIFY2
        // leaves the test and prints the control's ID.
        QVERIFY2(w, qPrintable(QString::number(id)));
        // In Qt isVisible() is true only when the parents are visible as well, so this holds only
        // while the view itself is on screen.
        QCOMPARE(w->isVisible(), shown.count(id) == 1);
    }
    QCOMPARE(orv::control(v, SystemViewCtl::SecurityLevel)->accessibleName(), QStringLiteral("Security Level"));
}

// Each row gives a parameter ID, its value on the module and the index of the matching list item.
// QTest requires the streamed type to equal the column type, hence the u suffix on the values and
// plain int for the others.
void SystemViewTest::encodings_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("value");
    QTest::addColumn<int>("item");
    QTest::newRow("template size 256") << 0x64 << 256u << 0;
    // The items are not evenly spaced: 384 is item 4, and the very next item, 5, is already 1016.
    // A formula from the value alone would not do.
    QTest::newRow("template size 384") << 0x64 << 384u << 4;
    QTest::newRow("template size 1016") << 0x64 << 1016u << 5;
    QTest::newRow("enrol mode 0") << 0x65 << 0x30u << 0;
    QTest::newRow("enrol mode 2") << 0x65 << 0x32u << 2;
    // The codes jump from 0x32 to 0x41 while the items run on, so item 3 follows item 2 directly.
    QTest::newRow("enrol mode A") << 0x65 << 0x41u << 3;
    QTest::newRow("enrol mode B") << 0x65 << 0x42u << 4;
    QTest::newRow("security 1/10") << 0x66 << 0x30u << 0;
    QTest::newRow("security 1/100,000,000") << 0x66 << 0x37u << 7;
    // The security codes come in three runs that the list joins: 0x30 starts at item 0, 0x40 at
    // item 8 and 0x50 at item 15. So 0x46 is 8 + 6 = 14, and 0x52 is 15 + 2 = 17.
    QTest::newRow("security 3/100") << 0x66 << 0x40u << 8;
    QTest::newRow("security 3/100,000,000") << 0x66 << 0x46u << 14;
    QTest::newRow("security auto P") << 0x66 << 0x50u << 15;
    QTest::newRow("security auto R") << 0x66 << 0x52u << 17;
    // Baud rate codes count from 0x31, not 0x30: 0x35 - 0x31 = 4. The auxiliary rate and the
    // rotation below start at 0x31 as well.
    QTest::newRow("host baud 115200") << 0x71 << 0x35u << 4;
    QTest::newRow("aux baud 9600") << 0x72 << 0x31u << 0;
    QTest::newRow("rotation 15") << 0x78 << 0x31u << 0;
    // The code keeps counting past the digit characters: 0x30 + 10 = 0x3A, which is ':' and not a
    // digit.
    QTest::newRow("timeout 10 s") << 0x62 << 0x3Au << 10;
    QTest::newRow("fast mode automatic") << 0x93 << 0x36u << 6;
    QTest::newRow("voltage off") << 0x9B << 0u << 0;
    // Voltages are plain numbers rather than character codes, with 0 for off. The two rows fit
    // steps of 200: 4400 is item 3, and eight items later 4400 + 8 * 200 = 6000 is item 11.
    QTest::newRow("voltage 4400") << 0x9B << 4400u << 3;
    QTest::newRow("voltage 6000") << 0x9B << 6000u << 11;
    // Item 1 stands for 1 and item 2 already for 3000, so this list too needs a table.
    QTest::newRow("power-off 1 ms") << 0x9C << 1u << 1;
    QTest::newRow("power-off 3000") << 0x9C << 3000u << 2;
    QTest::newRow("power-off 30000") << 0x9C << 30000u << 7;
    // The sensor list has an order of its own: codes 3, 1, 2, 0 and 12 sit at items 0, 5, 7, 13
    // and 4. Inserting an item shifts the ones after it, and these rows catch that.
    QTest::newRow("sensor code 3") << 0x68 << 0x33u << 0;
    QTest::newRow("sensor code 1") << 0x68 << 0x31u << 5;
    QTest::newRow("sensor code 2") << 0x68 << 0x32u << 7;
    QTest::newRow("sensor code 0") << 0x68 << 0x30u << 13;
    QTest::newRow("sensor code 12") << 0x68 << 0x3Cu << 4;
}

void SystemViewTest::encodings() {
    QFETCH(int, id);
    QFETCH(uint, value);
    QFETCH(int, item);
    // Checks both directions: the value has to select the item, and the item has to give back
    // exactly the same value. The view needs the first to show a parameter and the second to write
    // it.
    QCOMPARE(orv::system_param_item(id, value), item);
    std::uint32_t back = 0;
    QVERIFY(orv::system_param_value(id, item, &back));
    QCOMPARE(back, value);
}

void SystemViewTest::pressingSystemTwiceReadsOnce() {
    Bench b;
    QVERIFY(connectAndList(b));
    // Taken after connecting, so that reads made by connectAndList() are not credited to opening
    // the view.
    const unsigned before = reads(b);
    orv::COrvantaSystemView* v = showSystem(b);
    QVERIFY(v);
    QVERIFY(v->isVisible());
    QVERIFY(reads(b) > before);
    QCOMPARE(orv::text(v, SystemViewCtl::Firmware), QStringLiteral("A2.3C"));
    QCOMPARE(orv::text(v, SystemViewCtl::BuildNumber), QStringLiteral("20240115"));
    QCOMPARE(orv::text(v, SystemViewCtl::SerialNo), QStringLiteral("10001"));
    QCOMPARE(orv::text(v, SystemViewCtl::ModuleId), QStringLiteral("1"));
    QCOMPARE(list(v, SystemViewCtl::SecurityLevel)->currentText(), QStringLiteral("Auto(1/10,000)*"));
    QCOMPARE(list(v, SystemViewCtl::TemplateSize)->currentText(), QStringLiteral("384*"));
    // A second press on the shown view reads nothing, even with the cache emptied.
    onSession([] {
        // With a filled cache, an unwanted second read could be answered without a packet and the
        // counter would not notice. Emptying the cache makes any further read visible in the
        // count.
        FPM_InitSysParameter();
        return 0;
    });
    const unsigned after = reads(b);
    showSystem(b);
    QCOMPARE(reads(b), after);
    // Back to "Main" and again to "System": read again (the cache is empty now).
    ctl<QPushButton>(b.frame().viewBar(), MainFrameCtl::Main)->click();
    showSystem(b);
    // Leaving for another view and coming back does read again; only a press on the view already
    // shown is ignored.
    QVERIFY(reads(b) > after);
}

void SystemViewTest::missingAuxBaudrateIsDisabledAndWriteSucceeds() {
    Bench b;  // the first module family has no auxiliary serial port
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QVERIFY(!list(v, SystemViewCtl::AuxBaudrate)->isEnabled());
    QVERIFY(!list(v, SystemViewCtl::AuxBaudrate)->isVisible());
    QVERIFY(list(v, SystemViewCtl::Baudrate)->isEnabled());
    // Index 3 is the auxiliary baud rate's place in the view's values. The marker there takes the
    // place of a value, and Write has to pass over it instead of failing.
    QCOMPARE(v->values()[3], FPM_PARAM_UNSUPPORTED);
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    // Exactly one notice and no error: one parameter the module lacks must not spoil the whole
    // write.
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Orvanta 5.0")});
}

void SystemViewTest::voltageAndPowerOffItems() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    // The values have to be in the options before the Bench is built from them. By the tables,
    // 4400 is item 3, 3000 is item 2 and 0x33 is item 3, which the checks below expect.
    o.modules[0].parameters = {{0x9B, 4400}, {0x9C, 3000}, {0x80, 0x33}};
    Bench b(o);
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QCOMPARE(list(v, SystemViewCtl::VoltageWarning)->currentIndex(), 3);
    QCOMPARE(list(v, SystemViewCtl::VoltageWarning)->currentText(), QStringLiteral("4.4V"));
    QCOMPARE(list(v, SystemViewCtl::PowerOffTimeout)->currentIndex(), 2);
    QCOMPARE(list(v, SystemViewCtl::PowerOffTimeout)->currentText(), QStringLiteral("3 sec"));
    QCOMPARE(list(v, SystemViewCtl::Sensitivity)->currentIndex(), 3);
    // Choosing other items writes their table values.
    list(v, SystemViewCtl::VoltageWarning)->setCurrentIndex(11);
    list(v, SystemViewCtl::PowerOffTimeout)->setCurrentIndex(7);
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
    QCOMPARE(b.sim().state(0).parameters[0x9B], 6000u);
    QCOMPARE(b.sim().state(0).parameters[0x9C], 30000u);
}

// Write skips a parameter whose cached value already equals the one shown. After a refresh the
// cache holds nearly everything, so what is still sent shows which entries the cache treats as
// missing.
void SystemViewTest::writeAfterRefreshSendsOnlyEmptyCacheEntries() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    ctl<QPushButton>(v, SystemViewCtl::Refresh)->click();  // "&Refresh": everything fetched from the module
    QVERIFY(settled());
    WriteRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    // Voltage warning and power-off time-out are 0 ("Off"): a cached 0 counts as empty.
    QCOMPARE(rec.sent(), (std::vector<int>{0x9B, 0x9C}));
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
}

void SystemViewTest::writeAfterReconnectSendsAllInOrderButWhatTheModuleLacks() {
    Bench b;  // no auxiliary baud rate (0x72)
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    // The view keeps the values it showed before the new connection, while the cache no longer has
    // them, so Write cannot skip any of them as already known.
    QVERIFY(outsideView([&] { return b.connect(); }));  // the library's cache is empty again
    WriteRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
    // Indices 0 to 33 in order; the host baud rate is read first and is unchanged.
    const auto& ids = orv::COrvantaSystemView::parameterIds();
    // The ID list is longer than what may be written; kSystemWritableCount cuts off the entries
    // after the writable ones.
    std::vector<int> expected(ids.begin(), ids.begin() + orv::kSystemWritableCount);
    std::erase(expected, 0x72);
    // The host baud rate is left out because Write compares it with the module's current rate and
    // sends it only on a change, as a change would also mean saving and connecting again.
    std::erase(expected, 0x71);
    QCOMPARE(rec.sent(), expected);
    // Each with the value the view shows.
    for (const SentPacket& p : rec.packets.sent(FPM_CMD_WRITE_PARAMETER)) {
        // The position of an ID in the list is also the index of its value in values(). The search
        // cannot end at ids.end() here, since the comparison above has already shown that the IDs
        // sent are the expected ones.
        const auto index = std::find(ids.begin(), ids.end(), p.flag) - ids.begin();
        QVERIFY2(p.size == v->values()[static_cast<std::size_t>(index)], qPrintable(QString::number(p.flag, 16)));
    }
}

void SystemViewTest::separatorFailsWithNotFound() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QCOMPARE(list(v, SystemViewCtl::SensorType)->count(), 14);
    QVERIFY(list(v, SystemViewCtl::SensorType)->itemText(6).startsWith(QStringLiteral("---")));
    // Item 6 is only a dividing line with no sensor code behind it, so the list has 14 items but
    // fewer values. A program can select it like any other item.
    list(v, SystemViewCtl::SensorType)->setCurrentIndex(6);
    WriteRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Not found")});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    // The items are turned into values before the first packet goes out, so one bad control leaves
    // the module untouched instead of half written.
    QVERIFY(rec.sent().empty());
}

void SystemViewTest::moduleIdFollowsIntoLibraryAndSettings() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    ctl<QLineEdit>(v, SystemViewCtl::ModuleId)->setText(QStringLiteral("5"));
    WriteRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
    // sent() builds a new vector on each call. The copy is needed so that begin() and end() below
    // belong to the same one.
    const std::vector<int> sent = rec.sent();
    QCOMPARE(std::count(sent.begin(), sent.end(), 0x6D), 1);
    // The new ID has to arrive in four places: the module, the library, the application's settings
    // and the stored settings. If one of them kept the old ID, later requests could be addressed
    // to a module that no longer answers to it.
    QCOMPARE(b.sim().state(0).module_id, 5);
    QCOMPARE(FPM_GetModuleID(), 5);
    QCOMPARE(b.app().settings().moduleId, 5);
    // The settings text has the space in the key written as %20, so a search for the plain key
    // would not match.
    QVERIFY(b.settings().contents().contains("Module%20ID=5"));
    // A number that is no module ID is refused before anything is sent.
    ctl<QLineEdit>(v, SystemViewCtl::ModuleId)->setText(QStringLiteral("70000"));
    // A fresh recorder starts empty, whereas `rec` still holds the first write. `boxes` is shared
    // by both writes, so the second message makes its size 2.
    WriteRecorder none;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QVERIFY(waitFor([&] { return boxes.texts.size() == 2; }));
    QVERIFY(none.sent().empty());
    QCOMPARE(b.sim().state(0).module_id, 5);
}

void SystemViewTest::networkModeFollowsIntoSettings() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QVERIFY(!list(v, SystemViewCtl::NetworkMode)->isVisible());
    // The control is hidden from the operator but still takes part in Write, so selecting an item
    // by program is enough.
    list(v, SystemViewCtl::NetworkMode)->setCurrentIndex(2);  // "Full Duplex"
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kParametersWritten)});
    QCOMPARE(b.sim().state(0).network_mode, 2);
    QCOMPARE(FPM_GetProtocol(), FPM_PROTOCOL_NETWORK);
    // Both duplex modes are the network protocol of the settings (the setup dialog knows 0 and 1).
    QCOMPARE(b.app().settings().protocol, 1);
    QCOMPARE(b.frame().paneText(4), QStringLiteral("NETWORK"));
    // The next connection uses it.
    QVERIFY(outsideView([&] { return b.connect(); }));
    ctl<QPushButton>(v, SystemViewCtl::Refresh)->click();
    QVERIFY(settled());
    // Still one box, the notice of the write: the refresh over the new connection ended without an
    // error.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(list(v, SystemViewCtl::NetworkMode)->currentIndex(), 2);
}

void SystemViewTest::baudrateChangeSavesAndReconnects() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    // Counts taken before the write, so that the checks below see only the save and the system
    // check that the write itself causes.
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    const unsigned checks = b.sim().state(0).requests[FPM_CMD_CHECK_SYSTEM];
    list(v, SystemViewCtl::Baudrate)->setCurrentIndex(3);  // 57600
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    // The baud rate message is the only box; the usual notice about written parameters does not
    // follow it.
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kBaudrateSave)});
    // One copy of the module's state serves the checks below. As it is const, they use at(), which
    // does not add missing entries as [] would.
    const fpmsim::ModuleState st = b.sim().state(0);
    QCOMPARE(st.requests.at(FPM_CMD_SAVE), saves + 1);
    // Looks at the saved parameters, not the current ones: the new rate has to outlast a restart
    // of the module. Item 3 is 0x31 + 3 = 0x34.
    QCOMPARE(st.saved_parameters.at(0x71), 0x34u);
    QCOMPARE(b.app().settings().baudrate, QStringLiteral("57600"));
    QVERIFY(b.settings().contents().contains("Baudrate=57600"));
    QCOMPARE(st.requests.at(FPM_CMD_CHECK_SYSTEM), checks + 1);  // connected again
    QVERIFY(b.app().connected());
    // The bench is linked over TCP, so the pane shows the port. The rate is only a parameter and a
    // setting here, which lets the test change it without a serial line.
    QCOMPARE(b.frame().paneText(3), QString::number(b.sim().tcp_port()));
}

void SystemViewTest::baudrateChangeWithRefusedSaveKeepsTheLink() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    // Has to be in place before Write is pressed. The change of rate itself is still accepted;
    // only the save that follows it is refused.
    b.sim().set_handler(0, FPM_CMD_SAVE, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    const unsigned checks = b.sim().state(0).requests[FPM_CMD_CHECK_SYSTEM];
    list(v, SystemViewCtl::Baudrate)->setCurrentIndex(3);  // 57600
    BoxAnswers boxes;
    ctl<QPushButton>(v, SystemViewCtl::Write)->click();
    QVERIFY(settled());
    // The order matters: first the baud rate message, then the error from the refused save.
    QCOMPARE(boxes.texts,
             (QStringList{message(orv::msg::kBaudrateSave), QStringLiteral("Unsupported operation or parameter")}));
    QCOMPARE(boxes.captions.last(), QStringLiteral("Error"));
    // The module still talks at the old rate: the settings keep it and the link stays.
    QCOMPARE(b.app().settings().baudrate, QStringLiteral("115200"));
    QVERIFY(!b.settings().contents().contains("Baudrate=57600"));
    // An unchanged count of system checks means that no new connection was tried.
    QCOMPARE(b.sim().state(0).requests.at(FPM_CMD_CHECK_SYSTEM), checks);
}

void SystemViewTest::parameterFileRoundTrip() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.cfg"));
    QVERIFY(saveParameterFile(v, path));
    QCOMPARE(QFileInfo(path).size(), 560);
    ConfigFileHeader header{};
    QCOMPARE(FPM_ReadConfigurationHeader(path.toLocal8Bit().constData(), &header), 0);
    QVERIFY(QByteArray(header.comment).endsWith(": System Parameters"));

    // The module changes; loading the file brings its values back and the view shows them.
    QCOMPARE(onSession([] { return FPM_SetSysParameter(FPM_PARAM_SENSITIVITY, 0x32); }), 0);
    QCOMPARE(onSession([] { return FPM_SetSysParameter(FPM_PARAM_FAKE_DETECTION, 0x33); }), 0);
    ctl<QPushButton>(v, SystemViewCtl::Refresh)->click();
    QVERIFY(settled());
    QCOMPARE(list(v, SystemViewCtl::Sensitivity)->currentIndex(), 2);
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    {
        // The block gives this step its own list of boxes and its own file answer, so that neither
        // mixes with the steps after it.
        BoxAnswers boxes;
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, SystemViewCtl::LoadFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigLoaded)});
    }
    // Checks the module as well as the view: 0x37 is item 7 and 0x30 is item 0, the values it had
    // when the file was saved.
    QCOMPARE(b.sim().state(0).parameters[0x80], 0x37u);
    QCOMPARE(b.sim().state(0).parameters[0x98], 0x30u);
    QCOMPARE(list(v, SystemViewCtl::Sensitivity)->currentIndex(), 7);
    QCOMPARE(list(v, SystemViewCtl::FakeDetection)->currentIndex(), 0);
    // The link settings did not change, so nothing is saved and the link stays.
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_SAVE], saves);
    // A cancelled file dialog does nothing.
    {
        BoxAnswers boxes;
        // An empty path makes the helper cancel the dialog; done() still proves that the dialog
        // came up.
        Answer cancel = answerFileDialog({});
        ctl<QPushButton>(v, SystemViewCtl::LoadFile)->click();
        QVERIFY(settled());
        QVERIFY(cancel.done());
        QVERIFY(boxes.texts.isEmpty());
    }
    // A file whose save stopped half way (no signature) is refused in the error box.
    const QString broken = dir.filePath(QStringLiteral("broken.cfg"));
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Has the same 560 bytes as the good file, so the refusal has to come from the content and not
    // from the length.
    f.write(QByteArray(560, '\0'));
    // Closing writes the buffered bytes out; without it the view could find a shorter file.
    f.close();
    BoxAnswers boxes;
    Answer file = answerFileDialog(broken);
    ctl<QPushButton>(v, SystemViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QVERIFY(file.done());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Unsupported file format")});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
}

void SystemViewTest::loadedBaudrateWithRefusedSaveKeepsTheLink() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("57600.cfg"));
    // Puts 0x34 (57600) into the module just long enough to save it to the file, then goes back to
    // 0x35 (115200). The file and the module now differ in the rate.
    QCOMPARE(onSession([] { return FPM_SetSysParameter(FPM_PARAM_BAUDRATE, 0x34); }), 0);
    QVERIFY(saveParameterFile(v, path));
    QCOMPARE(onSession([] { return FPM_SetSysParameter(FPM_PARAM_BAUDRATE, 0x35); }), 0);
    b.sim().set_handler(0, FPM_CMD_SAVE, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    const unsigned checks = b.sim().state(0).requests[FPM_CMD_CHECK_SYSTEM];
    BoxAnswers boxes;
    Answer file = answerFileDialog(path);
    ctl<QPushButton>(v, SystemViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QVERIFY(file.done());
    // Loading reports success first and the refused save second, because the values have already
    // reached the module when the save fails.
    QCOMPARE(boxes.texts,
             (QStringList{message(orv::msg::kConfigLoaded), QStringLiteral("Unsupported operation or parameter")}));
    // The view shows the loaded rate, item 3, while the settings below keep 115200: without a save
    // the new rate is not taken over for the link.
    QCOMPARE(list(v, SystemViewCtl::Baudrate)->currentIndex(), 3);
    QCOMPARE(b.app().settings().baudrate, QStringLiteral("115200"));
    QVERIFY(!b.settings().contents().contains("Baudrate=57600"));
    QCOMPARE(b.sim().state(0).requests.at(FPM_CMD_CHECK_SYSTEM), checks);
}

void SystemViewTest::silentModuleRefreshKeepsTheWindowServing() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    silenceModule(b, 1500, true);
    // A timer of the window thread, and how often it fired while the read ran.
    BusyTicks ticksWhileReading;
    BoxAnswers boxes;
    auto* refresh = ctl<QPushButton>(v, SystemViewCtl::Refresh);
    // click() returns while the read is still running. Were the read done on the window thread,
    // the button would already say "&Refresh" again at the next check.
    refresh->click();
    // The read runs: Refresh is its Cancel, the buttons that would start another are off.
    QCOMPARE(refresh->text(), QStringLiteral("&Cancel"));
    QVERIFY(refresh->isEnabled());
    for (int id : {SystemViewCtl::Write, SystemViewCtl::Save, SystemViewCtl::SaveFile, SystemViewCtl::LoadFile})
        QVERIFY2(!ctl<QPushButton>(v, id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(settled(30000));
    // The timer can fire only if the window thread gets back to its event loop, so several ticks
    // prove that the window was not blocked by the wait.
    QVERIFY2(ticksWhileReading.count() >= 3, qPrintable(QString::number(ticksWhileReading.count())));
    // The read ends with its message, and the view is ready for the next.
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    // The same button serves as Refresh and Cancel, so its text has to change back or the next
    // press would be misleading.
    QCOMPARE(refresh->text(), QStringLiteral("&Refresh"));
    for (int id : {SystemViewCtl::Write, SystemViewCtl::Save, SystemViewCtl::Refresh, SystemViewCtl::SaveFile,
                   SystemViewCtl::LoadFile})
        QVERIFY(ctl<QPushButton>(v, id)->isEnabled());
    // The module back: Refresh reads it again.
    b.sim().power_on(0);
    refresh->click();
    QVERIFY(settled());
    // Still the one box from the failed read: the second refresh adds no message.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(orv::text(v, SystemViewCtl::Firmware), QStringLiteral("A2.3C"));
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
}

void SystemViewTest::silentModuleRefreshCancels() {
    Bench b;
    QVERIFY(connectAndList(b));
    orv::COrvantaSystemView* v = showSystem(b);
    // A copy, not a reference, so that the values from before the cancelled read are still there
    // to compare at the end.
    const std::array<std::uint32_t, orv::kSystemParamCount> shown = v->values();
    silenceModule(b, 1500, true);
    PacketRecorder rec;
    BoxAnswers boxes;
    auto* refresh = ctl<QPushButton>(v, SystemViewCtl::Refresh);
    refresh->click();
    // Waits until a read request is really under way. Cancelling earlier could stop the work
    // before anything was sent, and the test would not cover the case of a waiting request.
    QVERIFY(waitFor([&] { return !rec.sent(FPM_CMD_READ_PARAMETER).empty(); }));
    // "&Cancel", by keyboard: the focus on it and Space.
    refresh->setFocus(Qt::TabFocusReason);
    // Space presses the focused button in Qt, so this also shows that Cancel can take the focus
    // while the read runs.
    QTest::keyClick(refresh, Qt::Key_Space);
    QVERIFY(settled(30000));
    // Only the cancel message appears; the missing answer does not bring up a box of its own.
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Canceled")});
    // The link pane tells what the module did: it did not answer.
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    // No parameter after the one that waited was asked for; the view keeps what it showed.
    for (const SentPacket& p : rec.sent(FPM_CMD_READ_PARAMETER)) QCOMPARE(p.flag, 0x68);
    // A cancelled read is dropped as a whole: the view must not show a mix of old values and empty
    // ones.
    QVERIFY(v->values() == shown);
    QCOMPARE(refresh->text(), QStringLiteral("&Refresh"));
    QVERIFY(ctl<QPushButton>(v, SystemViewCtl::Write)->isEnabled());
}

ORV_GUI_TEST(SystemViewTest);
#include "test_system_view.moc"
