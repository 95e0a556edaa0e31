// SPDX-License-Identifier: Apache-2.0
#include "views/gpio_view.hpp"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <climits>
#include <memory>
#include <new>

#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/gpio_view_ctl.hpp"
#include "views/noted_steps.hpp"

namespace orv {
namespace {

using Request = ViewRequests::Kind;

constexpr int kGpioWritten = 58006;   // "GPIO Configurations are written successfully"
constexpr int kGpioDefaults = 58007;  // "GPIO Configurations are reset to the defaults"

// Controls.
constexpr int kModeFirst = GpioViewCtl::Mode0;  // mode list of GPIO g: 1294 + g
constexpr int kInputList = GpioViewCtl::InputGpio, kFunction = GpioViewCtl::Function,
              kInputLevel = GpioViewCtl::InputLevel, kTimeout = GpioViewCtl::Timeout;
constexpr int kOutputList = GpioViewCtl::OutputGpio, kDisabledEvents = GpioViewCtl::DisabledEvents,
              kEnable = GpioViewCtl::EnableEvent, kDisable = GpioViewCtl::DisableEvent,
              kEnabledEvents = GpioViewCtl::EnabledEvents;
constexpr int kOutputLevel = GpioViewCtl::OutputLevel, kInterval = GpioViewCtl::Interval, kPeriod = GpioViewCtl::Period,
              kPattern = GpioViewCtl::BuzzerPattern;
constexpr int kTotalBits = GpioViewCtl::TotalBits, kFcBits = GpioViewCtl::FcBits, kFcCode = GpioViewCtl::FcCode;
constexpr int kWrite = GpioViewCtl::Write, kDefaultButton = GpioViewCtl::Default, kSave = GpioViewCtl::Save,
              kRefresh = GpioViewCtl::Refresh, kSaveFile = GpioViewCtl::SaveFile, kLoadFile = GpioViewCtl::LoadFile;

// Module codes in the order of kFunctionItems. There is no 5, so index and code drift apart: index
// 3 is code 4, while index 4 ("Cancel") is code 6. Change both tables together.
constexpr int kFunctionCodes[] = {1, 2, 3, 4, 6, 7, 8, 9, 10};
// Level codes in the order of kOutputLevelItems; the list index picks the code.
constexpr int kOutputLevelCodes[] = {FPM_GPIO_OUT_ACTIVE_HIGH, FPM_GPIO_OUT_ACTIVE_LOW, FPM_GPIO_OUT_BLINK_HIGH,
                                     FPM_GPIO_OUT_BLINK_LOW};
constexpr const char* kFunctionItems =
    "Enroll|Identify|Delete All|Delete All by Confirm|Cancel|Enroll with Admin's Verification|"
    "Delete with Admin's Verification|Delete All with Admin's Verification|Reset";
// No code table is needed here: the module's level is the list index plus 1, so "Rising Edge" at
// index 2 is level 3.
constexpr const char* kInputLevelItems = "Active High|Active Low|Rising Edge|Falling Edge";
constexpr const char* kOutputLevelItems = "Active High|Active Low|Blink High|Blink Low";
// The index is the pattern number itself. For a buzzer event it is stored in the entry's interval.
constexpr const char* kPatternItems = "Pattern 0|Pattern 1|Pattern 2|Pattern 3|Pattern 4|Pattern 5|Pattern 6|Pattern 7";

// Event codes 129 to 143 map to the names by code - 129: 141 gives index 12, "Beep". Other codes
// give an empty text, so the range check must follow the length of the table.
const char* event_name(int code) {
    static const char* const names[] = {
        "Enroll Wait Finger", "Enroll Processing", "Enroll Success", "Enroll Fail",         "Match Wait Finger",
        "Match Processing",   "Match Success",     "Match Fail",     "Delete Wait",         "Delete Processing",
        "Delete Success",     "Delete Fail",       "Beep",           "Low Voltage Warning", "Power On"};
    return code >= 129 && code <= 143 ? names[code - 129] : "";
}

constexpr const char* kGpioNames[] = {"GPIO 0", "GPIO 1", "GPIO 2", "GPIO 3", "GPIO 4",
                                      "GPIO 5", "GPIO 6", "GPIO 7", "GPIO 8", "GPIO 9"};

// The mode lists.
constexpr const char* kPlain = "Disable|Input|Output|Shared IO";
constexpr const char* kWiegandIn = "Disable|Input|Output|Shared IO|Wiegand IN";
constexpr const char* kWiegandOut = "Disable|Output|Wiegand OUT";
constexpr const char* kOutputOnly = "Disable|Output";
constexpr const char* kWithBuzzer = "Disable|Input|Output|Shared IO|Buzzer";

// The tables of a form run in parallel, with one element for each GPIO. The texts here must have
// the order and the number of the mode codes below.
constexpr const char* kItems8[] = {kPlain,      kPlain,      kWiegandIn,  kWiegandIn,
                                   kWiegandOut, kWiegandOut, kOutputOnly, kOutputOnly};
// Translates a list index to a mode code. For GPIO 4 the list is "Disable|Output|Wiegand OUT" with
// codes 0, 2, 5, so index 1 means mode 2. Short rows are padded with 0, which is also a real mode;
// the counts below tell where a row ends.
constexpr int kModes8[][5] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4},
                              {0, 2, 5},    {0, 2, 5},    {0, 2},          {0, 2}};
constexpr int kCounts8[] = {4, 4, 5, 5, 3, 3, 2, 2};
// Event codes in the order in which loadEvents() lists them.
constexpr int kEvents8[] = {129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141};

constexpr const char* kItems10[] = {kWithBuzzer, kPlain,      kPlain,      kPlain,      kOutputOnly,
                                    kOutputOnly, kOutputOnly, kOutputOnly, kOutputOnly, kOutputOnly};
