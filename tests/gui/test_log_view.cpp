// SPDX-License-Identifier: Apache-2.0
// The "Log" view against the simulated module's event log and clock: the controls, the clock
// pickers, the custom field of each source group, uploads by range, of the newest records (with and
// without appending) and of all, deletion from the oldest end, and failures in the error box.
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>

#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/log_view.hpp"
#include "views/log_view_ctl.hpp"

using namespace orvtest;
namespace LogViewCtl = orv::LogViewCtl;

// Drives the log view in a real window against a simulated module and compares three things: what
// the view shows, what it sends and what the module holds afterwards. A test builds its own Bench,
// so nothing carries over from one test to the next. Showing the view already reads the clock, the
// record count and a custom field, so records, clock values and refusing handlers that matter to
// that first read go in before showLog(). After that, buttons are pressed through click(), which
// waits for the answer, and the list is read back with users() and viewRange(). A PacketRecorder
// counts from where it is made, so its place in a test matters.
class LogViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAndTexts();
    void spinStepsBy256AndIsNotTyped();
    void clockIsReadOnShowAndSetAsWords();
    void unreadableClockDisablesThePickersOnly();
    // Qt Test calls the slot ending in _data first and then runs customField() once for each row
    // it added; uploads() works the same way.
    void customField_data();
    void customField();
    void rowTexts();
    void uploads_data();
    void uploads();
    void appendMergesWithoutRepeats();
    void appendBeyondTheBufferGrowsIt();
    void appendOfNothingKeepsTheHeldRecords();
    void ignoredRequestsSendNothing();
    void deleteOldestAndAll();
    void failuresInTheErrorBox();
    void anAbsurdCountSizesNothing();
    void aSilentModuleEndsTheReadWithItsMessage();
    void cancelStopsARead();
};

namespace {

// Showing the view sends requests of its own, so the wait here lets them finish before a test
// presses anything. The cast gives null if the slot holds some other type of view.
orv::COrvantaLogView* showLog(Bench& b) {
    forgetStartupSends();
    b.frame().showSlot(orv::kSlotLog);
    settled();
    return qobject_cast<orv::COrvantaLogView*>(b.frame().viewOfSlot(orv::kSlotLog));
}

// n records for users first, first + 1, ... (all different), with fixed times.
void addRecords(Bench& b, int n, std::uint32_t first = 1, std::uint8_t event = 55) {
    // Writes straight into the simulated module, so no packet is sent and the view does not learn
    // of the new records until it asks. In a log filled from empty with first = 1, the record at
    // index k belongs to user k + 1; the expected lists of the tests rest on that. The seconds
    // wrap at 60 to stay a valid time.
    b.sim().with_module(0, [&](fpmsim::Module& m) {
        for (int i = 0; i < n; ++i)
            m.peripherals().log.record(event, 1, first + static_cast<std::uint32_t>(i),
                                       fpmsim::CalendarTime{2026, 5, 6, 7, 8, i % 60});
    });
}

QAbstractItemModel* rows(orv::COrvantaLogView* v) { return ctl<QTableView>(v, LogViewCtl::Records)->model(); }
QString cell(orv::COrvantaLogView* v, int row, int column) { return rows(v)->index(row, column).data().toString(); }
// The user column of every row, as numbers.
QList<int> users(orv::COrvantaLogView* v) {
    // The user column is padded with blanks on the left, hence the trim. toInt() gives 0 for a
    // number above the int range, so tests that use this keep their user ids small; rowTexts()
    // compares the large id as text.
    QList<int> out;
    for (int r = 0; r < rows(v)->rowCount(); ++r) out << cell(v, r, 2).trimmed().toInt();
    return out;
}
// Both ends are included: range(21, 30) has ten numbers. With from above to the list is empty.
QList<int> range(int from, int to) {
    QList<int> out;
    for (int i = from; i <= to; ++i) out << i;
    return out;
}
// Presses a button and waits for the answer it asked for.
void click(orv::COrvantaLogView* v, int id) {
    // A failed QVERIFY returns from this helper only; the test is marked as failed but goes on
    // with its next line. Tests that must look at the view while a request is still running call
    // the button's own click() instead, as the wait below would hide that state.
    ctl<QPushButton>(v, id)->click();
    QVERIFY(settled());
}
// These are record indexes counted from 0, not user numbers: users 1 to 3 in a fresh log show as
// "0..2".
QString viewRange(orv::COrvantaLogView* v) {
    return orv::text(v, LogViewCtl::ViewFirst) + QStringLiteral("..") + orv::text(v, LogViewCtl::ViewLast);
}

}  // namespace

