// SPDX-License-Identifier: Apache-2.0
// The hex editor control on its own: rows and pages, the caret and its moves, typing in both
// panes, selections by keys and mouse, insert and erase, the clipboard in both forms.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <vector>

#include "controls/byte_edit.hpp"
#include "gui_fixture.hpp"

using namespace orvtest;
using orv::CByteEditCtrl;

// Keys, mouse events and clipboard contents are sent to a real, shown control, and the tests
// compare its bytes, index, mode, selection and scroll position afterwards. Many tests are
// table-driven, with short key scripts that the helpers below turn into key presses. The modes
// used throughout are 0 for the address column, 1 for the character pane, and 2 and 3 for the high
// and low digit in the hex pane. The helpers set eight bytes per row, on which the expected
// indexes rest.
class ByteEditTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_data();
    void rows();
    void endOnTheLastRow();
    void moves_data();
    void moves();
    void typing_data();
    void typing();
    void shiftSelections_data();
    void shiftSelections();
    void eraseEitherDirection_data();
    void eraseEitherDirection();
    void insert_data();
    void insert();
    void copyForms_data();
    void copyForms();
    void paste_data();
    void paste();
    void cutThenPasteRestores();
    void clicks_data();
    void clicks();
    void dragAndShiftClick();
    void scrolling();
    void emptyAndNoData();
    void painting();
};

