// SPDX-License-Identifier: Apache-2.0
// The GPIO views (8 GPIOs on module types 0/4/5/7, 10 on type 6): what they read from the module and
// show, the editing of modes, input settings, events and the Wiegand entry, what Write sends, the
// failures, Default, and the configuration file.
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <vector>

#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "sim/io.h"
#include "sim/wire.h"
#include "texts/strings.hpp"
#include "views/gpio_view.hpp"
#include "views/gpio_view_ctl.hpp"
#include "views/main_view_ctl.hpp"

using namespace orvtest;
namespace GpioViewCtl = orv::GpioViewCtl;
namespace MainViewCtl = orv::MainViewCtl;

// Runs the GPIO views against a simulated module and compares three things: what the controls
// show, what the view keeps in its entries, and what the module holds afterwards. A test picks the
// view through the firmware string, connects, may change the module's lines with setLine(), and
// then shows the view, which reads the module at that moment. Edits stay in the view until Write
// or Save sends them, so the module is compared after settled(). BoxAnswers and PacketRecorder see
// just what happens during their lifetime, so they are created right before the step they watch.
class GpioViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void sharedGpioShowsInputAndEvents_data();
    void sharedGpioShowsInputAndEvents();
    void wiegandPairing();
    void editAndWrite();
    void refreshFailureKeepsViewAndIsReported();
    void writeStopsAtFirstFailure();
    void tenGpioReadFailureDisablesGpio();
    void buzzerAndUpperGpios();
    void tenGpioWiegandEntryIsNoOutputEvent();
    void defaultResetsAndRefreshes();
    void fileKeepsGpiosZeroToSeven();
    void reconnectForgetsConfiguration();
    void sharedGpioKeepsRoomForItsInputEntry();
};

namespace {

using Entry = std::array<std::uint16_t, 4>;
// The module type decides which view the frame shows: kSlotGPIO for this firmware and kSlotGPIOEx
// for the next.
constexpr const char* kEightGpios = "A23C";  // module type 0
constexpr const char* kTenGpios = "C23C";    // module type 6

fpmsim::SimulatorOptions moduleWith(const char* firmware) {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].firmware = firmware;
    return o;
}

// Connects and shows the I/O view the frame picks for the module.
orv::CGpioViewBase* showIO(Bench& b) {
    // A null result means that the connection failed or that the active view is not a GPIO view,
    // so callers check the pointer before they use it.
    if (!connectAndList(b)) return nullptr;
    b.frame().showIOView();
    // Showing the view starts its read of the module; without the wait the controls could still
    // hold what they had before.
    settled();
    return qobject_cast<orv::CGpioViewBase*>(b.frame().viewOfSlot(b.frame().activeSlot()));
}

// Changes the module behind the view's back, so it takes effect in the view at the next read. An
// input entry holds function, level and timeout; an output entry holds event, level, interval and
// period. Times are kept in units of 10 ms. On a shared line the input entry comes first and the
// events follow.
void setLine(Bench& b, int g, std::uint32_t mode, std::vector<Entry> entries) {
    b.sim().with_module(0, [&](fpmsim::Module& m) {
        m.io().gpio[g].mode = mode;
        m.io().gpio[g].entries = entries;
    });
}

// Returns a copy of the line as it is now, so it has to be called again after a Write to see the
// new state.
fpmsim::GpioLine line(Bench& b, int g) { return b.sim().state(0).io.gpio[g]; }

QComboBox* combo(QWidget* v, int id) { return ctl<QComboBox>(v, id); }
QListWidget* list(QWidget* v, int id) { return ctl<QListWidget>(v, id); }

// Chooses item `index` of a list as the operator does.
void choose(QWidget* v, int id, int index) {
    QComboBox* c = combo(v, id);
    c->setCurrentIndex(index);
    // Changing the index from code does not emit activated() in Qt, and the view's reaction to a
    // choice, such as moving the other GPIO of a Wiegand pair, hangs on that signal.
    Q_EMIT c->activated(index);
    settled();
}
// The text has to match an item exactly, case included. findText() gives -1 for anything else, and
// choose() would then clear the selection.
void chooseText(QWidget* v, int id, const QString& text) { choose(v, id, combo(v, id)->findText(text)); }

QStringList items(QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}
QStringList items(QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// If the name is not in the list, the current row stays as it was.
void selectEvent(QWidget* v, int id, const QString& name) {
    QListWidget* l = list(v, id);
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->text() == name) l->setCurrentRow(i);
}

// Types `text` into a field and moves the focus on to `next`, as the operator does.
void type(QWidget* v, int id, const QString& text, int next) {
    // The field needs the focus first, because it is losing the focus that makes the view take the
    // typed text; setText() alone does not count as finished editing. A failed QVERIFY leaves this
    // helper but not the test that called it, which runs on marked as failed.
    orv::control(v, id)->setFocus();
    QVERIFY(orv::control(v, id)->hasFocus());
    ctl<QLineEdit>(v, id)->setText(text);
    orv::control(v, next)->setFocus();
}

// Widgets get the keyboard focus only in an active window, so tests that depend on focus changes
// call this before they start typing.
bool activate(Bench& b) {
    b.frame().activateWindow();
    return QTest::qWaitForWindowActive(&b.frame());
}

