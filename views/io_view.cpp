// SPDX-License-Identifier: Apache-2.0
#include "views/io_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "texts/io_names.hpp"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/io_view_ctl.hpp"
#include "views/noted_steps.hpp"

namespace orv {
namespace {

using Request = ViewRequests::Kind;

constexpr int kIOWritten = 58005;        // "I/O Configurations are written successfully"
constexpr int kOutputStatusSet = 58036;  // "Output status is set successfully"

// Form 206, the size of the main view it takes the place of.
constexpr int kWidth = 289, kHeight = 372;

// Position i here belongs to input i of functions_ and durations_, and the labels, the combo items
// and summary_ follow the same order. Reordering one of them alone would show a port's values
// under another port's name.
constexpr int kInputSummary[FPM_IO_INPUT_COUNT] = {IoViewCtl::In0Status, IoViewCtl::In1Status, IoViewCtl::In2Status};
// The summary fields of the outputs, in the order of ports_. In summary_ they follow the inputs,
// so output o has its text at FPM_IO_INPUT_COUNT + o.
constexpr int kOutputSummary[FPM_IO_OUTPUT_COUNT] = {IoViewCtl::Out0Status, IoViewCtl::Out1Status,
                                                     IoViewCtl::Out2Status, IoViewCtl::Led0Status,
                                                     IoViewCtl::Led1Status, IoViewCtl::Led2Status};
constexpr const char* kInputNames[FPM_IO_INPUT_COUNT] = {"IN0", "IN1", "IN2"};
constexpr const char* kOutputNames[FPM_IO_OUTPUT_COUNT] = {"OUT0", "OUT1", "OUT2", "LED0", "LED1", "LED2"};

// The pulse-pattern fields: delay, count, high, low.
constexpr int kPatternFields[] = {IoViewCtl::PatternDelay, IoViewCtl::PatternCount, IoViewCtl::PatternHigh,
                                  IoViewCtl::PatternLow};
constexpr int kDisabledList = IoViewCtl::DisabledEvents, kEnabledList = IoViewCtl::EnabledEvents;

// Builds the control table of the form; positions and sizes are in dialog units. The numbers given
// to the controls are what the rest of the view looks them up by, and focusLeft() and
// eventFilter() read them back from the object names.
std::vector<Control> form_controls() {
    std::vector<Control> t;
    // Summary: the inputs in the first column, the outputs and the LEDs in the next two.
    t.push_back({0, Kind::Group, "Summary", 7, 7, 275, 52});
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) {
        const int y = 19 + 12 * i;
        t.push_back({0, Kind::Label, kInputNames[i], 14, y + 2, 20, 8, 0, nullptr, kInputSummary[i]});
        t.push_back({kInputSummary[i], Kind::Edit, "", 36, y, 56, 11, kReadOnly});
    }
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
        // Three rows to a column: OUT0 to OUT2 stand at x 100, the LEDs at x 190. LED1 is o = 4,
        // so it gets x = 190 and y = 19 + 12 * 1 = 31.
        const int x = o < 3 ? 100 : 190, y = 19 + 12 * (o % 3);
        t.push_back({0, Kind::Label, kOutputNames[o], x, y + 2, 22, 8, 0, nullptr, kOutputSummary[o]});
        t.push_back({kOutputSummary[o], Kind::Edit, "", x + 24, y, 56, 11, kReadOnly});
    }

    t.push_back({0, Kind::Group, "Input Ports", 7, 64, 275, 48});
    // The position of an item is the port number: input_ takes it from the combo and indexes
    // functions_ and durations_ with it.
    t.push_back({IoViewCtl::InputPort, Kind::Combo, "", 14, 77, 44, 12, 0, "IN0|IN1|IN2"});
    t.push_back({0, Kind::Label, "Function", 64, 79, 32, 8, 0, nullptr, IoViewCtl::Function});
    t.push_back({IoViewCtl::Function, Kind::Combo, "", 98, 77, 177, 12});
    t.push_back({0, Kind::Label, "Duration (ms)", 14, 95, 48, 8, 0, nullptr, IoViewCtl::Duration});
    t.push_back({IoViewCtl::Duration, Kind::Edit, "", 64, 93, 34, 12});
    t.push_back({IoViewCtl::GetStatus, Kind::Button, "Get Status", 104, 92, 48, 14});
    t.push_back({IoViewCtl::Status, Kind::Edit, "", 156, 93, 52, 12, kReadOnly});
    t.push_back({IoViewCtl::ClearStatus, Kind::Check, "Clear Status", 214, 94, 62, 10});

