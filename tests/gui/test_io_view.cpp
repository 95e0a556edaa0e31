// SPDX-License-Identifier: Apache-2.0
// The I/O view of the I/O terminals: reading the inputs and the output event lists, editing them,
// the bytes Write sends, the input status and output state, and I/O configuration files.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "sim/io.h"
#include "sim/wire.h"
#include "texts/strings.hpp"
#include "views/io_view.hpp"
#include "views/io_view_ctl.hpp"
#include "views/main_view_ctl.hpp"

using namespace orvtest;
namespace IoViewCtl = orv::IoViewCtl;
namespace MainViewCtl = orv::MainViewCtl;

// Each test function builds its own Bench, so simulated module, frame and view start afresh and no
// edit carries over from one test to the next. The checks come from three sides: what the controls
// show, what the view holds (port(), inputFunction()), and what the simulator received or stores.
class IOViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAndFirstRead();
    void unknownInputFunction();
    void inputEditsAreWritten();
    void enableReusesEntryAndWriteClearsDisabled();
    void patternEditsAndZeroPattern();
    // Qt Test pairs a "_data" slot with the test of the same name and runs that test once for each
    // row, so both names must change together.
    void focusRuleEnablesAndDisablesFields_data();
    void focusRuleEnablesAndDisablesFields();
    void inputStatus_data();
    void inputStatus();
    void outputStatus_data();
    void outputStatus();
    void failures_data();
    void failures();
    void refreshFailureKeepsTheShownConfiguration();
    void saveKeepsConfiguration();
    void configurationFileRoundTrip();
    void reconnectForgetsConfiguration();
};

namespace {

// Only the firmware string differs from the plain TCP module. It has to be set here, before the
// Bench is built from these options.
fpmsim::SimulatorOptions terminal() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].firmware = "B23C";  // module type 1: an I/O terminal
    return o;
}

// Showing the view starts its first read, so the pointer is fetched after settled(). The cast
// gives null when the slot holds no view of this type. The result of settled() is not checked
// here, which lets failures() use this helper for a read that is refused.
orv::COrvantaIOView* showIO(Bench& b) {
    b.frame().showIOView();
    settled();
    return qobject_cast<orv::COrvantaIOView*>(b.frame().viewOfSlot(orv::kSlotIO));
}

// Texts come in row order from top to bottom, so a comparison with a literal list checks the
// sorting as well as the contents.
QStringList items(QWidget* v, int id) {
    QStringList out;
    auto* l = ctl<QListWidget>(v, id);
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// Selects the item `name` of list `id`; false when the list does not show it.
bool pick(QWidget* v, int id, const QString& name) {
    // The text must match exactly. On false the current row is left as it was. The result is
    // returned rather than verified here because QVERIFY in a helper would end only the helper,
    // not the test.
    auto* l = ctl<QListWidget>(v, id);
    for (int i = 0; i < l->count(); ++i)
        if (l->item(i)->text() == name) {
            l->setCurrentRow(i);
            return true;
        }
    return false;
}

// QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so the
// signal is emitted by hand. Without it a view that listens to activated would show the new index
// and not act on it.
void choose(QWidget* v, int id, int index) {
    auto* c = ctl<QComboBox>(v, id);
    c->setCurrentIndex(index);
    Q_EMIT c->activated(index);
    settled();  // an output's patterns are read when it is first chosen
}

// The order is delay, count, high, low, the same as in the PulsePattern initialisers, so {"0",
// "3", "100", "100"} here corresponds to PulsePattern{0, 3, 100, 100} in the module.
QStringList pattern(QWidget* v) {
    return {orv::text(v, IoViewCtl::PatternDelay), orv::text(v, IoViewCtl::PatternCount),
            orv::text(v, IoViewCtl::PatternHigh), orv::text(v, IoViewCtl::PatternLow)};
}

// True needs all four fields enabled. A false result says only that at least one is disabled.
bool fieldsEnabled(QWidget* v) {
    for (int id : {IoViewCtl::PatternDelay, IoViewCtl::PatternCount, IoViewCtl::PatternHigh, IoViewCtl::PatternLow})
        if (!orv::control(v, id)->isEnabled()) return false;
    return true;
}

// Reads what the simulated module stores, not what the view holds, so it tells a pending edit from
// a written one.
fpmsim::PulsePattern moduleEvent(Bench& b, int output, int code) {
    // state() is a copy: keep it while its events are looked at.
    const fpmsim::ModuleState state = b.sim().state(0);
    const auto& events = state.io.terminal.outputs[static_cast<std::size_t>(output)].events;
    auto it = events.find(static_cast<std::uint8_t>(code));
    // An event the output does not have comes back as a default PulsePattern, so comparing with
    // PulsePattern{} is how the tests check that an event was cleared.
    return it == events.end() ? fpmsim::PulsePattern{} : it->second;
}

// Qt gives the keyboard focus only within the active window. Tests that rely on focus changes call
// this first; otherwise setFocus() would take no effect until the window is activated and
// focusWidget() would not match.
bool activate(Bench& b) {
    b.frame().activateWindow();
    return QTest::qWaitForWindowActive(&b.frame());
}

}  // namespace

