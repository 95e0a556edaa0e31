// SPDX-License-Identifier: Apache-2.0
#include "app/dialog.hpp"

#include "app/application.hpp"
#include "app/session.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <map>

#include "texts/strings.hpp"

namespace orv {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // The average width of the 52 letters, as the dialog manager of the original platform measured it.
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average letter width, and adding 1 before halving rounds to
    // the nearest pixel: 364 pixels give 14, then 15 / 2 = 7, while 390 give 15, then 16 / 2 = 8.
    // The minimum of 1 keeps controls from collapsing to nothing.
    cx_ = std::max(1, (letters / 26 + 1) / 2);
    cy_ = std::max(1, fm.height());
}

// Multiplying before dividing keeps the fraction until the end; the result is then cut to whole
// pixels. With cx_ 7, 40 units give 280 / 4 = 70 pixels and 1 unit gives 1.
int DialogUnits::x(int du) const { return du * cx_ / 4; }
int DialogUnits::y(int du) const { return du * cy_ / 8; }
// Position and size are rounded separately, so neighbours that touch in units may lie a pixel
// apart: with cx_ 7, x 1 and w 1 end at pixel 2, but x(2) is 3.
QRect DialogUnits::rect(int x0, int y0, int w, int h) const { return QRect(x(x0), y(y0), x(w), y(h)); }
QSize DialogUnits::size(int w, int h) const { return QSize(x(w), y(h)); }

namespace {

// kCenter wins when kRight is set too. Without either flag the text is left-aligned, and in each
// case it is centred vertically.
Qt::Alignment alignment(unsigned flags) {
    if (flags & kCenter) return Qt::AlignCenter;
    if (flags & kRight) return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// Removes the mnemonic markers so that a screen reader gets the bare words; a null text gives an
// empty string.
QString plain(const char* text) {
    QString s = QString::fromUtf8(text ? text : "");
    s.remove(QLatin1Char('&'));
    return s;
}

QWidget* make(QWidget* host, const Control& c) {
    const QString text = QString::fromUtf8(c.text ? c.text : "");
    switch (c.kind) {
    case Kind::Label: {
        auto* w = new QLabel(text, host);
        w->setAlignment(alignment(c.flags));
        return w;
    }
    case Kind::Edit: {
        if (c.flags & kMultiline) {
            auto* w = new QPlainTextEdit(text, host);
            w->setReadOnly(c.flags & kReadOnly);
            // As in a dialog's multi-line box: Tab moves on, it is never typed into the text.
            w->setTabChangesFocus(true);
            return w;
        }
        auto* w = new QLineEdit(text, host);
        w->setReadOnly(c.flags & kReadOnly);
        w->setAlignment(alignment(c.flags));
        if (c.flags & kPassword) w->setEchoMode(QLineEdit::Password);
        if (c.flags & kNumber)
            w->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), w));
        return w;
    }
    case Kind::Button: {
        auto* w = new QPushButton(text, host);
        w->setDefault(c.flags & kDefault);
        w->setAutoDefault(false);
        return w;
    }
    case Kind::Check: {
        if (c.flags & kPushLike) {
            auto* w = new QPushButton(text, host);
            w->setCheckable(true);
            return w;
        }
        return new QCheckBox(text, host);
    }
    case Kind::Radio: {
        if (c.flags & kPushLike) {
            auto* w = new QPushButton(text, host);
            w->setCheckable(true);
            return w;
        }
        return new QRadioButton(text, host);
    }
    case Kind::Combo:
    case Kind::ComboEdit: {
        auto* w = new QComboBox(host);
        w->setEditable(c.kind == Kind::ComboEdit);
        if (c.items) w->addItems(QString::fromUtf8(c.items).split(QLatin1Char('|')));
        return w;
    }
    case Kind::ListBox: return new QListWidget(host);
    case Kind::ListView: {
        auto* w = new QTreeWidget(host);
        w->setRootIsDecorated(false);
        w->setUniformRowHeights(true);
        w->setAllColumnsShowFocus(true);
        w->setSelectionMode(QAbstractItemView::SingleSelection);
        w->setSelectionBehavior(QAbstractItemView::SelectRows);
        return w;
    }
    case Kind::Group: return new QGroupBox(text, host);
    case Kind::Frame: {
        auto* w = new QFrame(host);
        w->setFrameShape(QFrame::NoFrame);
        return w;
    }
    case Kind::Picture: {
        auto* w = new QLabel(host);
        w->setFrameShape(QFrame::Box);
        return w;
    }
    case Kind::IpAddress: {
        // Digits and dots only; whether they make an address is checked when the dialog takes it, so
        // that a mistyped address is refused whole rather than cut into another one.
        auto* w = new QLineEdit(host);
        w->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\s*[0-9.]*\\s*$")), w));
        return w;
    }
    case Kind::Spin: {
        auto* w = new QSpinBox(host);
        w->setRange(0, 0x7fffffff);
        return w;
    }
    }
    return new QWidget(host);
}