    t.push_back({0, Kind::Group, "Output and LED Ports", 7, 117, 275, 229});
    // As with the inputs, the item's position becomes output_ and indexes ports_, so the order
    // must stay that of kOutputNames.
    t.push_back({IoViewCtl::OutputPort, Kind::Combo, "", 14, 130, 44, 12, 0, "OUT0|OUT1|OUT2|LED0|LED1|LED2"});
    t.push_back({IoViewCtl::On, Kind::Radio, "On", 66, 131, 26, 10, kFirst});
    t.push_back({IoViewCtl::Off, Kind::Radio, "Off", 94, 131, 28, 10});
    t.push_back({IoViewCtl::SetStatus, Kind::Button, "Set Status", 128, 129, 50, 14});
    t.push_back({0, Kind::Label, "Disabled Events", 14, 150, 100, 8, 0, nullptr, kDisabledList});
    t.push_back({kDisabledList, Kind::ListBox, "", 14, 160, 110, 148});
    t.push_back({IoViewCtl::EnableEvent, Kind::Button, ">>", 130, 208, 30, 14});
    t.push_back({IoViewCtl::DisableEvent, Kind::Button, "<<", 130, 228, 30, 14});
    t.push_back({0, Kind::Label, "Enabled Events", 166, 150, 100, 8, 0, nullptr, kEnabledList});
    t.push_back({kEnabledList, Kind::ListBox, "", 166, 160, 109, 148});
    constexpr const char* kPatternLabels[] = {"Delay (ms)", "Count", "High (ms)", "Low (ms)"};
    for (int i = 0; i < 4; ++i) {
        const int x = 14 + 66 * i;
        t.push_back({0, Kind::Label, kPatternLabels[i], x, 316, 60, 8, 0, nullptr, kPatternFields[i]});
        // The pattern fields start disabled. Focus on "Enabled Events" enables them in
        // eventFilter(), and focusLeft() disables them again.
        t.push_back({kPatternFields[i], Kind::Edit, "", x, 326, 56, 12, kDisabled});
    }

    constexpr int by = 352;
    t.push_back({IoViewCtl::Write, Kind::Button, "&Write", 7, by, 51, 14});
    t.push_back({IoViewCtl::Save, Kind::Button, "&Save", 63, by, 51, 14});
    t.push_back({IoViewCtl::Refresh, Kind::Button, "&Refresh", 119, by, 51, 14});
    t.push_back({IoViewCtl::SaveFile, Kind::Button, "Save File", 175, by, 51, 14});
    t.push_back({IoViewCtl::LoadFile, Kind::Button, "Load File", 231, by, 51, 14});
    return t;
}

// The number fields hold nothing but an empty text or a number the module takes: 0 to 65535, and
// 0 to 255 for the pulse count (the module keeps 8 bits of it).
const QRegularExpression& up_to_65535() {
    // The alternatives split the range at its upper end: 65530 to 65535, 65500 to 65529, 65000 to
    // 65499, 60000 to 64999, then everything up to 59999. So 65535 matches the first and 59999 the
    // last, while 65536 matches none. The closing "?" admits the empty text, so that a field can
    // be cleared before a new number is typed.
    static const QRegularExpression re(
        QStringLiteral("(6553[0-5]|655[0-2][0-9]|65[0-4][0-9]{2}|6[0-4][0-9]{3}|[1-5]?[0-9]{1,4})?"));
    return re;
}
const QRegularExpression& up_to_255() {
    // 250 to 255, 200 to 249, then up to 199: 199 is "1" and two digits, while 256 and 300 match
    // no alternative.
    static const QRegularExpression re(QStringLiteral("(25[0-5]|2[0-4][0-9]|1?[0-9]{1,2})?"));
    return re;
}

// A number field's value; false (and `value` unchanged) while the field is empty.
bool field_value(const QWidget* host, int id, std::uint32_t* value) {
    long long v = 0;
    // The early return leaves the caller's member as it was, which is how an emptied field falls
    // back to its last value in takeValues().
    if (!parse_number(text(host, id), 0, 65535, &v)) return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// An entry counts as an enabled event while its high or its low time is not zero. A disabled event
// may therefore still hold a place in its port, with both times at zero; code that walks a port's
// entries has to test this as well as the event code.
bool enabled(const OutputEventConfig& c) { return c.high != 0 || c.low != 0; }

}  // namespace

