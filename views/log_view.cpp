// SPDX-License-Identifier: Apache-2.0
#include "views/log_view.hpp"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimeEdit>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <utility>

#include "texts/log_names.hpp"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/log_view_ctl.hpp"
#include "views/view_requests.hpp"

namespace orv {
namespace {

// Form 214, 290 x 376 dialog units.
constexpr int kWidth = 290, kHeight = 376;
constexpr Control kForm[] = {
    {0, Kind::Group, "Time", 7, 4, 276, 32},
    {LogViewCtl::GetTime, Kind::Button, "Get", 170, 15, 50, 14},
    {LogViewCtl::SetTime, Kind::Button, "Set", 226, 15, 50, 14},
    {0, Kind::Group, "Custom Field", 7, 40, 276, 32},
    {LogViewCtl::CustomFieldSource, Kind::Combo, "", 15, 52, 70, 12, 0, "Others|INPUT 0|INPUT 1|INPUT 2"},
    {LogViewCtl::CustomFieldValue, Kind::Edit, "", 91, 52, 60, 12, kNumber},
    {LogViewCtl::GetCustomField, Kind::Button, "Get", 170, 51, 50, 14},
    {LogViewCtl::SetCustomField, Kind::Button, "Set", 226, 51, 50, 14},
    {0, Kind::Label, "View Log", 7, 282, 34, 8, 0, nullptr, LogViewCtl::ViewFirst},
    {LogViewCtl::ViewFirst, Kind::Edit, "", 43, 280, 40, 12, kReadOnly | kNumber},
    {0, Kind::Label, "to", 87, 282, 10, 8, 0, nullptr, LogViewCtl::ViewLast},
    {LogViewCtl::ViewLast, Kind::Edit, "", 99, 280, 40, 12, kReadOnly | kNumber},
    {0, Kind::Label, "Num of Log", 175, 282, 42, 8, 0, nullptr, LogViewCtl::RecordCount},
    {LogViewCtl::RecordCount, Kind::Edit, "", 219, 280, 64, 12, kReadOnly},
    {0, Kind::Group, "Upload", 7, 298, 160, 74},
    {LogViewCtl::ReadSelected, Kind::Button, "&Selected", 15, 310, 48, 14},
    {LogViewCtl::SelectedFirst, Kind::Edit, "", 68, 311, 40, 12, kNumber},
    {0, Kind::Label, "to", 111, 313, 10, 8, 0, nullptr, LogViewCtl::SelectedLast},
    {LogViewCtl::SelectedLast, Kind::Edit, "", 122, 311, 40, 12, kNumber},
    {LogViewCtl::ReadLatest, Kind::Button, "&Latest", 15, 330, 48, 14},
    {LogViewCtl::LatestCount, Kind::Edit, "", 68, 331, 40, 12, kNumber},
    {LogViewCtl::Append, Kind::Check, "Append", 112, 332, 50, 10},
    {LogViewCtl::ReadAll, Kind::Button, "&All", 15, 350, 48, 14},
    {0, Kind::Group, "Delete", 173, 298, 110, 74},
    {LogViewCtl::DeleteOldest, Kind::Button, "Oldest", 181, 310, 48, 14},
    {LogViewCtl::OldestCount, Kind::Edit, "", 234, 311, 32, 12, kNumber},
    {LogViewCtl::OldestSpin, Kind::Spin, "", 266, 311, 10, 12},
    {LogViewCtl::DeleteAll, Kind::Button, "All", 181, 330, 48, 14},
};
// Made by the view (the table has no kinds for them).
constexpr QRect kDateRect(15, 15, 70, 13), kTimeRect(91, 15, 60, 13), kListRect(7, 78, 276, 196);

// The tab order, in the order of the layout.
constexpr int kTabOrder[] = {LogViewCtl::Date,
                             LogViewCtl::Time,
                             LogViewCtl::GetTime,
                             LogViewCtl::SetTime,
                             LogViewCtl::CustomFieldSource,
                             LogViewCtl::CustomFieldValue,
                             LogViewCtl::GetCustomField,
                             LogViewCtl::SetCustomField,
                             LogViewCtl::Records,
                             LogViewCtl::ViewFirst,
                             LogViewCtl::ViewLast,
                             LogViewCtl::RecordCount,
                             LogViewCtl::ReadSelected,
                             LogViewCtl::SelectedFirst,
                             LogViewCtl::SelectedLast,
                             LogViewCtl::ReadLatest,
                             LogViewCtl::LatestCount,
                             LogViewCtl::Append,
                             LogViewCtl::ReadAll,
                             LogViewCtl::OldestSpin,
                             LogViewCtl::DeleteOldest,
                             LogViewCtl::DeleteAll};

struct Column {
    const char* heading;
    int width;           // pixels
    const char* widest;  // a text the column shows whole on any font
};
constexpr Column kListColumns[CLogListModel::kColumns] = {
    {"Event", 140, "Identify Duress Finger"},
    {"Source", 80, "Smartcard"},
    {"User", 50, "       0"},
    {"Date", 75, "2000/00/00"},
    {"Time", 65, "00:00:00"},
    {"Custom", 60, "-0000"},
};

// The spin of 1333: 0 to 12800 in steps of 256, from the first moment of holding.
constexpr int kSpinMax = 12800, kSpinStep = 256;

// The custom field's source code for a selection of 1011; -1 (refused by the library) for none.
int custom_source(int index) {
    // Index 0 is the first item of 1011, "Others", so reordering the combo's items means changing
    // this mapping too.
    if (index == 0) return FPM_LOG_SOURCE_OTHERS;
    // Relies on the three input codes being consecutive: index 3, "INPUT 2", gives
    // FPM_LOG_SOURCE_INPUT0 + 2.
    if (index >= 1 && index <= 3) return FPM_LOG_SOURCE_INPUT0 + index - 1;
    return -1;
}

// The spin's number changes with its arrows and the arrow keys only, never by typing.
class ArrowsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the event, returning false lets the watched widget handle it. The
    // filter has to sit on the spin and on its inner line edit, because either can be the one that
    // receives the keys.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease && e->type() != QEvent::InputMethod)
            return QObject::eventFilter(watched, e);
        // Composed text from an input method arrives without key presses, so the key list below
        // would not stop it.
        if (e->type() == QEvent::InputMethod) return true;
        // The stepping keys pass, and so do the keys that move the focus or act on the dialog;
        // digits, signs, Backspace and Delete end in the default case.
        switch (static_cast<QKeyEvent*>(e)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape: return false;
        default: return true;
        }
    }
};

