// SPDX-License-Identifier: Apache-2.0
#include "views/smartcard_setup.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/main_frame.hpp"
#include "jobs/card.h"
#include "texts/strings.hpp"
#include "views/site_key_dialog.hpp"
#include "views/smartcard_setup_ctl.hpp"
#include "views/view_requests.hpp"

#include <memory>

namespace orv {
namespace {

// Shows the module's smart card settings and sends each group of changes as a request of its own.
// The constructor builds the controls, binds them to members through dx_ and ends with start(),
// whose completion fills the members, shows them and brings the up-downs to life. A change button
// takes the controls into the members where it needs them, copies the values into a closure and
// passes it to send(), which runs it and reports its result code. The block ranges come from
// last_block(), both for display and for the check before a layout is sent.
constexpr int kKeyUpdated = 58018;
constexpr int kKeyOptionsUpdated = 58019;
constexpr int kLayoutChanged = 58020;
constexpr int kModeChanged = 58021;
constexpr int kWrongPrimaryKey = 60145;
constexpr int kInvalidLayout = 60146;

// sizeIndex_ is an index into this table and into the combo's item list, so both must keep the
// same order. Each size needs one block more than the one before: (254 + 2) / 16 = 16 up to (350 +
// 2) / 16 = 22.
constexpr int kSizes[] = {254, 270, 286, 302, 318, 334, 350};
// Block 63 is itself a trailer (63 % 4 == 3), so the last block a template can use is 62.
constexpr int kMinBlock = 4, kMaxBlock = 63;

// Dialog 226, 229 x 263 dialog units. 1710, 1713 and 1715 are the up-down controls of 1720, 1098
// and 1099 (made as CUpDown in their places).
constexpr Control kDialog[] = {
    {0, Kind::Group, "Site Key", 7, 7, 215, 34},
    {SmartcardSetupCtl::ChangePrimaryKey, Kind::Button, "Change Primary Key", 14, 19, 98, 14},
    {SmartcardSetupCtl::ChangeSecondaryKey, Kind::Button, "Change Secondary Key", 117, 19, 98, 14},
    {0, Kind::Group, "Key Options", 7, 46, 215, 34},
    {SmartcardSetupCtl::UseSecondaryKey, Kind::Check, "Use Secondary Key", 14, 60, 84, 10},
    {SmartcardSetupCtl::AutoUpdate, Kind::Check, "Auto Update", 100, 60, 60, 10},
    {SmartcardSetupCtl::ChangeKeyOptions, Kind::Button, "Change", 165, 58, 50, 14},
    {0, Kind::Group, "Operation Mode", 7, 85, 215, 50},
    {SmartcardSetupCtl::Disable, Kind::Radio, "Disable", 14, 99, 44, 10, kFirst},
    {SmartcardSetupCtl::VerifyIdOnly, Kind::Radio, "Verify ID Only", 62, 99, 68, 10},
    {SmartcardSetupCtl::VerifyTemplate, Kind::Radio, "Verify Template", 134, 99, 78, 10},
    {SmartcardSetupCtl::ChangeOperationMode, Kind::Button, "Change", 165, 114, 50, 14},
    {0, Kind::Group, "Card Layout", 7, 140, 215, 92},
    {0, Kind::Label, "Template Size", 14, 156, 52, 8, 0, nullptr, SmartcardSetupCtl::TemplateSize},
    {SmartcardSetupCtl::TemplateSize, Kind::Combo, "", 68, 154, 40, 12, 0, "254|270|286|302|318|334|350"},
    {SmartcardSetupCtl::Blocks, Kind::Edit, "", 114, 154, 22, 12, kReadOnly | kRight},
    {0, Kind::Label, "Blocks", 140, 156, 30, 8},
    {0, Kind::Label, "Header Block", 14, 174, 52, 8, 0, nullptr, SmartcardSetupCtl::HeaderBlock},
    {SmartcardSetupCtl::HeaderBlock, Kind::Edit, "", 68, 172, 26, 12, kReadOnly | kRight},
    {SmartcardSetupCtl::HeaderBlockSpin, Kind::Frame, "", 94, 172, 10, 12},
    {SmartcardSetupCtl::Template1, Kind::Check, "Template 1", 14, 193, 52, 10, kDisabled},
    {SmartcardSetupCtl::Template1First, Kind::Edit, "", 68, 192, 26, 12, kReadOnly | kRight},
    {SmartcardSetupCtl::Template1FirstSpin, Kind::Frame, "", 94, 192, 10, 12},
    {0, Kind::Label, "to", 108, 194, 10, 8},
    {SmartcardSetupCtl::Template1Last, Kind::Edit, "", 120, 192, 26, 12, kReadOnly | kRight},
    {SmartcardSetupCtl::Template2, Kind::Check, "Template 2", 14, 211, 52, 10},
    {SmartcardSetupCtl::Template2First, Kind::Edit, "", 68, 210, 26, 12, kReadOnly | kRight},
    {SmartcardSetupCtl::Template2FirstSpin, Kind::Frame, "", 94, 210, 10, 12},
    {0, Kind::Label, "to", 108, 212, 10, 8},
    {SmartcardSetupCtl::Template2Last, Kind::Edit, "", 120, 210, 26, 12, kReadOnly | kRight},
    {SmartcardSetupCtl::ChangeLayout, Kind::Button, "Change", 165, 172, 50, 14},
    {SmartcardSetupCtl::DefaultLayout, Kind::Button, "Default", 165, 192, 50, 14},
    {SmartcardSetupCtl::Close, Kind::Button, "Close", 87, 240, 56, 14},
};

// An up-down and the read-only field whose number it changes.
struct SpinPair {
    int spin, buddy;
};
constexpr SpinPair kSpins[] = {{SmartcardSetupCtl::HeaderBlockSpin, SmartcardSetupCtl::HeaderBlock},
                               {SmartcardSetupCtl::Template1FirstSpin, SmartcardSetupCtl::Template1First},
                               {SmartcardSetupCtl::Template2FirstSpin, SmartcardSetupCtl::Template2First}};

// An empty or non-numeric text counts as 0.
int number_of(const QWidget* host, int id) { return text(host, id).toInt(); }

// The box for a success: no icon, the application's title.
void notice(QWidget* parent, int message) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(message_text(msg::kTitle)),
                    QString::fromUtf8(message_text(message)), QMessageBox::Ok, parent);
    box.exec();
}

}  // namespace