void LogViewTest::layoutAndTexts() {
    Bench b;
    QVERIFY(b.connectAndList());
    // Made before the view is shown, because the custom field request checked at the end goes out
    // during the showing.
    PacketRecorder packets;
    orv::COrvantaLogView* v = showLog(b);
    QVERIFY(v && v->isVisible());
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b.frame().centralWidget()->rect().contains(v->geometry()));
    const std::pair<int, const char*> buttons[] = {{LogViewCtl::GetTime, "Get"},
                                                   {LogViewCtl::SetTime, "Set"},
                                                   {LogViewCtl::GetCustomField, "Get"},
                                                   {LogViewCtl::SetCustomField, "Set"},
                                                   {LogViewCtl::ReadSelected, "&Selected"},
                                                   {LogViewCtl::ReadLatest, "&Latest"},
                                                   {LogViewCtl::ReadAll, "&All"},
                                                   {LogViewCtl::DeleteOldest, "Oldest"},
                                                   {LogViewCtl::DeleteAll, "All"}};
    // The texts are compared with their "&". Only the three upload buttons carry an Alt-letter, so
    // "&All" of the upload and the plain "All" of the deletion do not compete for Alt+A.
    for (auto [id, t] : buttons) QCOMPARE(orv::text(v, id), QString::fromLatin1(t));
    QCOMPARE(orv::text(v, LogViewCtl::Append), QStringLiteral("Append"));
    for (int id : {LogViewCtl::Date, LogViewCtl::Time, LogViewCtl::CustomFieldSource, LogViewCtl::CustomFieldValue,
                   LogViewCtl::Records, LogViewCtl::ViewFirst, LogViewCtl::ViewLast, LogViewCtl::RecordCount,
                   LogViewCtl::SelectedFirst, LogViewCtl::SelectedLast, LogViewCtl::LatestCount,
                   LogViewCtl::OldestCount, LogViewCtl::OldestSpin})
        QVERIFY2(orv::control(v, id) && orv::control(v, id)->isVisible(), qPrintable(QString::number(id)));
    QStringList groups;
    // The comparison fixes the order of the groups as well as their titles, since findChildren()
    // follows the order of the children.
    for (auto* g : v->findChildren<QGroupBox*>()) groups << g->title();
    QCOMPARE(groups, (QStringList{"Time", "Custom Field", "Upload", "Delete"}));
    auto* source = ctl<QComboBox>(v, LogViewCtl::CustomFieldSource);
    QCOMPARE(source->count(), 4);
    QCOMPARE(source->itemText(1), QStringLiteral("INPUT 0"));
    QCOMPARE(source->currentText(), QStringLiteral("Others"));
    QVERIFY(ctl<QDateEdit>(v, LogViewCtl::Date)->calendarPopup());
    auto* header = ctl<QTableView>(v, LogViewCtl::Records)->horizontalHeader();
    const QStringList headings{"Event", "Source", "User", "Date", "Time", "Custom"};
    const int widths[] = {140, 80, 50, 75, 65, 60};
    const QFontMetrics fm(ctl<QTableView>(v, LogViewCtl::Records)->font());
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(rows(v)->headerData(c, Qt::Horizontal).toString(), headings[c]);
        // The widths are lower bounds: a column may be wider where the font needs it, but not
        // narrower.
        QVERIFY(header->sectionSize(c) >= widths[c]);
    }
    // A date is shown whole.
    QVERIFY(header->sectionSize(3) > fm.horizontalAdvance(QStringLiteral("2026/12/31")));
    for (int id : {LogViewCtl::ViewFirst, LogViewCtl::ViewLast, LogViewCtl::RecordCount})
        QVERIFY(ctl<QLineEdit>(v, id)->isReadOnly());
    // The activation step read the count; the initial set-up the custom field of "Others" (group 0).
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("0/5000"));
    const auto custom = packets.sent(FPM_CMD_GET_SET_CUSTOM_LOG_FIELD);
    // The count is checked before the first element is used: a failed QCOMPARE leaves the test, so
    // custom[0] is not touched when nothing was sent.
    QCOMPARE(custom.size(), std::size_t{1});
    QCOMPARE(custom[0].size, 0u);
    QCOMPARE(custom[0].flag, 0);
}

