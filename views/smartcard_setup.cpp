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
#include "app/strings.hpp"
#include "jobs/card.h"
#include "views/site_key_dialog.hpp"
#include "views/view_requests.hpp"

#include <memory>

namespace orv {
namespace {

constexpr int kKeyUpdated = 58018;
constexpr int kKeyOptionsUpdated = 58019;
constexpr int kLayoutChanged = 58020;
constexpr int kModeChanged = 58021;
constexpr int kWrongPrimaryKey = 60145;
constexpr int kInvalidLayout = 60146;

constexpr int kSizes[] = {254, 270, 286, 302, 318, 334, 350};
constexpr int kMinBlock = 4, kMaxBlock = 63;

// Dialog 226, 229 x 263 dialog units. 1710, 1713 and 1715 are the up-down controls of 1720, 1098
// and 1099 (made as CUpDown in their places).
constexpr Control kDialog[] = {
    {0, Kind::Group, "Site Key", 7, 7, 215, 34},
    {1726, Kind::Button, "Change Primary Key", 14, 19, 98, 14},
    {1010, Kind::Button, "Change Secondary Key", 117, 19, 98, 14},
    {0, Kind::Group, "Key Options", 7, 46, 215, 34},
    {1716, Kind::Check, "Use Secondary Key", 14, 60, 84, 10},
    {1717, Kind::Check, "Auto Update", 100, 60, 60, 10},
    {1011, Kind::Button, "Change", 165, 58, 50, 14},
    {0, Kind::Group, "Operation Mode", 7, 85, 215, 50},
    {1149, Kind::Radio, "Disable", 14, 99, 44, 10, kFirst},
    {1150, Kind::Radio, "Verify ID Only", 62, 99, 68, 10},
    {1151, Kind::Radio, "Verify Template", 134, 99, 78, 10},
    {1012, Kind::Button, "Change", 165, 114, 50, 14},
    {0, Kind::Group, "Card Layout", 7, 140, 215, 92},
    {0, Kind::Label, "Template Size", 14, 156, 52, 8, 0, nullptr, 1718},
    {1718, Kind::Combo, "", 68, 154, 40, 12, 0, "254|270|286|302|318|334|350"},
    {1719, Kind::Edit, "", 114, 154, 22, 12, kReadOnly | kRight},
    {0, Kind::Label, "Blocks", 140, 156, 30, 8},
    {0, Kind::Label, "Header Block", 14, 174, 52, 8, 0, nullptr, 1720},
    {1720, Kind::Edit, "", 68, 172, 26, 12, kReadOnly | kRight},
    {1710, Kind::Frame, "", 94, 172, 10, 12},
    {1704, Kind::Check, "Template 1", 14, 193, 52, 10, kDisabled},
    {1098, Kind::Edit, "", 68, 192, 26, 12, kReadOnly | kRight},
    {1713, Kind::Frame, "", 94, 192, 10, 12},
    {0, Kind::Label, "to", 108, 194, 10, 8},
    {1721, Kind::Edit, "", 120, 192, 26, 12, kReadOnly | kRight},
    {1705, Kind::Check, "Template 2", 14, 211, 52, 10},
    {1099, Kind::Edit, "", 68, 210, 26, 12, kReadOnly | kRight},
    {1715, Kind::Frame, "", 94, 210, 10, 12},
    {0, Kind::Label, "to", 108, 212, 10, 8},
    {1019, Kind::Edit, "", 120, 210, 26, 12, kReadOnly | kRight},
    {3, Kind::Button, "Change", 165, 172, 50, 14},
    {4, Kind::Button, "Default", 165, 192, 50, 14},
    {2, Kind::Button, "Close", 87, 240, 56, 14},
};

struct SpinPair {
    int spin, buddy;
};
constexpr SpinPair kSpins[] = {{1710, 1720}, {1713, 1098}, {1715, 1099}};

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
    setFocusPolicy(Qt::StrongFocus);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int d : {+1, -1}) {
        auto* b = new QToolButton(this);
        b->setArrowType(d > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        b->setAccessibleName(d > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        connect(b, &QToolButton::clicked, this, [this, d] { step(d); });
        l->addWidget(b);
    }
}

void CUpDown::setRange(int min, int max) { min_ = min, max_ = max; }

void CUpDown::setBuddy(QLineEdit* buddy) {
    buddy_ = buddy;
    if (buddy) setAccessibleName(buddy->accessibleName());
}

void CUpDown::step(int d) {
    if (!buddy_ || min_ > max_) return;
    const int v = buddy_->text().toInt();
    int n = v + d;
    if (n % 4 == 3) n += d;
    n = std::clamp(n, min_, max_);
    if (n % 4 == 3) n -= d;  // the range ends on a trailer block: stay before it
    if (n < min_ || n > max_ || n == v) return;
    buddy_->setText(QString::number(n));
}

void CUpDown::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return step(+1);
    if (event->key() == Qt::Key_Down) return step(-1);
    QWidget::keyPressEvent(event);
}

// --- CSmartCardSetupDlg ----------------------------------------------------------------------

CSmartCardSetupDlg::CSmartCardSetupDlg(QWidget* parent) : QDialog(parent), dx_(this) {
    setWindowTitle(QStringLiteral("SmartCard Setup"));
    const DialogUnits du = build_controls(this, kDialog);
    name_controls(this, {{1011, "Change key options"}, {1012, "Change operation mode"}, {3, "Change card layout"}});
    setFixedSize(du.size(229, 263));
    for (const SpinPair& p : kSpins) {
        QWidget* place = control(this, p.spin);
        auto* spin = new CUpDown(this);
        spin->setObjectName(place->objectName());
        spin->setGeometry(place->geometry());
        delete place;
        auto* edit = ctl<QLineEdit>(this, p.buddy);
        // The number changes only through its up-down: the field hands the focus on.
        edit->setFocusPolicy(Qt::ClickFocus);
        edit->installEventFilter(this);
        QWidget::setTabOrder(edit, spin);
    }
    ctl<QWidget>(this, 1719)->setAccessibleName(QStringLiteral("Blocks"));
    ctl<QWidget>(this, 1098)->setAccessibleName(QStringLiteral("Template 1 first block"));
    ctl<QWidget>(this, 1721)->setAccessibleName(QStringLiteral("Template 1 last block"));
    ctl<QWidget>(this, 1099)->setAccessibleName(QStringLiteral("Template 2 first block"));
    ctl<QWidget>(this, 1019)->setAccessibleName(QStringLiteral("Template 2 last block"));

    dx_.radio({1149, 1150, 1151}, &mode_);
    dx_.check(1716, &useSecondary_);
    dx_.check(1717, &autoUpdate_);
    dx_.combo(1718, &sizeIndex_);
    dx_.number(1719, &blocks_, 0, 255);
    dx_.number(1720, &header_, 0, 255);
    dx_.check(1704, &useT1_);
    dx_.number(1098, &first1_, 0, 255);
    dx_.number(1721, &last1_, 0, 1000);
    dx_.check(1705, &useT2_);
    dx_.number(1099, &first2_, 0, 255);
    dx_.number(1019, &last2_, 0, 1000);
    dx_.show();

    connect(ctl<QAbstractButton>(this, 1726), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::changePrimaryKey);
    connect(ctl<QAbstractButton>(this, 1010), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::changeSecondaryKey);
    connect(ctl<QAbstractButton>(this, 1011), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::changeKeyOptions);
    connect(ctl<QAbstractButton>(this, 1012), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::changeMode);
    connect(ctl<QAbstractButton>(this, 3), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::changeLayout);
    connect(ctl<QAbstractButton>(this, 4), &QAbstractButton::clicked, this, &CSmartCardSetupDlg::defaultLayout);
    connect(ctl<QAbstractButton>(this, 2), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(ctl<QComboBox>(this, 1718), &QComboBox::currentIndexChanged, this, &CSmartCardSetupDlg::sizeChanged);
    for (int id : {1098, 1099})
        connect(ctl<QLineEdit>(this, id), &QLineEdit::textChanged, this, &CSmartCardSetupDlg::recompute);

    requests_ = new ViewRequests(this, {1726, 1010, 1011, 1012, 3, 4});
    start();
}

bool CSmartCardSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        for (const SpinPair& p : kSpins)
            if (watched == control(this, p.buddy)) {
                ctl<QWidget>(this, p.spin)->setFocus(Qt::OtherFocusReason);
                break;
            }
    return QDialog::eventFilter(watched, event);
}

int CSmartCardSetupDlg::last_block(int first, int blocks) {
    int b = first;
    for (int counted = 1; counted < blocks;) {
        if (b % 4 != 3) ++counted;
        ++b;
    }
    if (b % 4 == 3) ++b;
    return b;
}

int CSmartCardSetupDlg::codeMessage(int rc) const {
    if (auto* frame = parentWidget() ? qobject_cast<CMainFrame*>(parentWidget()->window()) : nullptr)
        return frame->messageForCode(rc);
    return message_for_code(rc, true);
}

using fpmjobs::CardSettings;

void CSmartCardSetupDlg::start() {
    requests_->run(
        [](ModuleSession::Job& job) {
            const CardSettings c = fpmjobs::readCardSettings();
            job.note(c.rc);
            return c;
        },
        [this](CardSettings c) {
            if (c.modeRead) mode_ = c.mode >= 0 && c.mode <= 2 ? c.mode : -1;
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
            useT1_ = l.template1Blocks > 0;
            first1_ = useT1_ ? l.template1Block : 0;
            useT2_ = l.template2Blocks > 0;
            first2_ = useT2_ ? l.template2Block : 0;
            const int* at = std::find(std::begin(kSizes), std::end(kSizes), l.templateSize);
            sizeIndex_ = at == std::end(kSizes) ? -1 : static_cast<int>(at - std::begin(kSizes));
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
            Q_EMIT started(true);
        },
        {"reading the smart card settings"});
}

bool CSmartCardSetupDlg::busy() const { return requests_->busy(); }

void CSmartCardSetupDlg::sizeChanged() {
    const int i = ctl<QComboBox>(this, 1718)->currentIndex();
    if (i < 0) return;
    set_text(this, 1719, QString::number((kSizes[i] + 2) / 16));
    recompute();
}

void CSmartCardSetupDlg::recompute() {
    const int n = number_of(this, 1719);
    set_text(this, 1721, QString::number(last_block(number_of(this, 1098), n)));
    set_text(this, 1019, QString::number(last_block(number_of(this, 1099), n)));
}

bool CSmartCardSetupDlg::layoutValid() const {
    if (sizeIndex_ < 0) return false;  // no template size to send
    const int h = header_;
    const auto holds = [h](int first, int last) { return h >= first && h <= last; };
    if (useT1_ && (last1_ >= kMaxBlock || holds(first1_, last1_))) return false;
    if (useT2_) {
        if (last2_ >= kMaxBlock || holds(first2_, last2_)) return false;
        if (useT1_)
            for (int b = kMinBlock; b < kMaxBlock; ++b)
                if (b >= first1_ && b <= last1_ && b >= first2_ && b <= last2_) return false;
    }
    return true;
}

void CSmartCardSetupDlg::report(int rc, int success, bool keys) {
    if (rc == 0) return notice(this, success);
    const int message = keys && rc == FPM_ERR_NOT_MATCH ? kWrongPrimaryKey : codeMessage(rc);
    error_box(this, QString::fromUtf8(message_text(message)));
}

void CSmartCardSetupDlg::send(std::function<int()> change, int success, bool keys, std::function<void()> then) {
    requests_->run(
        // The module keeps what was changed (jobs/card.h saves it).
        [change = std::move(change)] { return change(); },
        [this, success, keys, then = std::move(then)](int rc) {
            report(rc, success, keys);
            if (rc == 0 && then) then();
        },
        {"changing the smart card settings"});
}

namespace {

// Two keys copied out of the key dialog for the request, wiped when the request is done with them.
struct Keys {
    SiteKey first{}, second{};
    explicit Keys(const CSiteKeyDlg& d) : first(d.first()), second(d.second()) {}
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() {
        wipe_bytes(first.data(), first.size());
        wipe_bytes(second.data(), second.size());
    }
};

}  // namespace

void CSmartCardSetupDlg::changePrimaryKey() {
    QMessageBox warning(QMessageBox::NoIcon, QStringLiteral("WARNING"),
                        QStringLiteral("Warning: Primary key should be changed with the utmost caution. "
                                       "There is no recovery for forgotten primary key."),
                        QMessageBox::Ok, this);
    warning.exec();
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Primary, this);
    if (keys.exec() != QDialog::Accepted) return;
    auto k = std::make_shared<const Keys>(keys);
    keys.wipe();
    send([k] { return fpmjobs::changePrimaryKey(k->first.data(), k->second.data()); }, kKeyUpdated, true);
}