// Builds the controls, binds them to members through dx_, and connects the signals last, so that
// filling the combos here runs no handler. No port is selected at this point; a read selects IN0
// and OUT0. The list of buttons and the Refresh button go to requests_, which the handlers ask
// whether the module is busy.
COrvantaIOView::COrvantaIOView(QWidget* parent)
    : CFormView(parent),
      dx_(this),
      requests_(this,
                {IoViewCtl::GetStatus, IoViewCtl::SetStatus, IoViewCtl::EnableEvent, IoViewCtl::DisableEvent,
                 IoViewCtl::Write, IoViewCtl::Save, IoViewCtl::Refresh, IoViewCtl::SaveFile, IoViewCtl::LoadFile},
                IoViewCtl::Refresh) {
    const std::vector<Control> table = form_controls();
    const DialogUnits du = build_controls(this, table);
    setFixedSize(du.size(kWidth, kHeight));

    auto* functions = ctl<QComboBox>(this, IoViewCtl::Function);
    // Items are added in the order of input_functions(), because functionChanged() uses the chosen
    // position as the index into that table to find the code.
    for (const InputFunctionName& f : input_functions()) functions->addItem(QString::fromUtf8(f.longName));
    // A combo box selects its first item by itself when it is filled; -1 takes that back, so that
    // no function is shown before one is known.
    functions->setCurrentIndex(-1);
    ctl<QComboBox>(this, IoViewCtl::InputPort)->setCurrentIndex(-1);
    ctl<QComboBox>(this, IoViewCtl::OutputPort)->setCurrentIndex(-1);
    // Controls without a label of their own.
    control(this, IoViewCtl::InputPort)->setAccessibleName(QStringLiteral("Input Ports"));
    control(this, IoViewCtl::OutputPort)->setAccessibleName(QStringLiteral("Output and LED Ports"));
    control(this, IoViewCtl::Status)->setAccessibleName(QStringLiteral("Status"));
    for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i) dx_.text(kInputSummary[i], &summary_[i]);
    for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) dx_.text(kOutputSummary[o], &summary_[FPM_IO_INPUT_COUNT + o]);
    dx_.combo(IoViewCtl::InputPort, &input_);
    dx_.combo(IoViewCtl::Function, &function_);
    dx_.text(IoViewCtl::Status, &status_);
    dx_.check(IoViewCtl::ClearStatus, &clearStatus_);
    dx_.combo(IoViewCtl::OutputPort, &output_);
    // The order of the buttons gives the value of onOff_: 0 is On, which setStatus() relies on.
    dx_.radio({IoViewCtl::On, IoViewCtl::Off}, &onOff_);

    for (int id : {IoViewCtl::Duration, IoViewCtl::PatternDelay, IoViewCtl::PatternLow, IoViewCtl::PatternHigh})
        ctl<QLineEdit>(this, id)->setValidator(new QRegularExpressionValidator(up_to_65535(), this));
    ctl<QLineEdit>(this, IoViewCtl::PatternCount)->setValidator(new QRegularExpressionValidator(up_to_255(), this));
    // These controls are watched for focus changes: the number fields to store or restore their
    // value when left, the enabled list to switch the pattern fields on and off. A field missing
    // here would never have its pattern value stored.
    for (int id : {IoViewCtl::Duration, kEnabledList, IoViewCtl::PatternDelay, IoViewCtl::PatternCount,
                   IoViewCtl::PatternHigh, IoViewCtl::PatternLow})
        control(this, id)->installEventFilter(this);

    auto button = [this](int id, void (COrvantaIOView::*fn)()) {
        connect(ctl<QPushButton>(this, id), &QPushButton::clicked, this, fn);
    };
    button(IoViewCtl::GetStatus, &COrvantaIOView::getStatus);
    button(IoViewCtl::SetStatus, &COrvantaIOView::setStatus);
    button(IoViewCtl::EnableEvent, &COrvantaIOView::enableEvent);
    button(IoViewCtl::DisableEvent, &COrvantaIOView::disableEvent);
    button(IoViewCtl::Write, &COrvantaIOView::write);
    button(IoViewCtl::Save, &COrvantaIOView::save);
    // While a read is running the same button cancels it instead of starting another.
    connect(ctl<QPushButton>(this, IoViewCtl::Refresh), &QPushButton::clicked, this, [this] {
        if (requests_.reading()) requests_.cancel();
        else reread();
    });
    button(IoViewCtl::SaveFile, &COrvantaIOView::saveFile);
    button(IoViewCtl::LoadFile, &COrvantaIOView::loadFile);
    // The combos use activated, which Qt sends for the user's choice only. Selecting an item from
    // showValues() therefore does not run these handlers.
    connect(ctl<QComboBox>(this, IoViewCtl::InputPort), &QComboBox::activated, this, &COrvantaIOView::inputChanged);
    connect(ctl<QComboBox>(this, IoViewCtl::Function), &QComboBox::activated, this, &COrvantaIOView::functionChanged);
    connect(ctl<QComboBox>(this, IoViewCtl::OutputPort), &QComboBox::activated, this, &COrvantaIOView::outputChanged);
    // textChanged also comes when the program sets the text, so each place that fills the duration
    // sets showing_ around it.
    connect(ctl<QLineEdit>(this, IoViewCtl::Duration), &QLineEdit::textChanged, this, &COrvantaIOView::durationEdited);
    connect(list(kEnabledList), &QListWidget::itemSelectionChanged, this, &COrvantaIOView::enabledSelectionChanged);
    connect(list(kDisabledList), &QListWidget::itemDoubleClicked, this, [this] { enableEvent(); });
    // Moving the focus to the "<<" button takes it off the list, and focusLeft() then disables the
    // pattern fields, since no enabled event is selected any more.
    connect(list(kEnabledList), &QListWidget::itemDoubleClicked, this, [this] {
        disableEvent();
        control(this, IoViewCtl::DisableEvent)->setFocus(Qt::OtherFocusReason);
    });
    showValues();
}