void LogViewTest::spinStepsBy256AndIsNotTyped() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::COrvantaLogView* v = showLog(b);
    auto* spin = ctl<QSpinBox>(v, LogViewCtl::OldestSpin);
    auto* edit = ctl<QLineEdit>(v, LogViewCtl::OldestCount);
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 12800);
    QCOMPARE(edit->text(), QStringLiteral("0"));
    // hasFocus() is true only in the active window, and activation can take a moment, hence the
    // wait below instead of a direct check.
    v->window()->activateWindow();
    // The focus is given to the edit field but must end up on the spin box, so a user who clicks
    // the number can step it with the arrow keys.
    edit->setFocus();
    QVERIFY(waitFor([&] { return spin->hasFocus(); }, 2000));
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(edit->text(), QStringLiteral("256"));
    // Typed digits must change nothing: the value stays at the 256 that one step gave.
    QTest::keyClicks(spin, QStringLiteral("77"));
    QCOMPARE(edit->text(), QStringLiteral("256"));
    // Sixty steps on top of the first would make 61 * 256 = 15616; the spin box must stop at its
    // maximum of 12800, which is 50 steps.
    for (int i = 0; i < 60; ++i) spin->stepUp();
    QCOMPARE(edit->text(), QStringLiteral("12800"));
}

void LogViewTest::clockIsReadOnShowAndSetAsWords() {
    Bench b;
    QVERIFY(b.connectAndList());
    // The clock is set before the view is shown, as the showing itself is what reads it; no button
    // is pressed before the pickers are checked.
    b.sim().with_module(0, [](fpmsim::Module& m) {
        m.peripherals().clock.set(fpmsim::CalendarTime{2031, 12, 30, 22, 58, 57}, m.now());
    });
    orv::COrvantaLogView* v = showLog(b);
    auto* date = ctl<QDateEdit>(v, LogViewCtl::Date);
    auto* time = ctl<QTimeEdit>(v, LogViewCtl::Time);
    QVERIFY(date->isEnabled() && time->isEnabled());
    QCOMPARE(date->date(), QDate(2031, 12, 30));
    // The simulated clock may run on between setting and reading, so up to three seconds are
    // allowed, across the change of the minute.
    QVERIFY(time->time() >= QTime(22, 58, 57) && time->time() <= QTime(22, 59, 0));

    PacketRecorder packets;
    date->setDate(QDate(2099, 12, 31));
    time->setTime(QTime(23, 59, 58));
    {
        BoxAnswers boxes;
        click(v, LogViewCtl::SetTime);
        // The box may open after the exchange has ended, so click() returning is not enough and
        // the text is waited for.
        QVERIFY(waitFor([&] { return !boxes.texts.isEmpty(); }, 2000));
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kClockSet)});
    }
    const auto set = packets.sent(FPM_CMD_SET_TIME);
    QCOMPARE(set.size(), std::size_t{1});
    // The date travels in one word, lowest byte first: year less 2000, month, day. 2099/12/31
    // gives 99, 12 and 31, that is 0x1F0C63. The time is packed the same way into the size field:
    // 23:59:58 gives 0x3A3B17.
    QCOMPARE(set[0].param, 99u | 12u << 8 | 31u << 16);
    QCOMPARE(set[0].size, 23u | 59u << 8 | 58u << 16);
    // "Get" reads it back into the pickers.
    date->setDate(QDate(2001, 1, 1));
    // The picker was moved to another year just before, so the right date can only have come from
    // the module.
    click(v, LogViewCtl::GetTime);
    QCOMPARE(date->date(), QDate(2099, 12, 31));
}

void LogViewTest::unreadableClockDisablesThePickersOnly() {
    Bench b;
    QVERIFY(b.connectAndList());
    // Set before the showing, so that the automatic read of the clock is the one refused.
    b.sim().set_handler(0, FPM_CMD_GET_TIME, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    BoxAnswers boxes;
    orv::COrvantaLogView* v = showLog(b);
    // The clock's refusal must not stop the count from being read.
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("0/5000"));
    QVERIFY(!orv::control(v, LogViewCtl::Date)->isEnabled());
    QVERIFY(!orv::control(v, LogViewCtl::Time)->isEnabled());
    // A clock that cannot be read on showing is silent and only disables the pickers; the same
    // failure after pressing "Get" is reported, as the next lines check.
    QVERIFY(boxes.texts.isEmpty());
    click(v, LogViewCtl::GetTime);
    QCOMPARE(boxes.texts, QStringList{message(60119)});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    // Puts the simulator's own answer back. One good "Get" must enable the pickers again without
    // the view being shown anew.
    b.sim().control("handler 0 0x3B default");
    click(v, LogViewCtl::GetTime);
    QVERIFY(orv::control(v, LogViewCtl::Date)->isEnabled());
    QVERIFY(orv::control(v, LogViewCtl::Time)->isEnabled());
}

void LogViewTest::customField_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<uint>("group");
    // The position in the combo box is the group number the module uses, so a change in the order
    // of the items would write to the wrong group.
    QTest::newRow("Others") << 0 << 0u;
    QTest::newRow("INPUT 0") << 1 << 1u;
    QTest::newRow("INPUT 1") << 2 << 2u;
    QTest::newRow("INPUT 2") << 3 << 3u;
}