// GPIO 0 has the buzzer as its fifth choice: index 4 is mode 6.
constexpr int kModes10[][5] = {{0, 1, 2, 3, 6}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2},
                               {0, 2},          {0, 2},       {0, 2},       {0, 2},       {0, 2}};
constexpr int kCounts10[] = {5, 4, 4, 4, 2, 2, 2, 2, 2, 2};
// Leaves out 141 ("Beep") and adds 142 and 143, which makes 14 codes against the 13 of the other
// form.
constexpr int kEvents10[] = {129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 142, 143};

// The numbers 13 here and 14 below are the lengths of the event tables and have to change with
// them. This form has the Wiegand group; the ten-GPIO form has the buzzer list and goes on reading
// after a GPIO that fails.
const GpioVariant kVariant8{8, kItems8, kModes8, kCounts8, kEvents8, 13, true, false, false, 372};
const GpioVariant kVariant10{10, kItems10, kModes10, kCounts10, kEvents10, 14, false, true, true, 372};

// Form 207 or 234: the mode lists in two columns of group "Mode", then groups "Input" and "Output"
// (and "Wiegand" on form 207), the buttons along the bottom.
constexpr int kWidth = 289;
constexpr int kFieldX = 70, kRightLabelX = 150, kRightFieldX = 205;

// Computes the layout from the number of GPIOs, so that one routine serves both forms; the groups
// below "Mode" move down as the mode rows grow.
std::vector<Control> form_controls(const GpioVariant& v) {
    std::vector<Control> t;
    const int rows = v.count / 2;
    // Eight GPIOs make four rows and a height of 78, ten make five rows and 94.
    const int modeH = 14 + rows * 16;
    t.push_back({0, Kind::Group, "Mode", 7, 7, 275, modeH});
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) {
            // Numbers run down the columns: with four rows, row 0 shows GPIO 0 and GPIO 4.
            const int g = c * rows + r;
            const int y = 19 + r * 16;
            t.push_back({0, Kind::Label, kGpioNames[g], 14 + c * 137, y + 2, 26, 8, 0, nullptr, kModeFirst + g});
            t.push_back({kModeFirst + g, Kind::Combo, "", 42 + c * 137, y, 100, 12, 0, v.modeItems[g]});
        }

    // Top of the group "Input": 7 + 78 + 4 = 89 with eight GPIOs, 105 with ten.
    const int in = 7 + modeH + 4;
    t.push_back({0, Kind::Group, "Input", 7, in, 275, 64});
    t.push_back({kInputList, Kind::Combo, "Input GPIO", 14, in + 12, 60, 12});
    t.push_back({0, Kind::Label, "Function", 14, in + 30, 50, 8, 0, nullptr, kFunction});
    t.push_back({kFunction, Kind::Combo, "", kFieldX, in + 28, 205, 12, 0, kFunctionItems});
    t.push_back({0, Kind::Label, "Level", 14, in + 46, 50, 8, 0, nullptr, kInputLevel});
    t.push_back({kInputLevel, Kind::Combo, "", kFieldX, in + 44, 70, 12, 0, kInputLevelItems});
    t.push_back({0, Kind::Label, "Timeout (ms)", kRightLabelX, in + 46, 52, 8, 0, nullptr, kTimeout});
    t.push_back({kTimeout, Kind::Edit, "", kRightFieldX, in + 44, 70, 12, kNumber});

    // Top of the group "Output": 157 with eight GPIOs, 173 with ten.
    const int out = in + 64 + 4;
    t.push_back({0, Kind::Group, "Output", 7, out, 275, 148});
    t.push_back({kOutputList, Kind::Combo, "Output GPIO", 14, out + 12, 60, 12});
    t.push_back({0, Kind::Label, "Disabled Events", 14, out + 30, 100, 8, 0, nullptr, kDisabledEvents});
    t.push_back({kDisabledEvents, Kind::ListBox, "", 14, out + 40, 110, 70});
    t.push_back({kEnable, Kind::Button, ">>", 130, out + 54, 24, 14});
    t.push_back({kDisable, Kind::Button, "<<", 130, out + 74, 24, 14});
    t.push_back({0, Kind::Label, "Enabled Events", 160, out + 30, 100, 8, 0, nullptr, kEnabledEvents});
    t.push_back({kEnabledEvents, Kind::ListBox, "", 160, out + 40, 115, 70});
    t.push_back({0, Kind::Label, "Level", 14, out + 118, 50, 8, 0, nullptr, kOutputLevel});
    // Level, pattern, interval and period start disabled; enabledEventsFocused() opens the ones
    // that fit the selected GPIO.
    t.push_back({kOutputLevel, Kind::Combo, "", kFieldX, out + 116, 70, 12, kDisabled, kOutputLevelItems});
    if (v.buzzer) {
        t.push_back({0, Kind::Label, "Buzzer Pattern", kRightLabelX, out + 118, 52, 8, 0, nullptr, kPattern});
        t.push_back({kPattern, Kind::Combo, "", kRightFieldX, out + 116, 70, 12, kDisabled, kPatternItems});
    }
    t.push_back({0, Kind::Label, "Interval (ms)", 14, out + 134, 52, 8, 0, nullptr, kInterval});
    t.push_back({kInterval, Kind::Edit, "", kFieldX, out + 132, 70, 12, kNumber | kDisabled});
    t.push_back({0, Kind::Label, "Period (ms)", kRightLabelX, out + 134, 52, 8, 0, nullptr, kPeriod});
    t.push_back({kPeriod, Kind::Edit, "", kRightFieldX, out + 132, 70, 12, kNumber | kDisabled});

    if (v.wiegand) {
        // With eight GPIOs this gives 157 + 152 = 309, and the group ends at 339, above the
        // buttons.
        const int w = out + 148 + 4;
        t.push_back({0, Kind::Group, "Wiegand", 7, w, 275, 30});
        t.push_back({0, Kind::Label, "Total Bits", 14, w + 14, 44, 8, 0, nullptr, kTotalBits});
        // Total Bits is for display: rebuildLists() enables the two FC fields but not this one.
        t.push_back({kTotalBits, Kind::Edit, "", 60, w + 12, 36, 12, kNumber | kDisabled});
        t.push_back({0, Kind::Label, "FC Bits", 108, w + 14, 32, 8, 0, nullptr, kFcBits});
        t.push_back({kFcBits, Kind::Edit, "", 142, w + 12, 36, 12, kNumber});
        t.push_back({0, Kind::Label, "FC Code", 190, w + 14, 34, 8, 0, nullptr, kFcCode});
        t.push_back({kFcCode, Kind::Edit, "", 226, w + 12, 36, 12, kNumber});
    }

    // The button row is fixed and does not follow the groups. It ends at 366 in a form 372 high,
    // so a taller group must still end above 352.
    constexpr int by = 352;
    t.push_back({kWrite, Kind::Button, "&Write", 7, by, 43, 14});
    t.push_back({kDefaultButton, Kind::Button, "&Default", 53, by, 43, 14});
    t.push_back({kSave, Kind::Button, "&Save", 99, by, 43, 14});
    t.push_back({kRefresh, Kind::Button, "&Refresh", 145, by, 43, 14});
    t.push_back({kSaveFile, Kind::Button, "Save File", 191, by, 43, 14});
    t.push_back({kLoadFile, Kind::Button, "Load File", 237, by, 45, 14});
    return t;
}