namespace {

using Bytes = std::vector<std::uint8_t>;

// The value of a data column, inside an expression.
template <class T>
T fetch(const char* column) {
    // Does what QFETCH does without declaring a variable. T must be exactly the type given to
    // addColumn, because QTest looks the column up together with its type.
    return *static_cast<T*>(QTest::qData(column, qMetaTypeId<T>()));
}

// Byte i holds the value i, so a byte that is lost or moved shows up in a comparison. Beyond 255
// the values start again at 0, as in the 301-byte row.
Bytes counting(int n) {
    Bytes b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return b;
}

QByteArray raw(const Bytes& b) {
    // The size is passed explicitly, because the data contains zero bytes at which a plain C
    // string would end.
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A control shown on its own, with `lines` whole rows of room, holding `data`.
std::unique_ptr<CByteEditCtrl> editor(const Bytes& data, int lines = 40, bool wide = true) {
    auto w = std::make_unique<CByteEditCtrl>();
    w->setDisplayOptions(true, true, true, wide);
    w->setBytesPerRow(8);
    w->resize(400, 100);
    const int lh = w->lineHeight();
    // The extra half row keeps the height clear of the exact limit between two row counts; it is
    // not a whole row and does not count as one, so 10 lines give a page of 10.
    w->resize(400, lh * lines + lh / 2);
    w->setData(data.data(), static_cast<int>(data.size()));
    w->show();
    w->activateWindow();
    w->setFocus();
    // Only warns: a platform that does not activate windows does not stop the test here, and the
    // message explains a later failure that depends on focus.
    if (!QTest::qWaitForWindowActive(w.get())) qWarning("the editor's window is not active");
    return w;
}

void keys(CByteEditCtrl* w, const QString& script) {
    // "R" right, "L" left, "U" up, "D" down, "T" tab; anything else is typed.
    for (QChar c : script) {
        // The five capitals are taken by the moves and cannot be typed through this helper; other
        // characters, capitals included, reach the control as text. "TAb" is thus Tab, then "A",
        // then "b".
        switch (c.unicode()) {
        case 'R': QTest::keyClick(w, Qt::Key_Right); break;
        case 'L': QTest::keyClick(w, Qt::Key_Left); break;
        case 'U': QTest::keyClick(w, Qt::Key_Up); break;
        case 'D': QTest::keyClick(w, Qt::Key_Down); break;
        case 'T': QTest::keyClick(w, Qt::Key_Tab); break;
        default: QTest::keyClicks(w, QString(c)); break;
        }
    }
}

void shiftKey(CByteEditCtrl* w, Qt::Key key, int times) {
    for (int i = 0; i < times; ++i) QTest::keyClick(w, key, Qt::ShiftModifier);
}

// To byte `index` of the character pane by keys (Tab from the hex pane, then Right).
void toChar(CByteEditCtrl* w, int index) {
    // Expects a fresh editor with the caret on byte 0 of the hex pane. Tab keeps the byte and
    // changes the pane, and in the character pane one Right is one byte; in the hex pane it would
    // be one digit.
    QTest::keyClick(w, Qt::Key_Tab);
    for (int i = 0; i < index; ++i) QTest::keyClick(w, Qt::Key_Right);
}

// The middle of the cell of byte `index` in `mode`.
QPoint cell(CByteEditCtrl* w, int index, int mode) {
    // Half a character in and half a line down, so that rounding at a cell's edge cannot pick the
    // neighbour.
    return w->cellPosition(index, mode) + QPoint(w->charWidth() / 2, w->lineHeight() / 2);
}

void mouse(CByteEditCtrl* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Sent straight to the widget, so a move can carry a held button and lie outside the window,
    // as the drag test needs. `buttons` is the state after the event, hence none on a release.
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void setClipboard(const QByteArray* binary, const QString* text) {
    // A null argument leaves that form out, which lets a test offer one form, both or neither. The
    // clipboard takes ownership of the object, so it is not deleted here.
    auto* m = new QMimeData;
    if (binary) m->setData(QString::fromLatin1(CByteEditCtrl::binaryMimeType()), *binary);
    if (text) m->setText(*text);
    QGuiApplication::clipboard()->setMimeData(m);
}

}  // namespace

void ByteEditTest::rows_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("perPage");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<int>("topAfterCtrlEnd");
    QTest::newRow("20 bytes in 40 lines") << 20 << 40 << 4 << true << 0;
    QTest::newRow("256 bytes in 40 lines") << 256 << 40 << 32 << false << 0;
    // The last page starts ten rows before the end: 260 / 8 is 32 rows, or 256 bytes, less the 80
    // bytes of a page gives 176. Rows 176 to 255 are then shown.
    QTest::newRow("256 bytes in 10 lines") << 256 << 10 << 10 << false << (256 + 4) / 8 * 8 - 80;
    // 305 / 8 gives 38 rows, and the last ten begin at row 28, byte 224. The final row starts at
    // 296 and holds the remaining five bytes.
    QTest::newRow("301 bytes in 10 lines") << 301 << 10 << 10 << false << ((301 + 4) / 8 - 10) * 8;
}

void ByteEditTest::rows() {
    QFETCH(int, length);
    QFETCH(int, lines);
    auto w = editor(counting(length), lines);
    QCOMPARE(w->linesPerPage(), fetch<int>("perPage"));
    QCOMPARE(w->partialLastPage(), fetch<bool>("partial"));
    QTest::keyClick(w.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(w->currentIndex(), length - 1);
    QCOMPARE(w->topIndex(), fetch<int>("topAfterCtrlEnd"));
    // The last byte's row is shown and the caret lies on it.
    QVERIFY(!w->caretRect().isEmpty());
    QTest::keyClick(w.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w->currentIndex(), 0);
    QCOMPARE(w->topIndex(), 0);
}

void ByteEditTest::endOnTheLastRow() {
    // 23 bytes make two full rows and a last one of seven, bytes 16 to 22. End must stop at 22
    // there, not at 23 where a full row would end, while in the full row above it stops at 15.
    auto w = editor(counting(23));
    keys(w.get(), QStringLiteral("DD"));
    QCOMPARE(w->currentIndex(), 16);
    QTest::keyClick(w.get(), Qt::Key_End);
    QCOMPARE(w->currentIndex(), 22);
    QTest::keyClick(w.get(), Qt::Key_Home);
    QCOMPARE(w->currentIndex(), 16);
    QTest::keyClick(w.get(), Qt::Key_Up);
    QTest::keyClick(w.get(), Qt::Key_End);
    QCOMPARE(w->currentIndex(), 15);
}

void ByteEditTest::moves_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("mode");
    QTest::newRow("right goes to the low digit") << "R" << 0 << 3;
    QTest::newRow("right twice: next byte") << "RR" << 1 << 2;
    // A move left from the high digit of byte 1 crosses to the low digit of byte 0, so the pane is
    // walked digit by digit in both directions.
    QTest::newRow("left from a high digit: previous low") << "RRL" << 0 << 3;
    QTest::newRow("left at the start stays") << "L" << 0 << 2;
    QTest::newRow("down a row") << "D" << 8 << 2;
    // Three Rights reach the low digit of byte 1. Up has no row to go to and lands on byte 0, but
    // the digit position is kept, hence mode 3.
    QTest::newRow("up in the first row: byte 0") << "RRRU" << 0 << 3;
    // Two rows down is byte 16; a third would be 24, past the last byte 19, so the caret does not
    // move at all.
    QTest::newRow("down past the end stays") << "DDDD" << 16 << 2;
    // Seven Rights already lead from the high digit of byte 16 to the low digit of byte 19. The
    // remaining ones must have no effect.
    QTest::newRow("right at the last low digit stays") << "DDRRRRRRRRRRRRRRRRRRRRRRRRRR" << 19 << 3;
    QTest::newRow("tab to the characters") << "RT" << 0 << 1;
    QTest::newRow("characters move by bytes") << "TRRD" << 10 << 1;
    // Tab into the hex pane goes to the high digit of the byte the character caret was on, here
    // byte 1.
    QTest::newRow("tab back to the high digit") << "TRT" << 1 << 2;
}

void ByteEditTest::moves() {
    QFETCH(QString, script);
    auto w = editor(counting(20));
    keys(w.get(), script);
    QCOMPARE(w->currentIndex(), fetch<int>("index"));
    QCOMPARE(w->mode(), fetch<int>("mode"));
    QCOMPARE(w->caretPosition(), w->cellPosition(w->currentIndex(), w->mode()));
    // Moving must leave every byte as it was.
    QCOMPARE(w->data(), raw(counting(20)));
}

void ByteEditTest::typing_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("head");  // the first bytes afterwards
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("mode");
    // The lengths are given because the constructor would otherwise stop at a zero byte; the
    // fourth byte of the data is left out of these heads.
    const QByteArray start("\x12\x34\x56", 3);
    QTest::newRow("upper-case digit changes nothing") << "F" << start << 0 << 2;
    // A digit replaces its own half of the byte: "f" over the high digit of 12 gives F2, and the
    // caret goes on to the low digit.
    QTest::newRow("high digit") << "f" << QByteArray("\xF2\x34\x56", 3) << 0 << 3;
    QTest::newRow("both digits") << "a9" << QByteArray("\xA9\x34\x56", 3) << 1 << 2;
    // Writing the low digit turns 12 into 10 and moves on to the high digit of byte 1.
    QTest::newRow("low digit only") << "R0" << QByteArray("\x10\x34\x56", 3) << 1 << 2;
    QTest::newRow("not a hex digit") << "g z" << start << 0 << 2;
    QTest::newRow("character pane") << "TAb" << QByteArray("Ab\x56", 3) << 2 << 1;
    // From byte 2, two Backspaces go back to byte 0 without erasing. The "Z" then overwrites byte
    // 0 and the length remains four.
    QTest::newRow("backspace moves back only") << "TRR\b\bZ" << QByteArray("Z\x34\x56", 3) << 1 << 1;
}

