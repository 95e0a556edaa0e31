// SPDX-License-Identifier: Apache-2.0
#include "views/site_key_dialog.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/dialog.hpp"
#include "texts/strings.hpp"
#include "views/site_key_dialog_ctl.hpp"

namespace orv {
namespace {

// Asks for one to three decimal keys, checks them and holds them as bytes until the caller has
// copied them. OK runs accept(), which passes the fields through take_key(); that empties the
// field, parses the digits and stores the bytes only if they form a key. Success leaves first_ and
// second_ filled for the caller, while a failed check or Cancel overwrites both. clearFields() and
// wipe() are shared by these paths and the destructor, so they must stay harmless when run twice.
constexpr int kInvalidKeys = 60144;
// 281474976710655, which has 15 digits. Fifteen nines are still too large, so the length limit on
// the field doesn't replace the range check.
constexpr std::uint64_t kMaxKey = (std::uint64_t{1} << 48) - 1;

// Dialog 228, 198 x 102 dialog units.
constexpr Control kDialog[] = {
    {SiteKeyDialogCtl::Label1, Kind::Label, "", 7, 12, 104, 8, 0, nullptr, SiteKeyDialogCtl::Key1},
    {SiteKeyDialogCtl::Key1, Kind::Edit, "", 114, 10, 77, 12, kNumber | kPassword},
    {SiteKeyDialogCtl::Label2, Kind::Label, "", 7, 32, 104, 8, 0, nullptr, SiteKeyDialogCtl::Key2},
    {SiteKeyDialogCtl::Key2, Kind::Edit, "", 114, 30, 77, 12, kNumber | kPassword},
    {SiteKeyDialogCtl::Label3, Kind::Label, "", 7, 52, 104, 8, 0, nullptr, SiteKeyDialogCtl::Key3},
    {SiteKeyDialogCtl::Key3, Kind::Edit, "", 114, 50, 77, 12, kNumber | kPassword},
    {SiteKeyDialogCtl::Ok, Kind::Button, "OK", 44, 78, 50, 14, kDefault},
    {SiteKeyDialogCtl::Cancel, Kind::Button, "Cancel", 104, 78, 50, 14},
};

// The labels of one mode; an empty label marks a field that the mode doesn't use.
struct ModeTexts {
    const char* title;
    const char* labels[3];
};
constexpr ModeTexts kModes[] = {
    {"Change Primary Key", {"Old Primary Key", "New Primary Key", "New Primary Key(Confirm)"}},
    {"Change Secondary Key", {"Primary Key", "New Secondary Key", "New Secondary Key(Confirm)"}},
    {"Change Key Options", {"Primary Key", "", ""}},
};

constexpr int kFields[] = {SiteKeyDialogCtl::Key1, SiteKeyDialogCtl::Key2, SiteKeyDialogCtl::Key3};
constexpr int kLabels[] = {SiteKeyDialogCtl::Label1, SiteKeyDialogCtl::Label2, SiteKeyDialogCtl::Label3};

void wipe_text(QString& t) {
    if (t.isEmpty()) return;
    // The only owner by now (the field has let go): data() writes into the text's own buffer.
    wipe_bytes(t.data(), static_cast<std::size_t>(t.size()) * sizeof(QChar));
    t.clear();
}

}  // namespace

void wipe_bytes(void* p, std::size_t n) {
    // Volatile writes count as side effects, so they stay even where the buffer is about to go out
    // of scope, as `v` in take_key().
    auto* b = static_cast<volatile unsigned char*>(p);
    while (n--) *b++ = 0;
}

bool take_key(QLineEdit* field, bool empty_is_default, SiteKey* out, QString* text_out) {
    QString t = field->text();
    field->setText(QString());  // the field lets go of its text; `t` now holds the only copy
    bool ok = true;
    std::uint64_t v = 0;
    if (t.isEmpty()) {
        ok = empty_is_default;
        v = kMaxKey;  // the default key: six 0xFF bytes
    }
    // `v` is at most kMaxKey before each step, so ten times it plus a digit stays far below 2^64
    // and the comparison never sees a wrapped value.
    for (QChar c : t) {
        if (!ok) break;
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) ok = false;
        else if ((v = v * 10 + static_cast<unsigned>(c.unicode() - '0')) > kMaxKey) ok = false;
    }
    if (ok) {
        // Least significant byte first: 258 is 0x0102 and gives 02 01 00 00 00 00.
        for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<std::uint8_t>(v >> (8 * i));
        if (text_out) {
            *text_out = t;
            text_out->detach();  // a copy of its own, so that wiping `t` reaches the field's old buffer
        }
    }
    // The number is a copy of the key too, so it is overwritten on success and failure alike.
    wipe_bytes(&v, sizeof v);
    wipe_text(t);
    return ok;
}

