// SPDX-License-Identifier: Apache-2.0
// How the tool's windows are made: each window declares its controls once, as a table of control
// number, kind, text, position and size in dialog units; build_controls() makes the widgets, gives
// each its number (its object name is the number in decimal) and places it. Dialog units scale with
// the font: x * average character width / 4, y * character height / 8, so every window keeps its
// proportions on any desktop.
//
// Each window names its control numbers once, in a header next to it (views/main_tab_ctl.hpp); behaviour
// code and tests reach a control by that name: ctl<QPushButton>(this, MainTabCtl::SaveDb).
// DataExchange binds member values to controls and moves them all at once in either direction.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

class QFileDialog;
class QFont;
class QAbstractButton;
class QLineEdit;

namespace orv {

enum class Kind {
    Label,      // static text; `buddy` names the field it labels
    Edit,       // single-line text
    Button,     // push button
    Check,      // check box
    Radio,      // radio button; kFirst starts a group
    Combo,      // drop-down list (items '|'-separated)
    ComboEdit,  // drop-down list with editable text
    ListBox,    // plain list box
    ListView,   // report-style list (columns set by the window)
    Group,      // group frame with a title
    Frame,      // plain frame (a host for other widgets)
    Picture,    // picture frame
    IpAddress,  // dotted IPv4 address field
    Spin,       // up-down number field
};

enum Flag : unsigned {
    kHidden = 1u << 0,    // exists, never shown
    kReadOnly = 1u << 1,  // edit without typing
    kCenter = 1u << 2,    // centred text
    kRight = 1u << 3,     // right-aligned text
    kNumber = 1u << 4,    // edit takes digits only
    kDisabled = 1u << 5,
    kFirst = 1u << 6,     // first radio button of a group
    kDefault = 1u << 7,   // default push button
    kPushLike = 1u << 8,  // radio or check box drawn as a push button
    kMultiline = 1u << 9,
    kPassword = 1u << 10,
};

struct Control {
    int id;  // control number; 0 for a static without a number
    Kind kind;
    const char* text;
    int x, y, w, h;  // dialog units; w or h 0: the natural size of the text
    unsigned flags = 0;
    const char* items = nullptr;  // '|'-separated items of a list
    int buddy = 0;                // for labels: the control the label names
};

// Converts dialog units to pixels for one font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    int x(int du) const;
    int y(int du) const;
    QRect rect(int x, int y, int w, int h) const;
    QSize size(int w, int h) const;

private:
    int cx_;  // average character width in pixels
    int cy_;  // character height in pixels
};

// Makes the controls of `table` as children of `host`, numbered and placed. Returns the units used.
DialogUnits build_controls(QWidget* host, std::span<const Control> table);

// The control with number `id` among the direct children of `host`, or nullptr.
QWidget* control(const QWidget* host, int id);
template <class T = QWidget>
T* ctl(const QWidget* host, int id) {
    return qobject_cast<T*>(control(host, id));
}

// Per control: enable, show, text.
void enable(const QWidget* host, int id, bool on);
void enable(const QWidget* host, std::initializer_list<int> ids, bool on);
void set_text(const QWidget* host, int id, const QString& text);
QString text(const QWidget* host, int id);

// What assistive tools call controls that have no visible label of their own, or whose text
// they share with other controls ("Change", "Browse"): the accessible name of each; a combo box
// also gets a hidden label as its buddy, since only a label's name reaches the desktop's
// accessibility bus for combo boxes.
struct ControlName {
    int id;
    const char* name;
};
void name_controls(QWidget* host, std::span<const ControlName> names);
inline void name_controls(QWidget* host, std::initializer_list<ControlName> names) {
    name_controls(host, std::span<const ControlName>(names.begin(), names.size()));
}

// Asks `question` before a step that cannot be undone: Yes and No, No the default, under the product's
// title. True for Yes.
bool ask_first(QWidget* parent, const QString& question);

// A file dialog opens in the folder the operator last chose a file of the same kind from (the kind is
// the extension of the dialog's first name filter: "db", "dat", "bmp", "cfg", "bin"), and keeps the
// folder of the file chosen now for the next time. Call before exec().
void remember_folder(QFileDialog& dialog);

// Enter or Return in `edit` clicks `button` instead of the dialog's default button.
void press_on_enter(QLineEdit* edit, QAbstractButton* button);

// A message box with the caption "Error" and an OK button, owned by `parent`'s window.
void error_box(QWidget* parent, const QString& text);

// The bold message-line font ("System", height 22) of the main view and the setup dialog.
QFont message_font();
// Puts `text` into a message line in that font, made smaller where a long text would lose its
// beginning, and shows the text from its start.
void show_in_message_line(QLineEdit* line, const QString& text);
// Makes `line` a status line for assistive tools: it is named `name`, its description is its text,
// and every text that show_in_message_line() puts there is announced as a changed value and a
// changed description.
void make_status_line(QLineEdit* line, const QString& name);

// Runs `f` on the thread of `context` (the window thread) and returns when it has run. Called on
// that thread, it runs `f` at once. Jobs on the worker update windows this way.
void on_ui(QObject* context, const std::function<void()>& f);
// Runs `f` once `window` (shown) is on the screen where the window manager put it: after its
// first expose, or after a second at the latest.
void when_placed(QWidget* window, std::function<void()> f);

// Queues `f` for the thread of `context` without waiting.
void post_ui(QObject* context, std::function<void()> f);
// Runs `f` now on the window thread; from a session request queues it behind the request's other
// reports (without waiting).
void later_ui(QObject* context, std::function<void()> f);

// Binds member values to the controls of one window. show() copies members into controls; take()
// copies controls into members and returns false (after telling the operator and putting the focus
// on the field) when a number field holds no number or one out of its range.
class DataExchange {
public:
    explicit DataExchange(QWidget* host) : host_(host) {}

    void number(int id, int* value, int min, int max);
    void number(int id, std::uint32_t* value, std::uint32_t min, std::uint32_t max);
    void text(int id, QString* value);                       // an edit, or the text of a list
    void check(int id, int* value);                          // 0 or 1
    void radio(std::initializer_list<int> ids, int* value);  // index of the chosen, -1 none
    void combo(int id, int* index);                          // selection index, -1 none

    void show() const;
    bool take();

private:
    struct Binding {
        std::function<void()> show;
        std::function<bool()> take;
    };
    QWidget* host_;
    std::vector<Binding> bindings_;
};

// Parses a decimal number field; false when the text is empty, not a number, or outside [min, max].
bool parse_number(const QString& text, long long min, long long max, long long* out);
// The operator's message for a number field that holds no valid number.
QString number_range_message(long long min, long long max);

}  // namespace orv