void ByteEditTest::typing() {
    QFETCH(QString, script);
    QFETCH(QByteArray, head);
    const Bytes data = {0x12, 0x34, 0x56, 0x78};
    auto w = editor(data);
    for (QChar c : script) {
        // keys() has no letter for Backspace, so it is sent here; the other characters go through
        // keys() one at a time.
        if (c == QLatin1Char('\b')) QTest::keyClick(w.get(), Qt::Key_Backspace);
        else keys(w.get(), QString(c));
    }
    QCOMPARE(w->data().left(3), head);
    QCOMPARE(w->length(), 4);
    QCOMPARE(w->currentIndex(), fetch<int>("index"));
    QCOMPARE(w->mode(), fetch<int>("mode"));
}

void ByteEditTest::shiftSelections_data() {
    QTest::addColumn<QString>("before");   // plain keys first
    QTest::addColumn<QString>("shifted");  // then these with Shift
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // From byte 1, Down reaches byte 9. In the hex pane the end lies one past that byte, so it is
    // 10; the character pane row below ends at 8, the very byte reached.
    QTest::newRow("hex pane, down: one past the byte") << "RR"
                                                       << "D" << 1 << 10;
    // Starts at byte 9 and ends at byte 1. The start keeps the place where the selection began, so
    // it can be the larger number.
    QTest::newRow("hex pane, up") << "DRR"
                                  << "U" << 9 << 1;
    QTest::newRow("hex pane, right onto a low digit") << ""
                                                      << "R" << 0 << 1;
    QTest::newRow("character pane, down") << "T"
                                          << "D" << 0 << 8;
    QTest::newRow("end of the row") << "T"
                                    << "E" << 0 << 7;
    // Shift+Right makes a selection and the plain Right after the bar removes it; -1 in both
    // places means there is none.
    QTest::newRow("a plain key clears it") << ""
                                           << "R|R" << -1 << -1;
}