// --- CUpDown ---------------------------------------------------------------------------------

CUpDown::CUpDown(QWidget* parent) : QWidget(parent) {
    // The up-down itself takes the focus and the arrow keys; its two buttons never do.
    setFocusPolicy(Qt::StrongFocus);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int d : {+1, -1}) {
        auto* b = new QToolButton(this);
        b->setArrowType(d > 0 ? Qt::UpArrow : Qt::DownArrow);
        // Holding the button down repeats clicked(), and so step().
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        // The size hints are ignored so that both buttons fit into the small place the dialog
        // table gives them.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        b->setAccessibleName(d > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        connect(b, &QToolButton::clicked, this, [this, d] { step(d); });
        l->addWidget(b);
    }
}

void CUpDown::setRange(int min, int max) { min_ = min, max_ = max; }

// The accessible name is copied once, at this call, so the field must have its name before.
void CUpDown::setBuddy(QLineEdit* buddy) {
    buddy_ = buddy;
    if (buddy) setAccessibleName(buddy->accessibleName());
}

void CUpDown::step(int d) {
    // Without a buddy, or with an empty range, the up-down does nothing.
    if (!buddy_ || min_ > max_) return;
    const int v = buddy_->text().toInt();
    int n = v + d;
    // Every fourth block is a trailer and is jumped over in the direction of the step: 6 goes up
    // to 8, and 8 goes down to 6.
    if (n % 4 == 3) n += d;
    // A field at 0, as for an unused template, enters the range at 4 whichever arrow is pressed.
    // From 62, a step up gives 64, is clamped to 63 and then moved back to 62, so nothing changes.
    n = std::clamp(n, min_, max_);
    if (n % 4 == 3) n -= d;  // the range ends on a trailer block: stay before it
    if (n < min_ || n > max_ || n == v) return;
    // For the two template fields this fires textChanged, which runs recompute() and updates the
    // last blocks.
    buddy_->setText(QString::number(n));
}

void CUpDown::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return step(+1);
    if (event->key() == Qt::Key_Down) return step(-1);
    // Other keys go on to the parent, so the dialog still gets keys such as Escape.
    QWidget::keyPressEvent(event);
}