// The calendar of the date picker drops down under the picker's right end.
class RightAlignedPopup : public QObject {
public:
    RightAlignedPopup(QWidget* picker, QObject* parent) : QObject(parent), picker_(picker) {}

protected:
    // Acts at the popup's Show event and so replaces the position it was given before. A picker
    // ending at x = 400 with a popup 250 wide puts the popup's left edge at 150.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* popup = static_cast<QWidget*>(watched);
            const QPoint corner = picker_->mapToGlobal(QPoint(picker_->width(), picker_->height()));
            int x = corner.x() - popup->width();
            // ... as far as the screen lets it.
            if (const QScreen* screen = picker_->screen()) {
                const QRect room = screen->availableGeometry();
                // QRect::right() is the last column inside the rectangle, hence the + 1. The left
                // limit is applied last, so a popup wider than the screen starts at the left edge
                // and runs out on the right.
                x = std::max(room.left(), std::min(x, room.right() + 1 - popup->width()));
            }
            popup->move(x, corner.y());
        }
        return QObject::eventFilter(watched, e);
    }

private:
    // Not owned. The constructor makes the picker the parent of this filter as well, so the
    // pointer does not outlive the picker.
    QWidget* picker_;
};

// The platform's short date with the year in full (the clock runs from 2000), and its time of day
// with the seconds.
QString date_format() {
    QString f = QLocale().dateFormat(QLocale::ShortFormat);
    // Replaces the run of y's whatever its length: "M/d/yy" becomes "M/d/yyyy". Day, month and
    // separators keep the order of the locale.
    if (!f.contains(QLatin1String("yyyy"))) f.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
    return f;
}