// The -1 for an unknown code doubles as the combo box index for "no selection", so callers pass
// the result on unchecked.
int index_of(const int* codes, int n, int code) {
    for (int i = 0; i < n; ++i)
        if (codes[i] == code) return i;
    return -1;
}

// Times are kept in steps of 10 ms, and the remainder is cut off: 105 ms becomes 10 and shows as
// 100 when it is loaded again.
std::uint16_t tenths(int ms) { return static_cast<std::uint16_t>(ms / 10); }

}  // namespace

// Creates the controls, binds the fields and connects the signals. The form starts without any
// mode selected; the configuration arrives with the first read().
CGpioViewBase::CGpioViewBase(const GpioVariant& variant, QWidget* parent)
    : CFormView(parent),
      variant_(variant),
      dx_(this),
      requests_(this, {kWrite, kDefaultButton, kSave, kRefresh, kSaveFile, kLoadFile}, kRefresh) {
    const DialogUnits du = build_controls(this, form_controls(variant_));
    setFixedSize(du.size(kWidth, variant_.height));
    // -1 means that no mode is selected. resetData() does not touch the selections, so they are
    // set here.
    selection_.fill(-1);
    resetData();

    dx_.combo(kFunction, &function_);
    dx_.combo(kInputLevel, &inLevel_);
    dx_.combo(kOutputLevel, &outLevel_);
    // The full int range puts no limit of its own on these fields.
    dx_.number(kInterval, &interval_, INT_MIN, INT_MAX);
    dx_.number(kPeriod, &period_, INT_MIN, INT_MAX);
    // Bound just where form_controls() has created the fields; the other form has no such
    // controls.
    if (variant_.wiegand) {
        dx_.number(kTotalBits, &totalBits_, INT_MIN, INT_MAX);
        dx_.number(kFcBits, &fcBits_, INT_MIN, INT_MAX);
        dx_.number(kFcCode, &fcCode_, INT_MIN, INT_MAX);
    }
    if (variant_.buzzer) dx_.combo(kPattern, &pattern_);

    for (int g = 0; g < variant_.count; ++g) {
        auto* c = ctl<QComboBox>(this, kModeFirst + g);
        // A filled combo box would otherwise show its first item, "Disable", before anything is
        // known about the GPIO.
        c->setCurrentIndex(-1);
        // activated comes from the user's choice alone, so setModeSelection() can change the list
        // without running modeChosen() again.
        connect(c, &QComboBox::activated, this, [this, g](int index) { modeChosen(g, index); });
    }
    connect(ctl<QComboBox>(this, kInputList), &QComboBox::activated, this, &CGpioViewBase::inputChosen);
    connect(ctl<QComboBox>(this, kFunction), &QComboBox::activated, this, &CGpioViewBase::functionChosen);
    connect(ctl<QComboBox>(this, kInputLevel), &QComboBox::activated, this, &CGpioViewBase::inputLevelChosen);
    connect(ctl<QComboBox>(this, kOutputList), &QComboBox::activated, this, &CGpioViewBase::outputChosen);
    connect(ctl<QComboBox>(this, kOutputLevel), &QComboBox::activated, this, &CGpioViewBase::outputLevelChosen);
    if (variant_.buzzer)
        // The pattern is also kept when it is chosen, so that a Write pressed by its mnemonic (the
        // focus stays in the list) sends it.
        connect(ctl<QComboBox>(this, kPattern), &QComboBox::activated, this, [this] {
            if (QWidget* f = QApplication::focusWidget(); f == control(this, kPattern)) patternLeft();
        });
    auto* disabled = ctl<QListWidget>(this, kDisabledEvents);
    auto* enabled = ctl<QListWidget>(this, kEnabledEvents);
    connect(ctl<QPushButton>(this, kEnable), &QPushButton::clicked, this, &CGpioViewBase::enableEvent);
    connect(disabled, &QListWidget::itemDoubleClicked, this, &CGpioViewBase::enableEvent);
    connect(ctl<QPushButton>(this, kDisable), &QPushButton::clicked, this, [this] { disableEvent(false); });
    connect(enabled, &QListWidget::itemDoubleClicked, this, [this] { disableEvent(true); });
    connect(enabled, &QListWidget::itemSelectionChanged, this, &CGpioViewBase::enabledEventSelected);

    // eventFilter() needs the focus changes of these fields. The pattern list and the FC fields
    // exist on one form each, hence the null check.
    for (int id : {kEnabledEvents, kOutputLevel, kInterval, kPeriod, kTimeout, kFcBits, kFcCode, kPattern})
        if (QWidget* w = control(this, id)) w->installEventFilter(this);

    connect(ctl<QPushButton>(this, kWrite), &QPushButton::clicked, this, &CGpioViewBase::write);
    connect(ctl<QPushButton>(this, kDefaultButton), &QPushButton::clicked, this, &CGpioViewBase::setDefault);
    connect(ctl<QPushButton>(this, kSave), &QPushButton::clicked, this, &CGpioViewBase::save);
    // The button has two roles: during a read it cancels, otherwise it starts a new one.
    connect(ctl<QPushButton>(this, kRefresh), &QPushButton::clicked, this, [this] {
        if (requests_.reading()) requests_.cancel();
        else reread();
    });
    connect(ctl<QPushButton>(this, kSaveFile), &QPushButton::clicked, this, &CGpioViewBase::saveFile);
    connect(ctl<QPushButton>(this, kLoadFile), &QPushButton::clicked, this, &CGpioViewBase::loadFile);

    // With no mode selected this leaves the input and output groups disabled until a read or a
    // choice fills them.
    rebuildLists();
    dx_.show();
}