// --- CSmartCardSetupDlg ----------------------------------------------------------------------

CSmartCardSetupDlg::CSmartCardSetupDlg(QWidget* parent) : QDialog(parent), dx_(this) {
    setWindowTitle(QStringLiteral("SmartCard Setup"));
    const DialogUnits du = build_controls(this, kDialog);
    name_controls(this, {{SmartcardSetupCtl::ChangeKeyOptions, "Change key options"},
                         {SmartcardSetupCtl::ChangeOperationMode, "Change operation mode"},
                         {SmartcardSetupCtl::ChangeLayout, "Change card layout"}});
    setFixedSize(du.size(229, 263));
    // Each frame in the table only marks a place; a CUpDown takes over its object name and
    // geometry.
    for (const SpinPair& p : kSpins) {
        QWidget* place = control(this, p.spin);
        auto* spin = new CUpDown(this);
        spin->setObjectName(place->objectName());
        spin->setGeometry(place->geometry());
        // Two widgets with one object name would make the lookup by number ambiguous, so the
        // placeholder must go at once.
        delete place;
        auto* edit = ctl<QLineEdit>(this, p.buddy);
        // The number changes only through its up-down: the field hands the focus on.
        edit->setFocusPolicy(Qt::ClickFocus);
        // eventFilter() watches these fields for the focus.
        edit->installEventFilter(this);
        QWidget::setTabOrder(edit, spin);
    }
    // These names must be set before start() completes, since setBuddy() then copies those of the
    // first-block fields to their up-downs.
    ctl<QWidget>(this, SmartcardSetupCtl::Blocks)->setAccessibleName(QStringLiteral("Blocks"));
    ctl<QWidget>(this, SmartcardSetupCtl::Template1First)->setAccessibleName(QStringLiteral("Template 1 first block"));
    ctl<QWidget>(this, SmartcardSetupCtl::Template1Last)->setAccessibleName(QStringLiteral("Template 1 last block"));
    ctl<QWidget>(this, SmartcardSetupCtl::Template2First)->setAccessibleName(QStringLiteral("Template 2 first block"));
    ctl<QWidget>(this, SmartcardSetupCtl::Template2Last)->setAccessibleName(QStringLiteral("Template 2 last block"));

    dx_.radio({SmartcardSetupCtl::Disable, SmartcardSetupCtl::VerifyIdOnly, SmartcardSetupCtl::VerifyTemplate}, &mode_);
    dx_.check(SmartcardSetupCtl::UseSecondaryKey, &useSecondary_);
    dx_.check(SmartcardSetupCtl::AutoUpdate, &autoUpdate_);
    dx_.combo(SmartcardSetupCtl::TemplateSize, &sizeIndex_);
    dx_.number(SmartcardSetupCtl::Blocks, &blocks_, 0, 255);
    dx_.number(SmartcardSetupCtl::HeaderBlock, &header_, 0, 255);
    dx_.check(SmartcardSetupCtl::Template1, &useT1_);
    dx_.number(SmartcardSetupCtl::Template1First, &first1_, 0, 255);
    // A last block can lie past the end of the card: 22 blocks from 62 end at 90. The wide limit
    // lets such a value be held until layoutValid() refuses it.
    dx_.number(SmartcardSetupCtl::Template1Last, &last1_, 0, 1000);
    dx_.check(SmartcardSetupCtl::Template2, &useT2_);
    dx_.number(SmartcardSetupCtl::Template2First, &first2_, 0, 255);
    dx_.number(SmartcardSetupCtl::Template2Last, &last2_, 0, 1000);
    dx_.show();

    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::ChangePrimaryKey), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::changePrimaryKey);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::ChangeSecondaryKey), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::changeSecondaryKey);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::ChangeKeyOptions), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::changeKeyOptions);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::ChangeOperationMode), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::changeMode);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::ChangeLayout), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::changeLayout);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::DefaultLayout), &QAbstractButton::clicked, this,
            &CSmartCardSetupDlg::defaultLayout);
    connect(ctl<QAbstractButton>(this, SmartcardSetupCtl::Close), &QAbstractButton::clicked, this, &QDialog::reject);
    // The handlers are connected after the first dx_.show(), so filling in the starting values
    // doesn't set them off.
    connect(ctl<QComboBox>(this, SmartcardSetupCtl::TemplateSize), &QComboBox::currentIndexChanged, this,
            &CSmartCardSetupDlg::sizeChanged);
    for (int id : {SmartcardSetupCtl::Template1First, SmartcardSetupCtl::Template2First})
        connect(ctl<QLineEdit>(this, id), &QLineEdit::textChanged, this, &CSmartCardSetupDlg::recompute);

    // These are the buttons that start a request; Close isn't one of them.
    requests_ = new ViewRequests(this, {SmartcardSetupCtl::ChangePrimaryKey, SmartcardSetupCtl::ChangeSecondaryKey,
                                        SmartcardSetupCtl::ChangeKeyOptions, SmartcardSetupCtl::ChangeOperationMode,
                                        SmartcardSetupCtl::ChangeLayout, SmartcardSetupCtl::DefaultLayout});
    // Last, because the request needs requests_ and its completion uses the bindings and the
    // up-downs made above.
    start();
}

