// SPDX-License-Identifier: Apache-2.0
#include "controls/byte_edit.hpp"
#include "controls/byte_edit_cells.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

namespace orv {

using namespace byte_cells;
namespace {

// The control never grows past this many bytes (a paste that would is refused).
constexpr qsizetype kMaxLength = qsizetype{1} << 24;

}  // namespace

// Turns key, mouse, wheel and clipboard input into changes of one byte buffer, a current byte
// index, a pane mode and a selection held as two indexes. Key presses try the clipboard commands
// first, then handleNavigation(), then handleCharacter(). Insertions, erasures and pastes meet in
// replace(), which also repairs the index and the layout, while typing overwrites a byte in place.
// Layout is computed lazily: changes mark it dirty, and move(), scroll() and hit() refresh it
// before they use it. The flag keepCaret_ decides whether a scroll carries the current byte along
// with the view.
const char* CByteEditCtrl::binaryMimeType() { return "application/x-qt-windows-mime;value=\"BinaryData\""; }

CByteEditCtrl::CByteEditCtrl(QWidget* parent) : QWidget(parent) {
    // "Courier New" where the desktop has it, else a typewriter face of like metrics (whose line
    // height lets the rows of the user memory fit as they do with it).
    font_.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"),
                       QStringLiteral("DejaVu Sans Mono")});
    font_.setPixelSize(12);
    font_.setWeight(QFont::Normal);
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background with this attribute set, so paintEvent() has to fill the
    // whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMouseTracking(false);
}

void CByteEditCtrl::setDisplayOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress) {
    showAddress_ = showAddress;
    showHex_ = showHex;
    showChars_ = showChars;
    wideAddress_ = wideAddress;
    markDirty();
}

void CByteEditCtrl::setBytesPerRow(int n) {
    // The row width is a divisor throughout the layout and movement code, so zero and negative
    // values are refused.
    if (n < 1) return;
    bytesPerRow_ = n;
    markDirty();
}

void CByteEditCtrl::setData(const std::uint8_t* bytes, int count) {
    if (bytes && count > 0) data_ = QByteArray(reinterpret_cast<const char*>(bytes), count);
    else data_.clear();
    // A non-null pointer with a count of 0 gives an empty buffer that can still be edited, whereas
    // a null pointer means no data and turns the edit commands and key input off.
    hasData_ = bytes != nullptr;
    clearSelection();
    current_ = 0;
    caret_ = QPoint(0, 0);
    mode_ = kHigh;
    top_ = 0;
    scrollPos_ = 0;
    markDirty();
}

int CByteEditCtrl::getData(std::uint8_t* buffer, int capacity) const {
    // A negative capacity counts as 0. The return value is the full length even if less was
    // copied, so a call with a null buffer tells how much room is needed.
    const int n = std::min(std::max(capacity, 0), length());
    if (buffer && n > 0) std::memcpy(buffer, data_.constData(), static_cast<std::size_t>(n));
    return length();
}

void CByteEditCtrl::clearSelection() {
    selStart_ = -1;
    selEnd_ = -1;
}

// An empty buffer leaves current_ at 0, where no byte exists, so code that reads the current byte
// must compare it with length() first.
void CByteEditCtrl::limitCurrent() { current_ = std::clamp(current_, 0, std::max(0, length() - 1)); }

// ---- Moving and scrolling ----

void CByteEditCtrl::move(int dx, int dy) {
    // A call of move(0, 0) changes no index; it serves to bring the current byte into view and
    // place the caret.
    ensureMetrics();
    const int before = current_, modeBefore = mode_;
    switch (mode_) {
    case kAddress: break;
    case kChars: current_ += dx + dy * bytesPerRow_; break;
    case kHigh:
        // A horizontal step in the hex pane goes by digits. From the high digit of byte 5, right
        // leads to the low digit of byte 5 and left to the low digit of byte 4.
        if (dx != 0) {
            mode_ = kLow;
            if (dx < 0) --current_;
        }
        current_ += dy * bytesPerRow_;
        break;
    case kLow:
        if (dx != 0) {
            mode_ = kHigh;
            if (dx > 0) ++current_;
        }
        current_ += dy * bytesPerRow_;
        break;
    }
    if (current_ < 0) {
        // A step left from the first byte's high digit is not made; a step up lands on byte 0.
        if (dy == 0) mode_ = modeBefore;
        current_ = 0;
    }
    // A step past the end is undone as a whole, digit included: with 20 bytes in rows of 8, down
    // from byte 14 would reach 22, so the caret stays on 14.
    if (current_ >= length()) {
        current_ = before;
        mode_ = modeBefore;
    }
    scrollIntoView();
    placeCaret();
}