void ByteEditTest::shiftSelections() {
    QFETCH(QString, shifted);
    auto w = editor(counting(32));
    keys(w.get(), fetch<QString>("before"));
    // After a '|' the keys go without Shift.
    bool plain = false;
    for (QChar c : shifted) {
        if (c == QLatin1Char('|')) {
            plain = true;
            continue;
        }
        // A letter other than D, U or E counts as Right, which is what the "R" in the table relies
        // on.
        const Qt::Key key = c == QLatin1Char('D')   ? Qt::Key_Down
                            : c == QLatin1Char('U') ? Qt::Key_Up
                            : c == QLatin1Char('E') ? Qt::Key_End
                                                    : Qt::Key_Right;
        QTest::keyClick(w.get(), key, plain ? Qt::NoModifier : Qt::ShiftModifier);
    }
    QCOMPARE(w->selectionStart(), fetch<int>("start"));
    QCOMPARE(w->selectionEnd(), fetch<int>("end"));
}

void ByteEditTest::eraseEitherDirection_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("backwards");
    QTest::newRow("start 5, end 10") << 5 << false;
    QTest::newRow("start 10, end 5") << 10 << true;
}

void ByteEditTest::eraseEitherDirection() {
    QFETCH(int, from);
    auto w = editor(counting(32));
    toChar(w.get(), from);
    // Five steps from byte 5 to the right, or from byte 10 to the left, cover the same bytes. The
    // checks below sort the two ends, since start is the larger one in the second row.
    shiftKey(w.get(), fetch<bool>("backwards") ? Qt::Key_Left : Qt::Key_Right, 5);
    QCOMPARE(w->selectionStart(), from);
    QCOMPARE(std::min(w->selectionStart(), w->selectionEnd()), 5);
    QCOMPARE(std::max(w->selectionStart(), w->selectionEnd()), 10);
    QVERIFY(w->caretRect().isEmpty());  // hidden while a selection exists
    QTest::keyClick(w.get(), Qt::Key_Delete);
    Bytes expected = counting(32);
    // The end is exclusive: bytes 5 to 9 go and byte 10 stays, whichever way the selection was
    // made.
    expected.erase(expected.begin() + 5, expected.begin() + 10);
    QCOMPARE(w->data(), raw(expected));
    QCOMPARE(w->currentIndex(), 5);
    QVERIFY(!w->hasSelection());
    // Without a selection Delete erases nothing.
    QTest::keyClick(w.get(), Qt::Key_Delete);
    QCOMPARE(w->length(), 27);
}

void ByteEditTest::insert_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("shiftRights");  // 0: no selection; negative: Shift+Left
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("count");
    QTest::newRow("no selection: one zero at the caret") << 4 << 0 << 4 << 1;
    // Selecting from 3 to 8 forwards inserts as many zeros as were selected, five, at the end of
    // the selection, byte 8.
    QTest::newRow("bytes 3 to 8 forwards: five") << 3 << 5 << 8 << 5;
    // Made backwards from 8 to 3, the same selection gives a single zero at byte 3, where the
    // caret ended.
    QTest::newRow("made backwards: one") << 8 << -5 << 3 << 1;
}

void ByteEditTest::insert() {
    QFETCH(int, shiftRights);
    QFETCH(int, at);
    QFETCH(int, count);
    // Filled with a value other than zero, so that the inserted zeros can be told from the data
    // and their place is certain.
    Bytes data(16, 0xEE);
    auto w = editor(data);
    toChar(w.get(), fetch<int>("from"));
    if (shiftRights > 0) shiftKey(w.get(), Qt::Key_Right, shiftRights);
    if (shiftRights < 0) shiftKey(w.get(), Qt::Key_Left, -shiftRights);
    QTest::keyClick(w.get(), Qt::Key_Insert);
    data.insert(data.begin() + at, static_cast<std::size_t>(count), 0);
    QCOMPARE(w->data(), raw(data));
    QVERIFY(!w->hasSelection());
}

void ByteEditTest::copyForms_data() {
    QTest::addColumn<bool>("characterPane");
    QTest::addColumn<QString>("text");
    // The zero byte shows as a dot in the text form, while the binary form checked in the test
    // keeps it as it is.
    QTest::newRow("character pane") << true << QStringLiteral("A.B");
    QTest::newRow("hex pane") << false << QStringLiteral("41 00 42 ");
}