void IOViewTest::layoutAndFirstRead() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QVERIFY(v);
    QVERIFY(v->isVisible());
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    const std::pair<int, const char*> texts[] = {
        {IoViewCtl::GetStatus, "Get Status"},
        {IoViewCtl::ClearStatus, "Clear Status"},
        {IoViewCtl::SetStatus, "Set Status"},
        {IoViewCtl::On, "On"},
        {IoViewCtl::Off, "Off"},
        {IoViewCtl::EnableEvent, ">>"},
        {IoViewCtl::DisableEvent, "<<"},
        {IoViewCtl::Write, "&Write"},
        {IoViewCtl::Save, "&Save"},
        {IoViewCtl::Refresh, "&Refresh"},
        {IoViewCtl::SaveFile, "Save File"},
        {IoViewCtl::LoadFile, "Load File"},
    };
    for (auto [id, t] : texts) QCOMPARE(orv::text(v, id), QString::fromUtf8(t));
    QCOMPARE(orv::control(v, IoViewCtl::Duration)->accessibleName(), QStringLiteral("Duration (ms)"));
    QCOMPARE(orv::control(v, IoViewCtl::DisabledEvents)->accessibleName(), QStringLiteral("Disabled Events"));
    // The module's factory settings.
    const QStringList summary = {"Identify", "Cancel",   "Tamper SW", "2 events", "2 events",
                                 "1 events", "2 events", "3 events",  "3 events"};
    // Runs parallel to the summary list above: inputs 0 to 2, then outputs 0 to 5, of which 0 to 2
    // are OUT0 to OUT2 and 3 to 5 are LED0 to LED2. The same numbering is used by port(), the
    // OutputPort combo box and the packets.
    const int summaryIds[] = {IoViewCtl::In0Status,  IoViewCtl::In1Status,  IoViewCtl::In2Status,
                              IoViewCtl::Out0Status, IoViewCtl::Out1Status, IoViewCtl::Out2Status,
                              IoViewCtl::Led0Status, IoViewCtl::Led1Status, IoViewCtl::Led2Status};
    for (int i = 0; i < 9; ++i) QCOMPARE(orv::text(v, summaryIds[i]), summary[i]);
    QCOMPARE(ctl<QComboBox>(v, IoViewCtl::InputPort)->currentText(), QStringLiteral("IN0"));
    auto* functions = ctl<QComboBox>(v, IoViewCtl::Function);
    QCOMPARE(functions->count(), 16);
    QCOMPARE(functions->itemText(9), QStringLiteral("Enroll by Wiegand with Admin's Verification"));
    QCOMPARE(functions->currentText(), QStringLiteral("Identify"));
    QCOMPARE(orv::text(v, IoViewCtl::Duration), QStringLiteral("100"));
    QCOMPARE(ctl<QComboBox>(v, IoViewCtl::OutputPort)->currentText(), QStringLiteral("OUT0"));
    QVERIFY(ctl<QRadioButton>(v, IoViewCtl::On)->isChecked());
    QCOMPARE(items(v, IoViewCtl::EnabledEvents), (QStringList{"Verify Success", "Identify Success"}));
    const QStringList off = items(v, IoViewCtl::DisabledEvents);
    // Together with the 2 enabled events this makes 39 for OUT0. An event added to the view's
    // table changes this number.
    QCOMPARE(off.size(), 37);
    QCOMPARE(off.first(), QStringLiteral("Enroll Wait Wiegand"));
    QCOMPARE(off.mid(off.size() - 5), (QStringList{"Detect Smartcard", "Bad Smartcard", "Wait Smartcard",
                                                   "Identify Prohibited", "Verify Prohibited"}));
    // Nothing has put the focus on the enabled list yet, and the pattern fields stay disabled
    // until then.
    QVERIFY(!orv::control(v, IoViewCtl::PatternDelay)->isEnabled());
    // Only OUT0's patterns were read; the others follow when their output is chosen.
    QVERIFY(v->port(0).loaded);
    QVERIFY(!v->port(1).loaded);
    // Taken after the first read, so the requests already spent on OUT0 do not count in the
    // difference below.
    const unsigned reads = b.sim().state(0).requests[FPM_CMD_READ_OUTPUT_CONFIGURATION];
    choose(v, IoViewCtl::OutputPort, 5);
    QCOMPARE(items(v, IoViewCtl::EnabledEvents), (QStringList{"Enroll Fail", "Verify Fail", "Identify Fail"}));
    // One request for each enabled event: output 5 is LED2, which has three, so the counter rises
    // by 3.
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_READ_OUTPUT_CONFIGURATION], reads + 3);
    QVERIFY(v->port(5).loaded);
}