// The GPIOs that 0x37 requests went to.
std::vector<int> written(const PacketRecorder& r) {
    // The low 16 bits of the parameter name the GPIO. Repeats are kept and the order is that of
    // sending, so a GPIO written twice appears twice.
    std::vector<int> g;
    for (const SentPacket& p : r.sent(FPM_CMD_WRITE_GPIO_CONFIGURATION))
        g.push_back(static_cast<int>(p.param & 0xFFFF));
    return g;
}

}  // namespace

void GpioViewTest::layout_data() {
    // A row holds the firmware, the expected slot, one string of joined mode names per GPIO, the
    // GPIOs in the output list, and the events on offer. The number of mode strings also serves as
    // the expected number of GPIOs.
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("slot");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<QStringList>("outputs");
    QTest::addColumn<QStringList>("offered");
    const QString plain = QStringLiteral("Disable|Input|Output|Shared IO");
    const QString out = QStringLiteral("Disable|Output");
    const QStringList first12 = {"Enroll Wait Finger", "Enroll Processing", "Enroll Success", "Enroll Fail",
                                 "Match Wait Finger",  "Match Processing",  "Match Success",  "Match Fail",
                                 "Delete Wait",        "Delete Processing", "Delete Success", "Delete Fail"};
    // Wiegand is offered in pairs here: IN on GPIO 2 and 3, OUT on 4 and 5. GPIO 6 is the one
    // entry in the output list because 7 is a buzzer, which this view does not offer.
    QTest::newRow("8 GPIOs") << kEightGpios << int(orv::kSlotGPIO) << QStringList{plain,
                                                                                  plain,
                                                                                  plain + "|Wiegand IN",
                                                                                  plain + "|Wiegand IN",
                                                                                  "Disable|Output|Wiegand OUT",
                                                                                  "Disable|Output|Wiegand OUT",
                                                                                  out,
                                                                                  out}
                             << QStringList{"GPIO 6"} << first12 + QStringList{"Beep"};
    // In this view GPIO 0 alone offers the buzzer, no GPIO offers Wiegand, and GPIO 4 to 9 can be
    // disabled or used as outputs.
    QTest::newRow("10 GPIOs") << kTenGpios << int(orv::kSlotGPIOEx)
                              << QStringList{plain + "|Buzzer", plain, plain, plain, out, out, out, out, out, out}
                              << QStringList{"GPIO 6", "GPIO 8", "GPIO 9"}
                              << first12 + QStringList{"Low Voltage Warning", "Power On"};
}

