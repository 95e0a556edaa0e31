// SPDX-License-Identifier: Apache-2.0
// The "UserMem" view: reading the module's user memory into the hex editor, writing the edits back
// (and saving), what an edit that changed the length sends, and the failures of each step.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>

#include "controls/byte_edit.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "sim/aids.h"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/user_memory_view.hpp"
#include "views/user_memory_view_ctl.hpp"

using namespace orvtest;
namespace UserMemoryViewCtl = orv::UserMemoryViewCtl;

class UserMemoryViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAndFirstRead();
    void writeAndSave_data();
    void writeAndSave();
    void lengthChanges_data();
    void lengthChanges();
    void sizeRefused_data();
    void sizeRefused();
    void failedReadBlanksAndKeepsTheBuffer();
    void failedSaveAfterWrite();
    void aSilentModuleLeavesTheWindowServing();
};

namespace {

using Bytes = fpmsim::Bytes;

Bytes memory(Bench& b) {
    Bytes m;
    b.sim().with_module(0, [&](fpmsim::Module& mod) { m = mod.peripherals().user_memory; });
    return m;
}

void setMemory(Bench& b, const Bytes& m) {
    b.sim().with_module(0, [&](fpmsim::Module& mod) { mod.peripherals().user_memory = m; });
}

QByteArray raw(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Connects and fills the module's memory with a pattern.
bool connectWithPattern(Bench& b) {
    if (!b.connectAndList()) return false;
    setMemory(b, fpmsim::aids::pattern(256));
    return true;
}

orv::COrvantaUserMemoryView* show(Bench& b) {
    forgetStartupSends();
    b.frame().showSlot(orv::kSlotUserMemory);
    settled();
    return qobject_cast<orv::COrvantaUserMemoryView*>(b.frame().viewOfSlot(orv::kSlotUserMemory));
}

orv::COrvantaUserMemoryView* open(Bench& b) { return connectWithPattern(b) ? show(b) : nullptr; }

// Presses a button and waits for the answer it asked for.
void clickAndSettle(QWidget* v, int id) {
    ctl<QPushButton>(v, id)->click();
    settled();
}

// The message boxes that `act` opens, each answered with OK, as "caption|text".
QStringList boxesOf(const std::function<void()>& act) {
    BoxAnswers boxes;
    act();
    settled();
    waitFor([&] { return !boxes.texts.isEmpty(); }, 2000);
    QStringList out;
    for (qsizetype i = 0; i < boxes.texts.size(); ++i)
        out << boxes.captions.value(i) + QLatin1Char('|') + boxes.texts[i];
    return out;
}
QStringList notice(int n) { return {message(orv::msg::kTitle) + QLatin1Char('|') + message(n)}; }
QStringList error(const char* text) { return {QStringLiteral("Error|") + QString::fromLatin1(text)}; }

}  // namespace

void UserMemoryViewTest::layoutAndFirstRead() {
    Bench b;
    QVERIFY(connectWithPattern(b));
    PacketRecorder rec;
    orv::COrvantaUserMemoryView* v = show(b);
    QVERIFY(v);
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    for (auto [id, text] : {std::pair{UserMemoryViewCtl::Write, "Write"},
                            {UserMemoryViewCtl::Read, "Read"},
                            {UserMemoryViewCtl::Save, "Save"}})
        QCOMPARE(ctl<QPushButton>(v, id)->text(), QString::fromLatin1(text));
    QCOMPARE(orv::control(v, UserMemoryViewCtl::UserId)->accessibleName(), QStringLiteral("User ID"));
    QCOMPARE(orv::control(v, UserMemoryViewCtl::SubId)->accessibleName(), QStringLiteral("Sub ID"));
    // The first showing reads the memory: size, then the read of that many bytes.
    const std::vector<SentPacket> sent = rec.sent();
    QCOMPARE(rec.commands(), (std::vector<int>{FPM_CMD_GET_SIZE_OF_USER_MEMORY, FPM_CMD_READ_USER_MEMORY}));
    QCOMPARE(sent[1].size, 256u);
    orv::CByteEditCtrl* e = v->editor();
    QCOMPARE(orv::control(v, UserMemoryViewCtl::Editor), e);
    QVERIFY(e->isEnabled());
    QCOMPARE(b.frame().focusWidget(), e);
    QCOMPARE(e->data(), raw(fpmsim::aids::pattern(256)));
    QCOMPARE(e->currentIndex(), 0);
    QCOMPARE(e->mode(), int(orv::CByteEditCtrl::kHigh));
    QCOMPARE(e->topIndex(), 0);
    QCOMPARE(e->bytesPerRow(), 8);
    QCOMPARE(e->hexX(), 5 * e->charWidth());  // 4-digit addresses
    // All 32 rows fit; every later showing reads again and drops the edits.
    QCOMPARE(e->linesPerPage(), 32);
    QTest::keyClicks(e, QStringLiteral("ff"));
    b.frame().showSlot(orv::kSlotMain);
    b.frame().showSlot(orv::kSlotUserMemory);
    QVERIFY(settled());
    QCOMPARE(rec.sent(FPM_CMD_READ_USER_MEMORY).size(), 2u);
    QCOMPARE(e->data(), raw(fpmsim::aids::pattern(256)));
}

void UserMemoryViewTest::writeAndSave_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("message");
    QTest::addColumn<std::vector<int>>("commands");
    QTest::newRow("Write") << UserMemoryViewCtl::Write << 58008
                           << std::vector<int>{FPM_CMD_GET_SIZE_OF_USER_MEMORY, FPM_CMD_WRITE_USER_MEMORY};
    QTest::newRow("Save") << UserMemoryViewCtl::Save << int(orv::msg::kSaveSuccess)
                          << std::vector<int>{FPM_CMD_GET_SIZE_OF_USER_MEMORY, FPM_CMD_WRITE_USER_MEMORY, FPM_CMD_SAVE};
}