void CByteEditCtrl::scrollIntoView() {
    // The flag is set so that scroll() leaves current_ alone, and its earlier value is restored
    // because key handling may already have set it. The view moves by one row at most per call.
    const bool keep = keepCaret_;
    keepCaret_ = true;
    if (current_ < top_) scroll(kLineUp);
    else if (current_ >= top_ + linesPerPage_ * bytesPerRow_) scroll(kLineDown);
    keepCaret_ = keep;
}

void CByteEditCtrl::scroll(Scroll request, int position) {
    ensureMetrics();
    const int before = top_;
    const int page = linesPerPage_ * bytesPerRow_;
    // The limit is negative when the data is shorter than a page, which stops both downward
    // requests. For 97 bytes and a page of 80 it is 17, and lastTop rounds that up to 24, the
    // start of a row.
    const int limit = length() - page;
    // The highest top index that starts a row.
    const int lastTop = std::max(0, (limit + bytesPerRow_ - 1) / bytesPerRow_ * bytesPerRow_);
    switch (request) {
    case kLineUp:
        if (top_ > 0) top_ -= bytesPerRow_;
        break;
    case kLineDown:
        if (top_ < limit) top_ += bytesPerRow_;
        break;
    case kPageUp:
        if (top_ > 0) top_ = std::max(0, top_ - page);
        break;
    case kPageDown:
        if (top_ < limit) top_ = std::min(lastTop, top_ + page);
        break;
    case kTrack: top_ = std::clamp(position, 0, lastTop / bytesPerRow_) * bytesPerRow_; break;
    }
    top_ = std::max(0, top_);
    scrollPos_ = top_ / bytesPerRow_;
    // Moving current_ by the same amount as top_ keeps the caret at its place on the screen, until
    // limitCurrent() pulls it back from beyond the end.
    if (!keepCaret_) {
        current_ += top_ - before;
        limitCurrent();
    }
    placeCaret();
    if (top_ != before) update();
}

// ---- Keys ----