void LogViewTest::customField() {
    QFETCH(int, item);
    QFETCH(uint, group);
    Bench b;
    QVERIFY(b.connectAndList());
    orv::COrvantaLogView* v = showLog(b);
    ctl<QComboBox>(v, LogViewCtl::CustomFieldSource)->setCurrentIndex(item);
    // 4000000000 is above 2^31 - 1, so the field must be read as an unsigned 32-bit number. The
    // list shows the custom value as signed instead; see the -5 in rowTexts().
    orv::set_text(v, LogViewCtl::CustomFieldValue, QStringLiteral("4000000000"));
    click(v, LogViewCtl::SetCustomField);
    std::uint32_t stored = 0;
    b.sim().with_module(0, [&](fpmsim::Module& m) { stored = m.peripherals().log.custom(group); });
    QCOMPARE(stored, 4000000000u);
    // Changed behind the view's back, so "Get" has to fetch the number and cannot pass by leaving
    // the old text in the field.
    b.sim().with_module(0, [&](fpmsim::Module& m) { m.peripherals().log.set_custom(group, 123456); });
    click(v, LogViewCtl::GetCustomField);
    QCOMPARE(orv::text(v, LogViewCtl::CustomFieldValue), QStringLiteral("123456"));
}

void LogViewTest::rowTexts() {
    Bench b;
    QVERIFY(b.connectAndList());
    b.sim().with_module(0, [](fpmsim::Module& m) {
        // Only the record from "Input 0" is expected to show this value; the records from the two
        // other sources show 0.
        m.peripherals().log.set_custom(1, static_cast<std::uint32_t>(-5));
        m.peripherals().log.record(23, 4, 7, fpmsim::CalendarTime{2005, 3, 4, 5, 6, 7});
        m.peripherals().log.record(0, 9, 4000000000u, fpmsim::CalendarTime{2123, 11, 12, 13, 14, 15});
        m.peripherals().log.record(107, 8, 0, fpmsim::CalendarTime{2000, 1, 1, 0, 0, 0});
    });
    orv::COrvantaLogView* v = showLog(b);
    click(v, LogViewCtl::ReadAll);
    QCOMPARE(rows(v)->rowCount(), 3);
    // The user is padded to eight characters, and a longer number is not cut. An event without a
    // name reads "Unknown", while a source without a name is shown as its number in hex, so that
    // it can still be told.
    const QStringList expected[] = {
        {"Enroll Success", "Input 0", "       7", "2005/03/04", "05:06:07", "-5"},
        {"Unknown", "0x9", "4000000000", "20123/11/12", "13:14:15", "0"},
        {"Watchdog", "Smartcard", "       0", "2000/01/01", "00:00:00", "0"},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c) QCOMPARE(cell(v, r, c), expected[r][c]);
    QCOMPARE(viewRange(v), QStringLiteral("0..2"));
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("3/5000"));
}

void LogViewTest::uploads_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("first");
    // One column serves two buttons: the last index for "Selected", the number of records for
    // "Latest".
    QTest::addColumn<QString>("last");  // or the number of latest records
    QTest::addColumn<int>("fromUser");
    QTest::addColumn<int>("toUser");
    QTest::addColumn<QString>("shown");
    // Indexes count from 0 and users from 1, so records 3 to 6 are those of users 4 to 7.
    QTest::newRow("selected inside") << 15 << LogViewCtl::ReadSelected << "3"
                                     << "6" << 4 << 7 << "3..6";
    QTest::newRow("selected past the newest") << 15 << LogViewCtl::ReadSelected << "10"
                                              << "20" << 11 << 15 << "10..14";
    QTest::newRow("selected one") << 15 << LogViewCtl::ReadSelected << "0"
                                  << "0" << 1 << 1 << "0..0";
    // 4294967295 is 2^32 - 1. The number of records from 0 to there is 2^32, which wraps to 0 in
    // 32 bits; the request must still give the 15 stored records.
    QTest::newRow("selected beyond the buffer") << 15 << LogViewCtl::ReadSelected << "0"
                                                << "4294967295" << 1 << 15 << "0..14";
    // Asking for 10 of 4 must start at record 0; 4 - 10 must not wrap to a huge first index.
    QTest::newRow("latest fewer stored") << 4 << LogViewCtl::ReadLatest << ""
                                         << "10" << 1 << 4 << "0..3";
    // 15 stored less 5 asked for makes 10 the first index, so the range is 10 to 14 and the users
    // are 11 to 15.
    QTest::newRow("latest some") << 15 << LogViewCtl::ReadLatest << ""
                                 << "5" << 11 << 15 << "10..14";
    QTest::newRow("all") << 12 << LogViewCtl::ReadAll << ""
                         << "" << 1 << 12 << "0..11";
}