QListWidget* COrvantaIOView::list(int id) const { return ctl<QListWidget>(this, id); }

// Drops the event entries and marks every output as not loaded, so that choosing an output next
// reads its patterns again. The controls are left as they are until a read fills them. Codes
// beyond a port's count are not looked at, so they need no clearing.
void COrvantaIOView::forgetConfiguration() {
    functions_.fill(0);
    for (Port& p : ports_) {
        p.count = 0;
        p.loaded = false;
    }
}

// Members to controls. The duration and the pattern fields are filled here too; the lists are
// rebuilt separately.
void COrvantaIOView::showValues() {
    // Without the flag, setting the duration would run durationEdited(), whose takeValues() would
    // copy the old texts of the pattern fields over the members that are about to be shown.
    showing_ = true;
    dx_.show();
    set_text(this, IoViewCtl::Duration, QString::number(duration_));
    const std::uint32_t pattern[] = {delay_, count_, high_, low_};
    for (int i = 0; i < 4; ++i) set_text(this, kPatternFields[i], QString::number(pattern[i]));
    showing_ = false;
}

// Controls to members. A number field left empty keeps its member's value.
void COrvantaIOView::takeValues() {
    // Handlers call this first, so that the members hold what the user sees, the newly chosen port
    // included. Handlers that change port must then replace function_, duration_ or the pattern,
    // which still belong to the port shown before.
    dx_.take();
    field_value(this, IoViewCtl::Duration, &duration_);
    std::uint32_t* pattern[] = {&delay_, &count_, &high_, &low_};
    for (int i = 0; i < 4; ++i) field_value(this, kPatternFields[i], pattern[i]);
}

// Puts an entry's pattern into the members as well as the fields. The members must follow, since
// an emptied field takes its value back from them.
void COrvantaIOView::showPattern(const OutputEventConfig& c) {
    delay_ = c.delay;
    count_ = c.count;
    high_ = c.high;
    low_ = c.low;
    showing_ = true;
    const std::uint32_t pattern[] = {delay_, count_, high_, low_};
    for (int i = 0; i < 4; ++i) set_text(this, kPatternFields[i], QString::number(pattern[i]));
    showing_ = false;
}