bool CByteEditCtrl::event(QEvent* event) {
    // QWidget::event() would use Tab to change the focus before keyPressEvent() saw it, so the key
    // is taken here.
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Tab switches panes; Ctrl+Tab and Ctrl+Shift+Tab leave the control, as in Qt's text editors.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            if (k->modifiers() & Qt::ControlModifier)
                focusNextPrevChild(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
            else keyPressEvent(k);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The edit keys belong to the control while it has the focus.
        auto* k = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of
        // triggering a shortcut. Alt combinations stay available to menus, apart from
        // Alt+Backspace, which keyPressEvent() consumes.
        if (!(k->modifiers() & Qt::AltModifier) || k->key() == Qt::Key_Backspace) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

bool CByteEditCtrl::handleNavigation(QKeyEvent* e) {
    const int key = e->key();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    // Other keys are turned away before the selection is touched, so that Insert and Delete can
    // still use it afterwards.
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: break;
    default: return false;
    }
    ensureMetrics();
    if (shift) {
        // The anchor is set by the first Shift movement and kept by later ones; a movement without
        // Shift drops it.
        if (selStart_ < 0) selStart_ = current_;
    } else {
        clearSelection();
    }
    switch (key) {
    case Qt::Key_Left: move(-1, 0); break;
    case Qt::Key_Right: move(1, 0); break;
    case Qt::Key_Up: move(0, -1); break;
    case Qt::Key_Down: move(0, 1); break;
    case Qt::Key_PageUp:
        scroll(kPageUp);
        move(0, 0);
        break;
    case Qt::Key_PageDown:
        scroll(kPageDown);
        move(0, 0);
        break;
    case Qt::Key_Home:
        if (ctrl) {
            current_ = 0;
            top_ = 0;
            scrollPos_ = 0;
        } else {
            // floor_mod() also works if the current byte lies above the view: with current_ 5,
            // top_ 16 and rows of 8, the remainder of -11 is 5, which leads to byte 0.
            current_ -= floor_mod(current_ - top_, bytesPerRow_);
        }
        move(0, 0);
        break;
    case Qt::Key_End:
        if (ctrl) {
            current_ = std::max(0, length() - 1);
            // The row count is rounded to the nearest, so a short last row may be left out here,
            // and move(0, 0) then scrolls down to it. With 97 bytes, rows of 8 and 10 lines, top_
            // becomes 16 and then 24.
            const int row = partial_ ? 0 : (length() + bytesPerRow_ / 2) / bytesPerRow_ - linesPerPage_;
            top_ = std::max(0, row) * bytesPerRow_;
            scrollPos_ = top_ / bytesPerRow_;
        } else {
            current_ = std::min(current_ - floor_mod(current_ - top_, bytesPerRow_) + bytesPerRow_ - 1,
                                std::max(0, length() - 1));
        }
        move(0, 0);
        break;
    }
    // selEnd_ is exclusive. After a step right or down in the hex pane the byte under the caret is
    // included: Shift+Right from the high digit of byte 3 gives the range 3 to 4, which is byte 3.
    if (shift) selEnd_ = current_ + (is_hex_mode(mode_) && (key == Qt::Key_Right || key == Qt::Key_Down) ? 1 : 0);
    update();
    return true;
}

void CByteEditCtrl::keyPressEvent(QKeyEvent* e) {
    if (!hasData_) return e->ignore();
    const int key = e->key();
    // Other modifier bits, such as the keypad's, are masked out so that the exact comparisons
    // below still match.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier, shift = mods == Qt::ShiftModifier, alt = mods == Qt::AltModifier;
    keepCaret_ = true;
    // The destructor clears the flag on every return path, so that later wheel scrolls move the
    // caret with the view again.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{keepCaret_};

    // The edit keys of the frame's accelerators.
    if ((ctrl && key == Qt::Key_C) || (ctrl && key == Qt::Key_Insert)) return copy();
    if ((ctrl && key == Qt::Key_X) || (shift && key == Qt::Key_Delete)) return cut();
    if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) return paste();
    // Undo: the control keeps no history, the keys do nothing.
    if ((ctrl && key == Qt::Key_Z) || (alt && key == Qt::Key_Backspace)) return;

    if (handleNavigation(e)) return;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Coming back to the hex pane starts on the high digit, whichever digit was left.
        mode_ = (mode_ == kAddress || mode_ == kChars) ? kHigh : kChars;
        placeCaret();
        return;
    case Qt::Key_Insert: {
        // Without a selection both ends are -1, so n is 0 and a single zero byte is inserted.
        const int n = selEnd_ - selStart_;
        insertZeros(current_, n > 0 ? n : 1);
        return;
    }
    case Qt::Key_Delete:
        if (hasSelection()) erase();
        return;
    default: break;
    }

    // Character input.
    if (e->modifiers() & Qt::AltModifier) return e->ignore();
    int ch = -1;
    if ((e->modifiers() & Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        ch = key - Qt::Key_A + 1;
    } else if (key == Qt::Key_Backspace) {
        ch = 8;
    } else if (!e->text().isEmpty()) {
        const char16_t u = e->text().at(0).unicode();
        // Characters beyond one byte leave ch at -1, and the event is passed on as ignored.
        if (u <= 0xFF) ch = u;
    }
    if (ch < 0) return e->ignore();
    handleCharacter(ch);
}

void CByteEditCtrl::handleCharacter(int ch) {
    if (!hasData_ || ch == '\t') return;
    // Backspace steps back one whole byte; it removes nothing and keeps the digit position.
    if (ch == 8) {
        if (current_ > 0) --current_;
        scrollIntoView();
        placeCaret();
        return;
    }
    clearSelection();
    if (current_ >= length()) return update();
    // Non-const access detaches a shared QByteArray, so copies handed out by data() keep their old
    // contents.
    auto& byte = reinterpret_cast<unsigned char&>(data_[current_]);
    if (mode_ == kChars) {
        byte = static_cast<unsigned char>(ch);
        move(1, 0);
    } else if (is_hex_mode(mode_)) {
        int digit = -1;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        if (digit >= 0) {
            // Only one half of the byte changes. Typing 7 on the high digit of 0x3A gives 0x7A and
            // moves to the low digit, where c gives 0x7C and moves to the next byte.
            byte = mode_ == kHigh ? static_cast<unsigned char>((digit << 4) | (byte & 0x0F))
                                  : static_cast<unsigned char>((byte & 0xF0) | digit);
            move(1, 0);
        }
    }
    update();
}

