// SPDX-License-Identifier: Apache-2.0
// The bit buttons of the Wiegand format editor: one owner-drawn push button per frame bit, painted in
// the colour of its kind (user ID, even parity, odd parity, undefined) with the kind's letter.
//
// CWiegandBitButton (the field page) shows a sunken edge while pressed; CWiegandParityBitButton (the
// parity page) adds a "chosen" flag: a chosen button is painted in the darker colour of its kind and
// stays sunken. A disabled button is grey.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QString>

namespace orv {

// Bit kinds.
enum WiegandBitKind { kBitId = 0, kBitEven = 1, kBitOdd = 2, kBitUndefined = 3 };

// The letter shown for a kind ("I", "E", "O", or empty).
QString wiegand_kind_letter(int kind);
// What a kind is called ("User ID bit", "Even parity bit", "Odd parity bit", "Undefined bit").
QString wiegand_kind_name(int kind);
// The colour of a kind, or its darker colour when chosen.
QColor wiegand_kind_colour(int kind, bool chosen = false);

class CWiegandBitButton : public QPushButton {
    Q_OBJECT
public:
    explicit CWiegandBitButton(QWidget* parent = nullptr);

    int kind() const { return kind_; }
    // Stores the kind, shows its letter and redraws.
    void setKind(int kind);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Whether the edge is drawn sunken.
    virtual bool sunken() const { return isDown(); }
    virtual bool chosenColour() const { return false; }

private:
    int kind_ = kBitUndefined;
};

class CWiegandParityBitButton : public CWiegandBitButton {
    Q_OBJECT
public:
    using CWiegandBitButton::CWiegandBitButton;

    bool chosen() const { return chosen_; }
    void setChosen(bool on);

protected:
    bool sunken() const override { return chosen_; }
    bool chosenColour() const override { return chosen_; }

private:
    bool chosen_ = false;
};

}  // namespace orv