void CSmartCardSetupDlg::changeSecondaryKey() {
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Secondary, this);
    if (keys.exec() != QDialog::Accepted) return;
    auto k = std::make_shared<const Keys>(keys);
    keys.wipe();
    send([k] { return fpmjobs::changeSecondaryKey(k->first.data(), k->second.data()); }, kKeyUpdated, true);
}

void CSmartCardSetupDlg::changeKeyOptions() {
    if (!dx_.take()) return;
    CSiteKeyDlg keys(CSiteKeyDlg::Mode::Options, this);
    if (keys.exec() != QDialog::Accepted) return;
    auto k = std::make_shared<const Keys>(keys);
    keys.wipe();
    const int useSecondary = useSecondary_, autoUpdate = autoUpdate_;
    send([k, useSecondary, autoUpdate] { return fpmjobs::changeKeyOptions(k->first.data(), useSecondary, autoUpdate); },
         kKeyOptionsUpdated, true);
}

void CSmartCardSetupDlg::changeMode() {
    if (!dx_.take() || mode_ < 0) return;  // no mode chosen: nothing to send
    const int mode = mode_;
    send([mode] { return fpmjobs::changeCardMode(mode); }, kModeChanged, false);
}

void CSmartCardSetupDlg::changeLayout() {
    recompute();
    if (!dx_.take()) return;
    if (!layoutValid()) return error_box(this, QString::fromUtf8(message_text(kInvalidLayout)));
    SmartCardLayout l{};
    l.templateSize = static_cast<std::uint16_t>(kSizes[sizeIndex_]);
    l.headerBlock = static_cast<std::uint8_t>(header_);
    l.template1Block = static_cast<std::uint8_t>(useT1_ ? first1_ : 0);
    l.template1Blocks = static_cast<std::uint8_t>(useT1_ ? blocks_ : 0);
    l.template2Block = static_cast<std::uint8_t>(useT2_ ? first2_ : 0);
    l.template2Blocks = static_cast<std::uint8_t>(useT2_ ? blocks_ : 0);
    send([l] { return fpmjobs::changeCardLayout(l); }, kLayoutChanged, false);
}

void CSmartCardSetupDlg::defaultLayout() {
    const SmartCardLayout l{350, 4, 5, 22, 34, 22};
    send([l] { return fpmjobs::changeCardLayout(l); }, kLayoutChanged, false, [this] {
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