QString time_format() {
    QString f = QLocale().timeFormat(QLocale::ShortFormat);
    // Inserts the seconds directly behind the minutes, so an AM/PM mark stays at the end: "h:mm
    // AP" becomes "h:mm:ss AP".
    if (!f.contains(QLatin1Char('s'))) f.replace(QRegularExpression(QStringLiteral("(m+)")), QStringLiteral("\\1:ss"));
    return f;
}

}  // namespace

// Text of one table cell; a column outside 0 to 5 gives an empty string.
QString log_cell(const LogRecord& r, int column) {
    switch (column) {
    case 0: return QString::fromLatin1(event_name(r.event));
    case 1: return QString::fromStdString(source_name(r.source));
    // The user number is padded to eight characters, so 42 gets six leading spaces.
    case 2: return QString::asprintf("%8u", r.userID);
    // The record's year counts from 2000: year 7, month 3, day 9 reads "2007/03/09".
    case 3: return QString::asprintf("20%02d/%02d/%02d", r.year, r.month, r.day);
    case 4: return QString::asprintf("%02d:%02d:%02d", r.hour, r.minute, r.second);
    // Shown as signed although edit 1005 takes the field as unsigned: 4294967295 entered there
    // appears here as -1.
    case 5: return QString::asprintf("%d", static_cast<std::int32_t>(r.customField));
    default: return {};
    }
}

// Copies the records, so the caller may refill or replace its buffer afterwards without disturbing
// the table. The change must stay between beginResetModel and endResetModel, or attached views
// would keep indexes into the old rows.
void CLogListModel::setRecords(const LogRecord* records, std::size_t n) {
    beginResetModel();
    rows_.assign(records, records + n);
    endResetModel();
}

void CLogListModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int CLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CLogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant CLogListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the current size before rows_ is indexed; the column needs no
    // check because log_cell answers unknown ones with an empty string.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole) return log_cell(rows_[static_cast<std::size_t>(index.row())], index.column());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant CLogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headings exist. The range check guards the access to kListColumns.
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kListColumns[section].heading);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