void IOViewTest::unknownInputFunction() {
    Bench b(terminal());
    // The code is put straight into the simulated module before connecting, so the view meets it
    // in its first read. 0x77 is 119 in decimal, which gives the text "Unknown 119".
    b.sim().with_module(0, [](fpmsim::Module& m) { m.io().terminal.inputs[1].function = 0x77; });
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QCOMPARE(orv::text(v, IoViewCtl::In1Status), QStringLiteral("Unknown 119"));
    choose(v, IoViewCtl::InputPort, 1);
    // No entry of the combo box matches, so nothing is selected. The raw code must therefore be
    // held apart from the combo box, or Write below could not send 0x77 back.
    QCOMPARE(ctl<QComboBox>(v, IoViewCtl::Function)->currentIndex(), -1);
    // Write sends the code the module reported, which this module refuses: the first error ends
    // the sequence, IN0 is already written.
    PacketRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Unsupported operation or parameter")});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    // A packet lists command, param, size and, last, the port: here function code, duration and
    // input number. IN2 is absent because the refusal of IN1 stopped the sequence.
    QCOMPARE(rec.sent(FPM_CMD_WRITE_INPUT_CONFIGURATION),
             (std::vector<SentPacket>{{FPM_CMD_WRITE_INPUT_CONFIGURATION, 0x30, 100, 0},
                                      {FPM_CMD_WRITE_INPUT_CONFIGURATION, 0x77, 100, 1}}));
    // The inputs are written before the outputs, so an error in an input leaves the outputs
    // untouched.
    QVERIFY(rec.sent(FPM_CMD_WRITE_OUTPUT_CONFIGURATION).empty());
}

void IOViewTest::inputEditsAreWritten() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    choose(v, IoViewCtl::InputPort, 1);
    QCOMPARE(ctl<QComboBox>(v, IoViewCtl::Function)->currentText(), QStringLiteral("Cancel"));
    // This changes only the function of the input shown, IN1. Index 5 of the list is sent as code
    // 0x11 in the Write below.
    choose(v, IoViewCtl::Function, 5);  // "Enroll by Wiegand"
    ctl<QLineEdit>(v, IoViewCtl::Duration)->setText(QStringLiteral("250"));
    // Back to IN0 and again to IN1: the edits stay in the view.
    choose(v, IoViewCtl::InputPort, 0);
    QCOMPARE(orv::text(v, IoViewCtl::Duration), QStringLiteral("100"));
    choose(v, IoViewCtl::InputPort, 1);
    QCOMPARE(ctl<QComboBox>(v, IoViewCtl::Function)->currentText(), QStringLiteral("Enroll by Wiegand"));
    QCOMPARE(orv::text(v, IoViewCtl::Duration), QStringLiteral("250"));
    // 0x60 is the code for "Cancel", the function IN1 had at the first read.
    QCOMPARE(b.sim().state(0).io.terminal.inputs[1].function, 0x60u);  // nothing sent yet
    // The duration field takes only numbers the module keeps.
    auto* duration = ctl<QLineEdit>(v, IoViewCtl::Duration);
    // Typed keys pass through the field's validator, while setText() does not, so the limit can be
    // tested only with keyClicks. 65536 is one above the 16-bit maximum of 65535: the last digit
    // is refused and 6553 remains.
    duration->clear();
    QTest::keyClicks(duration, QStringLiteral("65536"));
    QCOMPARE(duration->text(), QStringLiteral("6553"));
    duration->setText(QStringLiteral("250"));
    PacketRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58005)});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Orvanta 5.0")});
    // All three inputs are sent in order, including the unchanged IN0 and IN2. Only IN1 differs
    // from the factory settings, with function 0x11 and 250 ms.
    QCOMPARE(rec.sent(FPM_CMD_WRITE_INPUT_CONFIGURATION),
             (std::vector<SentPacket>{{FPM_CMD_WRITE_INPUT_CONFIGURATION, 0x30, 100, 0},
                                      {FPM_CMD_WRITE_INPUT_CONFIGURATION, 0x11, 250, 1},
                                      {FPM_CMD_WRITE_INPUT_CONFIGURATION, 0x66, 100, 2}}));
    // The summary is updated by Write itself, without a Refresh, and uses a short form of the
    // function name.
    QCOMPARE(orv::text(v, IoViewCtl::In1Status), QStringLiteral("EW"));
    // Only OUT0's details were loaded: its two events are already in the library's cache as read,
    // so nothing goes to the outputs.
    QVERIFY(rec.sent(FPM_CMD_WRITE_OUTPUT_CONFIGURATION).empty());
}