void LogViewTest::uploads() {
    QFETCH(int, stored);
    QFETCH(int, button);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(int, fromUser);
    QFETCH(int, toUser);
    QFETCH(QString, shown);
    Bench b;
    QVERIFY(b.connectAndList());
    // Added before the view is shown: "All" relies on the count read on showing and sends nothing
    // while that count is 0.
    addRecords(b, stored);
    orv::COrvantaLogView* v = showLog(b);
    if (button == LogViewCtl::ReadSelected) {
        orv::set_text(v, LogViewCtl::SelectedFirst, first);
        orv::set_text(v, LogViewCtl::SelectedLast, last);
    } else if (button == LogViewCtl::ReadLatest) {
        orv::set_text(v, LogViewCtl::LatestCount, last);
    }
    click(v, button);
    QCOMPARE(users(v), range(fromUser, toUser));
    QCOMPARE(viewRange(v), shown);
    QCOMPARE(v->recordsHeld(), toUser - fromUser + 1);
}

void LogViewTest::appendMergesWithoutRepeats() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 30);
    orv::COrvantaLogView* v = showLog(b);
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("10"));
    ctl<QCheckBox>(v, LogViewCtl::Append)->setChecked(true);
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(21, 30));
    // The same ten records come back, overlap fully with those held and must add nothing.
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(21, 30));
    QCOMPARE(viewRange(v), QStringLiteral("20..29"));
    // With 35 stored, the latest ten are users 26 to 35. Users 26 to 30 are already held, so only
    // 31 to 35 are added and the list runs from 21 to 35 without a gap.
    addRecords(b, 5, 31);
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(21, 35));
    QCOMPARE(viewRange(v), QStringLiteral("20..34"));
    // Without "Append" the buffer holds only the newest again.
    ctl<QCheckBox>(v, LogViewCtl::Append)->setChecked(false);
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(26, 35));
}

void LogViewTest::appendBeyondTheBufferGrowsIt() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    // A small log lets 300 new records replace the whole content; the option has to be set before
    // the Bench is built from it.
    o.modules[0].log_capacity = 300;
    Bench b(o);
    QVERIFY(b.connectAndList());
    addRecords(b, 300);
    orv::COrvantaLogView* v = showLog(b);
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("300/300"));
    // Nothing is held before an upload: the capacity the module announces sizes nothing.
    QCOMPARE(v->bufferRoom(), std::size_t{0});
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("300"));
    ctl<QCheckBox>(v, LogViewCtl::Append)->setChecked(true);
    click(v, LogViewCtl::ReadLatest);
    // 300 new records push the held ones out of the module: nothing to merge with.
    addRecords(b, 300, 1001);
    click(v, LogViewCtl::ReadLatest);
    // 300 held and 300 new with none in common make 600, twice what the module can store, so the
    // buffer cannot be limited to the module's capacity.
    QCOMPARE(v->recordsHeld(), 600);
    QVERIFY(v->bufferRoom() >= 600);
    QList<int> expected = range(1, 300);
    expected << range(1001, 1300);
    QCOMPARE(users(v), expected);
}

void LogViewTest::appendOfNothingKeepsTheHeldRecords() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 20);
    orv::COrvantaLogView* v = showLog(b);
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("10"));
    click(v, LogViewCtl::ReadLatest);
    // The second read has to be the smaller one: ten records and then five leave older records in
    // the buffer behind the five that count.
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("5"));
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(16, 20));
    // Behind the five held records the buffer still has the earlier read's: an empty read appended
    // must not be taken for a match with them.
    b.sim().with_module(0, [](fpmsim::Module& m) { m.peripherals().log.clear(); });
    ctl<QCheckBox>(v, LogViewCtl::Append)->setChecked(true);
    click(v, LogViewCtl::ReadLatest);
    // An empty read with "Append" set adds nothing and drops nothing.
    QCOMPARE(v->recordsHeld(), 5);
    QCOMPARE(users(v), range(16, 20));
}

void LogViewTest::ignoredRequestsSendNothing() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::COrvantaLogView* v = showLog(b);
    PacketRecorder packets;
    orv::set_text(v, LogViewCtl::SelectedFirst, QStringLiteral("5"));
    orv::set_text(v, LogViewCtl::SelectedLast, QStringLiteral("4"));
    click(v, LogViewCtl::ReadSelected);  // last below first
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("0"));
    click(v, LogViewCtl::ReadLatest);  // latest 0
    click(v, LogViewCtl::ReadAll);     // all, with a count of 0 read on showing
    // Not even a request for the count may go out: the three presses are turned down before
    // anything is sent.
    QVERIFY(packets.sent().empty());
    // A count refresh that fails stops an upload without a message.
    addRecords(b, 3);
    b.sim().set_handler(0, FPM_CMD_GET_NUM_OF_LOG_RECORD, fpmsim::aids::answer_with(FPM_RESULT_BUSY));
    BoxAnswers boxes;
    // The last index is still 4 from above, so 0 to 4 is a valid range and only the failed count
    // can stop the read.
    orv::set_text(v, LogViewCtl::SelectedFirst, QStringLiteral("0"));
    click(v, LogViewCtl::ReadSelected);
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("2"));
    click(v, LogViewCtl::ReadLatest);
    QVERIFY(packets.sent(FPM_CMD_READ_LOG_RECORD).empty());
    QVERIFY(boxes.texts.isEmpty());
}