// Puts the stored entries back to their starting values. It changes neither the controls nor the
// mode selections; the caller follows with rebuildLists() and dx_.show().
void CGpioViewBase::resetData() {
    input_.fill(GPIOInputEntry{FPM_GPIO_FUNC_ENROLL, FPM_GPIO_IN_ACTIVE_HIGH, 0, 0});
    for (auto& l : lists_) l.clear();
    currentIn_ = currentOut_ = -1;
    wiegand_ = GPIOWiegandEntry{26, 8, 16, 1};
    // The field variables repeat the 26, 8 and 1 of the entry above, so that screen and entry
    // agree from the start.
    totalBits_ = 26;
    fcBits_ = 8;
    fcCode_ = 1;
}

// Returns the form to its state before the first read, with the placeholder texts of unlisted
// modes cleared as well.
void CGpioViewBase::forgetConfiguration() {
    resetData();
    for (int g = 0; g < variant_.count; ++g) {
        setModeSelection(g, -1);
        showUnlistedMode(g, -1);
    }
    rebuildLists();
    dx_.show();
}

// A negative mode clears the text, the tool tip and the description; otherwise they name the mode.
// It is used together with setModeSelection(gpio, -1), as a combo box shows its placeholder only
// without a selection.
void CGpioViewBase::showUnlistedMode(int gpio, int mode) {
    // Without a selection the list shows the mode the module has, as a text it cannot choose;
    // Write leaves such a GPIO as the module has it.
    static const char* const names[] = {"Disable",    "Input",       "Output", "Shared IO",
                                        "Wiegand IN", "Wiegand OUT", "Buzzer"};
    auto* c = ctl<QComboBox>(this, kModeFirst + gpio);
    if (mode < 0) {
        c->setPlaceholderText(QString());
        c->setToolTip(QString());
        c->setAccessibleDescription(QString());
        return;
    }
    // The names are indexed by mode code, 0 to 6; a higher code such as 7 shows as "Mode 7".
    const QString name = mode < int(std::size(names)) ? QString::fromLatin1(names[mode])
                                                      : QStringLiteral("Mode %1").arg(mode);
    c->setPlaceholderText(QStringLiteral("%1 (unlisted)").arg(name));
    const QString why =
        QStringLiteral("The module has this GPIO as %1, which this list cannot set; Write leaves it so.").arg(name);
    c->setToolTip(why);
    c->setAccessibleDescription(why);
}

// Translates the selection to a mode code: on the eight-GPIO form, selection 2 of GPIO 4 is mode
// 5. No selection gives -1, which callers must not take for mode 0, "Disable".
int CGpioViewBase::modeOf(int gpio) const {
    const int sel = selection_[gpio];
    return sel >= 0 && sel < variant_.modeCounts[gpio] ? variant_.modes[gpio][sel] : -1;
}

// Tells whether a GPIO in this mode belongs in the output list. The buzzer counts as an output
// where the form has one, since its events are edited in the same lists.
bool CGpioViewBase::isOutput(int mode) const {
    return mode == FPM_GPIO_MODE_OUTPUT || mode == FPM_GPIO_MODE_SHARED ||
           (variant_.buzzer && mode == FPM_GPIO_MODE_BUZZER);
}

// Keeps selection_ and the combo box in step. The input and output lists are not rebuilt, so that
// several GPIOs can be changed before one rebuildLists().
void CGpioViewBase::setModeSelection(int gpio, int index) {
    selection_[gpio] = index;
    ctl<QComboBox>(this, kModeFirst + gpio)->setCurrentIndex(index);
}

// Reads the configuration in a job and shows it. With report false a failure stays silent. The
// call is dropped while another request is under way.
void CGpioViewBase::read(bool report) {
    if (requests_.busy()) return;
    struct Read {
        int rc = 0;
        std::vector<fpmjobs::GpioRead> gpios;
    };
    // Copied so that the job works without touching the view.
    const int count = variant_.count;
    const bool keepGoing = variant_.keepGoing;
    requests_.submit(
        Request::Reading,
        [count, keepGoing](ModuleSession::Job& job) {
            Read r;
            r.rc = fpmjobs::readGpioConfigurations(count, kMaxEntries, keepGoing, r.gpios, noted_steps(job));
            // The link state follows the last exchange.
            int last = r.rc;
            // After a complete read, last ends up as the code of the last GPIO in the list; after
            // a failed one it stays the overall code.
            for (const fpmjobs::GpioRead& g : r.gpios)
                if (r.rc == 0) last = g.rc;
            note_result(job, last);
            return r;
        },
        [this, report](Read r) {
            if (r.rc != 0) {
                // The view keeps what it showed.
                if (report) errorCode(r.rc);
                return;
            }
            show(r.gpios);
        },
        {"reading the GPIO configuration", ModuleSession::kJob});
}