void ByteEditTest::copyForms() {
    auto w = editor({0x41, 0x00, 0x42, 0x43});
    if (fetch<bool>("characterPane")) {
        QTest::keyClick(w.get(), Qt::Key_Tab);
        shiftKey(w.get(), Qt::Key_Right, 3);
    } else {
        // Five steps by digits from the high digit of byte 0 end on the low digit of byte 2; with
        // the end one past it, bytes 0 to 2 are selected, as with three steps in the character
        // pane.
        shiftKey(w.get(), Qt::Key_Right, 5);  // ends after byte 2 (+1 in the hex pane)
    }
    QTest::keyClick(w.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    QVERIFY(m);
    QCOMPARE(m->data(QString::fromLatin1(CByteEditCtrl::binaryMimeType())), QByteArray("A\0B", 3));
    QCOMPARE(m->text(), fetch<QString>("text"));
    QCOMPARE(w->length(), 4);
    // Without a selection copy leaves the clipboard alone.
    const QString kept = QStringLiteral("kept");
    setClipboard(nullptr, &kept);
    // A plain key drops the selection, so that the copy that follows has nothing to take.
    // Ctrl+Insert is the second key for copying.
    QTest::keyClick(w.get(), Qt::Key_Left);
    QTest::keyClick(w.get(), Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
}

void ByteEditTest::paste_data() {
    QTest::addColumn<QString>("before");  // keys before the paste
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("index");
    const QByteArray blob("\x01\x02\x03", 3);
    // Two Rights stand on the high digit of byte 1, and the bytes go in before A1. One more Right,
    // onto the low digit, puts them after A1 in the next row; the index is 1 both times.
    QTest::newRow("binary at the high digit: before the byte")
        << "RR" << true << QByteArray("\xA0\x01\x02\x03\xA1\xA2\xA3", 7) << 1;
    QTest::newRow("binary at the low digit: after the byte")
        << "RRR" << true << QByteArray("\xA0\xA1\x01\x02\x03\xA2\xA3", 7) << 1;
    QTest::newRow("text when there is no binary form") << "T" << false << QByteArray("x y\xA0\xA1\xA2\xA3", 7) << 0;
    // After Tab and one Right, two shifted Rights select bytes 1 and 2. The three pasted bytes
    // take the place of A1 and A2, so the length grows by one, from four to five.
    QTest::newRow("binary over a selection") << "TR+R+R" << true << QByteArray("\xA0\x01\x02\x03\xA3", 5) << 3;
    // Three Rights in the character pane stand on the last byte, A3, and the paste goes in before
    // it.
    QTest::newRow("binary at the end") << "TRRR" << true << QByteArray("\xA0\xA1\xA2\x01\x02\x03\xA3", 7) << 3;
}

void ByteEditTest::paste() {
    QFETCH(QString, before);
    QFETCH(bool, binary);
    auto w = editor({0xA0, 0xA1, 0xA2, 0xA3});
    for (int i = 0; i < before.size(); ++i) {
        // A plus sign stands for Shift on the Right after it; the extra step of i skips that
        // letter so it is not sent again as a plain key.
        if (before[i] == QLatin1Char('+')) {
            QTest::keyClick(w.get(), Qt::Key_Right, Qt::ShiftModifier);
            ++i;
        } else {
            keys(w.get(), before.mid(i, 1));
        }
    }
    const QByteArray blob("\x01\x02\x03", 3);
    const QString text = QStringLiteral("x y");
    // The text is offered in both cases. In the binary rows this shows that the binary form is
    // preferred when the clipboard has the two.
    setClipboard(binary ? &blob : nullptr, &text);
    QTest::keyClick(w.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->data(), fetch<QByteArray>("expected"));
    QCOMPARE(w->currentIndex(), fetch<int>("index"));
    QVERIFY(!w->hasSelection());
    // Shift+Insert pastes as well; a clipboard with neither form pastes nothing.
    const int n = w->length();
    QTest::keyClick(w.get(), Qt::Key_Insert, Qt::ShiftModifier);
    // The blob and the text are both three bytes long, so the growth is the same in each row of
    // the table.
    QCOMPARE(w->length(), n + 3);
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(w.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->length(), n + 3);
}

void ByteEditTest::cutThenPasteRestores() {
    auto w = editor(counting(16));
    toChar(w.get(), 2);
    shiftKey(w.get(), Qt::Key_Right, 4);
    QTest::keyClick(w.get(), Qt::Key_X, Qt::ControlModifier);
    Bytes cut = counting(16);
    // Four steps from byte 2 select bytes 2 to 5. The caret is left at 2, which is why pasting at
    // once gives back the original data.
    cut.erase(cut.begin() + 2, cut.begin() + 6);
    QCOMPARE(w->data(), raw(cut));
    QCOMPARE(w->currentIndex(), 2);
    QTest::keyClick(w.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w->data(), raw(counting(16)));
    // Select all and Shift+Delete, which cuts too; Ctrl+Z changes nothing.
    w->selectAll();
    // With everything selected the end is 16, one past the last byte, so the last byte is cut too.
    QCOMPARE(w->selectionEnd(), 16);
    QTest::keyClick(w.get(), Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(w->length(), 0);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(CByteEditCtrl::binaryMimeType())),
             raw(counting(16)));
    QTest::keyClick(w.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w->length(), 0);
    // Typing into nothing writes nothing; a paste brings the bytes back.
    keys(w.get(), QStringLiteral("ab"));
    QCOMPARE(w->length(), 0);
    // Pasting works with no bytes left, unlike typing, which needs a byte to overwrite.
    w->paste();
    QCOMPARE(w->data(), raw(counting(16)));
    // Erase and copy as the host calls them.
    QTest::keyClick(w.get(), Qt::Key_Right, Qt::ShiftModifier);
    w->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("."));  // byte 0, character pane
    w->erase();
    // One shifted Right in the character pane selects byte 0 alone, so exactly the first byte is
    // missing.
    QCOMPARE(w->data(), raw(counting(16)).mid(1));
}