void LogViewTest::deleteOldestAndAll() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 300);
    orv::COrvantaLogView* v = showLog(b);
    PacketRecorder packets;
    // A deletion of 0 records is sent all the same, and the module must then delete nothing: the
    // upload that follows still finds all 300.
    click(v, LogViewCtl::DeleteOldest);  // the spin at 0
    QCOMPARE(packets.sent(FPM_CMD_DELETE_LOG_RECORD).back().param, 0u);
    click(v, LogViewCtl::ReadAll);
    QCOMPARE(rows(v)->rowCount(), 300);
    ctl<QSpinBox>(v, LogViewCtl::OldestSpin)->stepUp();
    click(v, LogViewCtl::DeleteOldest);
    QCOMPARE(packets.sent(FPM_CMD_DELETE_LOG_RECORD).back().param, 256u);
    // 300 - 256 = 44. The blank after the number is part of the search, so that "records=440"
    // would not match.
    QVERIFY(b.sim().control("log 0").find("records=44 ") != std::string::npos);
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("44/5000"));
    // The list is emptied; the buffer keeps its records for a later append.
    QCOMPARE(rows(v)->rowCount(), 0);
    QCOMPARE(v->recordsHeld(), 300);
    {
        // "All" asks first: No sends nothing; Yes deletes, and says so.
        const std::size_t deletes = packets.sent(FPM_CMD_DELETE_LOG_RECORD).size();
        // Without an argument the boxes are answered with No; the second block passes true for
        // Yes.
        BoxAnswers no;
        click(v, LogViewCtl::DeleteAll);
        QVERIFY(waitFor([&] { return !no.texts.isEmpty(); }, 2000));
        QVERIFY(settled());
        QCOMPARE(no.texts,
                 QStringList{QStringLiteral("Do you really want to delete all the log records of the module?")});
        QCOMPARE(packets.sent(FPM_CMD_DELETE_LOG_RECORD).size(), deletes);
    }
    {
        BoxAnswers yes(true);
        click(v, LogViewCtl::DeleteAll);
        // Two boxes are expected, the question and then the message that the records are gone.
        QVERIFY(waitFor([&] { return yes.texts.size() == 2; }, 2000));
        QCOMPARE(yes.texts.last(), message(orv::msg::kLogDeleted));
    }
    // "All" sends the number of records still stored, the 44 left by the first deletion, and no
    // special value.
    QCOMPARE(packets.sent(FPM_CMD_DELETE_LOG_RECORD).back().param, 44u);
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("0/5000"));
    QVERIFY(b.sim().control("log 0").find("records=0 ") != std::string::npos);
}