void IOViewTest::enableReusesEntryAndWriteClearsDisabled() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QVERIFY(activate(b));
    choose(v, IoViewCtl::OutputPort, 1);  // OUT1: Verify Fail, Identify Fail
    // count is the number of entries held for the output, including those waiting to be removed,
    // so it can exceed the number of events in the enabled list.
    QCOMPARE(v->port(1).count, 2);
    // "<<": the event moves at once, its entry stays as a pending removal.
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Verify Fail")));
    // Picking an event copies its entry into the fields. Verify Fail is entry 0 of this output,
    // the one checked as configs[0] below.
    QCOMPARE(pattern(v), (QStringList{"0", "3", "100", "100"}));
    ctl<QPushButton>(v, IoViewCtl::DisableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(items(v, IoViewCtl::EnabledEvents), QStringList{"Identify Fail"});
    QVERIFY(items(v, IoViewCtl::DisabledEvents).contains(QStringLiteral("Verify Fail")));
    // One event is listed as enabled but two entries are held. Dropping the entry at once would
    // leave Write with nothing that tells it to clear the event in the module.
    QCOMPARE(v->port(1).count, 2);
    QCOMPARE(v->port(1).configs[0].count, 3);  // delay and count kept
    // ">>" on it again reuses the entry with the default pattern.
    QVERIFY(pick(v, IoViewCtl::DisabledEvents, QStringLiteral("Verify Fail")));
    ctl<QPushButton>(v, IoViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(v->port(1).count, 2);
    // The default pattern is delay 0, count 1, high 100, low 0. The former 3 pulses of 100/100 are
    // not restored although the entry is the same one.
    QCOMPARE(pattern(v), (QStringList{"0", "1", "100", "0"}));
    QCOMPARE(ctl<QListWidget>(v, IoViewCtl::EnabledEvents)->currentItem()->text(), QStringLiteral("Verify Fail"));
    // Enabling an event selects it and moves the focus to the enabled list. That is what enables
    // the pattern fields, so the user can edit the new pattern straight away.
    QCOMPARE(QApplication::focusWidget(), orv::control(v, IoViewCtl::EnabledEvents));
    QVERIFY(fieldsEnabled(v));
    // A new event is appended; double clicks do the same as the buttons.
    QVERIFY(pick(v, IoViewCtl::DisabledEvents, QStringLiteral("Enroll Success")));
    // The signal is emitted directly with the current item, so no mouse position inside the list
    // has to be worked out.
    Q_EMIT ctl<QListWidget>(v, IoViewCtl::DisabledEvents)
        ->itemDoubleClicked(ctl<QListWidget>(v, IoViewCtl::DisabledEvents)->currentItem());
    QCOMPARE(v->port(1).count, 3);
    // Code 23 is Enroll Success. It takes slot 2, behind the two existing entries, and the slot
    // order decides the order of the packets below.
    QCOMPARE(v->port(1).codes[2], 23);
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Identify Fail")));
    Q_EMIT ctl<QListWidget>(v, IoViewCtl::EnabledEvents)
        ->itemDoubleClicked(ctl<QListWidget>(v, IoViewCtl::EnabledEvents)->currentItem());
    // Disabling moves the focus to the "<<" button, which is outside the pattern fields and the
    // enabled list, so the fields become disabled.
    QCOMPARE(QApplication::focusWidget(), orv::control(v, IoViewCtl::DisableEvent));
    QVERIFY(!fieldsEnabled(v));
    // The list does not follow the entry order: Enroll Success stands first although it was
    // appended last.
    QCOMPARE(items(v, IoViewCtl::EnabledEvents), (QStringList{"Enroll Success", "Verify Fail"}));
    // The module still has Identify Fail until Write clears it.
    QCOMPARE(moduleEvent(b, 1, 56), (fpmsim::PulsePattern{0, 3, 100, 100}));
    PacketRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58005)});
    // Verify Fail with its new pattern, Identify Fail cleared, Enroll Success added; the packing:
    // event, count, delay in param; high and low in size.
    QCOMPARE(rec.sent(FPM_CMD_WRITE_OUTPUT_CONFIGURATION),
             (std::vector<SentPacket>{{FPM_CMD_WRITE_OUTPUT_CONFIGURATION, 0x0128, 100, 1},
                                      {FPM_CMD_WRITE_OUTPUT_CONFIGURATION, 56, 0, 1},
                                      {FPM_CMD_WRITE_OUTPUT_CONFIGURATION, 0x0117, 100, 1}}));
    // A successful Write drops the removed entry and closes the gap: of slots 40, 56, 23 there
    // remain 40, 23, so Enroll Success moves from slot 2 to slot 1.
    QCOMPARE(v->port(1).count, 2);
    QCOMPARE(v->port(1).codes[1], 23);
    QCOMPARE(orv::text(v, IoViewCtl::Out1Status), QStringLiteral("2 events"));
    QCOMPARE(moduleEvent(b, 1, 56), fpmsim::PulsePattern{});
    QCOMPARE(moduleEvent(b, 1, 23), (fpmsim::PulsePattern{0, 1, 100, 0}));
    // ">>" on an enabled event changes nothing (it is not in "Disabled Events").
    ctl<QListWidget>(v, IoViewCtl::DisabledEvents)->clearSelection();
    ctl<QPushButton>(v, IoViewCtl::EnableEvent)->click();
    QVERIFY(settled());
    QCOMPARE(v->port(1).count, 2);
}