void GpioViewTest::layout() {
    QFETCH(QString, firmware);
    QFETCH(int, slot);
    QFETCH(QStringList, modes);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, offered);
    Bench b(moduleWith(qPrintable(firmware)));
    // It has to exist before the view is shown, so that a message raised by the first read would
    // be caught; the empty list below shows that there was none.
    BoxAnswers boxes;
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    QCOMPARE(b.frame().activeSlot(), slot);
    QVERIFY(boxes.texts.isEmpty());
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    QCOMPARE(v->count(), modes.size());
    for (int g = 0; g < modes.size(); ++g) QCOMPARE(items(combo(v, GpioViewCtl::Mode0 + g)).join('|'), modes[g]);
    if (modes.size() == 8) QVERIFY(!orv::control(v, GpioViewCtl::Mode8));
    // The module's defaults: GPIO 0 and 1 inputs, 2 to 5 Wiegand (not offered on 10 GPIOs), 6 an
    // output, 7 a buzzer (offered by neither list: no selection, and not listed; the list says
    // what the module has).
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Input"));
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->placeholderText(), QString());
    QCOMPARE(combo(v, GpioViewCtl::Mode7)->currentIndex(), -1);
    // Qt shows a placeholder only while no item is selected, so the index of -1 and this text
    // belong together.
    QCOMPARE(combo(v, GpioViewCtl::Mode7)->placeholderText(), QStringLiteral("Buzzer (unlisted)"));
    QVERIFY(combo(v, GpioViewCtl::Mode7)->accessibleDescription().contains(QStringLiteral("Buzzer")));
    QCOMPARE(items(combo(v, GpioViewCtl::InputGpio)), (QStringList{"GPIO 0", "GPIO 1"}));
    QCOMPARE(items(combo(v, GpioViewCtl::OutputGpio)), outputs);
    QCOMPARE(combo(v, GpioViewCtl::Function)->currentText(), QStringLiteral("Enroll"));
    QCOMPARE(combo(v, GpioViewCtl::InputLevel)->currentText(), QStringLiteral("Active Low"));
    // "Enroll" has no use for a timeout, so the field is off. editAndWrite() shows it switched on
    // by "Delete All by Confirm" and off again for "Identify".
    QVERIFY(!orv::control(v, GpioViewCtl::Timeout)->isEnabled());
    QCOMPARE(orv::text(v, GpioViewCtl::Timeout), QStringLiteral("0"));
    QCOMPARE(items(combo(v, GpioViewCtl::Function)),
             (QStringList{"Enroll", "Identify", "Delete All", "Delete All by Confirm", "Cancel",
                          "Enroll with Admin's Verification", "Delete with Admin's Verification",
                          "Delete All with Admin's Verification", "Reset"}));
    QCOMPARE(items(combo(v, GpioViewCtl::OutputLevel)),
             (QStringList{"Active High", "Active Low", "Blink High", "Blink Low"}));
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)), (QStringList{"Enroll Success", "Match Success"}));
    // The two lists together have to give exactly the events on offer, so an event that is missing
    // or stands in both lists fails. Both sides are sorted because the order of the disabled
    // events is not part of the check.
    QStringList all = items(list(v, GpioViewCtl::DisabledEvents)) + items(list(v, GpioViewCtl::EnabledEvents));
    QStringList sorted = offered;
    std::sort(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(all, sorted);
    // No event is being edited yet, so the fields for its level and times are off.
    for (int id : {GpioViewCtl::OutputLevel, GpioViewCtl::Interval, GpioViewCtl::Period})
        QVERIFY(!orv::control(v, id)->isEnabled());
    const bool eight = slot == orv::kSlotGPIO;
    // The Wiegand fields exist in the view for 8 GPIOs alone, and the buzzer pattern in the other
    // alone; control() gives null for a control that a view lacks.
    for (int id : {GpioViewCtl::TotalBits, GpioViewCtl::FcBits, GpioViewCtl::FcCode})
        QCOMPARE(orv::control(v, id) != nullptr, eight);
    QCOMPARE(orv::control(v, GpioViewCtl::BuzzerPattern) != nullptr, !eight);
    if (eight) {
        QVERIFY(!orv::control(v, GpioViewCtl::TotalBits)->isEnabled());
        QCOMPARE(orv::text(v, GpioViewCtl::TotalBits), QStringLiteral("26"));
        QVERIFY(orv::control(v, GpioViewCtl::FcBits)->isEnabled());
        QCOMPARE(orv::text(v, GpioViewCtl::FcBits), QStringLiteral("8"));
        QCOMPARE(orv::text(v, GpioViewCtl::FcCode), QStringLiteral("1"));
    } else {
        QVERIFY(!orv::control(v, GpioViewCtl::BuzzerPattern)->isEnabled());
        QCOMPARE(items(combo(v, GpioViewCtl::BuzzerPattern)).size(), 8);
        QCOMPARE(combo(v, GpioViewCtl::BuzzerPattern)->itemText(7), QStringLiteral("Pattern 7"));
        // The Wiegand pairs read as modes this view lacks: no selection, and the list says which.
        QCOMPARE(combo(v, GpioViewCtl::Mode2)->currentIndex(), -1);
        QCOMPARE(combo(v, GpioViewCtl::Mode2)->placeholderText(), QStringLiteral("Wiegand IN (unlisted)"));
        QCOMPARE(combo(v, GpioViewCtl::Mode5)->placeholderText(), QStringLiteral("Wiegand OUT (unlisted)"));
    }
    const std::pair<int, const char*> buttons[] = {
        {GpioViewCtl::Write, "&Write"},     {GpioViewCtl::Default, "&Default"},   {GpioViewCtl::Save, "&Save"},
        {GpioViewCtl::Refresh, "&Refresh"}, {GpioViewCtl::SaveFile, "Save File"}, {GpioViewCtl::LoadFile, "Load File"},
        {GpioViewCtl::EnableEvent, ">>"},   {GpioViewCtl::DisableEvent, "<<"}};
    // The ampersands belong to the captions, so the keyboard shortcuts are compared along with the
    // words.
    for (auto [id, caption] : buttons) QCOMPARE(ctl<QPushButton>(v, id)->text(), QString::fromLatin1(caption));
    QCOMPARE(orv::control(v, GpioViewCtl::Mode0)->accessibleName(), QStringLiteral("GPIO 0"));
    QCOMPARE(orv::control(v, GpioViewCtl::Interval)->accessibleName(), QStringLiteral("Interval (ms)"));
}

void GpioViewTest::sharedGpioShowsInputAndEvents_data() {
    QTest::addColumn<QString>("firmware");
    QTest::newRow("8 GPIOs") << kEightGpios;
    QTest::newRow("10 GPIOs") << kTenGpios;
}

void GpioViewTest::sharedGpioShowsInputAndEvents() {
    QFETCH(QString, firmware);
    Bench b(moduleWith(qPrintable(firmware)));
    QVERIFY(connectAndList(b));
    // Mode 3 is shared. The first entry is the input: function 2 is "Identify" and level 3 is
    // "Rising Edge". The others are the events 131, 135 and 138, which appear below as "Enroll
    // Success", "Match Success" and "Delete Processing".
    setLine(b, 3, 3, {{2, 3, 0, 0}, {131, 130, 5, 0}, {135, 132, 10, 20}, {138, 131, 1, 2}});
    b.frame().showIOView();
    QVERIFY(settled());
    auto* v = qobject_cast<orv::CGpioViewBase*>(b.frame().viewOfSlot(b.frame().activeSlot()));
    QVERIFY(v);
    QCOMPARE(combo(v, GpioViewCtl::Mode3)->currentText(), QStringLiteral("Shared IO"));
    QVERIFY(items(combo(v, GpioViewCtl::InputGpio)).contains("GPIO 3"));
    QVERIFY(items(combo(v, GpioViewCtl::OutputGpio)).contains("GPIO 3"));
    // The module holds four entries; the input entry is kept apart, which leaves three events.
    QCOMPARE(v->outputEntries(3).size(), std::size_t{3});
    chooseText(v, GpioViewCtl::InputGpio, "GPIO 3");
    QCOMPARE(v->currentInput(), 3);
    QCOMPARE(combo(v, GpioViewCtl::Function)->currentText(), QStringLiteral("Identify"));
    QCOMPARE(combo(v, GpioViewCtl::InputLevel)->currentText(), QStringLiteral("Rising Edge"));
    chooseText(v, GpioViewCtl::OutputGpio, "GPIO 3");
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)),
             (QStringList{"Enroll Success", "Match Success", "Delete Processing"}));
    // Its entry is {135, 132, 10, 20}: level 132 shows as "Active Low", 10 as 100 ms and 20 as 200
    // ms.
    selectEvent(v, GpioViewCtl::EnabledEvents, "Match Success");
    QCOMPARE(combo(v, GpioViewCtl::OutputLevel)->currentText(), QStringLiteral("Active Low"));
    QCOMPARE(orv::text(v, GpioViewCtl::Interval), QStringLiteral("100"));
    QCOMPARE(orv::text(v, GpioViewCtl::Period), QStringLiteral("200"));
}

