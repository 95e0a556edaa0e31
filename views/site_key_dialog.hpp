// SPDX-License-Identifier: Apache-2.0
// CSiteKeyDlg (dialog 228): asks for site keys, in one of three modes: "Change Primary Key" (old key,
// new key, confirmation), "Change Secondary Key" (primary key, new secondary key, confirmation) and
// "Change Key Options" (the primary key only). A key is typed as a decimal number from 0 to
// 2^48 - 1 into a password field and becomes 6 bytes, least significant first; an empty first field
// stands for the module's default key. A new key must be typed, twice the same.
//
// Keys are secrets: the fields are cleared as soon as OK or Cancel is pressed, the dialog's text
// copies are overwritten, and the key bytes are overwritten by wipe() and on destruction.
#pragma once

#include <QDialog>

#include <array>
#include <cstddef>
#include <cstdint>

#include "fpm/fpm.h"

class QLineEdit;

namespace orv {

using SiteKey = std::array<std::uint8_t, FPM_SITE_KEY_SIZE>;

// Overwrites `n` bytes at `p` in a way the compiler keeps.
void wipe_bytes(void* p, std::size_t n);
// Takes a password field's text into `out` and clears the field, overwriting the text it held.
// Returns false (field cleared, nothing stored) when the text is no key: more than 2^48 - 1, or not
// only digits. An empty field gives the default key when `empty_is_default`, else false.
bool take_key(QLineEdit* field, bool empty_is_default, SiteKey* out, QString* text_out = nullptr);

class CSiteKeyDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Primary, Secondary, Options };

    CSiteKeyDlg(Mode mode, QWidget* parent = nullptr);
    ~CSiteKeyDlg() override;

    // After OK: the first field's key (old primary, or primary) and the new key (not for Options).
    const SiteKey& first() const { return first_; }
    const SiteKey& second() const { return second_; }
    void wipe();

    // OK: checks the keys; keys that fail the check give the error box 60144 and the dialog stays
    // open with its fields emptied.
    void accept() override;
    void reject() override;

private:
    void clearFields();

    Mode mode_;
    SiteKey first_{};
    SiteKey second_{};
};

}  // namespace orv