void IOViewTest::patternEditsAndZeroPattern() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QVERIFY(activate(b));
    choose(v, IoViewCtl::OutputPort, 4);  // LED1: Enroll Success, Verify Success, Identify Success
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Enroll Success")));
    // Picking an item does not move the focus, so it is set explicitly. The fields must be enabled
    // before one of them can take the focus.
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    QVERIFY(fieldsEnabled(v));
    // The focus is taken before the text is set. Each call therefore also leaves the field filled
    // by the previous call, which is the moment the view stores a value.
    auto field = [&](int id, const char* value) {
        auto* e = ctl<QLineEdit>(v, id);
        e->setFocus();
        e->setText(QString::fromLatin1(value));
    };
    field(IoViewCtl::PatternDelay, "500");
    field(IoViewCtl::PatternCount, "2");
    field(IoViewCtl::PatternHigh, "100");
    field(IoViewCtl::PatternLow, "100");
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();  // leaving the last field stores it
    const OutputEventConfig& c = v->port(4).configs[0];
    QCOMPARE(v->port(4).codes[0], 23);
    // The four members are copied into arrays so that one QCOMPARE covers them all.
    QCOMPARE((std::array<int, 4>{c.delay, c.count, c.high, c.low}), (std::array<int, 4>{500, 2, 100, 100}));
    // High and low 0: still listed as enabled until the lists are rebuilt.
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Verify Success")));
    field(IoViewCtl::PatternHigh, "0");
    field(IoViewCtl::PatternLow, "0");
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    // A zero pattern means the event is off, yet the row stays while the user is editing; a 0
    // typed on the way to another value would otherwise take the event away.
    QCOMPARE(items(v, IoViewCtl::EnabledEvents).size(), 3);
    // Switching the output resets the fields without touching an entry.
    choose(v, IoViewCtl::OutputPort, 0);
    QCOMPARE(pattern(v), (QStringList{"0", "0", "0", "0"}));
    choose(v, IoViewCtl::OutputPort, 4);
    // Returning to LED1 rebuilds the lists, and Verify Success is now missing from the enabled
    // ones. Its entry is still held, as the clearing packet in the Write below shows.
    QCOMPARE(items(v, IoViewCtl::EnabledEvents), (QStringList{"Enroll Success", "Identify Success"}));
    PacketRecorder rec;
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58005)});
    // Param bytes 17 02 F4 01, size bytes 64 00 64 00; the zero pattern clears Verify Success.
    const std::vector<SentPacket> sent = rec.sent(FPM_CMD_WRITE_OUTPUT_CONFIGURATION);
    // 0x01F40217 holds event 0x17 = 23, count 2 and delay 0x01F4 = 500; 0x00640064 holds 100
    // twice. Code 39 with zeros clears Verify Success. Identify Success was not edited, so no
    // packet is sent for it.
    QCOMPARE(sent, (std::vector<SentPacket>{{FPM_CMD_WRITE_OUTPUT_CONFIGURATION, 0x01F40217, 0x00640064, 4},
                                            {FPM_CMD_WRITE_OUTPUT_CONFIGURATION, 39, 0, 4}}));
    QCOMPARE(moduleEvent(b, 4, 23), (fpmsim::PulsePattern{500, 2, 100, 100}));
    QCOMPARE(moduleEvent(b, 4, 39), fpmsim::PulsePattern{});
    QCOMPARE(orv::text(v, IoViewCtl::Led1Status), QStringLiteral("2 events"));
    // An emptied field keeps the entry's value.
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Enroll Success")));
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    QVERIFY(activate(b));  // after the message box
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    field(IoViewCtl::PatternDelay, "");
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    QCOMPARE(orv::text(v, IoViewCtl::PatternDelay), QStringLiteral("500"));
    QCOMPARE(v->port(4).configs[0].delay, 500);
    // The count takes only what the module keeps (8 bits).
    auto* count = ctl<QLineEdit>(v, IoViewCtl::PatternCount);
    count->setFocus();
    count->clear();
    // Two digits fit, but 256 is above the 8-bit maximum of 255, so the 6 is refused and 25
    // remains.
    QTest::keyClicks(count, QStringLiteral("256"));
    QCOMPARE(count->text(), QStringLiteral("25"));
}