// Takes over a read: for each GPIO the input entry, the output events and the mode, then the lists
// built from them. The vector must hold at least variant_.count elements.
void CGpioViewBase::show(const std::vector<fpmjobs::GpioRead>& gpios) {
    // Starts from the present entry, so a configuration without a Wiegand GPIO keeps it. With
    // several, the last one read wins.
    GPIOWiegandEntry wiegand = wiegand_;
    for (int g = 0; g < variant_.count; ++g) {
        const fpmjobs::GpioRead& r = gpios[static_cast<std::size_t>(g)];
        if (r.rc != 0) {
            // Only with keepGoing: the GPIO shows "Output" (or nothing) and keeps its entries.
            setModeSelection(g, variant_.modeCounts[g] > 2 ? 2 : -1);
            showUnlistedMode(g, -1);
            enable(this, kModeFirst + g, false);
            continue;
        }
        const int n = static_cast<int>(r.entries.size());
        const int mode = r.mode;
        // Index of the first output event. In a shared GPIO with three entries, entry 0 is the
        // input and entries 1 and 2 are events.
        int first = 0;
        if ((mode == FPM_GPIO_MODE_INPUT || mode == FPM_GPIO_MODE_SHARED) && n > 0) {
            input_[g] = r.entries[0].input;
            first = 1;
        } else if ((mode == FPM_GPIO_MODE_WIEGAND_INPUT || mode == FPM_GPIO_MODE_WIEGAND_OUTPUT) && n > 0) {
            // The Wiegand entry is no output event: a view without Wiegand modes drops it, so that
            // it is not sent as one when the GPIO becomes an output.
            if (variant_.wiegand) wiegand = r.entries[0].wiegand;
            first = 1;
        }
        lists_[g].clear();
        for (int i = first; i < n; ++i) lists_[g].push_back(r.entries[static_cast<std::size_t>(i)].output);
        const int index = index_of(variant_.modes[g], variant_.modeCounts[g], mode);
        setModeSelection(g, index);
        // A mode the list lacks is named by the placeholder; a listed one clears what an earlier
        // read left there.
        showUnlistedMode(g, index < 0 ? mode : -1);
        // Opens the list again after an earlier read in which this GPIO had failed.
        if (variant_.keepGoing) enable(this, kModeFirst + g, true);
    }
    wiegand_ = wiegand;
    rebuildLists();
    dx_.show();
}

// Fills the input and output lists from the selected modes and selects the first GPIO in each.
// Call it after any change of modes, as currentIn_ and currentOut_ may otherwise name a GPIO that
// is no longer an input or output.
void CGpioViewBase::rebuildLists() {
    auto* in = ctl<QComboBox>(this, kInputList);
    auto* out = ctl<QComboBox>(this, kOutputList);
    in->clear();
    out->clear();
    for (int g = 0; g < variant_.count; ++g) {
        const int mode = modeOf(g);
        const QString name = QString::asprintf("GPIO %d", g);
        // The GPIO number goes along as item data because position and number differ: with GPIO 2
        // and 5 as inputs, position 1 is GPIO 5.
        if (isInput(mode)) in->addItem(name, g);
        if (isOutput(mode)) out->addItem(name, g);
    }
    if (in->count() > 0) {
        enable(this, {kInputList, kFunction, kInputLevel, kTimeout}, true);
        in->setCurrentIndex(0);
        currentIn_ = in->itemData(0).toInt();
        loadInputSettings(currentIn_);
    } else {
        enable(this, {kInputList, kFunction, kInputLevel, kTimeout}, false);
        currentIn_ = -1;
    }
    if (out->count() > 0) {
        enable(this, {kOutputList, kDisabledEvents, kEnabledEvents, kEnable, kDisable}, true);
        out->setCurrentIndex(0);
        currentOut_ = out->itemData(0).toInt();
        loadEvents();
    } else {
        enable(this, {kOutputList, kDisabledEvents, kEnabledEvents, kEnable, kDisable}, false);
        currentOut_ = -1;
        // With currentOut_ at -1 this just empties both event lists.
        loadEvents();
    }
    if (variant_.wiegand) {
        bool any = false;
        for (int g = 0; g < variant_.count; ++g)
            any = any || modeOf(g) == FPM_GPIO_MODE_WIEGAND_INPUT || modeOf(g) == FPM_GPIO_MODE_WIEGAND_OUTPUT;
        // The FC fields are open while at least one GPIO has a Wiegand mode.
        enable(this, {kFcBits, kFcCode}, any);
        if (any) {
            fcBits_ = wiegand_.fcBits;
            fcCode_ = wiegand_.fcCode;
            set_text(this, kFcBits, QString::number(fcBits_));
            set_text(this, kFcCode, QString::number(fcCode_));
        }
    }
}

// Shows the stored input entry of a GPIO. Unknown function or level codes leave their list without
// a selection, and the entry keeps them until the user chooses something.
void CGpioViewBase::loadInputSettings(int gpio) {
    const GPIOInputEntry& e = input_[gpio];
    function_ = index_of(kFunctionCodes, 9, e.function);
    // Levels 1 to 4 become list indexes 0 to 3.
    inLevel_ = e.level >= 1 && e.level <= 4 ? e.level - 1 : -1;
    ctl<QComboBox>(this, kFunction)->setCurrentIndex(function_);
    ctl<QComboBox>(this, kInputLevel)->setCurrentIndex(inLevel_);
    // The timeout belongs to "Delete All by Confirm" alone. For other functions the field shows 0
    // and is disabled, while the stored timeout stays unchanged.
    const bool confirm = e.function == FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM;
    enable(this, kTimeout, confirm);
    // Stored in steps of 10 ms: 30 shows as 300.
    set_text(this, kTimeout, confirm ? QString::number(e.timeout * 10) : QStringLiteral("0"));
}