CSiteKeyDlg::CSiteKeyDlg(Mode mode, QWidget* parent) : QDialog(parent), mode_(mode) {
    // The mode is the index, so kModes must keep the order of the Mode enumerators.
    const ModeTexts& m = kModes[static_cast<int>(mode)];
    setWindowTitle(QString::fromUtf8(m.title));
    const DialogUnits du = build_controls(this, kDialog);
    setFixedSize(du.size(198, 102));
    for (int i = 0; i < 3; ++i) {
        set_text(this, kLabels[i], QString::fromUtf8(m.labels[i]));
        auto* e = ctl<QLineEdit>(this, kFields[i]);
        // Digits only (no sign); a key has at most 15 digits.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->setMaxLength(15);
        if (*m.labels[i]) e->setAccessibleName(QString::fromUtf8(m.labels[i]));
    }
    // accept() skips these two fields in the same mode.
    if (mode == Mode::Options) enable(this, {SiteKeyDialogCtl::Key2, SiteKeyDialogCtl::Key3}, false);
    connect(ctl<QPushButton>(this, SiteKeyDialogCtl::Ok), &QPushButton::clicked, this, &CSiteKeyDlg::accept);
    connect(ctl<QPushButton>(this, SiteKeyDialogCtl::Cancel), &QPushButton::clicked, this, &CSiteKeyDlg::reject);
}

CSiteKeyDlg::~CSiteKeyDlg() {
    // The child fields still exist here; QWidget's destructor deletes them only after this body.
    clearFields();
    wipe();
}

void CSiteKeyDlg::wipe() {
    wipe_bytes(first_.data(), first_.size());
    wipe_bytes(second_.data(), second_.size());
}

void CSiteKeyDlg::clearFields() {
    // take_key() is called for its clearing alone; whatever key it parses lands in `scratch`,
    // which is wiped at the end.
    SiteKey scratch{};
    for (int id : kFields)
        if (auto* e = ctl<QLineEdit>(this, id)) take_key(e, true, &scratch);
    wipe_bytes(scratch.data(), scratch.size());
}

void CSiteKeyDlg::accept() {
    bool ok = take_key(ctl<QLineEdit>(this, SiteKeyDialogCtl::Key1), true, &first_);
    if (mode_ != Mode::Options) {
        // The new key is typed, not left to the default that anyone knows, and twice the same.
        QString key, confirm;
        SiteKey again{};
        // take_key() stands left of && so that it runs, and empties its field, even when an
        // earlier key was bad.
        ok = take_key(ctl<QLineEdit>(this, SiteKeyDialogCtl::Key2), false, &second_, &key) && ok;
        ok = take_key(ctl<QLineEdit>(this, SiteKeyDialogCtl::Key3), false, &again, &confirm) && ok;
        // The texts are compared, not the numbers: "7" and "07" give the same bytes but don't
        // match.
        ok = ok && key == confirm;
        wipe_text(key);
        wipe_text(confirm);
        wipe_bytes(again.data(), again.size());
    }
    clearFields();
    if (!ok) {
        // first_ or second_ may already hold a good key although another field failed.
        wipe();
        error_box(this, QString::fromUtf8(message_text(kInvalidKeys)));
        ctl<QWidget>(this, SiteKeyDialogCtl::Key1)->setFocus();
        return;
    }
    QDialog::accept();
}

void CSiteKeyDlg::reject() {
    clearFields();
    wipe();
    QDialog::reject();
}

}  // namespace orv