// Passes the focus from a number field to its up-down, where the arrow keys work. The event itself
// isn't swallowed and still goes to the base class.
bool CSmartCardSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        for (const SpinPair& p : kSpins)
            if (watched == control(this, p.buddy)) {
                ctl<QWidget>(this, p.spin)->setFocus(Qt::OtherFocusReason);
                break;
            }
    return QDialog::eventFilter(watched, event);
}

// Returns the block that holds the last of `blocks` data blocks counted from `first`, leaving out
// the trailers (b % 4 == 3). With 22 blocks, 5 gives 33 and 34 gives 62. For a count of 1 or less
// the loop doesn't run.
int CSmartCardSetupDlg::last_block(int first, int blocks) {
    int b = first;
    for (int counted = 1; counted < blocks;) {
        if (b % 4 != 3) ++counted;
        ++b;
    }
    // The loop can stop on a trailer, which holds no data: three blocks from 5 are 5, 6 and 8, not
    // 7.
    if (b % 4 == 3) ++b;
    return b;
}

// Uses the main frame's own mapping when the dialog was opened from one, and the general mapping
// otherwise, also when there is no parent.
int CSmartCardSetupDlg::codeMessage(int rc) const {
    if (auto* frame = parentWidget() ? qobject_cast<CMainFrame*>(parentWidget()->window()) : nullptr)
        return frame->messageForCode(rc);
    return message_for_code(rc, true);
}

using fpmjobs::CardSettings;

void CSmartCardSetupDlg::start() {
    requests_->run(
        [](ModuleSession::Job& job) {
            // This part touches no member or widget; the result travels to the completion below by
            // value.
            const CardSettings c = fpmjobs::readCardSettings();
            job.note(c.rc);
            return c;
        },
        [this](CardSettings c) {
            // An unknown mode becomes -1, no radio button, and changeMode() then sends nothing.
            if (c.modeRead) mode_ = c.mode >= 0 && c.mode <= 2 ? c.mode : -1;
            // Mode and options carry flags of their own, so what was read is shown even if a later
            // part failed and rc isn't 0.
            if (c.optionsRead) {
                useSecondary_ = c.useSecondary;
                autoUpdate_ = c.autoUpdate;
            }
            if (c.rc != 0) {
                dx_.show();
                error_box(this, QString::fromUtf8(message_text(codeMessage(c.rc))));
                Q_EMIT started(false);
                return;
            }
            const SmartCardLayout& l = c.layout;
            header_ = l.headerBlock;
            // A block count of 0 means the template isn't used. The count serves only as this
            // flag; the length shown comes from the template size.
            useT1_ = l.template1Blocks > 0;
            first1_ = useT1_ ? l.template1Block : 0;
            useT2_ = l.template2Blocks > 0;
            first2_ = useT2_ ? l.template2Block : 0;
            const int* at = std::find(std::begin(kSizes), std::end(kSizes), l.templateSize);
            // A size that isn't in the table leaves the combo without a choice, and layoutValid()
            // refuses the layout until one is picked.
            sizeIndex_ = at == std::end(kSizes) ? -1 : static_cast<int>(at - std::begin(kSizes));
            // Blocks of 16 bytes, with 2 bytes on top of the template: 350 + 2 = 352 makes 22.
            blocks_ = (l.templateSize + 2) / 16;
            last1_ = last_block(first1_, blocks_);
            last2_ = last_block(first2_, blocks_);
            dx_.show();
            // The up-downs step only over settings that were read.
            for (const SpinPair& p : kSpins) {
                auto* spin = ctl<CUpDown>(this, p.spin);
                spin->setRange(kMinBlock, kMaxBlock);
                spin->setBuddy(ctl<QLineEdit>(this, p.buddy));
            }
            // Sent after the controls are filled, so a listener finds the dialog complete.
            Q_EMIT started(true);
        },
        {"reading the smart card settings"});
}