void GpioViewTest::wiegandPairing() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // GPIO 2 and 3 are a Wiegand input pair: GPIO 3 back to "Input" frees GPIO 2.
    chooseText(v, GpioViewCtl::Mode3, "Input");
    QCOMPARE(combo(v, GpioViewCtl::Mode2)->currentText(), QStringLiteral("Disable"));
    QCOMPARE(v->modeOf(2), 0);
    QCOMPARE(v->currentInput(), 3);
    QCOMPARE(combo(v, GpioViewCtl::InputGpio)->currentText(), QStringLiteral("GPIO 3"));
    // "Wiegand IN" for GPIO 2 takes GPIO 3 along.
    chooseText(v, GpioViewCtl::Mode2, "Wiegand IN");
    QCOMPARE(combo(v, GpioViewCtl::Mode3)->currentText(), QStringLiteral("Wiegand IN"));
    QVERIFY(!items(combo(v, GpioViewCtl::InputGpio)).contains("GPIO 3"));
    // The output pair likewise; with no Wiegand mode left the Wiegand fields are off.
    chooseText(v, GpioViewCtl::Mode4, "Output");
    QCOMPARE(combo(v, GpioViewCtl::Mode5)->currentText(), QStringLiteral("Disable"));
    QCOMPARE(v->currentOutput(), 4);
    // GPIO 4 and 5 have already left Wiegand, so breaking up this pair removes the last one, and
    // the facility code fields have nothing left to describe.
    chooseText(v, GpioViewCtl::Mode2, "Disable");
    QCOMPARE(combo(v, GpioViewCtl::Mode3)->currentText(), QStringLiteral("Disable"));
    QVERIFY(!orv::control(v, GpioViewCtl::FcBits)->isEnabled());
    QVERIFY(!orv::control(v, GpioViewCtl::FcCode)->isEnabled());
    // The pair can be formed from its higher GPIO as well as from the lower one, and a single pair
    // is enough to switch the fields on again.
    chooseText(v, GpioViewCtl::Mode5, "Wiegand OUT");
    QCOMPARE(combo(v, GpioViewCtl::Mode4)->currentText(), QStringLiteral("Wiegand OUT"));
    QVERIFY(orv::control(v, GpioViewCtl::FcBits)->isEnabled());
}

