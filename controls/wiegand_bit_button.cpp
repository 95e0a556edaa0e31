// SPDX-License-Identifier: Apache-2.0
#include "controls/wiegand_bit_button.hpp"

#include <QPainter>

namespace orv {

QString wiegand_kind_letter(int kind) {
    switch (kind) {
    case kBitId: return QStringLiteral("I");
    case kBitEven: return QStringLiteral("E");
    case kBitOdd: return QStringLiteral("O");
    default: return {};
    }
}

// A chosen shade takes 20 off each channel: (174, 253, 172) becomes (154, 233, 152).
QColor wiegand_kind_colour(int kind, bool chosen) {
    switch (kind) {
    case kBitId: return chosen ? QColor(154, 233, 152) : QColor(174, 253, 172);
    case kBitEven: return chosen ? QColor(233, 186, 152) : QColor(253, 206, 172);
    case kBitOdd: return chosen ? QColor(202, 183, 234) : QColor(222, 203, 254);
    default: return chosen ? QColor(202, 222, 211) : QColor(222, 242, 231);
    }
}

CWiegandBitButton::CWiegandBitButton(QWidget* parent) : QPushButton(parent) {
    setAutoDefault(false);
    setAccessibleName(wiegand_kind_name(kind_));
}

QString wiegand_kind_name(int kind) {
    switch (kind) {
    case kBitId: return QStringLiteral("User ID bit");
    case kBitEven: return QStringLiteral("Even parity bit");
    case kBitOdd: return QStringLiteral("Odd parity bit");
    default: return QStringLiteral("Undefined bit");
    }
}

void CWiegandBitButton::setKind(int kind) {
    kind_ = kind;
    setText(wiegand_kind_letter(kind));
    // The letter alone (none for an undefined bit) tells an assistive tool nothing.
    setAccessibleName(wiegand_kind_name(kind));
    update();
}

QSize CWiegandBitButton::sizeHint() const {
    // Measured on a fixed letter, so changing the kind never changes the hint.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('M')) + 8, fm.height() + 4};
}

void CWiegandBitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, isEnabled() ? wiegand_kind_colour(kind_, chosenColour()) : QColor(192, 192, 192));
    // A two-pixel edge: raised outside and sunken inside (a bump), or sunken throughout.
    const QColor light(255, 255, 255), shadow(128, 128, 128), dark(64, 64, 64);
    // The second colour is drawn last and so owns the two corners both colours share.
    auto edge = [&p](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(box.bottomLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomRight());
    };
    const QRect outer = r.adjusted(0, 0, -1, -1), inner = outer.adjusted(1, 1, -1, -1);
    if (sunken()) {
        edge(outer, dark, light);
        edge(inner, shadow, light);
    } else {
        edge(outer, light, shadow);
        edge(inner, shadow, light);
    }
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        // Keyboard focus (Space marks the bit): a dotted frame inside the edge.
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        // drawRect's outline extends one pixel past the width, hence 4 against 3: on a 20-pixel
        // button it runs from 3 to 16.
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

// The one flag drives both edge and shade.
void CWiegandParityBitButton::setChosen(bool on) {
    if (chosen_ == on) return;
    chosen_ = on;
    update();
}

}  // namespace orv