bool CSmartCardSetupDlg::busy() const { return requests_->busy(); }

void CSmartCardSetupDlg::sizeChanged() {
    const int i = ctl<QComboBox>(this, SmartcardSetupCtl::TemplateSize)->currentIndex();
    // No selection gives -1, which would read before the start of kSizes.
    if (i < 0) return;
    set_text(this, SmartcardSetupCtl::Blocks, QString::number((kSizes[i] + 2) / 16));
    // Must follow the new block count, since recompute() reads it back from the field.
    recompute();
}

// Works from field to field and leaves the members alone; they get the new numbers at the next
// dx_.take().
void CSmartCardSetupDlg::recompute() {
    const int n = number_of(this, SmartcardSetupCtl::Blocks);
    set_text(this, SmartcardSetupCtl::Template1Last,
             QString::number(last_block(number_of(this, SmartcardSetupCtl::Template1First), n)));
    set_text(this, SmartcardSetupCtl::Template2Last,
             QString::number(last_block(number_of(this, SmartcardSetupCtl::Template2First), n)));
}

// Checks the members, so dx_.take() must have run before. With neither template in use, only the
// size is checked.
bool CSmartCardSetupDlg::layoutValid() const {
    if (sizeIndex_ < 0) return false;  // no template size to send
    const int h = header_;
    // The header block may not lie inside a template's range, its first and last block included.
    const auto holds = [h](int first, int last) { return h >= first && h <= last; };
    // A template has to end at block 62 or earlier; the second one of the default layout ends
    // exactly there.
    if (useT1_ && (last1_ >= kMaxBlock || holds(first1_, last1_))) return false;
    if (useT2_) {
        if (last2_ >= kMaxBlock || holds(first2_, last2_)) return false;
        // Looks for a block that lies in both ranges. 5 to 33 and 34 to 62 share none, but
        // starting the second at 33 would fail.
        if (useT1_)
            for (int b = kMinBlock; b < kMaxBlock; ++b)
                if (b >= first1_ && b <= last1_ && b >= first2_ && b <= last2_) return false;
    }
    return true;
}

void CSmartCardSetupDlg::report(int rc, int success, bool keys) {
    if (rc == 0) return notice(this, success);
    // "No match" means a wrong primary key only for requests that carry one; for the others it
    // goes through the usual mapping.
    const int message = keys && rc == FPM_ERR_NOT_MATCH ? kWrongPrimaryKey : codeMessage(rc);
    error_box(this, QString::fromUtf8(message_text(message)));
}

// Runs `change` as a request and shows its outcome: `success` is the message for result 0, and
// `keys` tells report() that a key was sent. `change` and `then` outlive the caller's stack frame,
// so they must own or copy what they use.
void CSmartCardSetupDlg::send(std::function<int()> change, int success, bool keys, std::function<void()> then) {
    requests_->run(
        // The module keeps what was changed (jobs/card.h saves it).
        [change = std::move(change)] { return change(); },
        [this, success, keys, then = std::move(then)](int rc) {
            report(rc, success, keys);
            // The success box is modal, so `then` runs only once the user has closed it, and not
            // at all after an error.
            if (rc == 0 && then) then();
        },
        {"changing the smart card settings"});
}

namespace {

// Two keys copied out of the key dialog for the request, wiped when the request is done with them.
struct Keys {
    // Held through a shared_ptr because std::function needs a copyable closure; copies of the
    // closure share one Keys, and the last to go runs the destructor.
    SiteKey first{}, second{};
    explicit Keys(const CSiteKeyDlg& d) : first(d.first()), second(d.second()) {}
    // A copy would put the key bytes in a second place.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() {
        wipe_bytes(first.data(), first.size());
        wipe_bytes(second.data(), second.size());
    }
};

}  // namespace

