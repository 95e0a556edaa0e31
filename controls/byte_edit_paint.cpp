// SPDX-License-Identifier: Apache-2.0
// CByteEditCtrl's painting: the metrics of the font and the panes, where each byte's cell and the caret
// lie, the texts of a row, and the paint event. The editing is in byte_edit.cpp.
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "controls/byte_edit.hpp"
#include "controls/byte_edit_cells.hpp"

namespace orv {

using namespace byte_cells;

// Works out where bytes, panes and the caret lie in pixels and paints the visible rows from that.
// A change sets a dirty flag and requests a repaint; the next accessor or paint event that needs
// the layout computes it once through ensureMetrics(). That computation also pulls the top row
// back within the data and places the caret anew. Painting then draws row by row from top_, and
// the caret goes on last as an inversion of the finished picture.
void CByteEditCtrl::markDirty() {
    metricsDirty_ = true;
    update();
}

void CByteEditCtrl::computeMetrics() {
    // Cleared first because placeCaret() below returns to ensureMetrics() through cellPosition();
    // a flag still set would recurse without end.
    metricsDirty_ = false;
    const QFontMetrics fm(font_);
    // Both sizes are divisors elsewhere, so they are kept at 1 or more.
    charWidth_ = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
    lineHeight_ = std::max(1, fm.height());
    // The address column is its digits plus one blank, 8 + 1 or 4 + 1 characters. With a character
    // width of 7, wide addresses and rows of 8, hexX_ is 63 and charX_ is 63 + 168 = 231.
    hexX_ = showAddress_ ? (wideAddress_ ? 9 : 5) * charWidth_ : 0;
    charX_ = hexX_ + (showHex_ ? bytesPerRow_ * 3 * charWidth_ : 0);
    linesPerPage_ = std::max(1, height() / lineHeight_);
    partial_ = false;
    const int len = length();
    // Data shorter than the window reduces the page to the data: 17 bytes in rows of 8 give (17 +
    // 4) / 8 = 2 lines, plus one for the remainder. An empty buffer gives 0 lines.
    if (len < bytesPerRow_ * linesPerPage_) {
        linesPerPage_ = (len + bytesPerRow_ / 2) / bytesPerRow_;
        if (len % bytesPerRow_ != 0) {
            ++linesPerPage_;
            partial_ = true;
        }
    }
    // After an edit the rows shown stay within the data.
    const int rows = (len + bytesPerRow_ - 1) / bytesPerRow_;
    const int lastTop = std::max(0, rows - linesPerPage_) * bytesPerRow_;
    // With 5 rows left and 3 lines per page, the top may be row 2 at most; a larger top_ from
    // before an erasure is pulled back to it.
    if (top_ > lastTop) top_ = lastTop;
    scrollPos_ = top_ / bytesPerRow_;
    placeCaret();
}

int CByteEditCtrl::linesPerPage() {
    ensureMetrics();
    return linesPerPage_;
}
bool CByteEditCtrl::partialLastPage() {
    ensureMetrics();
    return partial_;
}
int CByteEditCtrl::lineHeight() {
    ensureMetrics();
    return lineHeight_;
}
int CByteEditCtrl::charWidth() {
    ensureMetrics();
    return charWidth_;
}
int CByteEditCtrl::hexX() {
    ensureMetrics();
    return hexX_;
}
int CByteEditCtrl::charX() {
    ensureMetrics();
    return charX_;
}

QPoint CByteEditCtrl::cellPosition(int index, int mode) {
    ensureMetrics();
    const int rel = index - top_;
    // Rounding downwards gives bytes above the view a negative row and a proper column: index 5
    // with top_ 16 and rows of 8 lies in row -2, column 5.
    const int row = floor_div(rel, bytesPerRow_), column = floor_mod(rel, bytesPerRow_);
    int x = 0;
    switch (mode) {
    case kChars: x = charX_ + column * charWidth_; break;
    case kHigh: x = hexX_ + column * 3 * charWidth_; break;
    case kLow: x = hexX_ + (column * 3 + 1) * charWidth_; break;
    default: x = 0; break;
    }
    return {x, row * lineHeight_};
}

void CByteEditCtrl::placeCaret() {
    caret_ = cellPosition(current_, mode_);
    update();
}

QRect CByteEditCtrl::caretRect() {
    ensureMetrics();
    // A caret scrolled out of the widget keeps its computed position, and the test on its top-left
    // corner hides it.
    if (!hasData_ || !hasFocus() || hasSelection() || !rect().contains(caret_)) return {};
    const int w = (mode_ == kAddress ? addressChars() : 1) * charWidth_;
    return {caret_, QSize(w, lineHeight_)};
}

// ---- Texts of one row ----

QString CByteEditCtrl::rowAddress(int index) const {
    return wideAddress_ ? QString::asprintf("%08lX", static_cast<unsigned long>(index))
                        : QString::asprintf("%04lX", static_cast<unsigned long>(index));
}

QString CByteEditCtrl::rowHex(int index) const {
    QString s;
    for (int i = 0; i < bytesPerRow_; ++i) {
        if (index + i < length()) {
            const auto b = static_cast<unsigned char>(data_[index + i]);
            s += QLatin1Char(kHexDigits[b >> 4]);
            s += QLatin1Char(kHexDigits[b & 0x0F]);
            s += QLatin1Char(' ');
        } else {
            // Blanks past the end keep the text at three characters per byte, so a short last row
            // is as long as a full one.
            s += QStringLiteral("   ");
        }
    }
    return s;
}

QString CByteEditCtrl::rowChars(int index) const {
    QString s;
    for (int i = 0; i < bytesPerRow_ && index + i < length(); ++i) {
        const auto b = static_cast<unsigned char>(data_[index + i]);
        s += QLatin1Char(printable(b) ? static_cast<char>(b) : '.');
    }
    return s;
}

void CByteEditCtrl::paintEvent(QPaintEvent*) {
    ensureMetrics();
    QPainter p(this);
    // Needed on every paint, also without data, because the widget is marked opaque and Qt leaves
    // old pixels in place.
    p.fillRect(rect(), Qt::white);
    if (!hasData_) return;
    p.setFont(font_);
    const QFontMetrics fm(font_);
    const int ascent = fm.ascent();
    // Only whole rows are painted: a height of 100 with lines of 15 gives 90.
    const int visible = lineHeight_ * (height() / lineHeight_);
    const int lo = std::min(selStart_, selEnd_), hi = std::max(selStart_, selEnd_);
    const QPalette& pal = palette();
    // One byte's cell in one of the three colour runs.
    auto cell = [&](int x, int y, int index, const QString& text, int cells) {
        QColor fg = Qt::black, bg = Qt::white;
        // The range is half-open. Bytes before it keep black on white, and those from hi onwards
        // take the palette's normal text colours.
        if (index >= lo && index < hi) {
            fg = pal.color(QPalette::HighlightedText);
            bg = pal.color(QPalette::Highlight);
        } else if (index >= hi) {
            fg = pal.color(QPalette::Text);
            bg = pal.color(QPalette::Base);
        }
        p.fillRect(QRect(x, y, cells * charWidth_, lineHeight_), bg);
        p.setPen(fg);
        // drawText() expects the baseline, hence the ascent added to the top of the row.
        p.drawText(x, y + ascent, text);
    };
    for (int r = 0, y = 0; y < visible; ++r, y += lineHeight_) {
        const int index = top_ + r * bytesPerRow_;
        if (index >= length()) break;
        if (showAddress_) {
            p.setPen(Qt::black);
            p.drawText(0, y + ascent, rowAddress(index));
        }
        if (showHex_) {
            // A selection is coloured only in the pane that mode_ names, so in address mode
            // neither pane shows it. Without colouring, the row is drawn as one string.
            if (!hasSelection() || !is_hex_mode(mode_)) {
                p.setPen(Qt::black);
                p.drawText(hexX_, y + ascent, rowHex(index));
            } else {
                for (int i = 0; i < bytesPerRow_ && index + i < length(); ++i) {
                    const auto b = static_cast<unsigned char>(data_[index + i]);
                    const QString t = QString(QLatin1Char(kHexDigits[b >> 4])) + QLatin1Char(kHexDigits[b & 0x0F]) +
                                      QLatin1Char(' ');
                    cell(hexX_ + i * 3 * charWidth_, y, index + i, t, 3);
                }
            }
        }
        if (showChars_) {
            if (!hasSelection() || mode_ != kChars) {
                p.setPen(Qt::black);
                p.drawText(charX_, y + ascent, rowChars(index));
            } else {
                const QString t = rowChars(index);
                for (int i = 0; i < t.size(); ++i) cell(charX_ + i * charWidth_, y, index + i, t.mid(i, 1), 1);
            }
        }
    }
    // The caret: a solid block that inverts what lies under it.
    if (const QRect c = caretRect(); !c.isEmpty()) {
        // XOR with white inverts the colours beneath, so this must follow the text.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(c, Qt::white);
    }
}

void CByteEditCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The lines per page depend on the height.
    markDirty();
}

void CByteEditCtrl::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // caretRect() depends on the focus, so a focus change needs a repaint.
    update();
}

void CByteEditCtrl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace orv