// ---- Mouse ----

bool CByteEditCtrl::hit(QPoint p, int* index, int* mode) {
    ensureMetrics();
    if (p.x() < 0 || p.y() < 0) return false;
    const int row = p.y() / lineHeight_;
    // A row cut off at the bottom edge is not painted, so it cannot be hit either.
    if (row >= height() / lineHeight_) return false;
    const int rowStart = top_ + row * bytesPerRow_;
    const int x = p.x();
    int i = -1, m = kAddress;
    if (showAddress_ && x < hexX_) {
        i = rowStart;
        m = kAddress;
    } else if (showHex_ && x >= hexX_ && x < charX_) {
        // A byte takes three character widths: two digits and a gap. The gap counts towards the
        // next byte, so character 5 (byte 1, remainder 2) selects the high digit of byte 2.
        const int c = (x - hexX_) / charWidth_;
        const int b = c / 3, d = c % 3;
        i = rowStart + b + (d == 2 ? 1 : 0);
        m = d == 1 ? kLow : kHigh;
    } else if (showChars_ && x >= charX_ && x < charX_ + bytesPerRow_ * charWidth_) {
        i = rowStart + (x - charX_) / charWidth_;
        m = kChars;
    }
    if (i < 0 || i >= length()) return false;
    *index = i;
    *mode = m;
    return true;
}

int CByteEditCtrl::dragEnd(QPoint p) {
    // Points outside the pane are pinned to its edge columns instead of being rejected as in
    // hit(). In address mode the column stays 0, so the end moves by whole rows up to the last
    // byte.
    const int row = std::max(0, p.y() / lineHeight_);
    int column = 0;
    if (mode_ == kChars) {
        column = std::clamp(floor_div(p.x() - charX_, charWidth_), 0, bytesPerRow_ - 1);
    } else if (is_hex_mode(mode_)) {
        const int c = std::max(0, floor_div(p.x() - hexX_, charWidth_));
        column = std::min(c / 3 + (c % 3 == 2 ? 1 : 0), bytesPerRow_);
    }
    const int index = std::clamp(top_ + row * bytesPerRow_ + column, 0, std::max(0, length() - 1));
    return index + (is_hex_mode(mode_) ? 1 : 0);
}

void CByteEditCtrl::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (!hasData_ || e->button() != Qt::LeftButton) return;
    int index = 0, mode = 0;
    if (!hit(e->position().toPoint(), &index, &mode)) return;
    const int before = current_;
    current_ = index;
    mode_ = mode;
    // A Shift click selects from the previous current byte and leaves pressPending_ unset, so it
    // does not begin a drag.
    if (e->modifiers() & Qt::ShiftModifier) {
        selStart_ = before;
        selEnd_ = current_ + (is_hex_mode(mode_) ? 1 : 0);
    } else {
        clearSelection();
        pressPending_ = true;
        pressPos_ = e->position().toPoint();
    }
    placeCaret();
}

void CByteEditCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (!hasData_ || !(e->buttons() & Qt::LeftButton)) return;
    QPoint p = e->position().toPoint();
    // Movement below Qt's drag threshold still counts as a click; once past it, the pressed byte
    // becomes the anchor.
    if (pressPending_ && !dragging_ && (p - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        pressPending_ = false;
        selStart_ = selEnd_ = current_;
    }
    if (!dragging_) return;
    ensureMetrics();
    const int lines = std::max(1, height() / lineHeight_);
    const bool keep = keepCaret_;
    keepCaret_ = true;
    // Outside the rows, a move event scrolls by one row, and the point is put back into the edge
    // row so that dragEnd() works with a visible one.
    if (p.y() < 0) {
        scroll(kLineUp);
        p.setY(0);
    } else if (p.y() >= lines * lineHeight_) {
        scroll(kLineDown);
        p.setY((lines - 1) * lineHeight_);
    }
    keepCaret_ = keep;
    const int end = dragEnd(p);
    if (end != selEnd_) {
        selEnd_ = end;
        update();
    }
}