void UserMemoryViewTest::writeAndSave() {
    QFETCH(int, button);
    QFETCH(int, message);
    QFETCH(std::vector<int>, commands);
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    orv::CByteEditCtrl* e = v->editor();
    // Byte 0 to 0xA5 in the hex pane; byte 9 to 'Q' in the character pane.
    e->setFocus();
    QTest::keyClicks(e, QStringLiteral("a5"));
    QTest::keyClick(e, Qt::Key_Tab);
    for (int i = 0; i < 8; ++i) QTest::keyClick(e, Qt::Key_Right);
    QTest::keyClicks(e, QStringLiteral("Q"));
    PacketRecorder rec;
    QCOMPARE(boxesOf([&] { clickAndSettle(v, button); }), notice(message));
    QCOMPARE(rec.commands(), commands);
    QCOMPARE(rec.sent(FPM_CMD_WRITE_USER_MEMORY).front().size, 256u);
    Bytes expected = fpmsim::aids::pattern(256);
    expected[0] = 0xA5;
    expected[9] = 'Q';
    QCOMPARE(raw(memory(b)), raw(expected));
    QCOMPARE(raw({v->buffer().begin(), v->buffer().end()}), raw(expected));
    // "Read" brings the module's bytes back into the editor, and says so.
    QCOMPARE(boxesOf([&] { clickAndSettle(v, UserMemoryViewCtl::Read); }), notice(orv::msg::kUserMemoryRead));
    QCOMPARE(e->data(), raw(expected));
}

void UserMemoryViewTest::lengthChanges_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("3 bytes inserted") << "insert";
    QTest::newRow("6 bytes erased") << "erase";
    QTest::newRow("a paste larger than the memory") << "paste";
}

void UserMemoryViewTest::lengthChanges() {
    QFETCH(QString, edit);
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    orv::CByteEditCtrl* e = v->editor();
    const Bytes before = fpmsim::aids::pattern(256);
    Bytes expected = before;
    QTest::keyClick(e, Qt::Key_Tab);
    for (int i = 0; i < 10; ++i) QTest::keyClick(e, Qt::Key_Right);  // byte 10, character pane
    if (edit == QLatin1String("insert")) {
        for (int i = 0; i < 3; ++i) QTest::keyClick(e, Qt::Key_Insert);
        QCOMPARE(e->length(), 259);
        expected.insert(expected.begin() + 10, 3, 0);
        expected.resize(256);  // the first 256 of the 259
    } else if (edit == QLatin1String("erase")) {
        for (int i = 0; i < 6; ++i) QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QCOMPARE(e->length(), 250);
        // The 250 remaining, then the buffer's last 6 as they were.
        expected.erase(expected.begin() + 10, expected.begin() + 16);
        expected.insert(expected.end(), before.end() - 6, before.end());
    } else {
        auto* m = new QMimeData;
        m->setData(QString::fromLatin1(orv::CByteEditCtrl::binaryMimeType()), QByteArray(300, '\x5A'));
        QGuiApplication::clipboard()->setMimeData(m);
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(e->length(), 556);
        std::fill(expected.begin() + 10, expected.end(), 0x5A);
    }
    QCOMPARE(boxesOf([&] { clickAndSettle(v, UserMemoryViewCtl::Write); }), notice(58008));
    QCOMPARE(raw(memory(b)), raw(expected));
    QCOMPARE(memory(b).size(), std::size_t{256});
    // The editor keeps its own length until the next read.
    QVERIFY(e->length() != 256);
}

void UserMemoryViewTest::sizeRefused_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("Read") << UserMemoryViewCtl::Read;
    QTest::newRow("Write") << UserMemoryViewCtl::Write;
    QTest::newRow("Save") << UserMemoryViewCtl::Save;
}