// The letter that `text` already gives Alt, or a null QChar.
QChar alt_letter(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toUpper();
        ++i;
    }
    return {};
}

// The fields of a dialog (a label's buddy, a check box, a radio button) that have no Alt-letter get
// the first letter of their text that no other control of the dialog uses yet.
void give_fields_alt_letters(QWidget* dialog) {
    const QList<QWidget*> children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QString used;
    auto textOf = [](QWidget* w) -> QString {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) return l->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
        return {};
    };
    for (QWidget* w : children)
        if (QChar c = alt_letter(textOf(w)); !c.isNull()) used += c;
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        // A label's letter moves the focus to its box, so a box that the keyboard cannot reach (a
        // read-only figure) gets none, nor a label that only names a box for assistive tools. Fields
        // shown later (the setup dialog's search row) get theirs now.
        const bool labelled = label && label->buddy() && !label->property("orvNameOnly").toBool() &&
                              (label->buddy()->focusPolicy() & Qt::TabFocus);
        const bool field = labelled || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        const QString text = textOf(w);
        if (!field || text.isEmpty() || !alt_letter(text).isNull() || text.contains(QLatin1Char('&'))) continue;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i].toUpper();
            if (!(c.isLetterOrNumber() && c.unicode() < 128) || used.contains(c)) continue;
            used += c;
            const QString marked = text.left(i) + QLatin1Char('&') + text.mid(i);
            if (label) label->setText(marked);
            else static_cast<QAbstractButton*>(w)->setText(marked);
            break;
        }
    }
}

// Gives a dialog's fields their letters when it is first shown, once its constructor has added
// and named everything.
class AltLetters : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            give_fields_alt_letters(static_cast<QWidget*>(watched));
            deleteLater();
            watched->removeEventFilter(this);
        }
        return false;
    }
};

}  // namespace