void ByteEditTest::clicks_data() {
    QTest::addColumn<bool>("wide");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("mode");
    QTest::newRow("low digit, 4-digit addresses") << false << 13 << 3;
    QTest::newRow("high digit, 8-digit addresses") << true << 13 << 2;
    QTest::newRow("character") << false << 21 << 1;
    QTest::newRow("address column") << true << 16 << 0;
}

void ByteEditTest::clicks() {
    QFETCH(int, index);
    QFETCH(int, mode);
    auto w = editor(counting(30), 40, fetch<bool>("wide"));
    // Clicks the cell that the control itself reports, so the way from position to byte is checked
    // against the way from byte to position.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, cell(w.get(), index, mode));
    QCOMPARE(w->currentIndex(), index);
    QCOMPARE(w->mode(), mode);
    QCOMPARE(w->caretPosition(), w->cellPosition(index, mode));
    // In the address column the caret covers the whole address, eight or four characters wide;
    // elsewhere it covers one character.
    QCOMPARE(w->caretRect().width(), (mode == 0 ? (fetch<bool>("wide") ? 8 : 4) : 1) * w->charWidth());
    // The blank after a byte's digits is the next byte's high digit; cells without a byte do nothing.
    const QPoint blank = w->cellPosition(4, 2) + QPoint(2 * w->charWidth() + 1, 1);
    // The point lies just past the two digits of byte 4, and the click must select byte 5 in mode
    // 2.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, blank);
    QCOMPARE(w->currentIndex(), 5);
    QCOMPARE(w->mode(), 2);
    // The data ends at byte 29, so cell 30 is the first empty one, in a row that still has bytes.
    // The index of 5 from the click before must survive this click and the next.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, cell(w.get(), 30, 2));  // past the data
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(w->charX() + 8 * w->charWidth() + 3, 2));  // right of the characters
    QCOMPARE(w->currentIndex(), 5);
    // A double click is swallowed.
    QTest::mouseDClick(w.get(), Qt::LeftButton, Qt::NoModifier, cell(w.get(), 7, 1));
    QCOMPARE(w->data(), raw(counting(30)));
}