// Each row names the control that gets the focus after the delay field and whether the fields must
// still be enabled then. They stay enabled only while the focus is on a pattern field or on the
// enabled list.
void IOViewTest::focusRuleEnablesAndDisablesFields_data() {
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("another field") << IoViewCtl::PatternHigh << true;
    QTest::newRow("back to the list") << IoViewCtl::EnabledEvents << true;
    QTest::newRow("Write button") << IoViewCtl::Write << false;
    QTest::newRow("other list") << IoViewCtl::DisabledEvents << false;
    QTest::newRow("duration") << IoViewCtl::Duration << false;
}

void IOViewTest::focusRuleEnablesAndDisablesFields() {
    QFETCH(int, next);
    QFETCH(bool, enabled);
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QVERIFY(activate(b));
    QVERIFY(!fieldsEnabled(v));
    orv::control(v, IoViewCtl::EnabledEvents)->setFocus();
    QVERIFY(fieldsEnabled(v));
    // A disabled widget cannot take the focus, so the enabled list has to be focused first.
    orv::control(v, IoViewCtl::PatternDelay)->setFocus();
    orv::control(v, next)->setFocus();
    // Confirms that the focus really arrived. Without this check a row expecting true could pass
    // merely because the focus never left the delay field.
    QCOMPARE(QApplication::focusWidget(), orv::control(v, next));
    QCOMPARE(fieldsEnabled(v), enabled);
}

void IOViewTest::inputStatus_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("shown");
    QTest::newRow("active, keep") << true << false << QStringLiteral("Active");
    // The read that clears the status still shows the state from before the clearing, so the text
    // is the same as in the row above.
    QTest::newRow("active, clear") << true << true << QStringLiteral("Active");
    QTest::newRow("inactive") << false << false << QStringLiteral("Inactive");
}

void IOViewTest::inputStatus() {
    QFETCH(bool, active);
    QFETCH(bool, clear);
    QFETCH(QString, shown);
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    choose(v, IoViewCtl::InputPort, 2);
    // Addresses module 0, input 2, the input chosen in the view just before. The inactive row
    // leaves the input as the simulator starts it.
    if (active) QCOMPARE(b.sim().control("input 0 2 on"), std::string("ok\n"));
    ctl<QCheckBox>(v, IoViewCtl::ClearStatus)->setChecked(clear);
    PacketRecorder rec;
    ctl<QPushButton>(v, IoViewCtl::GetStatus)->click();
    QVERIFY(settled());
    QCOMPARE(orv::text(v, IoViewCtl::Status), shown);
    // The param is 0 when the status is to be cleared and 1 when it is to be kept, the reverse of
    // the check box. The last value is the input number.
    QCOMPARE(rec.sent(FPM_CMD_GET_INPUT_STATUS),
             (std::vector<SentPacket>{{FPM_CMD_GET_INPUT_STATUS, clear ? 0u : 1u, 0, 2}}));
}

void IOViewTest::outputStatus_data() {
    QTest::addColumn<int>("output");
    QTest::addColumn<bool>("on");
    QTest::newRow("OUT2 on") << 2 << true;
    // Output 3 is the first LED, so the two rows cover an OUT port and an LED as well as both
    // states.
    QTest::newRow("LED0 off") << 3 << false;
}

void IOViewTest::outputStatus() {
    QFETCH(int, output);
    QFETCH(bool, on);
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    // The output starts in the opposite state, so the last check can pass only if Set Status
    // really changed it.
    b.sim().with_module(0, [&](fpmsim::Module& m) { m.io().terminal.outputs[output].on = !on; });
    choose(v, IoViewCtl::OutputPort, output);
    ctl<QRadioButton>(v, on ? IoViewCtl::On : IoViewCtl::Off)->setChecked(true);
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::SetStatus)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58036)});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Orvanta 5.0")});
    QCOMPARE(b.sim().state(0).io.terminal.outputs[output].on, on);
}

// Each row makes one command answer busy. An empty "shown" marks the command whose error goes to
// the status field instead of a box.
void IOViewTest::failures_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("button");  // 0: showing the view
    QTest::addColumn<QString>("shown");
    QTest::newRow("refresh on show") << FPM_CMD_READ_OUTPUT_EVENT_LIST << 0 << QStringLiteral("Module is busy");
    QTest::newRow("write") << FPM_CMD_WRITE_INPUT_CONFIGURATION << IoViewCtl::Write << QStringLiteral("Module is busy");
    QTest::newRow("set status") << FPM_CMD_SET_OUTPUT_STATE << IoViewCtl::SetStatus << QStringLiteral("Module is busy");
    QTest::newRow("get status") << FPM_CMD_GET_INPUT_STATUS << IoViewCtl::GetStatus << QString();
    QTest::newRow("save") << FPM_CMD_SAVE << IoViewCtl::Save << QStringLiteral("Module is busy");
}