// Splits the form's events into enabled ones, which have an entry for the current output, and
// disabled ones. Rebuilding drops the selection in both lists.
void CGpioViewBase::loadEvents() {
    auto* disabled = ctl<QListWidget>(this, kDisabledEvents);
    auto* enabled = ctl<QListWidget>(this, kEnabledEvents);
    // Without the blockers, clearing the lists would run enabledEventSelected() in the middle of
    // the rebuild.
    const QSignalBlocker b1(disabled), b2(enabled);
    disabled->clear();
    enabled->clear();
    if (currentOut_ < 0) return;
    const auto& list = lists_[currentOut_];
    for (int i = 0; i < variant_.eventCount; ++i) {
        const int code = variant_.events[i];
        bool on = false;
        // An entry whose code is not among the form's events appears in neither list, but it stays
        // in lists_ and is written back.
        for (const GPIOOutputEntry& e : list) on = on || e.event == code;
        auto* item = new QListWidgetItem(QString::fromLatin1(event_name(code)));
        // The code travels with the item; the other methods identify an event by it and not by its
        // text.
        item->setData(Qt::UserRole, code);
        (on ? enabled : disabled)->addItem(item);
    }
}

// Finds the GPIO by its item data; when it is not in the list, findData() gives -1 and the
// selection is cleared.
void CGpioViewBase::selectInList(int id, int gpio) {
    auto* c = ctl<QComboBox>(this, id);
    c->setCurrentIndex(c->findData(gpio));
}

// Applies a mode chosen by the user. Wiegand modes go in pairs, GPIO 2 with 3 and 4 with 5, so a
// change on one side also changes its partner.
void CGpioViewBase::modeChosen(int gpio, int index) {
    if (variant_.wiegand) {
        // Read before selection_ is overwritten, as modeOf() would otherwise give the new mode.
        const int old = modeOf(gpio);
        // Leaving a Wiegand mode sets the partner to index 0, "Disable". gpio ^ 1 gives the other
        // of the pair: 2 and 3, 4 and 5. If the new choice is Wiegand again, the code below sets
        // both once more.
        if ((old == FPM_GPIO_MODE_WIEGAND_INPUT && (gpio == 2 || gpio == 3)) ||
            (old == FPM_GPIO_MODE_WIEGAND_OUTPUT && (gpio == 4 || gpio == 5)))
            setModeSelection(gpio ^ 1, 0);
    }
    // The combo box already shows the choice, so just the stored selection follows.
    selection_[gpio] = index;
    const int mode = modeOf(gpio);
    if (variant_.wiegand && mode == FPM_GPIO_MODE_WIEGAND_INPUT) {
        // One index fits both GPIOs because 2 and 3 have the same mode list; the same holds for 4
        // and 5 below.
        setModeSelection(2, index);
        setModeSelection(3, index);
    } else if (variant_.wiegand && mode == FPM_GPIO_MODE_WIEGAND_OUTPUT) {
        setModeSelection(4, index);
        setModeSelection(5, index);
    }
    rebuildLists();
    // rebuildLists() has selected the first GPIO of each list; the one just changed is selected
    // instead, ready for its settings.
    if (isInput(mode)) {
        selectInList(kInputList, gpio);
        currentIn_ = gpio;
        loadInputSettings(gpio);
    }
    if (isOutput(mode)) {
        selectInList(kOutputList, gpio);
        currentOut_ = gpio;
        loadEvents();
    }
}

void CGpioViewBase::inputChosen() {
    auto* c = ctl<QComboBox>(this, kInputList);
    if (c->currentIndex() < 0) return;
    currentIn_ = c->currentData().toInt();
    loadInputSettings(currentIn_);
}

// Stores the chosen function in the current input entry and opens the timeout field when the
// function uses it.
void CGpioViewBase::functionChosen() {
    if (!dx_.take()) return;
    if (currentIn_ < 0 || function_ < 0) return;
    const int code = kFunctionCodes[function_];
    input_[currentIn_].function = static_cast<std::uint16_t>(code);
    enable(this, kTimeout, code == FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM);
}

void CGpioViewBase::inputLevelChosen() {
    inLevel_ = ctl<QComboBox>(this, kInputLevel)->currentIndex();
    // The reverse of loadInputSettings(): index 0 is stored as level 1.
    if (currentIn_ >= 0 && inLevel_ >= 0) input_[currentIn_].level = static_cast<std::uint16_t>(inLevel_ + 1);
}

// Stores the timeout when the field is left: 1500 is kept as 150. Empty text or text that is no
// number counts as 0.
void CGpioViewBase::timeoutLeft() {
    if (currentIn_ < 0) return;
    bool ok = false;
    const int ms = text(this, kTimeout).trimmed().toInt(&ok);
    input_[currentIn_].timeout = tenths(ok ? ms : 0);
}

void CGpioViewBase::outputChosen() {
    auto* c = ctl<QComboBox>(this, kOutputList);
    if (c->currentIndex() < 0) return;
    currentOut_ = c->currentData().toInt();
    loadEvents();
}

// Gives the entry behind the selected enabled event, or null without an output, a selection or a
// match. The pointer leads into lists_, so use it before events are added or removed.
GPIOOutputEntry* CGpioViewBase::selectedEntry() {
    if (currentOut_ < 0) return nullptr;
    const QList<QListWidgetItem*> items = ctl<QListWidget>(this, kEnabledEvents)->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int code = items.first()->data(Qt::UserRole).toInt();
    for (GPIOOutputEntry& e : lists_[currentOut_])
        if (e.event == code) return &e;
    return nullptr;
}

// Only GPIO 0 can be a buzzer, and it counts while it is the current output. The interval of its
// events then holds a pattern number and no time.
bool CGpioViewBase::buzzerSelected() const {
    return variant_.buzzer && currentOut_ == 0 && modeOf(0) == FPM_GPIO_MODE_BUZZER;
}