// Reads the whole configuration and, within the same job, the patterns of OUT0, the output
// selected afterwards. The other outputs get their patterns when they are chosen, through
// loadDetails(), or when a file is saved. Does nothing while a request is running.
void COrvantaIOView::read(bool report) {
    if (requests_.busy()) return;
    // Everything is read before the view takes it: a failing read leaves the view holding what it
    // still shows.
    struct Read {
        int rc = 0;
        int detailsRc = 0;  // OUT0's patterns
        fpmjobs::IOConfiguration c;
    };
    requests_.submit(
        Request::Reading,
        [](ModuleSession::Job& job) {
            Read r;
            r.rc = note_result(job, fpmjobs::readIOConfiguration(r.c, noted_steps(job)));
            // This result is kept apart from r.rc: when only OUT0's patterns fail, the
            // configuration is still taken and just the event lists stay empty.
            if (r.rc == 0) r.detailsRc = job.note(fpmjobs::readOutputPatterns(0, r.c.ports[0]));
            return r;
        },
        [this, report](Read r) {
            if (r.rc != 0) {
                if (report) errorText(r.rc);
                return;
            }
            // The copies read replace the local ones, edits that were not written included.
            functions_ = r.c.functions;
            durations_ = r.c.durations;
            ports_ = r.c.ports;
            for (int i = 0; i < FPM_IO_INPUT_COUNT; ++i)
                summary_[i] = QString::fromStdString(input_function_short_name(functions_[i]));
            for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o)
                summary_[FPM_IO_INPUT_COUNT + o] = QString::asprintf("%d events", ports_[o].count);
            input_ = 0;
            function_ = input_function_item(functions_[0]);
            duration_ = durations_[0];
            // Must be set before rebuildLists(), which fills the lists from ports_[output_].
            output_ = 0;
            if (r.detailsRc == 0) {
                rebuildLists();
            } else {
                // What the lists would show of OUT0 is not known: they show nothing.
                list(kDisabledList)->clear();
                list(kEnabledList)->clear();
            }
            showValues();
        },
        {"reading the I/O configuration", ModuleSession::kJob});
}

// Shows the events of an output, reading their patterns the first time. The job works on its own
// copy of the port, and the result is merged when it comes back, because the user may have gone on
// working in the meantime.
void COrvantaIOView::loadDetails(int output) {
    if (ports_[output].loaded) return rebuildLists();
    // The lists follow when the patterns are read; a failure leaves them empty.
    list(kDisabledList)->clear();
    list(kEnabledList)->clear();
    struct Read {
        int rc = 0;
        Port port;
    };
    requests_.submit(
        Request::Writing,
        [output, port = ports_[output]]() mutable {
            // Braced initializers are evaluated from left to right, so the port is copied into the
            // result after the read has filled it.
            Read r{fpmjobs::readOutputPatterns(output, port), port};
            return r;
        },
        [this, output](Read r) {
            // Codes and count must still match, or the patterns read would be paired with other
            // events. If an event was added meanwhile, say from 3 to 4 entries, the result is
            // dropped. The lists are rebuilt only if this output is still the chosen one.
            Port& p = ports_[output];
            // Taken unless the view read the port again meanwhile.
            if (r.rc == 0 && !p.loaded && p.count == r.port.count && p.codes == r.port.codes) p = r.port;
            if (output == output_ && p.loaded) rebuildLists();
        },
        {"reading the output events"});
}

// Fills both lists from the chosen output: each selectable event goes into exactly one of them, in
// the order of selectable_output_events(). An event without an entry, or whose entry has both
// times at zero, is disabled. Entries with a code outside that table stay in the port but are not
// listed. The selection is lost, so callers that need one must select again.
void COrvantaIOView::rebuildLists() {
    QListWidget* off = list(kDisabledList);
    QListWidget* on = list(kEnabledList);
    // Clearing the lists would otherwise report selection changes to enabledSelectionChanged()
    // halfway through the rebuild.
    const QSignalBlocker blockOff(off), blockOn(on);
    off->clear();
    on->clear();
    if (output_ < 0 || output_ >= FPM_IO_OUTPUT_COUNT) return;
    const Port& p = ports_[output_];
    for (int code : selectable_output_events()) {
        bool isOn = false;
        for (int k = 0; k < p.count; ++k)
            if (p.codes[k] == code && enabled(p.configs[k])) isOn = true;
        auto* item = new QListWidgetItem(QString::fromUtf8(output_event_name(code)));
        // The event code travels with the item; selections are turned back into entries by it and
        // not by text or row, since rows change with each rebuild.
        item->setData(Qt::UserRole, code);
        (isOn ? on : off)->addItem(item);
    }
}

// Finds the port entry of the event selected in "Enabled Events", or null when no output or no
// event is selected. The pointer leads into ports_, so writing through it changes the local
// configuration directly. Use it at once: a later read or write can replace the port's contents.
OutputEventConfig* COrvantaIOView::selectedEnabledEntry() {
    if (output_ < 0 || output_ >= FPM_IO_OUTPUT_COUNT) return nullptr;
    const QList<QListWidgetItem*> sel = list(kEnabledList)->selectedItems();
    if (sel.isEmpty()) return nullptr;
    const int code = sel.first()->data(Qt::UserRole).toInt();
    Port& p = ports_[output_];
    for (int k = 0; k < p.count; ++k)
        if (p.codes[k] == code) return &p.configs[k];
    return nullptr;
}