void LogViewTest::failuresInTheErrorBox() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 20);
    BoxAnswers boxes(true);  // "All" asks before it deletes: Yes
    // The initial set-up reads the custom field of "Others".
    b.sim().set_handler(0, FPM_CMD_GET_SET_CUSTOM_LOG_FIELD, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    orv::COrvantaLogView* v = showLog(b);
    // One upload succeeds before the reads are refused, so there is a list whose survival can be
    // checked at the end.
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("5"));
    click(v, LogViewCtl::ReadLatest);
    QCOMPARE(users(v), range(16, 20));
    b.sim().set_handler(0, FPM_CMD_READ_LOG_RECORD, fpmsim::aids::answer_with(FPM_RESULT_BUSY));
    click(v, LogViewCtl::ReadLatest);
    click(v, LogViewCtl::ReadAll);
    orv::set_text(v, LogViewCtl::SelectedFirst, QStringLiteral("0"));
    orv::set_text(v, LogViewCtl::SelectedLast, QStringLiteral("3"));
    click(v, LogViewCtl::ReadSelected);
    b.sim().set_handler(0, FPM_CMD_DELETE_LOG_RECORD, fpmsim::aids::answer_with(FPM_RESULT_LOCKED));
    click(v, LogViewCtl::DeleteOldest);
    click(v, LogViewCtl::DeleteAll);
    // Reading and writing the custom field use the same command, so the one handler set above
    // refuses both.
    click(v, LogViewCtl::GetCustomField);
    click(v, LogViewCtl::SetCustomField);
    b.sim().set_handler(0, FPM_CMD_SET_TIME, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    click(v, LogViewCtl::SetTime);
    const QString busy = message(60122), locked = message(60127), unsupported = message(60119);
    const QString allQuestion = QStringLiteral("Do you really want to delete all the log records of the module?");
    // The texts stand in the order of the actions: the first comes from showing the view, then
    // three reads, the deletion of the oldest, the question and its refused deletion, two for the
    // custom field and one for the clock.
    QCOMPARE(boxes.texts, (QStringList{unsupported, busy, busy, busy, locked, allQuestion, locked, unsupported,
                                       unsupported, unsupported}));
    // Ten boxes opened, and the question is the one without the "Error" caption.
    QCOMPARE(boxes.captions.count(QStringLiteral("Error")), 9);
    // The list and the range stay as they were.
    QCOMPARE(users(v), range(16, 20));
    QCOMPARE(viewRange(v), QStringLiteral("15..19"));
    // A count that cannot be read when the view is shown again is reported once.
    b.frame().showSlot(orv::kSlotMain);
    b.sim().set_handler(0, FPM_CMD_GET_NUM_OF_LOG_RECORD, fpmsim::aids::answer_with(FPM_RESULT_BUSY));
    b.frame().showSlot(orv::kSlotLog);
    QVERIFY(settled());
    // Ten boxes before and one now. The custom field is still refused, so a second read of it on
    // showing would have added another box: it is read at the first showing only.
    QCOMPARE(boxes.texts.size(), 11);
    QCOMPARE(boxes.texts.back(), busy);
}

void LogViewTest::anAbsurdCountSizesNothing() {
    // A module that says it holds and can hold 2^31 - 1 records, and has 20.
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 20);
    b.sim().set_handler(0, FPM_CMD_GET_NUM_OF_LOG_RECORD,
                        fpmsim::aids::answer_with(FPM_RESULT_SUCCESS, 0x7FFFFFFFu, 0x7FFFFFFFu));
    BoxAnswers boxes;
    orv::COrvantaLogView* v = showLog(b);
    QCOMPARE(orv::text(v, LogViewCtl::RecordCount), QStringLiteral("2147483647/2147483647"));
    // The announced numbers are displayed as they are, but no memory is set aside for them.
    QCOMPARE(v->bufferRoom(), std::size_t{0});
    click(v, LogViewCtl::ReadAll);
    // The upload has to end where the module's records end, not at the announced count.
    QCOMPARE(users(v), range(1, 20));
    // The room follows what was really received: 20 records, not 2^31 - 1.
    QVERIFY(v->bufferRoom() < 4096);
    orv::set_text(v, LogViewCtl::LatestCount, QStringLiteral("4294967295"));
    click(v, LogViewCtl::ReadLatest);  // the newest of 2^31 - 1: none of them is there
    orv::set_text(v, LogViewCtl::SelectedFirst, QStringLiteral("5"));
    orv::set_text(v, LogViewCtl::SelectedLast, QStringLiteral("4294967295"));
    click(v, LogViewCtl::ReadSelected);
    // Index 5 is user 6, and the end is again set by the 20 records that exist.
    QCOMPARE(users(v), range(6, 20));
    QVERIFY(v->bufferRoom() < 4096);
    // The view is still there to be used: what the module refused is in the error box, nothing else.
    QVERIFY(boxes.texts.size() <= 1);
    QVERIFY(v->isVisible());
}