void UserMemoryViewTest::sizeRefused() {
    QFETCH(int, button);
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    b.sim().set_handler(0, FPM_CMD_GET_SIZE_OF_USER_MEMORY, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    QTest::keyClicks(v->editor(), QStringLiteral("00"));
    PacketRecorder rec;
    QCOMPARE(boxesOf([&] { clickAndSettle(v, button); }), error("Unsupported operation or parameter"));
    // Only the size command went out; the module's memory is untouched.
    QCOMPARE(rec.commands(), std::vector<int>{FPM_CMD_GET_SIZE_OF_USER_MEMORY});
    QCOMPARE(raw(memory(b)), raw(fpmsim::aids::pattern(256)));
    // A failed write keeps the edits in the editor; a failed read blanks and disables it.
    QCOMPARE(v->editor()->data().at(0), '\0');
    QCOMPARE(v->editor()->isEnabled(), button != UserMemoryViewCtl::Read);
    QCOMPARE(orv::control(v, UserMemoryViewCtl::Write)->isEnabled(), button != UserMemoryViewCtl::Read);
}

void UserMemoryViewTest::failedReadBlanksAndKeepsTheBuffer() {
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    // The read itself fails (the answer to the read command is refused) when the view is shown.
    b.sim().set_handler(0, FPM_CMD_READ_USER_MEMORY, fpmsim::aids::answer_with(FPM_RESULT_NOT_FOUND));
    b.frame().showSlot(orv::kSlotMain);
    QCOMPARE(boxesOf([&] { b.frame().showSlot(orv::kSlotUserMemory); }), error("Not found"));
    orv::CByteEditCtrl* e = v->editor();
    QVERIFY(!e->isEnabled());
    // Nothing shown, nothing to write: Write and Save would send bytes the operator never saw.
    for (int id : {UserMemoryViewCtl::Write, UserMemoryViewCtl::Save}) QVERIFY(!orv::control(v, id)->isEnabled());
    QCOMPARE(e->hexX(), 0);
    QCOMPARE(e->charX(), 0);
    QCOMPARE(raw({v->buffer().begin(), v->buffer().end()}), raw(fpmsim::aids::pattern(256)));
    // Blank: nothing but the white background.
    const QImage img = e->grab().toImage();
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) QCOMPARE(img.pixelColor(x, y), QColor(Qt::white));
    // A later good read brings it back.
    b.sim().remove_handler(0, FPM_CMD_READ_USER_MEMORY);
    b.sim().set_handler(0, FPM_CMD_READ_USER_MEMORY, [](fpmsim::Exchange& x) {
        x.answer(FPM_RESULT_SUCCESS, 0, 4);
        x.send_raw_block({1, 2, 3, 4});
    });
    QCOMPARE(boxesOf([&] { clickAndSettle(v, UserMemoryViewCtl::Read); }), notice(orv::msg::kUserMemoryRead));
    QVERIFY(e->isEnabled());
    for (int id : {UserMemoryViewCtl::Write, UserMemoryViewCtl::Save}) QVERIFY(orv::control(v, id)->isEnabled());
    // The module sent 4 bytes: they land at the front of the buffer, the rest keeps its bytes.
    Bytes expected = fpmsim::aids::pattern(256);
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin());
    QCOMPARE(e->data(), raw(expected));
}

void UserMemoryViewTest::failedSaveAfterWrite() {
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    b.sim().set_handler(0, FPM_CMD_SAVE, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    QTest::keyClicks(v->editor(), QStringLiteral("7e"));
    QCOMPARE(boxesOf([&] { clickAndSettle(v, UserMemoryViewCtl::Save); }), error("Unsupported operation or parameter"));
    // The memory was written all the same.
    QCOMPARE(memory(b).at(0), std::uint8_t{0x7E});
}

void UserMemoryViewTest::aSilentModuleLeavesTheWindowServing() {
    Bench b;
    orv::COrvantaUserMemoryView* v = open(b);
    QVERIFY(v);
    BoxAnswers boxes;
    b.sim().control("fault 0 drop 1000");
    ctl<QPushButton>(v, UserMemoryViewCtl::Read)->click();
    QVERIFY(windowServesEvents());
    QVERIFY(v->busy());
    QCOMPARE(orv::text(v, UserMemoryViewCtl::Read), QStringLiteral("Cancel"));
    QVERIFY(!orv::control(v, UserMemoryViewCtl::Write)->isEnabled());
    QVERIFY(!orv::control(v, UserMemoryViewCtl::Save)->isEnabled());
    QVERIFY(settled());
    QCOMPARE(boxes.texts, QStringList{orv::code_text(FPM_ERR_SOCKET_READ)});
    QCOMPARE(orv::text(v, UserMemoryViewCtl::Read), QStringLiteral("Read"));
    // The failed read blanks the editor and leaves Write and Save unusable, as any failed read.
    QVERIFY(!v->editor()->isEnabled());
    QVERIFY(!orv::control(v, UserMemoryViewCtl::Write)->isEnabled());
    QVERIFY(orv::control(v, UserMemoryViewCtl::Read)->isEnabled());
    QCOMPARE(orv::session().linkState(), orv::LinkState::NoAnswer);
}

ORV_GUI_TEST(UserMemoryViewTest);

#include "test_user_memory_view.moc"