// Moves the selected event to the enabled list with starting values, and then selects and focuses
// it there so that it can be adjusted at once.
void CGpioViewBase::enableEvent() {
    const QList<QListWidgetItem*> items = ctl<QListWidget>(this, kDisabledEvents)->selectedItems();
    if (items.isEmpty() || currentOut_ < 0) return;
    auto& list = lists_[currentOut_];
    // A shared GPIO sends its input entry too, which takes one of the kMaxEntries places away from
    // the events.
    const int room = kMaxEntries - (modeOf(currentOut_) == FPM_GPIO_MODE_SHARED ? 1 : 0);
    if (static_cast<int>(list.size()) >= room) return;
    const int code = items.first()->data(Qt::UserRole).toInt();
    // The interval 10 stands for 100 ms, the value shown in the field below.
    list.push_back(GPIOOutputEntry{static_cast<std::uint16_t>(code), FPM_GPIO_OUT_ACTIVE_HIGH, 10, 0});
    loadEvents();
    auto* enabled = ctl<QListWidget>(this, kEnabledEvents);
    // The rebuilt list has no selection, so the new event is found again by its code.
    for (int i = 0; i < enabled->count(); ++i)
        if (enabled->item(i)->data(Qt::UserRole).toInt() == code) enabled->setCurrentRow(i);
    enabled->setFocus();
    // Outside an active window the focus arrives later; the controls follow the list now.
    if (!enabled->hasFocus()) enabledEventsFocused();
    interval_ = 100;
    period_ = 0;
    outLevel_ = 0;
    set_text(this, kInterval, QString::number(interval_));
    set_text(this, kPeriod, QString::number(period_));
    ctl<QComboBox>(this, kOutputLevel)->setCurrentIndex(outLevel_);
}

// Removes the entry of the selected event together with its level and times; enabling the event
// again starts from the values in enableEvent().
void CGpioViewBase::disableEvent(bool byDoubleClick) {
    const QList<QListWidgetItem*> items = ctl<QListWidget>(this, kEnabledEvents)->selectedItems();
    if (items.isEmpty() || currentOut_ < 0) return;
    const int code = items.first()->data(Qt::UserRole).toInt();
    auto& list = lists_[currentOut_];
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->event == code) {
            // erase() invalidates the iterator, so the loop has to end here.
            list.erase(it);
            break;
        }
    loadEvents();
    // After a double click the focus would stay in the enabled list, which now has no selection;
    // it moves to the list that received the event.
    if (byDoubleClick) control(this, kDisabledEvents)->setFocus();
}

// Loads the settings of the newly selected event into the fields. Without a selection they keep
// their contents.
void CGpioViewBase::enabledEventSelected() {
    auto* out = ctl<QComboBox>(this, kOutputList);
    // Takes the output from the list again, so that the entry is looked up for the GPIO on
    // display.
    if (out->currentIndex() >= 0) currentOut_ = out->currentData().toInt();
    const GPIOOutputEntry* e = selectedEntry();
    if (!e) return;
    if (buzzerSelected()) {
        // Values 0 to 7 name a pattern; a higher one shows no selection.
        pattern_ = e->interval <= 7 ? e->interval : -1;
        ctl<QComboBox>(this, kPattern)->setCurrentIndex(pattern_);
        return;
    }
    // An unknown level gives -1, and outputLevelChosen() stores nothing for that.
    outLevel_ = index_of(kOutputLevelCodes, 4, e->level);
    // Back from steps of 10 ms: 10 shows as 100.
    interval_ = e->interval * 10;
    period_ = e->period * 10;
    ctl<QComboBox>(this, kOutputLevel)->setCurrentIndex(outLevel_);
    set_text(this, kInterval, QString::number(interval_));
    set_text(this, kPeriod, QString::number(period_));
}

// Opens the fields that fit the current output: the pattern for a buzzer, level, interval and
// period for other outputs.
void CGpioViewBase::enabledEventsFocused() {
    const bool buzzer = buzzerSelected();
    enable(this, {kOutputLevel, kInterval, kPeriod}, !buzzer);
    if (variant_.buzzer) enable(this, kPattern, buzzer);
}

// Stores the interval or the period when its field is left. The flag says which, so that the other
// value of the entry is not rewritten.
void CGpioViewBase::intervalLeft(bool interval) {
    // A focus change during dx_.take() comes back here through eventFilter(); storing_ makes that
    // nested call return at once.
    if (storing_) return;
    storing_ = true;
    const bool ok = dx_.take();
    storing_ = false;
    if (!ok) return;
    if (GPIOOutputEntry* e = selectedEntry()) {
        if (interval) e->interval = tenths(interval_);
        else e->period = tenths(period_);
    }
    // Comes after the value is stored, since it may disable the very field that was left.
    focusRule();
}

void CGpioViewBase::outputLevelChosen() {
    if (!dx_.take()) return;
    GPIOOutputEntry* e = selectedEntry();
    // No selected event or no selected level leaves the entry as it was.
    if (e && outLevel_ >= 0 && outLevel_ < 4) e->level = static_cast<std::uint16_t>(kOutputLevelCodes[outLevel_]);
}

// Stores the pattern both when the list is left and, through the constructor's connection, when a
// pattern is chosen with the focus in the list.
void CGpioViewBase::patternLeft() {
    if (storing_) return;
    storing_ = true;
    const bool ok = dx_.take();
    storing_ = false;
    if (!ok) return;
    GPIOOutputEntry* e = selectedEntry();
    // The number is stored as it is, without tenths(): pattern 3 is kept as interval 3.
    if (e && buzzerSelected() && pattern_ >= 0) e->interval = static_cast<std::uint16_t>(pattern_);
    focusRule();
}