void COrvantaIOView::inputChanged() {
    takeValues();
    if (input_ < 0 || input_ >= FPM_IO_INPUT_COUNT) return;
    // Function and duration of the previous input need no storing here, as functionChanged() and
    // durationEdited() store them at the moment they change.
    function_ = input_function_item(functions_[input_]);
    duration_ = durations_[input_];
    showValues();
}

void COrvantaIOView::functionChanged() {
    takeValues();
    const auto table = input_functions();
    if (input_ < 0 || input_ >= FPM_IO_INPUT_COUNT || function_ < 0 || function_ >= static_cast<int>(table.size()))
        return;
    // Stores the function's code, not its position in the combo. It reaches the module with the
    // next Write or Save.
    functions_[input_] = table[static_cast<std::size_t>(function_)].code;
}

// Stores the duration with every keystroke. An empty field keeps the last number: deleting 500
// with the backspace key passes 50 and 5, so 5 stays stored and returns to the field when it is
// left.
void COrvantaIOView::durationEdited() {
    if (showing_) return;
    takeValues();
    if (input_ >= 0 && input_ < FPM_IO_INPUT_COUNT) durations_[input_] = duration_;
}

void COrvantaIOView::outputChanged() {
    takeValues();
    if (output_ >= 0 && output_ < FPM_IO_OUTPUT_COUNT) loadDetails(output_);
    // No event is selected after the change of output, so the pattern starts from zeros instead of
    // showing that of the previous output.
    delay_ = count_ = high_ = low_ = 0;
    showValues();
}

void COrvantaIOView::enabledSelectionChanged() {
    // With nothing selected the pattern fields keep what they show.
    if (const OutputEventConfig* c = selectedEnabledEntry()) showPattern(*c);
}

// Moves the selected event to the enabled ones with a starting pattern, in the local copy only. An
// entry left over from disabling is used again, otherwise one is appended. With two entries of
// which the second is disabled, enabling that one gives k = 1 and the count stays 2; a new event
// gives k = 2 and the count becomes 3.
void COrvantaIOView::enableEvent() {
    const QList<QListWidgetItem*> sel = list(kDisabledList)->selectedItems();
    if (sel.isEmpty() || output_ < 0 || output_ >= FPM_IO_OUTPUT_COUNT) return;
    const int code = sel.first()->data(Qt::UserRole).toInt();
    Port& p = ports_[output_];
    int k = 0;
    while (k < p.count && p.codes[k] != code) ++k;
    if (k < p.count && enabled(p.configs[k])) return;
    if (k == p.count) {
        // Checked only for a new entry: on a full port, an event that still has its disabled entry
        // can be enabled again.
        if (p.count == FPM_MAX_OUTPUT_EVENTS) return;  // the list is full
        ++p.count;
    }
    p.codes[k] = code;
    // The starting pattern needs a high or low time other than zero, or rebuildLists() would put
    // the event straight back among the disabled ones.
    p.configs[k] = OutputEventConfig{0, 1, 100, 0};
    rebuildLists();
    QListWidget* on = list(kEnabledList);
    // The rebuild put the event at its place in the table's order, so its row has to be searched.
    // Focusing the list also enables the pattern fields through eventFilter(), ready for editing.
    for (int row = 0; row < on->count(); ++row) {
        if (on->item(row)->data(Qt::UserRole).toInt() != code) continue;
        on->setFocus(Qt::OtherFocusReason);
        on->setCurrentRow(row);
        showPattern(p.configs[k]);
        break;
    }
}

void COrvantaIOView::disableEvent() {
    OutputEventConfig* c = selectedEnabledEntry();
    if (!c) return;
    // The entry is not removed: zero times mark it as disabled, and the port's count stays the
    // same until a write returns the updated port.
    c->high = 0;
    c->low = 0;
    rebuildLists();
}

// Stores the one pattern field that lost the focus into the selected entry. If High is emptied on
// an entry with 100, takeValues() leaves high_ at 100, the entry keeps 100 and showPattern() puts
// it back into the field.
void COrvantaIOView::patternFieldLeft(int id) {
    OutputEventConfig* c = selectedEnabledEntry();
    if (!c) return;
    takeValues();
    switch (id) {
    // The validators and field_value() limit the numbers to 65535, so the narrowing loses nothing.
    case IoViewCtl::PatternDelay: c->delay = static_cast<std::uint16_t>(delay_); break;
    case IoViewCtl::PatternCount: c->count = static_cast<std::uint16_t>(count_); break;
    case IoViewCtl::PatternHigh: c->high = static_cast<std::uint16_t>(high_); break;
    case IoViewCtl::PatternLow: c->low = static_cast<std::uint16_t>(low_); break;
    default: break;
    }
    // A field left empty shows the value the entry kept.
    showPattern(*c);
}