void CSmartCardSetupDlg::changePrimaryKey() {
    // The box has only an OK button and stops nothing; the way out is Cancel in the key dialog
    // that follows.
    QMessageBox warning(QMessageBox::NoIcon, QStringLiteral("WARNING"),
                        QStringLiteral("Warning: Primary key should be changed with the utmost caution. "
                                       "There is no recovery for forgotten primary key."),
                        QMessageBox::Ok, this);
    warning.exec();
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Primary, this);
    if (keys.exec() != QDialog::Accepted) return;
    auto k = std::make_shared<const Keys>(keys);
    // Only after the copy: first() and second() refer to the dialog's own arrays, which this
    // zeroes.
    keys.wipe();
    send([k] { return fpmjobs::changePrimaryKey(k->first.data(), k->second.data()); }, kKeyUpdated, true);
}

void CSmartCardSetupDlg::changeSecondaryKey() {
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Secondary, this);
    if (keys.exec() != QDialog::Accepted) return;
    // `first` is the primary key and `second` the new secondary one, the order in which the mode's
    // fields ask for them.
    auto k = std::make_shared<const Keys>(keys);
    keys.wipe();
    send([k] { return fpmjobs::changeSecondaryKey(k->first.data(), k->second.data()); }, kKeyUpdated, true);
}

void CSmartCardSetupDlg::changeKeyOptions() {
    // The check boxes are read before the key dialog opens; if they can't be taken, no key is
    // asked for.
    if (!dx_.take()) return;
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Options, this);
    if (keys.exec() != QDialog::Accepted) return;
    auto k = std::make_shared<const Keys>(keys);
    keys.wipe();
    // Copies for the closure, so the request doesn't read members that the window may change
    // meanwhile.
    const int useSecondary = useSecondary_, autoUpdate = autoUpdate_;
    send([k, useSecondary, autoUpdate] { return fpmjobs::changeKeyOptions(k->first.data(), useSecondary, autoUpdate); },
         kKeyOptionsUpdated, true);
}

void CSmartCardSetupDlg::changeMode() {
    if (!dx_.take() || mode_ < 0) return;  // no mode chosen: nothing to send
    // Copied so that the closure needs no access to the dialog.
    const int mode = mode_;
    send([mode] { return fpmjobs::changeCardMode(mode); }, kModeChanged, false);
}

void CSmartCardSetupDlg::changeLayout() {
    // Brings the last blocks in line with the size and first blocks on show, so that take() and
    // layoutValid() work on matching numbers.
    recompute();
    if (!dx_.take()) return;
    if (!layoutValid()) return error_box(this, QString::fromUtf8(message_text(kInvalidLayout)));
    SmartCardLayout l{};
    // layoutValid() has ruled out an index of -1.
    l.templateSize = static_cast<std::uint16_t>(kSizes[sizeIndex_]);
    l.headerBlock = static_cast<std::uint8_t>(header_);
    // An unused template is sent with block and count 0, which start() reads back as not used.
    l.template1Block = static_cast<std::uint8_t>(useT1_ ? first1_ : 0);
    l.template1Blocks = static_cast<std::uint8_t>(useT1_ ? blocks_ : 0);
    l.template2Block = static_cast<std::uint8_t>(useT2_ ? first2_ : 0);
    l.template2Blocks = static_cast<std::uint8_t>(useT2_ ? blocks_ : 0);
    send([l] { return fpmjobs::changeCardLayout(l); }, kLayoutChanged, false);
}

void CSmartCardSetupDlg::defaultLayout() {
    // Size 350, header in block 4, and two templates of 22 blocks from 5 and 34. They cover 5 to
    // 33 and 34 to 62, so the layout fills the range up to the last usable block.
    const SmartCardLayout l{350, 4, 5, 22, 34, 22};
    send([l] { return fpmjobs::changeCardLayout(l); }, kLayoutChanged, false,
         [this] {
             // Repeats `l` in the members once the module has accepted it; index 6 is size 350 in
             // kSizes. A change to `l` or to that table has to be made here too.
             sizeIndex_ = 6;
             blocks_ = 22;
             header_ = 4;
             useT1_ = useT2_ = 1;
             first1_ = 5;
             first2_ = 34;
             last1_ = last_block(first1_, blocks_);
             last2_ = last_block(first2_, blocks_);
             dx_.show();
         });
}

}  // namespace orv