void ByteEditTest::dragAndShiftClick() {
    // Eight rows of data in a window of four, so there is room to scroll when the drag leaves the
    // window.
    auto w = editor(counting(64), 4);
    // A drag in the hex pane from byte 2 to byte 6: [2, 7).
    mouse(w.get(), QEvent::MouseButtonPress, cell(w.get(), 2, 2), Qt::LeftButton);
    // The moves go through byte 4 to byte 6, with the button held. The end is one past byte 6, as
    // with the keys in the hex pane, and the index stays where the drag began.
    mouse(w.get(), QEvent::MouseMove, cell(w.get(), 4, 2), Qt::LeftButton);
    mouse(w.get(), QEvent::MouseMove, cell(w.get(), 6, 2), Qt::LeftButton);
    mouse(w.get(), QEvent::MouseButtonRelease, cell(w.get(), 6, 2), Qt::NoButton);
    QCOMPARE(w->selectionStart(), 2);
    QCOMPARE(w->selectionEnd(), 7);
    QCOMPARE(w->currentIndex(), 2);
    // Dragging below the window scrolls a line and takes the bottom row.
    mouse(w.get(), QEvent::MouseButtonPress, cell(w.get(), 9, 1), Qt::LeftButton);
    // The press alone already drops the old selection, before the mouse moves.
    QVERIFY(!w->hasSelection());
    mouse(w.get(), QEvent::MouseMove, cell(w.get(), 12, 1), Qt::LeftButton);
    mouse(w.get(), QEvent::MouseMove, QPoint(w->charX() + 3 * w->charWidth() + 1, w->height() + 20), Qt::LeftButton);
    // Released far from the last move, at the top left corner: the release must not extend the
    // selection to that point.
    mouse(w.get(), QEvent::MouseButtonRelease, QPoint(0, 0), Qt::NoButton);
    QCOMPARE(w->topIndex(), 8);
    QCOMPARE(w->selectionStart(), 9);
    // After scrolling one line the top is byte 8. The bottom row lies three rows further, at 32,
    // and the mouse is in column 3, which gives 35.
    QCOMPARE(w->selectionEnd(), 8 + 3 * 8 + 3);
    // A plain click clears it; Shift+click runs from the previous byte to the new one.
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::NoModifier, cell(w.get(), 10, 1));
    QVERIFY(!w->hasSelection());
    QTest::mouseClick(w.get(), Qt::LeftButton, Qt::ShiftModifier, cell(w.get(), 14, 2));
    QCOMPARE(w->selectionStart(), 10);
    // The click lands on byte 14 in the hex pane, so the end is 15, one past it, while the start
    // is the byte 10 clicked before.
    QCOMPARE(w->selectionEnd(), 15);
}

void ByteEditTest::scrolling() {
    auto w = editor(counting(256), 10);
    QCOMPARE(w->linesPerPage(), 10);
    // Down from the last shown row scrolls one line; the index stays on its byte.
    for (int i = 0; i < 10; ++i) QTest::keyClick(w.get(), Qt::Key_Down);
    // Ten rows down is byte 80, one row past the ten shown, so the top moves by one row to 8.
    QCOMPARE(w->currentIndex(), 80);
    QCOMPARE(w->topIndex(), 8);
    QCOMPARE(w->scrollPosition(), 1);
    // A wheel step moves the view and the index with it.
    QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // One notch down scrolls one line, from 8 to 16, and the index moves by the same eight bytes,
    // from 80 to 88.
    QApplication::sendEvent(w.get(), &wheel);
    QCOMPARE(w->topIndex(), 16);
    QCOMPARE(w->currentIndex(), 88);
    // Page Down: the view moves a page, the index does not; then one line back toward it.
    QTest::keyClick(w.get(), Qt::Key_PageDown);
    QCOMPARE(w->currentIndex(), 88);
    // A page takes the top from 16 to 96, which is below the index at 88; one line back makes it
    // 88, and the caret's row is in view.
    QCOMPARE(w->topIndex(), 16 + 80 - 8);
    // Tracking and its limit.
    w->scroll(CByteEditCtrl::kTrack, 100);
    // Row 100 does not exist. The top stops at 176, where the last ten of the 32 rows fill the
    // window, and a further line down changes nothing.
    QCOMPARE(w->topIndex(), 256 - 80);
    QVERIFY(w->currentIndex() < 256);
    w->scroll(CByteEditCtrl::kLineDown);
    QCOMPARE(w->topIndex(), 256 - 80);
    w->scroll(CByteEditCtrl::kPageUp);
    // One page of 80 bytes back from 176 is 96.
    QCOMPARE(w->topIndex(), 256 - 160);
    // A line down with the index on the last row keeps the index inside the data.
    auto s = editor(counting(20), 1);
    QCOMPARE(s->linesPerPage(), 1);
    s->scroll(CByteEditCtrl::kTrack, 1);
    QTest::keyClick(s.get(), Qt::Key_End);
    // Tracking to row 1 has taken the index along, so End goes to the end of that row, byte 15,
    // and not to byte 7.
    QCOMPARE(s->currentIndex(), 15);
    s->scroll(CByteEditCtrl::kLineDown);
    QCOMPARE(s->topIndex(), 16);
    // A line further would be byte 23, which does not exist in 20 bytes; the index is held at the
    // last byte, 19.
    QCOMPARE(s->currentIndex(), 19);
    keys(s.get(), QStringLiteral("T!"));
    QCOMPARE(s->length(), 20);
    // Typing at the last byte overwrites it and does not lengthen the data.
    QCOMPARE(s->data().at(19), '!');
}

