// SPDX-License-Identifier: Apache-2.0
// CByteEditCtrl: a byte buffer shown as a hex dump (an address column, a hexadecimal pane and a
// character pane) in which the operator moves a caret, selects a range, overwrites bytes in either
// pane, inserts zero bytes, erases a selection and exchanges bytes with the clipboard. The control
// owns a copy of the data; the host hands data in with setData() and takes it out with getData().
// The editing is in byte_edit.cpp, the painting (metrics, cells, caret, rows) in byte_edit_paint.cpp.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QPoint>
#include <QWidget>

#include <cstdint>

class QMimeData;

namespace orv {

class CByteEditCtrl : public QWidget {
    Q_OBJECT
public:
    // Where the caret is.
    enum Mode { kAddress = 0, kChars = 1, kHigh = 2, kLow = 3 };
    // Vertical scroll requests.
    enum Scroll { kLineUp, kLineDown, kPageUp, kPageDown, kTrack };

    // The clipboard form that carries the raw bytes (the registered format "BinaryData").
    static const char* binaryMimeType();

    explicit CByteEditCtrl(QWidget* parent = nullptr);

    void setDisplayOptions(bool showAddress, bool showHex, bool showChars, bool wideAddress);
    void setBytesPerRow(int n);
    // Replaces the data with a copy of `count` bytes; caret on the high digit of byte 0, top shown.
    void setData(const std::uint8_t* bytes, int count);
    // Copies the first min(capacity, length) bytes into `buffer`; returns the length.
    int getData(std::uint8_t* buffer, int capacity) const;

    // The edit commands; copy, cut and erase do nothing without a selection.
    void erase();
    void copy();
    void cut();
    void paste();
    void selectAll();
    // A vertical scroll request (`position` in rows for kTrack).
    void scroll(Scroll request, int position = 0);

    // State, for the host and for tests.
    bool hasData() const { return hasData_; }
    QByteArray data() const { return data_; }
    int length() const { return static_cast<int>(data_.size()); }
    int topIndex() const { return top_; }
    int currentIndex() const { return current_; }
    int mode() const { return mode_; }
    int selectionStart() const { return selStart_; }
    int selectionEnd() const { return selEnd_; }
    bool hasSelection() const { return selStart_ >= 0 && selEnd_ >= 0 && selStart_ != selEnd_; }
    int bytesPerRow() const { return bytesPerRow_; }
    int linesPerPage();
    bool partialLastPage();
    int scrollPosition() const { return scrollPos_; }
    int lineHeight();
    int charWidth();
    // Left edges of the panes, in pixels.
    int hexX();
    int charX();
    // Where the caret was last placed, in pixels.
    QPoint caretPosition() const { return caret_; }
    // The caret's rectangle, or an empty one while no caret is shown.
    QRect caretRect();
    // The pixel position of the cell of byte `index` in pane `mode` (its top-left corner).
    QPoint cellPosition(int index, int mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void computeMetrics();
    void ensureMetrics() {
        if (metricsDirty_) computeMetrics();
    }
    void markDirty();
    void move(int dx, int dy);
    void scrollIntoView();
    void placeCaret();
    void clearSelection();
    void limitCurrent();
    void insertZeros(int at, int n);
    void replace(int from, int to, const QByteArray& bytes);
    bool handleNavigation(QKeyEvent* event);
    void handleCharacter(int ch);
    // The byte and pane under a point: false for a point on no byte.
    bool hit(QPoint p, int* index, int* mode);
    // The selection end for a point while dragging in the pane of the current mode.
    int dragEnd(QPoint p);
    int addressChars() const { return wideAddress_ ? 8 : 4; }
    QString rowAddress(int index) const;
    QString rowHex(int index) const;
    QString rowChars(int index) const;

    QByteArray data_;
    bool hasData_ = false;
    int top_ = 0;
    int current_ = 0;
    int mode_ = kHigh;
    int selStart_ = -1, selEnd_ = -1;
    int bytesPerRow_ = 8;
    int linesPerPage_ = 1;
    bool showAddress_ = true, showHex_ = true, showChars_ = true, wideAddress_ = true;
    bool keepCaret_ = false;
    bool partial_ = false;
    QFont font_;
    int lineHeight_ = 1, charWidth_ = 1;
    bool metricsDirty_ = true;
    int hexX_ = 0, charX_ = 0;
    QPoint caret_{0, 0};
    int scrollPos_ = 0;
    // A press that may start a drag, and whether one runs.
    bool pressPending_ = false;
    bool dragging_ = false;
    QPoint pressPos_;
};

}  // namespace orv