COrvantaLogView::COrvantaLogView(QWidget* parent) : CFormView(parent), model_(this), dx_(this) {
    const DialogUnits du = build_controls(this, kForm);
    setFixedSize(du.size(kWidth, kHeight));

    auto* date = new QDateEdit(this);
    date->setObjectName(QString::number(LogViewCtl::Date));
    date->setCalendarPopup(true);
    date->setDisplayFormat(date_format());
    // The clock words carry the years 2000 to 2255, the library's time the seconds up to 2106.
    date->setDateRange(QDate(2000, 1, 1), QDate(2106, 2, 6));
    date->setGeometry(du.rect(kDateRect.x(), kDateRect.y(), kDateRect.width(), kDateRect.height()));
    date->setAccessibleName(QStringLiteral("Date"));
    if (QWidget* popup = date->calendarWidget() ? date->calendarWidget()->window() : nullptr;
        popup && popup != window())
        popup->installEventFilter(new RightAlignedPopup(date, date));
    auto* time = new QTimeEdit(this);
    time->setObjectName(QString::number(LogViewCtl::Time));
    time->setDisplayFormat(time_format());
    time->setGeometry(du.rect(kTimeRect.x(), kTimeRect.y(), kTimeRect.width(), kTimeRect.height()));
    time->setAccessibleName(QStringLiteral("Time of day"));

    auto* list = new QTableView(this);
    list->setObjectName(QString::number(LogViewCtl::Records));
    list->setGeometry(du.rect(kListRect.x(), kListRect.y(), kListRect.width(), kListRect.height()));
    list->setModel(&model_);
    list->setAccessibleName(QStringLiteral("Log records"));

    // Numbers without a sign: digits only.
    for (int id : {LogViewCtl::CustomFieldValue, LogViewCtl::ViewFirst, LogViewCtl::ViewLast, LogViewCtl::SelectedFirst,
                   LogViewCtl::SelectedLast, LogViewCtl::LatestCount, LogViewCtl::OldestCount})
        if (auto* e = ctl<QLineEdit>(this, id))
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    name_controls(this, {{LogViewCtl::CustomFieldSource, "Custom field source"},
                         {LogViewCtl::GetTime, "Get the module's time"},
                         {LogViewCtl::SetTime, "Set the module's time"},
                         {LogViewCtl::GetCustomField, "Get the custom field"},
                         {LogViewCtl::SetCustomField, "Set the custom field"},
                         {LogViewCtl::ReadAll, "Read all records"},
                         {LogViewCtl::DeleteAll, "Delete all records"}});
    ctl<QLineEdit>(this, LogViewCtl::CustomFieldValue)->setAccessibleName(QStringLiteral("Custom field value"));
    ctl<QLineEdit>(this, LogViewCtl::SelectedFirst)->setAccessibleName(QStringLiteral("First index to read"));
    ctl<QLineEdit>(this, LogViewCtl::LatestCount)->setAccessibleName(QStringLiteral("Number of latest records"));
    ctl<QLineEdit>(this, LogViewCtl::OldestCount)
        ->setAccessibleName(QStringLiteral("Number of oldest records to delete"));
    ctl<QSpinBox>(this, LogViewCtl::OldestSpin)
        ->setAccessibleName(QStringLiteral("Number of oldest records to delete"));

    for (std::size_t i = 1; i < std::size(kTabOrder); ++i)
        setTabOrder(control(this, kTabOrder[i - 1]), control(this, kTabOrder[i]));

    const QDateTime now = QDateTime::currentDateTime();
    date_ = now.date();
    time_ = now.time();
    dx_.combo(LogViewCtl::CustomFieldSource, &source_);
    dx_.number(LogViewCtl::CustomFieldValue, &custom_, 0u, UINT32_MAX);
    dx_.number(LogViewCtl::ViewFirst, &viewFirst_, 0u, UINT32_MAX);
    dx_.number(LogViewCtl::ViewLast, &viewLast_, 0u, UINT32_MAX);
    dx_.text(LogViewCtl::RecordCount, &countText_);
    dx_.number(LogViewCtl::SelectedFirst, &readFirst_, 0u, UINT32_MAX);
    dx_.number(LogViewCtl::SelectedLast, &readLast_, 0u, UINT32_MAX);
    dx_.number(LogViewCtl::LatestCount, &latest_, 0u, UINT32_MAX);
    dx_.check(LogViewCtl::Append, &append_);
    dx_.number(LogViewCtl::OldestCount, &deleteCount_, 0, INT_MAX);

    const std::pair<int, void (COrvantaLogView::*)()> buttons[] = {
        {LogViewCtl::GetTime, &COrvantaLogView::getTime},
        {LogViewCtl::SetTime, &COrvantaLogView::setTime},
        {LogViewCtl::GetCustomField, &COrvantaLogView::getCustom},
        {LogViewCtl::SetCustomField, &COrvantaLogView::setCustom},
        {LogViewCtl::ReadSelected, &COrvantaLogView::uploadRange},
        {LogViewCtl::ReadLatest, &COrvantaLogView::uploadLatest},
        {LogViewCtl::ReadAll, &COrvantaLogView::uploadAll},
        {LogViewCtl::DeleteOldest, &COrvantaLogView::deleteOldest},
        {LogViewCtl::DeleteAll, &COrvantaLogView::deleteAll},
    };
    for (auto [id, handler] : buttons) connect(ctl<QPushButton>(this, id), &QPushButton::clicked, this, handler);
    requests_ = new ViewRequests(this, {LogViewCtl::GetTime, LogViewCtl::SetTime, LogViewCtl::GetCustomField,
                                        LogViewCtl::SetCustomField, LogViewCtl::ReadSelected, LogViewCtl::ReadLatest,
                                        LogViewCtl::ReadAll, LogViewCtl::DeleteOldest, LogViewCtl::DeleteAll});
}