void LogViewTest::aSilentModuleEndsTheReadWithItsMessage() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 20);
    orv::COrvantaLogView* v = showLog(b);
    BoxAnswers boxes;
    // The fault starts after the view has been shown, so the first reads succeed and "All" has a
    // count of 20 to work with.
    b.sim().control("fault 0 drop 1000");
    // Pressed directly and not through click(), which would wait until the job is over and miss
    // the busy state.
    ctl<QPushButton>(v, LogViewCtl::ReadAll)->click();
    // The window serves events while the session waits for the module, with the other buttons
    // disabled and the one pressed offering Cancel.
    QVERIFY(windowServesEvents());
    QVERIFY(v->busy());
    QCOMPARE(orv::text(v, LogViewCtl::ReadAll), QStringLiteral("Cancel"));
    QVERIFY(orv::control(v, LogViewCtl::ReadAll)->isEnabled());
    for (int id : {LogViewCtl::GetTime, LogViewCtl::SetTime, LogViewCtl::GetCustomField, LogViewCtl::SetCustomField,
                   LogViewCtl::ReadSelected, LogViewCtl::ReadLatest, LogViewCtl::DeleteOldest, LogViewCtl::DeleteAll})
        QVERIFY(!orv::control(v, id)->isEnabled());
    QVERIFY(settled());
    // The job ends with the message of the exchange that got no answer; the link pane says so.
    QCOMPARE(boxes.texts, QStringList{orv::code_text(FPM_ERR_SOCKET_READ)});
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    QCOMPARE(orv::session().linkState(), orv::LinkState::NoAnswer);
    // The pressed button must get its own text back after a failure too, or it would go on
    // offering Cancel.
    QCOMPARE(orv::text(v, LogViewCtl::ReadAll), QStringLiteral("&All"));
    for (int id : {LogViewCtl::GetTime, LogViewCtl::SetTime, LogViewCtl::GetCustomField, LogViewCtl::SetCustomField,
                   LogViewCtl::ReadSelected, LogViewCtl::ReadLatest, LogViewCtl::ReadAll, LogViewCtl::DeleteOldest,
                   LogViewCtl::DeleteAll})
        QVERIFY(orv::control(v, id)->isEnabled());
    QCOMPARE(rows(v)->rowCount(), 0);
    // Cancel while the module is silent: the exchange under way ends with its time-out and its
    // message, and no record is asked for after it.
    {
        PacketRecorder packets;
        ctl<QPushButton>(v, LogViewCtl::ReadAll)->click();
        QVERIFY(windowServesEvents());
        QCOMPARE(orv::text(v, LogViewCtl::ReadAll), QStringLiteral("Cancel"));
        // Escape on the view cancels like the button does; cancelStopsARead() takes the other way
        // and presses the button.
        QTest::keyClick(v, Qt::Key_Escape);
        QVERIFY(settled());
        QVERIFY(packets.sent(FPM_CMD_READ_LOG_RECORD).empty());
        // One box for each of the two failed runs: cancelling adds no message of its own. The last
        // check finds the count still at 2 after the good read.
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts.back(), orv::code_text(FPM_ERR_SOCKET_READ));
        QCOMPARE(orv::text(v, LogViewCtl::ReadAll), QStringLiteral("&All"));
    }
    // The module answers again: the next read works and the link is "Connected".
    b.sim().control("fault 0 clear");
    click(v, LogViewCtl::ReadAll);
    QCOMPARE(users(v), range(1, 20));
    QCOMPARE(orv::session().linkState(), orv::LinkState::Connected);
    QCOMPARE(boxes.texts.size(), 2);
}

void LogViewTest::cancelStopsARead() {
    Bench b;
    QVERIFY(b.connectAndList());
    addRecords(b, 4000);
    orv::COrvantaLogView* v = showLog(b);
    // This read runs at full speed and fills the list, so that the cancelled one has something it
    // could damage.
    click(v, LogViewCtl::ReadAll);
    QCOMPARE(rows(v)->rowCount(), 4000);
    // At the line's own pace the read takes many blocks; Cancel stops it after the one that runs.
    b.sim().control("linerate on");
    BoxAnswers boxes;
    PacketRecorder packets;
    orv::set_text(v, LogViewCtl::SelectedFirst, QStringLiteral("0"));
    orv::set_text(v, LogViewCtl::SelectedLast, QStringLiteral("3999"));
    ctl<QPushButton>(v, LogViewCtl::ReadSelected)->click();
    // Cancel has to hit a read in progress, so the test waits until a first block has been asked
    // for.
    QVERIFY(waitFor([&] { return !packets.sent(FPM_CMD_READ_LOG_RECORD).empty(); }, 10000));
    QCOMPARE(orv::text(v, LogViewCtl::ReadSelected), QStringLiteral("Cancel"));
    // The pressed button has turned into Cancel, so the space key on the same button cancels and
    // does not start a second read.
    QTest::keyClick(ctl<QPushButton>(v, LogViewCtl::ReadSelected), Qt::Key_Space);
    QVERIFY(settled(60000));
    const std::size_t blocks = packets.sent(FPM_CMD_READ_LOG_RECORD).size();
    // A full read needs at least 4000 / kReadBlock requests; fewer than that shows that it stopped
    // early.
    QVERIFY2(blocks < 4000 / orv::COrvantaLogView::kReadBlock, qPrintable(QString::number(blocks)));
    // Nothing is shown as read: the list keeps the records of the earlier read, no box opens.
    QVERIFY(boxes.texts.isEmpty());
    // The records read before the cancel are not put into the list in part.
    QCOMPARE(rows(v)->rowCount(), 4000);
    QCOMPARE(orv::text(v, LogViewCtl::ReadSelected), QStringLiteral("&Selected"));
    QVERIFY(orv::control(v, LogViewCtl::ReadSelected)->isEnabled());
}

ORV_GUI_TEST(LogViewTest);
#include "test_log_view.moc"