void GpioViewTest::editAndWrite() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // Several steps below depend on which control has the focus.
    QVERIFY(activate(b));
    // GPIO 0: "Delete All by Confirm" with a timeout of 125 ms, kept as 12 and shown again as 120.
    chooseText(v, GpioViewCtl::Function, "Delete All by Confirm");
    QVERIFY(orv::control(v, GpioViewCtl::Timeout)->isEnabled());
    type(v, GpioViewCtl::Timeout, QStringLiteral("125"), GpioViewCtl::InputLevel);
    QCOMPARE(v->inputEntry(0).timeout, 12);
    chooseText(v, GpioViewCtl::InputLevel, "Falling Edge");
    chooseText(v, GpioViewCtl::InputGpio, "GPIO 1");
    QCOMPARE(combo(v, GpioViewCtl::Function)->currentText(), QStringLiteral("Identify"));
    QVERIFY(!orv::control(v, GpioViewCtl::Timeout)->isEnabled());
    // Going to GPIO 1 and back makes the view fill the field from the stored entry. 125 / 10 is 12
    // in whole numbers, and 12 * 10 is shown as 120.
    chooseText(v, GpioViewCtl::InputGpio, "GPIO 0");
    QCOMPARE(orv::text(v, GpioViewCtl::Timeout), QStringLiteral("120"));

    // GPIO 6: "Match Success" off, "Beep" on, blinking low, 250 ms interval, 1 s period.
    QCOMPARE(combo(v, GpioViewCtl::OutputGpio)->currentText(), QStringLiteral("GPIO 6"));
    selectEvent(v, GpioViewCtl::EnabledEvents, "Match Success");
    // Removing the event drops its entry, level and times included, which leaves one entry for
    // GPIO 6.
    ctl<QPushButton>(v, GpioViewCtl::DisableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)), QStringList{"Enroll Success"});
    // Nothing selected in "Disabled Events": ">>" does nothing.
    list(v, GpioViewCtl::DisabledEvents)->clearSelection();
    ctl<QPushButton>(v, GpioViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(v->outputEntries(6).size(), std::size_t{1});
    selectEvent(v, GpioViewCtl::DisabledEvents, "Beep");
    ctl<QPushButton>(v, GpioViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)), (QStringList{"Enroll Success", "Beep"}));
    // Adding an event moves the focus to the enabled list and makes the new event current, which
    // is why its fields are on without another click. It starts as "Active High" with an interval
    // of 100 ms and a period of 0.
    QVERIFY(orv::control(v, GpioViewCtl::EnabledEvents)->hasFocus());
    QCOMPARE(list(v, GpioViewCtl::EnabledEvents)->currentItem()->text(), QStringLiteral("Beep"));
    for (int id : {GpioViewCtl::OutputLevel, GpioViewCtl::Interval, GpioViewCtl::Period})
        QVERIFY(orv::control(v, id)->isEnabled());
    QCOMPARE(orv::text(v, GpioViewCtl::Interval), QStringLiteral("100"));
    QCOMPARE(orv::text(v, GpioViewCtl::Period), QStringLiteral("0"));
    QCOMPARE(combo(v, GpioViewCtl::OutputLevel)->currentText(), QStringLiteral("Active High"));
    // The focus has to be on one of the event's controls while they are edited, because they are
    // switched off as soon as it goes elsewhere.
    orv::control(v, GpioViewCtl::OutputLevel)->setFocus();
    chooseText(v, GpioViewCtl::OutputLevel, "Blink Low");
    type(v, GpioViewCtl::Interval, QStringLiteral("250"), GpioViewCtl::Period);
    ctl<QLineEdit>(v, GpioViewCtl::Period)->setText(QStringLiteral("1000"));
    // A control outside the event's controls takes the focus: they are switched off.
    orv::control(v, GpioViewCtl::InputGpio)->setFocus();
    for (int id : {GpioViewCtl::OutputLevel, GpioViewCtl::Interval, GpioViewCtl::Period})
        QVERIFY(!orv::control(v, id)->isEnabled());

    // GPIO 1 becomes shared, with "Delete Fail" blinking high.
    chooseText(v, GpioViewCtl::Mode1, "Shared IO");
    QCOMPARE(v->currentInput(), 1);
    QCOMPARE(v->currentOutput(), 1);
    selectEvent(v, GpioViewCtl::DisabledEvents, "Delete Fail");
    // A double click moves the event just as the ">>" button does; the signal is sent by hand with
    // the selected item.
    Q_EMIT list(v, GpioViewCtl::DisabledEvents)->itemDoubleClicked(list(v, GpioViewCtl::DisabledEvents)->currentItem());
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)), QStringList{"Delete Fail"});
    chooseText(v, GpioViewCtl::OutputLevel, "Blink High");

    // The Wiegand output pair goes; the input pair keeps a new facility code. Typed values still in
    // their field when Write is pressed are kept too.
    chooseText(v, GpioViewCtl::Mode4, "Disable");
    type(v, GpioViewCtl::FcBits, QStringLiteral("10"), GpioViewCtl::FcCode);
    // FcCode keeps the focus, and click() does not take it away, so Write itself has to collect
    // the 5 from the field.
    ctl<QLineEdit>(v, GpioViewCtl::FcCode)->setText(QStringLiteral("5"));

    // Created after the editing, so it holds the requests of the Write and none of the earlier
    // reads.
    PacketRecorder packets;
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58006)});
    // Every GPIO but 7, whose buzzer mode the list does not show, in order; the Wiegand input once
    // for each GPIO of its pair (both requests name GPIO 2).
    QCOMPARE(written(packets), (std::vector<int>{0, 1, 2, 2, 4, 5, 6}));
    QCOMPARE(line(b, 0).mode, 1u);
    // Function 4 is "Delete All by Confirm", level 4 is "Falling Edge", and 12 is the timeout left
    // of the typed 125 ms.
    QCOMPARE(line(b, 0).entries, (std::vector<Entry>{{4, 4, 12, 0}}));
    QCOMPARE(line(b, 1).mode, 3u);
    // The untouched input entry comes first, then the event: 140 is "Delete Fail", 131 is "Blink
    // High", and 10 and 0 are the interval and period of a new event.
    QCOMPARE(line(b, 1).entries, (std::vector<Entry>{{2, 2, 0, 0}, {140, 131, 10, 0}}));
    QCOMPARE(line(b, 2).mode, 4u);
    // The typed 10 and 5 are the facility code's bits and value; the total of 26 is unchanged.
    // GPIO 3 holds the entry although the requests named GPIO 2, because the pair shares it.
    QCOMPARE(line(b, 3).entries, (std::vector<Entry>{{26, 10, 16, 5}}));
    QCOMPARE(line(b, 4).mode, 0u);
    QCOMPARE(line(b, 5).mode, 0u);
    // The first entry is as the module had it. The second is "Beep" with "Blink Low" as 133, 250
    // ms as 25 and 1000 ms as 100.
    QCOMPARE(line(b, 6).entries, (std::vector<Entry>{{131, 130, 0, 100}, {141, 133, 25, 100}}));
    // GPIO 7 was left out of the Write, so it is still the buzzer it was. Sending the empty
    // selection as a mode would have changed it.
    QCOMPARE(line(b, 7).mode, 6u);
    // Save: the same sequence, then the module keeps it.
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    ctl<QPushButton>(v, GpioViewCtl::Save)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts.last(), message(orv::msg::kSaveSuccess));
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_SAVE], saves + 1);
}

void GpioViewTest::refreshFailureKeepsViewAndIsReported() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    b.sim().set_handler(0, FPM_CMD_READ_GPIO_CONFIGURATION,
                        [](fpmsim::Exchange& x) { x.answer(fpmsim::wire::result::kBusy, x.param()); });
    // The module now differs from what is shown. If the view took anything over in spite of the
    // failed read, GPIO 0 would no longer say "Input".
    setLine(b, 0, 2, {});
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Refresh)->click();
    QVERIFY(settled());
    // The failure is reported once for the whole refresh and not once for each GPIO.
    QCOMPARE(boxes.texts, QStringList{message(60122)});
    QCOMPARE(boxes.captions, QStringList{"Error"});
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Input"));
    QCOMPARE(items(combo(v, GpioViewCtl::InputGpio)), (QStringList{"GPIO 0", "GPIO 1"}));
    // Shown again, the frame reports it.
    b.frame().showSlot(orv::kSlotMain);
    // The handler still answers busy, so the read that comes with showing the view fails again and
    // adds a second message.
    b.frame().showIOView();
    QVERIFY(settled());
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(), message(60122));
}