// The pattern fields stay enabled while the focus moves among them and "Enabled Events"; another
// control of the view disables them. Focus that leaves the view changes nothing.
void COrvantaIOView::focusLeft() {
    // When FocusOut arrives, Qt already reports the new focus widget here. It is null when the
    // application loses the focus, and a widget with another parent lies outside the form's own
    // controls; both leave the fields as they are.
    QWidget* now = QApplication::focusWidget();
    if (!now || now->parentWidget() != this) return;
    bool ok = false;
    const int id = now->objectName().toInt(&ok);
    if (!ok || id <= 0) return;
    if (id == kEnabledList ||
        std::find(std::begin(kPatternFields), std::end(kPatternFields), id) != std::end(kPatternFields))
        return;
    enable(this, {IoViewCtl::PatternDelay, IoViewCtl::PatternCount, IoViewCtl::PatternHigh, IoViewCtl::PatternLow},
           false);
}

// Watches focus changes only, and returns false for them so that the control still handles the
// event itself.
bool COrvantaIOView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
        return CFormView::eventFilter(watched, event);
    const int id = watched->objectName().toInt();
    if (event->type() == QEvent::FocusIn) {
        if (id == kEnabledList)
            enable(this,
                   {IoViewCtl::PatternDelay, IoViewCtl::PatternCount, IoViewCtl::PatternHigh, IoViewCtl::PatternLow},
                   true);
        return false;
    }
    if (id == IoViewCtl::Duration) {
        // An emptied duration field shows the duration it kept.
        if (text(this, IoViewCtl::Duration).isEmpty()) {
            // The flag keeps this text from being taken as the user's input by durationEdited().
            showing_ = true;
            set_text(this, IoViewCtl::Duration, QString::number(duration_));
            showing_ = false;
        }
        return false;
    }
    // The enabled list has no value of its own to store. For a pattern field the value is stored
    // first, then focusLeft() decides from the new focus whether the fields stay enabled.
    if (id != kEnabledList) patternFieldLeft(id);
    focusLeft();
    return false;
}

void COrvantaIOView::errorText(int rc) { view_error(this, rc); }

void COrvantaIOView::noticeBox(int message) { view_notice(this, message); }

void COrvantaIOView::getStatus() {
    takeValues();
    if (requests_.busy() || input_ < 0 || input_ >= FPM_IO_INPUT_COUNT) return;
    struct Status {
        int rc = 0;
        std::uint32_t status = 0;
    };
    requests_.submit(
        Request::Writing,
        [input = input_, clear = clearStatus_ != 0](ModuleSession::Job& job) {
            Status s;
            s.rc = job.note(fpmjobs::readInputStatus(input, clear, &s.status));
            return s;
        },
        [this](Status s) {
            // A failure is shown as text in the status field, not in an error box.
            if (s.rc != 0) status_ = code_text(s.rc);
            else status_ = s.status ? QStringLiteral("Active") : QStringLiteral("Inactive");
            set_text(this, IoViewCtl::Status, status_);
            // An error text may be longer than the field: it shows from its start and whole as a tip.
            auto* field = ctl<QLineEdit>(this, IoViewCtl::Status);
            field->setCursorPosition(0);
            field->setToolTip(status_);
        },
        {"reading an input status"});
}

void COrvantaIOView::setStatus() {
    takeValues();
    if (requests_.busy() || output_ < 0 || output_ >= FPM_IO_OUTPUT_COUNT) return;
    // onOff_ is 0 when On is chosen; any other value switches the output off.
    requests_.submit(
        Request::Writing, [output = output_, on = onOff_ == 0] { return fpmjobs::setOutputStatus(output, on); },
        [this](int rc) {
            if (rc != 0) return errorText(rc);
            noticeBox(kOutputStatusSet);
        },
        {"setting an output"});
}

// A snapshot of the local copy for the write job, which may then run while the view's members
// change.
fpmjobs::IOConfiguration COrvantaIOView::configuration() const {
    fpmjobs::IOConfiguration c;
    c.functions = functions_;
    c.durations = durations_;
    c.ports = ports_;
    return c;
}