// Closes the event settings once the focus has gone to a control outside them. While it stays
// within the enabled events and their fields, nothing changes.
void CGpioViewBase::focusRule() {
    QWidget* f = QApplication::focusWidget();
    // Without a focused widget, for example when the application is in the background, the fields
    // keep their state.
    if (!f) return;
    bool ok = false;
    const int id = f->objectName().toInt(&ok);
    // The object name is the control number; a widget named otherwise does not count as leaving
    // the group.
    if (!ok || id <= 0) return;
    if (f->parentWidget() == this && (id == kEnabledEvents || id == kInterval || id == kPeriod || id == kOutputLevel ||
                                      (variant_.buzzer && id == kPattern)))
        return;
    enable(this, {kOutputLevel, kInterval, kPeriod}, false);
    if (variant_.buzzer) enable(this, kPattern, false);
}

// Observes focus changes and passes the event on to the base class, so the fields still handle it
// themselves.
bool CGpioViewBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched == control(this, kEnabledEvents)) enabledEventsFocused();
    if (event->type() == QEvent::FocusOut) fieldLeft(watched->objectName().toInt());
    return CFormView::eventFilter(watched, event);
}

// Stores what was typed in the field being left. Edits reach the entries here and not while
// typing, so code that sends the entries must first cover the field that still has the focus.
void CGpioViewBase::fieldLeft(int id) {
    switch (id) {
    case kEnabledEvents:
    case kOutputLevel: focusRule(); break;
    case kInterval: intervalLeft(true); break;
    case kPeriod: intervalLeft(false); break;
    case kTimeout: timeoutLeft(); break;
    case kPattern: patternLeft(); break;
    case kFcBits:
    case kFcCode: {
        // The same guard against nested focus changes as in intervalLeft().
        if (storing_) break;
        storing_ = true;
        const bool ok = dx_.take();
        storing_ = false;
        // Just the field being left is stored, although dx_.take() has read the whole form.
        if (ok && id == kFcBits) wiegand_.fcBits = static_cast<std::uint16_t>(fcBits_);
        if (ok && id == kFcCode) wiegand_.fcCode = static_cast<std::uint16_t>(fcCode_);
        break;
    }
    default: break;
    }
}

// A button pressed by its mnemonic does not take the focus, so the field in use gets no focus-out
// event. Without this call its last edit would be missing from the write. Level and pattern are
// not listed because they are stored when chosen.
void CGpioViewBase::storeFocusedField() {
    QWidget* f = QApplication::focusWidget();
    if (!f || f->parentWidget() != this) return;
    const int id = f->objectName().toInt();
    if (id == kInterval || id == kPeriod || id == kTimeout || id == kFcBits || id == kFcCode) fieldLeft(id);
}

// Sends the stored entries of the GPIOs with a usable mode, and with andSave goes on to save them
// in the module.
void CGpioViewBase::writeAll(bool andSave) {
    if (requests_.busy()) return;
    std::vector<fpmjobs::GpioWrite> gpios;
    for (int g = 0; g < variant_.count; ++g) {
        if (variant_.keepGoing && !control(this, kModeFirst + g)->isEnabled()) continue;
        // A mode the list does not show (no selection) is left as the module has it.
        if (selection_[g] < 0) continue;
        // The entries are copied, so edits made while the job runs do not mix into this write.
        gpios.push_back({g, modeOf(g), input_[g], lists_[g], wiegand_});
    }
    requests_.submit(
        Request::Writing,
        [gpios, andSave](ModuleSession::Job& job) {
            // The save gets the result of the write, so that one code covers both steps.
            return fpmjobs::saveAfter(job.note(fpmjobs::writeGpioConfigurations(gpios, job_steps(job))), andSave);
        },
        [this, andSave](int rc) {
            if (rc != 0) return errorCode(rc);
            noticeBox(andSave ? msg::kSaveSuccess : kGpioWritten);
        },
        {andSave ? "saving the GPIO configuration" : "writing the GPIO configuration"});
}

void CGpioViewBase::write() {
    // Has to come before writeAll(), which copies the entries.
    storeFocusedField();
    writeAll(false);
}

void CGpioViewBase::save() {
    storeFocusedField();
    writeAll(true);
}

// Resets the module and then reads it again, because the form does not know the default values
// itself.
void CGpioViewBase::setDefault() {
    if (requests_.busy()) return;
    requests_.submit(
        Request::Writing, [] { return fpmjobs::setDefaultGpios(); },
        [this](int rc) {
            if (rc != 0) return errorCode(rc);
            noticeBox(kGpioDefaults);
            // A failure of this read is not reported, since the reset itself has succeeded and
            // been announced.
            read(false);
        },
        {"setting the GPIO defaults"});
}

void CGpioViewBase::reread() { read(true); }

void CGpioViewBase::saveFile() {
    if (requests_.busy()) return;
    // Holds the view's requests until the callback calls end(), whatever the outcome; without that
    // call the view would stay busy.
    requests_.hold();
    save_config_block(
        this, "GPIO Configurations",
        [](fpmjobs::ConfigurationBlock& block) { return fpmjobs::makeConfigurationBlock(FPM_CFG_GPIO, block); },
        [this](bool) { requests_.end(); });
}

// Loads a GPIO block through load_config_kind() and reads the form again if that succeeded.
void CGpioViewBase::loadFile() {
    if (requests_.busy()) return;
    requests_.hold();
    load_config_kind(this, FPM_CFG_GPIO, [this](bool loaded) {
        // Must come before read(), which returns at once while requests_ is busy.
        requests_.end();
        if (loaded) read(true);
    });
}

void CGpioViewBase::noticeBox(int message) { view_notice(this, message); }

void CGpioViewBase::errorCode(int rc) { view_error(this, rc); }

// The two views share the whole behaviour of the base class and differ by their variant table.
COrvantaGPIOView::COrvantaGPIOView(QWidget* parent) : CGpioViewBase(kVariant8, parent) {}

COrvantaGPIOExView::COrvantaGPIOExView(QWidget* parent) : CGpioViewBase(kVariant10, parent) {}

}  // namespace orv