void GpioViewTest::writeStopsAtFirstFailure() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // An edit in the view does not reach the module by itself, so the handler set after it still
    // catches the first write.
    chooseText(v, GpioViewCtl::Mode0, "Disable");
    b.sim().set_handler(0, FPM_CMD_WRITE_GPIO_CONFIGURATION,
                        [](fpmsim::Exchange& x) { x.answer(fpmsim::wire::result::kUnsupported, x.param()); });
    PacketRecorder packets;
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(settled());
    // GPIO 0 comes first and is refused, so nothing is sent for the GPIOs after it, and the single
    // error message ends the sequence.
    QCOMPARE(written(packets), std::vector<int>{0});
    QCOMPARE(boxes.texts, QStringList{message(60119)});
    QCOMPARE(boxes.captions, QStringList{"Error"});
    // Save stops there too: nothing is saved.
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    ctl<QPushButton>(v, GpioViewCtl::Save)->click();
    QVERIFY(settled());
    // Save begins with the same writes, and the save request goes out after they have succeeded.
    // With the first one refused the counter stays where it was.
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_SAVE], saves);
    QCOMPARE(boxes.texts.last(), message(60119));
}

void GpioViewTest::tenGpioReadFailureDisablesGpio() {
    Bench b(moduleWith(kTenGpios));
    QVERIFY(connectAndList(b));
    // GPIO 3 and 9 cannot be read; the others can.
    b.sim().set_handler(0, FPM_CMD_READ_GPIO_CONFIGURATION, [](fpmsim::Exchange& x) {
        // The handler takes the place of the module's own answer, so it has to build complete
        // replies for the GPIOs that can be read as well.
        const std::uint32_t g = x.param();
        if (g == 3 || g == 9) return x.answer(fpmsim::wire::result::kBusy, g);
        const fpmsim::GpioLine& l = x.module().io().gpio[g];
        fpmsim::Bytes data;
        for (const auto& e : l.entries)
            for (std::uint16_t w : e) fpmsim::wire::put_le16(data, w);
        // The mode goes into the upper 16 bits and the GPIO into the lower, so GPIO 8 as an output
        // (mode 2) gives 0x20008. The last value is the number of entries, not of bytes.
        x.answer(fpmsim::wire::result::kSuccess, l.mode << 16 | g, static_cast<std::uint32_t>(l.entries.size()));
        // The block follows the answer and is left out when the line has no entries, in step with
        // the count of 0 just sent.
        if (!data.empty()) x.send_raw_block(data);
    });
    BoxAnswers boxes;
    b.frame().showIOView();
    QVERIFY(settled());
    auto* v = qobject_cast<orv::COrvantaGPIOExView*>(b.frame().viewOfSlot(orv::kSlotGPIOEx));
    QVERIFY(v);
    // In this view a GPIO that cannot be read is reported by its switched-off list and not by a
    // message.
    QVERIFY(boxes.texts.isEmpty());
    // The third item of its list (GPIO 9's list has two: none), its list switched off.
    QCOMPARE(combo(v, GpioViewCtl::Mode3)->currentText(), QStringLiteral("Output"));
    QVERIFY(!orv::control(v, GpioViewCtl::Mode3)->isEnabled());
    QCOMPARE(combo(v, GpioViewCtl::Mode9)->currentIndex(), -1);
    QVERIFY(!orv::control(v, GpioViewCtl::Mode9)->isEnabled());
    QVERIFY(orv::control(v, GpioViewCtl::Mode8)->isEnabled());
    QCOMPARE(combo(v, GpioViewCtl::Mode8)->currentText(), QStringLiteral("Output"));
    // Write leaves them out (and GPIO 2, 4, 5, 7, whose modes the lists lack).
    PacketRecorder packets;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(written(packets), (std::vector<int>{0, 1, 6, 8}));
    QCOMPARE(boxes.texts, QStringList{message(58006)});
}