void IOViewTest::failures() {
    QFETCH(int, command);
    QFETCH(int, button);
    QFETCH(QString, shown);
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = nullptr;
    const std::string handler = "handler 0 " + std::to_string(command) + " answer 0x80";  // busy
    // For a button the view is shown first, so that its first read succeeds and only the click
    // meets the busy answer. For the row without a button the handler must be in place before the
    // view is shown.
    if (button) {
        v = showIO(b);
        QCOMPARE(b.sim().control(handler), std::string("ok\n"));
    } else {
        QCOMPARE(b.sim().control(handler), std::string("ok\n"));
    }
    BoxAnswers boxes;
    if (button) ctl<QPushButton>(v, button)->click();
    else v = showIO(b);
    QVERIFY(settled());
    if (shown.isEmpty()) {
        // The status read reports in the status field, without a box.
        QCOMPARE(orv::text(v, IoViewCtl::Status), QStringLiteral("Module is busy"));
        QVERIFY(boxes.texts.isEmpty());
        return;
    }
    QVERIFY(waitFor([&] { return !boxes.texts.isEmpty(); }, 3000));
    // Exactly one box is expected: an operation that reported the same error twice would fail
    // here.
    QCOMPARE(boxes.texts, QStringList{shown});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
}

void IOViewTest::refreshFailureKeepsTheShownConfiguration() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    // The module changes; then the event list of LED0 cannot be read, the others can.
    QCOMPARE(onSession([] { return FPM_SetInputFunction(0, 0x60, 300); }), 0);
    b.sim().set_handler(0, FPM_CMD_READ_OUTPUT_EVENT_LIST, [](fpmsim::Exchange& x) {
        // In this request the flag is the output number, and 3 is LED0.
        if (x.flag() == 3) return x.answer(fpmsim::wire::result::kBusy);
        fpmsim::Bytes codes;
        for (const auto& e : x.module().io().terminal.outputs[x.flag()].events) codes.push_back(e.first);
        // The answer announces the number of codes in its size, one byte for each, and the block
        // follows. For an output without events no block is sent after the answer.
        x.answer(fpmsim::wire::result::kSuccess, 0, static_cast<std::uint32_t>(codes.size()));
        if (!codes.empty()) x.send_raw_block(codes);
    });
    {
        // Limited to this block, so the answers for the later Write are collected in a list of
        // their own.
        BoxAnswers boxes;
        ctl<QPushButton>(v, IoViewCtl::Refresh)->click();
        QVERIFY(settled());
        QCOMPARE(boxes.texts, QStringList{QStringLiteral("Module is busy")});
    }
    // What the view shows is what it holds: IN0 as before, OUT0 with its patterns.
    QCOMPARE(orv::text(v, IoViewCtl::In0Status), QStringLiteral("Identify"));
    // A refresh is all or nothing: IN0 keeps 0x30 and 100 although the module now has 0x60 and
    // 300.
    QCOMPARE(v->inputFunction(0), 0x30u);
    QCOMPARE(v->inputDuration(0), 100u);
    QVERIFY(v->port(0).loaded);
    QVERIFY(pick(v, IoViewCtl::EnabledEvents, QStringLiteral("Verify Success")));
    const fpmsim::PulsePattern kept = moduleEvent(b, 0, 39);
    // Guards the later check for a cleared event, which would prove nothing if the pattern had
    // been empty from the start.
    QVERIFY(kept.high != 0 || kept.low != 0);
    QCOMPARE(pattern(v), (QStringList{QString::number(kept.delay), QString::number(kept.count),
                                      QString::number(kept.high), QString::number(kept.low)}));
    // An edit of the shown list is written.
    ctl<QPushButton>(v, IoViewCtl::DisableEvent)->click();
    QVERIFY(settled());
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Write)->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{message(58005)});
    QCOMPARE(moduleEvent(b, 0, 39), fpmsim::PulsePattern{});
    // Write sends the inputs as the view holds them, so 0x30 replaces the 0x60 set behind its
    // back.
    QCOMPARE(b.sim().state(0).io.terminal.inputs[0].function, 0x30u);
}

void IOViewTest::saveKeepsConfiguration() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    const unsigned saves = b.sim().state(0).requests[FPM_CMD_SAVE];
    // The choice is made without pressing Write. Save has to send the edited configuration first,
    // or the module would store its old function for IN0.
    choose(v, IoViewCtl::Function, 13);  // IN0: "Cancel"
    BoxAnswers boxes;
    ctl<QPushButton>(v, IoViewCtl::Save)->click();
    QVERIFY(settled());
    // One box for the whole operation: the write that belongs to Save does not report its own
    // success.
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kSaveSuccess)});
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_SAVE], saves + 1);
    QCOMPARE(b.sim().state(0).io.terminal.inputs[0].function, 0x60u);
    QCOMPARE(orv::text(v, IoViewCtl::In0Status), QStringLiteral("Cancel"));
}