void CByteEditCtrl::mouseReleaseEvent(QMouseEvent*) {
    pressPending_ = false;
    dragging_ = false;
}

// QWidget's default would pass a double click to mousePressEvent(); accepting it here prevents a
// second press.
void CByteEditCtrl::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CByteEditCtrl::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

void CByteEditCtrl::wheelEvent(QWheelEvent* e) {
    e->accept();
    if (!hasData_) return;
    // Qt reports 120 units for a usual wheel notch, so a delta of 240 scrolls up two rows.
    const int steps = e->angleDelta().y() / 120;
    for (int i = 0; i < std::abs(steps); ++i) scroll(steps > 0 ? kLineUp : kLineDown);
}

// ---- Edits and the clipboard ----

void CByteEditCtrl::replace(int from, int to, const QByteArray& bytes) {
    from = std::clamp(from, 0, length());
    // A reversed pair would collapse to an empty range at from, so callers with a selection order
    // its ends first.
    to = std::clamp(to, from, length());
    data_.replace(from, to - from, bytes);
    clearSelection();
    limitCurrent();
    // The layout must be marked dirty before the caret is placed, since placeCaret() then
    // recomputes it for the new length.
    markDirty();
    placeCaret();
}

void CByteEditCtrl::insertZeros(int at, int n) {
    // Widening to qsizetype keeps the sum from overflowing int before it is compared.
    if (n <= 0 || length() + qsizetype{n} > kMaxLength) return;
    replace(at, at, QByteArray(n, '\0'));
}

void CByteEditCtrl::erase() {
    if (!hasData_ || !hasSelection()) return;
    const int lo = std::clamp(std::min(selStart_, selEnd_), 0, length());
    const int hi = std::clamp(std::max(selStart_, selEnd_), 0, length());
    // Set before the bytes go, so that replace() can limit it: erasing 6 to 10 of 10 bytes leaves
    // length 6 and puts the caret on byte 5.
    current_ = lo;
    replace(lo, hi, {});
}

void CByteEditCtrl::copy() {
    if (!hasData_ || !hasSelection()) return;
    const int lo = std::clamp(std::min(selStart_, selEnd_), 0, length());
    const int hi = std::clamp(std::max(selStart_, selEnd_), 0, length());
    const QByteArray bytes = data_.mid(lo, hi - lo);
    QString text;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The text form follows the pane: the bytes 41 0A become "A." from the character pane and
        // "41 0A " from the hex pane.
        if (mode_ == kChars) {
            text += QLatin1Char(printable(b) ? c : '.');
        } else {
            text += QLatin1Char(kHexDigits[b >> 4]);
            text += QLatin1Char(kHexDigits[b & 0x0F]);
            text += QLatin1Char(' ');
        }
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(binaryMimeType()), bytes);
    mime->setText(text);
    // The clipboard takes ownership of the mime object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

void CByteEditCtrl::cut() {
    if (!hasData_ || !hasSelection()) return;
    // The copy has to come first, because erase() removes the bytes and clears the selection.
    copy();
    erase();
}

void CByteEditCtrl::paste() {
    if (!hasData_) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return;
    QByteArray block;
    // The raw form wins over text. Otherwise a hex copy of byte 41 would come back as the codes of
    // its characters, 34 31 20.
    if (mime->hasFormat(QString::fromLatin1(binaryMimeType())))
        block = mime->data(QString::fromLatin1(binaryMimeType()));
    else if (mime->hasText()) block = mime->text().toLatin1();
    else return;
    if (length() + block.size() > kMaxLength) return;
    const int keep = current_;
    if (hasSelection()) {
        replace(std::min(selStart_, selEnd_), std::max(selStart_, selEnd_), block);
    } else {
        // On a low digit the caret is already inside the byte, so the block goes in behind it; in
        // an empty buffer replace() clamps the position to 0.
        const int at = current_ + (mode_ == kLow ? 1 : 0);
        replace(at, at, block);
    }
    // The caret keeps its index instead of moving behind the pasted bytes.
    current_ = keep;
    limitCurrent();
    placeCaret();
}

void CByteEditCtrl::selectAll() {
    if (!hasData_) return;
    selStart_ = 0;
    // For an empty buffer both ends are 0, which hasSelection() treats as no selection.
    selEnd_ = length();
    update();
}

}  // namespace orv