DialogUnits build_controls(QWidget* host, std::span<const Control> table) {
    const DialogUnits du(host->font());
    std::map<int, QWidget*> made;
    std::vector<std::pair<QLabel*, int>> buddies;
    QButtonGroup* group = nullptr;
    for (const Control& c : table) {
        QWidget* w = make(host, c);
        if (c.id) w->setObjectName(QString::number(c.id));
        QRect r = du.rect(c.x, c.y, c.w, c.h);
        const QSize hint = w->sizeHint();
        if (c.w == 0) r.setWidth(hint.width());
        if (c.h == 0 || c.kind == Kind::Combo || c.kind == Kind::ComboEdit) r.setHeight(hint.height());
        w->setGeometry(r);
        if (c.flags & kDisabled) w->setEnabled(false);
        if (c.flags & kHidden) w->setVisible(false);
        // A group of radio buttons runs from one kFirst button to the next, whatever other controls
        // lie between them (the serial and TCP choices each have their fields after them).
        if (c.kind == Kind::Radio) {
            if ((c.flags & kFirst) || !group) {
                group = new QButtonGroup(host);
                group->setExclusive(true);
            }
            group->addButton(qobject_cast<QAbstractButton*>(w));
        }
        if (c.kind == Kind::Label && c.buddy) buddies.emplace_back(qobject_cast<QLabel*>(w), c.buddy);
        if (c.id) made[c.id] = w;
        if (c.kind != Kind::Label && c.kind != Kind::Group && c.text && *c.text) w->setAccessibleName(plain(c.text));
    }
    for (auto [label, id] : buddies) {
        auto it = made.find(id);
        if (it == made.end()) continue;
        label->setBuddy(it->second);
        it->second->setAccessibleName(label->text().remove(QLatin1Char('&')));
    }
    if (qobject_cast<QDialog*>(host) && !host->property("orvAltLetters").toBool()) {
        host->setProperty("orvAltLetters", true);
        host->installEventFilter(new AltLetters(host));
    }
    return du;
}