bool COrvantaLogView::busy() const { return requests_->busy(); }

void COrvantaLogView::initialUpdate() {
    showValues();

    auto* list = ctl<QTableView>(this, LogViewCtl::Records);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(true);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 4);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setHighlightSections(false);
    // The widths are those of the small dialog font; a larger font widens a column to its texts.
    const QFontMetrics fm(list->font());
    const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin) + 4;
    for (int c = 0; c < CLogListModel::kColumns; ++c) {
        const Column& col = kListColumns[c];
        const int text = std::max(fm.horizontalAdvance(QString::fromLatin1(col.widest)),
                                  fm.horizontalAdvance(QString::fromLatin1(col.heading)));
        list->horizontalHeader()->resizeSection(c, std::max(col.width, text + margin));
    }

    auto* spin = ctl<QSpinBox>(this, LogViewCtl::OldestSpin);
    auto* buddy = ctl<QLineEdit>(this, LogViewCtl::OldestCount);
    spin->setRange(0, kSpinMax);
    spin->setSingleStep(kSpinStep);
    spin->setAccelerated(false);
    spin->setValue(0);
    spin->setContextMenuPolicy(Qt::NoContextMenu);
    auto* filter = new ArrowsOnly(spin);
    spin->installEventFilter(filter);
    if (QLineEdit* inner = spin->findChild<QLineEdit*>()) {
        inner->installEventFilter(filter);
        inner->setAcceptDrops(false);
    }
    buddy->setText(QString::number(spin->value()));
    // The edit shows the spin's position; the focus it receives moves on to the spin. Tab reaches
    // the spin in its own place only: the edit itself stays out of the focus chain, which would
    // otherwise lead back to the spin from the end of the view.
    buddy->setFocusProxy(spin);
    buddy->setFocusPolicy(Qt::NoFocus);
    connect(spin, &QSpinBox::valueChanged, buddy, [buddy](int v) { buddy->setText(QString::number(v)); });
    connect(buddy, &QLineEdit::textChanged, spin, [spin](const QString& t) {
        bool ok = false;
        const int v = t.toInt(&ok);
        if (!ok) return;
        const QSignalBlocker block(spin);
        spin->setValue(v);
    });

    getCustom();
}

int COrvantaLogView::refreshOnShow() {
    // A clock that cannot be read only disables the pickers; a count that cannot be read is reported
    // (here, when the answer comes, as the frame reports what a view's showing returns).
    requests_->run(
        [](ModuleSession::Job& job) {
            Shown s;
            s.clock = job.note(fpmjobs::readClock(&s.time));
            s.count = fpmjobs::readLogCount();
            job.note(s.count.rc);
            return s;
        },
        [this](Shown s) {
            showClock(s.clock, s.time);
            if (s.count.rc != 0) return view_error(this, s.count.rc);
            showCount(s.count);
        },
        {"reading the log's clock and count"});
    return 0;
}

void COrvantaLogView::showValues() {
    dx_.show();
    ctl<QDateEdit>(this, LogViewCtl::Date)->setDate(date_);
    ctl<QTimeEdit>(this, LogViewCtl::Time)->setTime(time_);
}

bool COrvantaLogView::takeValues() {
    date_ = ctl<QDateEdit>(this, LogViewCtl::Date)->date();
    time_ = ctl<QTimeEdit>(this, LogViewCtl::Time)->time();
    return dx_.take();
}