void IOViewTest::configurationFileRoundTrip() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("io.cfg"));
    {
        BoxAnswers boxes;
        // Prepared before the click, because the file dialog opens during it.
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, IoViewCtl::SaveFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(*file.text, QStringLiteral("Config Files (*.cfg);;All Files (*)"));
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigSaved)});
    }
    // All 13 events of the six outputs: 16 + 12 x 13 bytes of I/O block.
    ConfigFileHeader header{};
    QCOMPARE(FPM_ReadConfigurationHeader(path.toLocal8Bit().constData(), &header), 0);
    QVERIFY(QByteArray(header.comment).endsWith(": IO Configurations"));
    // The events per output are 2 + 2 + 1 + 2 + 3 + 3 = 13, so the I/O block is 16 + 156 = 172
    // bytes behind the two headers.
    QCOMPARE(QFileInfo(path).size(), qint64(FPM_CFG_HEADER_SIZE + FPM_CFG_BLOCK_HEADER_SIZE + 16 + 12 * 13));
    // Only OUT0 had been read in full before. Saving to a file needs every pattern, so it loads
    // the remaining outputs too.
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) QVERIFY(v->port(o).loaded);

    // The module changes; loading the file brings it back and the view shows it.
    QCOMPARE(onSession([] { return FPM_SetInputFunction(2, 0x69, 900); }), 0);
    // One change of each kind: an altered input, an output emptied of its events, and an event
    // added to OUT0, which then has 3.
    QCOMPARE(onSession([] { return FPM_ClearAllOutputEvent(2); }), 0);
    QCOMPARE(onSession([] { return FPM_SetOutputEvent(0, 88, OutputEventConfig{1, 1, 1, 1}); }), 0);
    // The calls above went past the view, so it shows the changes only after a refresh.
    ctl<QPushButton>(v, IoViewCtl::Refresh)->click();
    QVERIFY(settled());
    QCOMPARE(orv::text(v, IoViewCtl::In2Status), QStringLiteral("Reset Module"));
    QCOMPARE(orv::text(v, IoViewCtl::Out0Status), QStringLiteral("3 events"));
    {
        BoxAnswers boxes;
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, IoViewCtl::LoadFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigLoaded)});
    }
    const fpmsim::IoTerminal t = b.sim().state(0).io.terminal;
    QCOMPARE(t.inputs[2].function, 0x66u);
    QCOMPARE(t.inputs[2].duration, 100u);
    QCOMPARE(t.outputs[2].events.size(), std::size_t{1});
    // Loading replaces the configuration instead of merging it: event 88, which is not in the
    // file, is gone and OUT0 is back to 2 events.
    QCOMPARE(t.outputs[0].events.size(), std::size_t{2});
    QCOMPARE(orv::text(v, IoViewCtl::In2Status), QStringLiteral("Tamper SW"));
    QCOMPARE(orv::text(v, IoViewCtl::Out0Status), QStringLiteral("2 events"));
    QCOMPARE(orv::text(v, IoViewCtl::Out2Status), QStringLiteral("1 events"));
    // A cancelled dialog does nothing.
    BoxAnswers boxes;
    // An empty path stands for a cancelled dialog. done() below shows that the dialog did open, so
    // the missing box is not due to a click without effect.
    Answer cancel = answerFileDialog({});
    ctl<QPushButton>(v, IoViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QVERIFY(cancel.done());
    QVERIFY(boxes.texts.isEmpty());
}

void IOViewTest::reconnectForgetsConfiguration() {
    Bench b(terminal());
    QVERIFY(connectAndList(b));
    orv::COrvantaIOView* v = showIO(b);
    QCOMPARE(v->port(0).count, 2);
    // The main view and its Reconnect are the frame's.
    QVERIFY(outsideView([&] {
        // The I/O view is hidden, not destroyed, when another slot is shown, so v can still be
        // examined after the reconnect.
        b.frame().showSlot(orv::kSlotMain);
        ctl<QPushButton>(&b.view(), MainViewCtl::Reconnect)->click();  // "&Reconnect"
        return b.idle() && settled();
    }));
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        // The reset values are function 0 and duration 100, so a duration of 100 alone does not
        // tell whether an input has been read.
        QCOMPARE(v->inputFunction(i), 0u);
        QCOMPARE(v->inputDuration(i), 100u);
    }
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        QCOMPARE(v->port(o).count, 0);
        QVERIFY(!v->port(o).loaded);
    }
    // The next showing reads it all again.
    showIO(b);
    QCOMPARE(v->port(0).count, 2);
    QCOMPARE(v->inputFunction(0), 0x30u);
}

// Q_OBJECT is used in a source file here, so the output of moc has to be included at the end,
// after the class is defined; without it the class's meta-object code would be missing at link
// time.
ORV_GUI_TEST(IOViewTest);
#include "test_io_view.moc"