void ByteEditTest::emptyAndNoData() {
    CByteEditCtrl w;
    w.resize(300, 200);
    w.show();
    // Without data every input is ignored.
    keys(&w, QStringLiteral("RDab"));
    QTest::keyClick(&w, Qt::Key_Insert);
    QTest::mouseClick(&w, Qt::LeftButton, Qt::NoModifier, QPoint(50, 5));
    const QByteArray zz("zz");
    setClipboard(&zz, nullptr);
    QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.length(), 0);
    QCOMPARE(w.currentIndex(), 0);
    std::uint8_t out[4] = {9, 9, 9, 9};
    // Returns 0 and leaves the buffer untouched; the nines put in before would show a write.
    QCOMPARE(w.getData(out, 4), 0);
    QCOMPARE(out[0], std::uint8_t{9});
    const QImage img = w.grab().toImage();
    // One point where the first address would stand and one well inside the empty area: without
    // data both are plain background.
    QCOMPARE(img.pixelColor(10, 5), QColor(Qt::white));
    QCOMPARE(img.pixelColor(250, 150), QColor(Qt::white));
    // get data never copies past the capacity.
    auto e = editor(counting(10));
    std::uint8_t small[4] = {};
    // The result is the full length, 10, although just four bytes fit and were copied. A caller
    // can tell from it that its buffer was too small.
    QCOMPARE(e->getData(small, 4), 10);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(small), 4), raw(counting(4)));
    // With no buffer and a capacity of 0 the call serves to ask for the length.
    QCOMPARE(e->getData(nullptr, 0), 10);
}

void ByteEditTest::painting() {
    // Nine bytes fill one row and put one byte in the second, which leaves rows free below for the
    // check that nothing is drawn there.
    auto w = editor({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49}, 4);
    auto dark = [](const QImage& img, QRect r) {
        // Counts pixels darker than mid grey. Counting avoids depending on the exact shapes of the
        // font, and smoothing at the edges of letters does not matter.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    const int cw = w->charWidth(), lh = w->lineHeight();
    QImage img = w->grab().toImage();
    // Address, digits and characters are drawn; nothing right of the characters or below the data.
    QVERIFY(dark(img, QRect(0, 0, 8 * cw, lh)) > 0);
    // A byte takes three characters in the hex pane, two digits and a blank, so byte 1 starts at 3
    // * cw.
    QVERIFY(dark(img, QRect(w->hexX() + 3 * cw, 0, 2 * cw, lh)) > 0);
    QVERIFY(dark(img, QRect(w->charX() + cw, 0, cw, lh)) > 0);
    QCOMPARE(dark(img, QRect(w->charX() + 8 * cw + 2, 0, 40, 3 * lh)), 0);
    // The two rows of data end at 2 * lh; the third row must be empty over the whole width.
    QCOMPARE(dark(img, QRect(0, 2 * lh, w->width(), lh)), 0);
    // A selection in the hex pane is drawn in the highlight colour there only.
    shiftKey(w.get(), Qt::Key_Right, 3);
    img = w->grab().toImage();
    const QColor hl = w->palette().color(QPalette::Highlight);
    // Three steps by digits from byte 0 end on the low digit of byte 1, so bytes 0 and 1 are
    // selected. Byte 1 has the highlight colour, byte 2 at 6 * cw has not. The point taken is near
    // the cell's corner, off the digit itself.
    QCOMPARE(img.pixelColor(w->hexX() + 3 * cw + 1, 1), hl);
    QVERIFY(img.pixelColor(w->hexX() + 6 * cw + 1, 1) != hl);
    // Byte 0 is selected, yet its cell in the character pane keeps its normal background, as the
    // selection was made in the other pane.
    QVERIFY(img.pixelColor(w->charX() + 1, 1) != hl);
}

ORV_GUI_TEST(ByteEditTest);

#include "test_byte_edit.moc"