void COrvantaLogView::showClock(int rc, std::uint32_t t) {
    enable(this, {LogViewCtl::Date, LogViewCtl::Time}, rc == 0);
    if (rc != 0) return;
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&tt, &local);
    date_ = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    time_ = QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59));
    ctl<QDateEdit>(this, LogViewCtl::Date)->setDate(date_);
    ctl<QTimeEdit>(this, LogViewCtl::Time)->setTime(time_);
}

void COrvantaLogView::showCount(const LogCount& c) {
    count_ = c.count;
    capacity_ = c.capacity;
    countText_ = QString::asprintf("%d/%d", c.count, c.capacity);
    showValues();
}

namespace {

// Notes the return code of a delete and of the count read behind it.
LogCount counted(ModuleSession::Job& job, LogCount c) {
    job.note(c.rc);
    return c;
}

// Notes the return codes of an upload for the link state: the count's, then the records'.
fpmjobs::LogRead noted(ModuleSession::Job& job, fpmjobs::LogRead r) {
    job.note(r.count.rc);
    if (r.count.rc == 0) job.note(r.rc);
    return r;
}

}  // namespace

bool COrvantaLogView::uploaded(const LogRead& r) {
    // A count the module refuses stops an upload without a message; a module that does not answer
    // (or a link that is gone) is reported, as the link pane reports it.
    if (r.count.rc != 0) {
        if (is_link_failure(r.count.rc)) view_error(this, r.count.rc);
        return false;
    }
    showCount(r.count);
    // A cancelled read leaves the list as it was, without a message.
    if (r.rc == FPM_ERR_CANCELED) return false;
    if (r.rc != 0) {
        view_error(this, r.rc);
        return false;
    }
    return true;
}

void COrvantaLogView::fillList() { model_.setRecords(buffer_.data(), buffer_.size()); }

void COrvantaLogView::getTime() {
    requests_->run(
        [] {
            Clock c;
            c.rc = fpmjobs::readClock(&c.time);
            return c;
        },
        [this](Clock c) {
            showClock(c.rc, c.time);
            if (c.rc != 0) view_error(this, c.rc);
        },
        {"reading the module's clock"});
}

void COrvantaLogView::setTime() {
    if (!takeValues()) return;
    std::tm local{};
    local.tm_year = date_.year() - 1900;
    local.tm_mon = date_.month() - 1;
    local.tm_mday = date_.day();
    local.tm_hour = time_.hour();
    local.tm_min = time_.minute();
    local.tm_sec = time_.second();
    local.tm_isdst = -1;  // daylight saving time as the platform decides
    const std::time_t t = mktime(&local);
    // A time the library's unsigned 32-bit count cannot carry is refused before anything is sent.
    if (t <= 0 || static_cast<unsigned long long>(t) > UINT32_MAX) return view_error(this, FPM_ERR_INVALID_PARAM);
    requests_->run([t] { return fpmjobs::setClock(static_cast<std::uint32_t>(t)); },
                   [this](int rc) {
                       if (rc != 0) view_error(this, rc);
                       else view_notice(this, msg::kClockSet);
                   },
                   {"setting the module's clock"});
}

void COrvantaLogView::getCustom() {
    if (!takeValues()) return;
    const int source = custom_source(source_);
    requests_->run(
        [source] {
            Clock c;  // the value in its time field
            c.rc = fpmjobs::readCustomLogField(source, &c.time);
            return c;
        },
        [this](Clock c) {
            if (c.rc != 0) return view_error(this, c.rc);
            custom_ = c.time;
            showValues();
        },
        {"reading a custom log field"});
}

void COrvantaLogView::setCustom() {
    if (!takeValues()) return;
    const int source = custom_source(source_);
    const std::uint32_t value = custom_;
    requests_->run([source, value] { return fpmjobs::setCustomLogField(source, value); },
                   [this](int rc) {
                       if (rc != 0) view_error(this, rc);
                   },
                   {"setting a custom log field"});
}