void GpioViewTest::buzzerAndUpperGpios() {
    Bench b(moduleWith(kTenGpios));
    QVERIFY(connectAndList(b));
    // Mode 6 is the buzzer. In its entry the third word is the number of the pattern and not a
    // time, so the 2 shows as "Pattern 2" below; 136 is "Match Fail".
    setLine(b, 0, 6, {{136, 130, 2, 30}});
    b.frame().showIOView();
    QVERIFY(settled());
    auto* v = qobject_cast<orv::COrvantaGPIOExView*>(b.frame().viewOfSlot(orv::kSlotGPIOEx));
    QVERIFY(v);
    QVERIFY(activate(b));
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Buzzer"));
    // A buzzer has events like an output, so GPIO 0 is listed here too.
    QCOMPARE(items(combo(v, GpioViewCtl::OutputGpio)), (QStringList{"GPIO 0", "GPIO 6", "GPIO 8", "GPIO 9"}));
    QCOMPARE(v->currentOutput(), 0);
    QCOMPARE(items(list(v, GpioViewCtl::EnabledEvents)), QStringList{"Match Fail"});
    // The buzzer's event shows its pattern; only the pattern list is on.
    orv::control(v, GpioViewCtl::EnabledEvents)->setFocus();
    selectEvent(v, GpioViewCtl::EnabledEvents, "Match Fail");
    QCOMPARE(combo(v, GpioViewCtl::BuzzerPattern)->currentText(), QStringLiteral("Pattern 2"));
    QVERIFY(orv::control(v, GpioViewCtl::BuzzerPattern)->isEnabled());
    for (int id : {GpioViewCtl::OutputLevel, GpioViewCtl::Interval, GpioViewCtl::Period})
        QVERIFY(!orv::control(v, id)->isEnabled());
    // The focus goes to the pattern list for the choice and then back to the events, as an
    // operator's would, without leaving the group that keeps the list on.
    orv::control(v, GpioViewCtl::BuzzerPattern)->setFocus();
    chooseText(v, GpioViewCtl::BuzzerPattern, "Pattern 5");
    orv::control(v, GpioViewCtl::EnabledEvents)->setFocus();
    // The pattern is stored in the interval field, as the plain number 5 and not divided by 10.
    QCOMPARE(v->outputEntries(0).front().interval, 5);
    selectEvent(v, GpioViewCtl::DisabledEvents, "Power On");
    // An event added to a buzzer gets the same starting values as one on an ordinary output, which
    // gives {143, 130, 10, 0} after the Write.
    ctl<QPushButton>(v, GpioViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    // Leaving for the mode lists switches the pattern list off.
    orv::control(v, GpioViewCtl::Mode0)->setFocus();
    QVERIFY(!orv::control(v, GpioViewCtl::BuzzerPattern)->isEnabled());
    // GPIO 6 is an ordinary output: its event shows level and times.
    chooseText(v, GpioViewCtl::OutputGpio, "GPIO 6");
    orv::control(v, GpioViewCtl::EnabledEvents)->setFocus();
    QVERIFY(!orv::control(v, GpioViewCtl::BuzzerPattern)->isEnabled());
    QVERIFY(orv::control(v, GpioViewCtl::Interval)->isEnabled());
    // GPIO 8 is disabled like any other GPIO and leaves the output list.
    chooseText(v, GpioViewCtl::Mode8, "Disable");
    QCOMPARE(items(combo(v, GpioViewCtl::OutputGpio)), (QStringList{"GPIO 0", "GPIO 6", "GPIO 9"}));

    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58006)});
    QCOMPARE(line(b, 0).mode, 6u);
    // In the first entry the 2 has become 5, while the level 130 and the last word 30 went back as
    // they were read.
    QCOMPARE(line(b, 0).entries, (std::vector<Entry>{{136, 130, 5, 30}, {143, 130, 10, 0}}));
    QCOMPARE(line(b, 8).mode, 0u);
    QCOMPARE(line(b, 9).mode, 2u);
}

void GpioViewTest::tenGpioWiegandEntryIsNoOutputEvent() {
    Bench b(moduleWith(kTenGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // GPIO 4 reads as a Wiegand output, a mode this view lacks; its Wiegand entry is no event.
    QCOMPARE(line(b, 4).mode, 5u);
    // The entry on the line describes the Wiegand format. Read as an output entry, its first
    // number would be taken for an event.
    QVERIFY(v->outputEntries(4).empty());
    chooseText(v, GpioViewCtl::Mode4, "Output");
    QCOMPARE(v->currentOutput(), 4);
    QVERIFY(items(list(v, GpioViewCtl::EnabledEvents)).isEmpty());
    selectEvent(v, GpioViewCtl::DisabledEvents, "Enroll Success");
    ctl<QPushButton>(v, GpioViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58006)});
    QCOMPARE(line(b, 4).mode, 2u);
    // One entry means that the Wiegand entry was not carried over when the mode changed; otherwise
    // it would stand here beside the new event.
    QCOMPARE(line(b, 4).entries, (std::vector<Entry>{{131, 130, 10, 0}}));
}

void GpioViewTest::defaultResetsAndRefreshes() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // The library call goes to the module on the session thread and passes the view by, so the
    // view learns of it through the Refresh that follows.
    QCOMPARE(onSession([] { return FPM_ClearAllGPIO(); }), 0);
    ctl<QPushButton>(v, GpioViewCtl::Refresh)->click();
    QVERIFY(settled());
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Disable"));
    // With every GPIO disabled there is no input or output to choose, so both lists are off and no
    // events are shown.
    QVERIFY(!orv::control(v, GpioViewCtl::InputGpio)->isEnabled());
    QVERIFY(!orv::control(v, GpioViewCtl::OutputGpio)->isEnabled());
    QCOMPARE(list(v, GpioViewCtl::EnabledEvents)->count(), 0);
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Default)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58007)});
    // Nobody pressed Refresh after Default, so the view must have read the module again by itself.
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Input"));
    QCOMPARE(items(combo(v, GpioViewCtl::OutputGpio)), QStringList{"GPIO 6"});
    QCOMPARE(line(b, 6).entries.size(), std::size_t{2});
}