// Sends the local configuration and, for Save, has the module store it once the write has
// succeeded. The job changes its copy of the configuration while writing, so that copy comes back
// with the result.
void COrvantaIOView::writeAll(bool andSave) {
    if (requests_.busy()) return;
    struct Written {
        fpmjobs::IOWriteResult result;
        fpmjobs::IOConfiguration c;
    };
    requests_.submit(
        Request::Writing,
        [c = configuration(), andSave](ModuleSession::Job& job) mutable {
            Written w;
            w.result = fpmjobs::writeIOConfiguration(c, job_steps(job));
            job.note(w.result.rc);
            if (w.result.rc == 0 && andSave) w.result.rc = job.note(fpmjobs::saveSettings());
            w.c = c;
            return w;
        },
        [this, andSave](Written w) {
            // The removals the module took are gone from the lists; the summaries show what is written.
            for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o)
                if (ports_[o].loaded) ports_[o] = w.c.ports[o];
            // After a write that stopped part way, only the ports it reached get a new summary:
            // with inputsWritten at 2, IN0 and IN1 change and IN2 keeps its old text. That is why
            // this comes before the error return.
            for (int i = 0; i < w.result.inputsWritten; ++i) {
                summary_[i] = QString::fromStdString(input_function_short_name(functions_[i]));
                set_text(this, kInputSummary[i], summary_[i]);
            }
            for (int o = 0; o < w.result.outputsWritten; ++o) {
                summary_[FPM_IO_INPUT_COUNT + o] = QString::asprintf("%d events", ports_[o].count);
                set_text(this, kOutputSummary[o], summary_[FPM_IO_INPUT_COUNT + o]);
            }
            if (w.result.rc != 0) return errorText(w.result.rc);
            showValues();
            noticeBox(andSave ? msg::kSaveSuccess : kIOWritten);
        },
        {andSave ? "saving the I/O configuration" : "writing the I/O configuration"});
}

void COrvantaIOView::write() { writeAll(false); }

void COrvantaIOView::save() { writeAll(true); }

void COrvantaIOView::reread() { read(true); }

void COrvantaIOView::saveFile() {
    if (requests_.busy()) return;
    // Every output's patterns are read first (the block holds what the library's cache holds); the
    // view keeps them.
    struct Details {
        std::array<Port, FPM_IO_OUTPUT_COUNT> ports;
        int failed = -1;  // the output whose patterns could not be read
    };
    // Shared by the two callbacks below: the first fills it, the second merges it into the view.
    // The view's own ports_ is not touched until then.
    auto details = std::make_shared<Details>();
    details->ports = ports_;
    // Marks the view as occupied until the final callback calls end(), which it does whatever the
    // outcome.
    requests_.hold();
    save_config_block(
        this, "IO Configurations",
        [details](fpmjobs::ConfigurationBlock& block) {
            for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
                if (const int rc = fpmjobs::readOutputPatterns(o, details->ports[o]); rc != 0) {
                    details->failed = o;
                    // The first failing output ends the save before a block is made; patterns read
                    // up to that point are still merged below.
                    return rc;
                }
            }
            return fpmjobs::makeConfigurationBlock(FPM_CFG_IO, block);
        },
        [this, details](bool) {
            requests_.end();
            for (int o = 0; o < FPM_IO_OUTPUT_COUNT; ++o) {
                Port& p = ports_[o];
                const Port& read = details->ports[o];
                // The same rule as in loadDetails(): a port already loaded, or whose events
                // changed meanwhile, keeps its local contents.
                if (read.loaded && !p.loaded && p.count == read.count && p.codes == read.codes) p = read;
            }
            // When the chosen output is the one that failed, its lists are emptied, as they are
            // when loadDetails() cannot read it.
            if (details->failed == output_) {
                list(kDisabledList)->clear();
                list(kEnabledList)->clear();
            } else if (output_ >= 0 && output_ < FPM_IO_OUTPUT_COUNT && ports_[output_].loaded) {
                rebuildLists();
            }
        });
}

void COrvantaIOView::loadFile() {
    if (requests_.busy()) return;
    requests_.hold();
    load_config_kind(this, FPM_CFG_IO, [this](bool loaded) {
        // end() must come before read(), which returns at once while a request is under way. The
        // view then shows what the module holds after loading; a failure of this read is not
        // reported.
        requests_.end();
        if (loaded) read(false);
    });
}

}  // namespace orv