void COrvantaLogView::uploadRange() {
    if (requests_->cancel()) return;
    if (!takeValues()) return;
    if (readLast_ < readFirst_) return;
    const std::uint32_t first = readFirst_, last = readLast_;
    const unsigned long long n = static_cast<unsigned long long>(last) - first + 1;
    requests_->run(
        [first, n](ModuleSession::Job& job) { return noted(job, fpmjobs::readLogRange(first, n, job_steps(job))); },
        [this, first, last, n](LogRead r) {
            if (!uploaded(r)) return;
            buffer_.swap(r.records);
            if (static_cast<unsigned long long>(buffer_.size()) < n) {
                viewFirst_ = static_cast<std::uint32_t>(count_ - recordsHeld());
                viewLast_ = static_cast<std::uint32_t>(count_ - 1);
            } else {
                viewFirst_ = first;
                viewLast_ = last;
            }
            showValues();
            fillList();
        },
        {"reading log records", ModuleSession::kJob}, LogViewCtl::ReadSelected);
}

void COrvantaLogView::uploadLatest() {
    if (requests_->cancel()) return;
    if (!takeValues()) return;
    const std::uint32_t wanted = latest_;
    if (wanted == 0) return;
    requests_->run(
        [wanted](ModuleSession::Job& job) {
            return noted(job, fpmjobs::readNewestLog(wanted, FPM_ERR_DATA_ERROR, job_steps(job)));
        },
        [this, wanted](LogRead r) {
            if (!uploaded(r)) return;
            const bool append = append_ != 0;
            if (!append || buffer_.empty()) {
                buffer_.swap(r.records);
            } else if (!r.records.empty()) {
                // The new records continue the held ones from the first held record equal to the
                // first new one; without such a record they follow all held ones.
                std::size_t i = 0;
                while (i < buffer_.size() && std::memcmp(&buffer_[i], &r.records[0], sizeof(LogRecord)) != 0) ++i;
                buffer_.resize(i);
                buffer_.insert(buffer_.end(), r.records.begin(), r.records.end());
            }
            viewFirst_ = static_cast<std::uint32_t>(buffer_.size()) < wanted
                             ? 0
                             : static_cast<std::uint32_t>(count_ - recordsHeld());
            viewLast_ = static_cast<std::uint32_t>(count_ - 1);
            showValues();
            fillList();
        },
        {"reading log records", ModuleSession::kJob}, LogViewCtl::ReadLatest);
}

void COrvantaLogView::uploadAll() {
    if (requests_->cancel()) return;
    if (!takeValues()) return;
    if (count_ == 0) return;
    requests_->run(
        [](ModuleSession::Job& job) {
            return noted(job, fpmjobs::readNewestLog(UINT32_MAX, FPM_ERR_INVALID_PARAM, job_steps(job)));
        },
        [this](LogRead r) {
            if (!uploaded(r)) return;
            buffer_.swap(r.records);
            viewFirst_ = 0;
            viewLast_ = static_cast<std::uint32_t>(count_ - 1);
            showValues();
            fillList();
        },
        {"reading the log", ModuleSession::kJob}, LogViewCtl::ReadAll);
}

void COrvantaLogView::deleteOldest() {
    if (!takeValues()) return;
    const int n = deleteCount_;
    requests_->run([n](ModuleSession::Job& job) { return counted(job, fpmjobs::deleteOldestLog(n)); },
                   [this](LogCount c) { deleted(c); }, {"deleting log records"});
}

void COrvantaLogView::deleteAll() {
    if (!ask_first(this, QStringLiteral("Do you really want to delete all the log records of the module?"))) return;
    requests_->run([](ModuleSession::Job& job) { return counted(job, fpmjobs::deleteAllLog()); },
                   [this](LogCount c) {
                       deleted(c);
                       if (c.rc == 0) view_notice(this, msg::kLogDeleted);
                   },
                   {"deleting the log"});
}

void COrvantaLogView::deleted(const LogCount& c) {
    // The list is emptied once the module deleted; the buffer keeps its records for a later append.
    if (c.deleted) model_.clear();
    if (c.rc != 0) return view_error(this, c.rc);
    showCount(c);
}

}  // namespace orv