void GpioViewTest::fileKeepsGpiosZeroToSeven() {
    Bench b(moduleWith(kTenGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gpio.cfg"));
    {
        BoxAnswers boxes;
        // The answer has to be ready before the click, because the click is what opens the dialog.
        // The block around it ends this BoxAnswers before the next one starts.
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, GpioViewCtl::SaveFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(*file.text, QStringLiteral("Config Files (*.cfg);;All Files (*)"));
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigSaved)});
    }
    ConfigFileHeader header{};
    QCOMPARE(FPM_ReadConfigurationHeader(path.toLocal8Bit().constData(), &header), 0);
    // Only the end of the comment is compared; the part before the colon is left open.
    QVERIFY(QByteArray(header.comment).endsWith(": GPIO Configurations"));
    QCOMPARE(header.blockCount, 1u);
    QCOMPARE(QFileInfo(path).size(), qint64(sizeof(ConfigFileHeader) + sizeof(ConfigBlockHeader) + 1600));

    // Clearing the module makes the next check meaningful: whatever GPIO 0 to 7 hold after the
    // load can only have come from the file.
    QCOMPARE(onSession([] { return FPM_ClearAllGPIO(); }), 0);
    {
        BoxAnswers boxes;
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, GpioViewCtl::LoadFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigLoaded)});
    }
    const auto defaults = fpmsim::IoState::default_gpio(10);
    for (int g = 0; g < 8; ++g) QCOMPARE(line(b, g), defaults[g]);
    // The file has no data for GPIO 8 and 9, so they stay as the clearing left them and do not
    // return to the module's defaults.
    QCOMPARE(line(b, 8).mode, 0u);
    QCOMPARE(line(b, 9).mode, 0u);
    // The view read the module again.
    QCOMPARE(combo(v, GpioViewCtl::Mode0)->currentText(), QStringLiteral("Input"));
    QCOMPARE(combo(v, GpioViewCtl::Mode8)->currentText(), QStringLiteral("Disable"));
    // A cancelled dialog does nothing.
    BoxAnswers boxes;
    Answer cancel = answerFileDialog({});
    ctl<QPushButton>(v, GpioViewCtl::SaveFile)->click();
    QVERIFY(settled());
    QVERIFY(cancel.done());
    QVERIFY(boxes.texts.isEmpty());
}

void GpioViewTest::reconnectForgetsConfiguration() {
    Bench b(moduleWith(kEightGpios));
    orv::CGpioViewBase* v = showIO(b);
    QVERIFY(v);
    // Level 2 is what the module holds for GPIO 0. The view's own starting value is 1, so this
    // field can tell the two apart after the reconnect.
    QCOMPARE(v->inputEntry(0).level, 2);
    // The main view and its Reconnect are the frame's.
    QVERIFY(outsideView([&] {
        b.frame().showSlot(orv::kSlotMain);
        ctl<QPushButton>(&b.view(), MainViewCtl::Reconnect)->click();
        return b.idle() && settled();
    }));
    // The view is the same object as before but has dropped what it read and fallen back to its
    // starting values: level 1, function 1, no events, no current GPIO and 26 bits.
    QCOMPARE(v->inputEntry(0).level, 1);
    QCOMPARE(v->inputEntry(0).function, 1);
    QVERIFY(v->outputEntries(6).empty());
    QCOMPARE(v->currentInput(), -1);
    QCOMPARE(v->currentOutput(), -1);
    QCOMPARE(v->wiegandEntry().totalBits, 26);
    // Shown again, it reads the module.
    b.frame().showIOView();
    QVERIFY(settled());
    // Level 2 and the two default events of GPIO 6 are back, so the view did not go on with its
    // starting values.
    QCOMPARE(v->inputEntry(0).level, 2);
    QCOMPARE(v->outputEntries(6).size(), std::size_t{2});
}

// The test below is declared in the class, and Qt Test finds its slots there, so it runs although
// its body comes after this line.
ORV_GUI_TEST(GpioViewTest);

// The views hold as many entries per GPIO as the library's calls and the GPIO block take, a shared GPIO's
// input entry included: a module's full shared line reads in whole and goes back as it came.
void GpioViewTest::sharedGpioKeepsRoomForItsInputEntry() {
    QCOMPARE(orv::CGpioViewBase::kMaxEntries, FPM_MAX_GPIO_ENTRIES);
    Bench b(moduleWith(kEightGpios));
    QVERIFY(b.connectAndList());
    std::vector<Entry> full{{2, 2, 0, 0}};
    // The input entry takes one place, so the loop adds one entry less than the maximum. The
    // events run from 129 to 143 and then start again; the growing third word keeps repeated
    // events apart, so a lost or swapped entry shows.
    for (std::uint16_t i = 0; i + 1 < FPM_MAX_GPIO_ENTRIES; ++i)
        full.push_back({static_cast<std::uint16_t>(129 + i % 15), 130, static_cast<std::uint16_t>(10 + i), 0});
    setLine(b, 1, 3, full);
    b.frame().showIOView();
    QVERIFY(settled());
    auto* v = qobject_cast<orv::CGpioViewBase*>(b.frame().viewOfSlot(b.frame().activeSlot()));
    QVERIFY(v);
    // One less than the maximum, because the input entry is kept apart from the events.
    QCOMPARE(v->outputEntries(1).size(), std::size_t{FPM_MAX_GPIO_ENTRIES - 1});
    BoxAnswers boxes;
    ctl<QPushButton>(v, GpioViewCtl::Write)->click();
    QVERIFY(waitFor([&] { return !boxes.texts.isEmpty(); }));
    QCOMPARE(boxes.texts, QStringList{message(58006)});
    QCOMPARE(line(b, 1).mode, 3u);
    // The comparison covers the order as well as the values, so the input entry has to be first
    // again.
    QCOMPARE(line(b, 1).entries, full);
}

#include "test_gpio_view.moc"