QWidget* control(const QWidget* host, int id) {
    if (!host) return nullptr;
    // Limiting the search to direct children keeps equal numbers in nested windows apart. A
    // control placed inside a Frame must therefore be sought with that frame as `host`.
    return host->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void enable(const QWidget* host, int id, bool on) {
    if (QWidget* w = control(host, id)) w->setEnabled(on);
}

void enable(const QWidget* host, std::initializer_list<int> ids, bool on) {
    for (int id : ids) enable(host, id, on);
}

// Tries the widget classes in turn and uses the setter of the first that fits; an absent control
// or another class is left alone. A spin box gets 0 for text that is no number.
void set_text(const QWidget* host, int id, const QString& value) {
    QWidget* w = control(host, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(value);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(value);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(value);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(value);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A fixed list can show nothing but its own entries: a value that is not among them gives
        // index -1 and clears the selection.
        if (c->isEditable()) c->setEditText(value);
        else c->setCurrentIndex(c->findText(value));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(value);
    else if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(value.toInt());
}

// The counterpart of set_text(), with the same classes. An absent control and an empty field both
// give an empty string, so callers that must tell them apart test control() first.
QString text(const QWidget* host, int id) {
    QWidget* w = control(host, id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
    return {};
}

namespace {

class EnterPresses : public QObject {
public:
    EnterPresses(QObject* parent, QAbstractButton* button) : QObject(parent), button_(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && button_ && button_->isEnabled()) {
                button_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QAbstractButton> button_;
};

}  // namespace

void name_controls(QWidget* host, std::span<const ControlName> names) {
    for (const ControlName& n : names) {
        QWidget* w = control(host, n.id);
        if (!w) continue;
        const QString name = QString::fromUtf8(n.name);
        w->setAccessibleName(name);
        if (qobject_cast<QComboBox*>(w)) {
            auto* label = new QLabel(name, w->parentWidget());
            label->setBuddy(w);
            label->setProperty("orvNameOnly", true);  // never shown: no Alt-letter of its own
            label->hide();
        }
    }
}

bool ask_first(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(message_text(msg::kTitle)), question,
                    QMessageBox::Yes | QMessageBox::No, parent ? parent->window() : nullptr);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {

// "Template Files (*.dat)" gives "dat"; a filter without an extension gives no kind.
QString file_kind(const QFileDialog& dialog) {
    const QStringList filters = dialog.nameFilters();
    if (filters.isEmpty()) return {};
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9]+))"));
    const QRegularExpressionMatch m = pattern.match(filters.first());
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

}  // namespace

void remember_folder(QFileDialog& dialog) {
    COrvantaApp* app = COrvantaApp::instance();
    const QString kind = file_kind(dialog);
    if (!app || kind.isEmpty()) return;
    const QString folder = app->store().lastFolder(kind);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    QObject::connect(&dialog, &QFileDialog::filesSelected, &dialog, [kind](const QStringList& files) {
        if (files.isEmpty()) return;
        if (COrvantaApp* a = COrvantaApp::instance())
            a->store().setLastFolder(kind, QFileInfo(files.first()).absolutePath());
    });
}

void press_on_enter(QLineEdit* edit, QAbstractButton* button) {
    edit->installEventFilter(new EnterPresses(edit, button));
}

void error_box(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Error"), text, QMessageBox::Ok,
                    parent ? parent->window() : nullptr);
    box.exec();
}

QFont message_font() {
    QFont f(QStringLiteral("System"));
    f.setPixelSize(22);
    f.setBold(true);
    return f;
}

namespace {

constexpr const char* kStatusName = "orvStatusName";

}  // namespace

void make_status_line(QLineEdit* line, const QString& name) {
    line->setProperty(kStatusName, name);
    line->setAccessibleName(name);
}

void show_in_message_line(QLineEdit* line, const QString& text) {
    if (!line) return;
    line->setText(text);
    if (line->property(kStatusName).isValid()) {
        line->setAccessibleDescription(text);
        QAccessibleValueChangeEvent changed(line, text);
        QAccessible::updateAccessibility(&changed);
        QAccessibleEvent described(line, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    }
    QFont f = message_font();
    const int room = line->contentsRect().width() - 8;
    while (f.pixelSize() > 12 && QFontMetrics(f).horizontalAdvance(text) > room) f.setPixelSize(f.pixelSize() - 1);
    line->setFont(f);
    line->setCursorPosition(0);
}

void on_ui(QObject* context, const std::function<void()>& f) {
    if (!context || QThread::currentThread() == context->thread()) {
        f();
        return;
    }
    // A request of the module session waits through the session's mailbox, which also orders it
    // with the request's other reports.
    if (ModuleSession::Job* job = ModuleSession::currentJob()) {
        job->ask(f);
        return;
    }
    QMetaObject::invokeMethod(context, f, Qt::BlockingQueuedConnection);
}

namespace {

class PlacedWatch : public QObject {
public:
    PlacedWatch(QWidget* window, std::function<void()> f) : QObject(window), f_(std::move(f)) {
        if (QWindow* w = window->windowHandle()) w->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, this, [this] { fire(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void fire() {
        if (!f_) return;
        auto f = std::move(f_);
        f_ = nullptr;
        deleteLater();
        f();
    }
    std::function<void()> f_;
};

}  // namespace

void when_placed(QWidget* window, std::function<void()> f) {
    if (QWindow* w = window->windowHandle(); w && w->isExposed()) {
        QTimer::singleShot(0, window, std::move(f));
        return;
    }
    new PlacedWatch(window, std::move(f));
}

void later_ui(QObject* context, std::function<void()> f) {
    if (!context || QThread::currentThread() == context->thread()) return f();
    if (ModuleSession::Job* job = ModuleSession::currentJob()) return job->post(std::move(f));
    post_ui(context, std::move(f));
}

void post_ui(QObject* context, std::function<void()> f) {
    // Even on the context's own thread `f` waits for the event loop, so what it captures must
    // outlive this call. Qt drops the pending call if the context is destroyed first.
    QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

// Both limits are inclusive, and *out is written on success alone. For 1 to 10, " 7 " gives 7,
// while "0", "7a" and a number too large for 64 bits return false.
bool parse_number(const QString& text, long long min, long long max, long long* out) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < min || v > max) return false;
    *out = v;
    return true;
}

QString number_range_message(long long min, long long max) {
    return QStringLiteral("Enter a whole number from %1 to %2.").arg(min).arg(max);
}

namespace {

// Takes a number field; tells the operator and focuses the field when it holds no valid number.
bool take_number(QWidget* host, int id, long long min, long long max, long long* out) {
    QWidget* w = control(host, id);
    if (!w) return true;
    if (parse_number(text(host, id), min, max, out)) return true;
    QMessageBox::warning(host->window(), QString::fromUtf8(message_text(msg::kTitle)), number_range_message(min, max));
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
    return false;
}

}  // namespace

// The closures keep the pointer and `this`, so the member must outlive this object, and the object
// must stay where it is once something is bound. The range lies within int, so the cast after the
// check loses nothing.
void DataExchange::number(int id, int* value, int min, int max) {
    bindings_.push_back({[this, id, value] { set_text(host_, id, QString::number(*value)); },
                         [this, id, value, min, max] {
                             long long v = 0;
                             if (!take_number(host_, id, min, max, &v)) return false;
                             *value = static_cast<int>(v);
                             return true;
                         }});
}

// The value passes through long long because the upper half of the unsigned range, such as
// 4294967295, does not fit an int.
void DataExchange::number(int id, std::uint32_t* value, std::uint32_t min, std::uint32_t max) {
    bindings_.push_back({[this, id, value] { set_text(host_, id, QString::number(*value)); },
                         [this, id, value, min, max] {
                             long long v = 0;
                             if (!take_number(host_, id, min, max, &v)) return false;
                             *value = static_cast<std::uint32_t>(v);
                             return true;
                         }});
}

void DataExchange::text(int id, QString* value) {
    bindings_.push_back({[this, id, value] { set_text(host_, id, *value); },
                         [this, id, value] {
                             // The qualifier is needed because the member named text hides the
                             // free function. An absent control leaves the member as it was.
                             if (control(host_, id)) *value = orv::text(host_, id);
                             return true;
                         }});
}

// Works for check boxes and push-like buttons alike. Any non-zero value shows as checked and comes
// back as 1, so 5 turns into 1.
void DataExchange::check(int id, int* value) {
    bindings_.push_back({[this, id, value] {
                             if (auto* b = ctl<QAbstractButton>(host_, id)) b->setChecked(*value != 0);
                         },
                         [this, id, value] {
                             if (auto* b = ctl<QAbstractButton>(host_, id)) *value = b->isChecked() ? 1 : 0;
                             return true;
                         }});
}

void DataExchange::radio(std::initializer_list<int> ids, int* value) {
    // The closures need their own copy: the array behind an initializer_list is gone after the
    // call. The bound value is a position in this list, not a control number, so 2 means the third
    // button.
    std::vector<int> list(ids);
    bindings_.push_back({[this, list, value] {
                             // Qt ignores the unchecking of the chosen button in an exclusive
                             // group; the old choice goes when the new one is checked.
                             for (std::size_t i = 0; i < list.size(); ++i)
                                 if (auto* b = ctl<QAbstractButton>(host_, list[i]))
                                     b->setChecked(static_cast<int>(i) == *value);
                         },
                         [this, list, value] {
                             *value = -1;
                             for (std::size_t i = 0; i < list.size(); ++i)
                                 if (auto* b = ctl<QAbstractButton>(host_, list[i]); b && b->isChecked())
                                     *value = static_cast<int>(i);
                             return true;
                         }});
}

void DataExchange::combo(int id, int* index) {
    bindings_.push_back({[this, id, index] {
                             if (auto* c = ctl<QComboBox>(host_, id)) c->setCurrentIndex(*index);
                         },
                         [this, id, index] {
                             if (auto* c = ctl<QComboBox>(host_, id)) *index = c->currentIndex();
                             return true;
                         }});
}

void DataExchange::show() const {
    // Runs in binding order, so if two bindings share a control, the later one decides what it
    // shows.
    for (const auto& b : bindings_) b.show();
}

// Stops at the first field that fails, so one message appears at a time. Members bound before that
// field have already changed and later ones have not; after false the caller must not treat them
// as one consistent set.
bool DataExchange::take() {
    for (const auto& b : bindings_)
        if (!b.take()) return false;
    return true;
}

}  // namespace orv
