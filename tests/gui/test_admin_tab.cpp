// SPDX-License-Identifier: Apache-2.0
// The "User Level" page (a user's access rules) and the blacklist dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "sim/aids.h"
#include "texts/strings.hpp"
#include "views/admin_tab.hpp"
#include "views/admin_tab_ctl.hpp"
#include "views/blacklist_dialog.hpp"
#include "views/blacklist_dialog_ctl.hpp"
#include "views/main_property.hpp"

using namespace orvtest;
namespace AdminTabCtl = orv::AdminTabCtl;
namespace BlacklistDialogCtl = orv::BlacklistDialogCtl;

// The page and the dialog are driven through their real controls against a simulated module, and
// the outcome is checked in the controls, the main view and the packets or state on the module's
// side. Commands run on the session thread, so a test acts, waits until that thread is idle or the
// dialog is no longer busy, and then compares. A PacketRecorder is made after the set-up, which
// keeps the connect and the preparing calls out of its log.
class AdminTabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layouts();
    void typingReadsTheRulesAfterEachKeystroke();
    void listClickReadsTheRules();
    void changeButtons_data();
    void changeButtons();
    void clearAllRefreshesTheList();
    void clearAllErrorShowsOnlyTheError();
    void blacklistListAddAndDelete();
    void blacklistFailuresInBoxes();
};

namespace {

// Switching the sheet to the page first makes it the current one, as a user would have it, before
// its controls are used.
orv::CAdminTab* openTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kUserLevel);
    return b.view().sheet()->page<orv::CAdminTab>();
}

// Compares by the shown text rather than the index, so the checks also cover the wording of the
// lists.
QString current(QWidget* w, int id) { return ctl<QComboBox>(w, id)->currentText(); }

// The user IDs of the rule reads, in the order sent.
std::vector<std::pair<int, std::uint32_t>> ruleReads(const PacketRecorder& rec) {
    // Keeps the four rule reads and drops other traffic, so a packet unrelated to the rules does
    // not disturb the comparison. The param field of these reads carries the user ID.
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const SentPacket& p : rec.sent())
        if (p.command == FPM_CMD_READ_ADMINISTRATION_LEVEL || p.command == FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER ||
            p.command == FPM_CMD_READ_AUTHENTICATION_MODE_OF_A_USER || p.command == FPM_CMD_READ_ENTRANCE_LIMIT)
            out.emplace_back(p.command, p.param);
    return out;
}

}  // namespace

void AdminTabTest::layouts() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::CAdminTab* tab = openTab(b);
    ORV_VERIFY_LAYOUT(tab);
    // The combo box has no text of its own that names it, so its accessible name is checked
    // against the wording of its label.
    QCOMPARE(orv::control(tab, AdminTabCtl::SecurityLevel)->accessibleName(), QStringLiteral("Security Level"));
    orv::CBlacklistDialog dlg(&b.frame());
    dlg.show();
    ORV_VERIFY_LAYOUT(&dlg);
}

void AdminTabTest::typingReadsTheRulesAfterEachKeystroke() {
    Bench b(Bench::tcpModule(20));
    QVERIFY(b.connectAndList());
    // User 15 gets four values that differ from what user 1 has, written through the library
    // before the page opens. Lists that still showed another user's rules would fail the checks
    // below.
    QCOMPARE(b.call([] { return FPM_SetAdminLevel(15, FPM_ADMIN_LEVEL_DELETE); }), 0);
    QCOMPARE(b.call([] { return FPM_SetSecurityLevel(15, 5); }), 0);
    QCOMPARE(b.call([] { return FPM_SetAuthType(15, FPM_AUTH_REJECT); }), 0);
    QCOMPARE(b.call([] { return FPM_SetEntranceLimit(15, 4); }), 0);
    orv::CAdminTab* tab = openTab(b);
    PacketRecorder rec;
    auto* box = ctl<QLineEdit>(tab, AdminTabCtl::UserId);
    // Without the clear, the typed digits would join whatever ID the box already holds.
    box->clear();
    QTest::keyClicks(box, QStringLiteral("15"));
    // The rules are read on the session thread; the lists follow when they have arrived.
    QVERIFY(b.idle());
    using R = std::pair<int, std::uint32_t>;
    // Typing "15" passes through two IDs: after the first key the box holds 1, after the second
    // 15. Both are read in full, four commands each and in this order, which gives eight packets.
    const std::vector<R> expected = {
        {FPM_CMD_READ_ADMINISTRATION_LEVEL, 1},           {FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER, 1},
        {FPM_CMD_READ_AUTHENTICATION_MODE_OF_A_USER, 1},  {FPM_CMD_READ_ENTRANCE_LIMIT, 1},
        {FPM_CMD_READ_ADMINISTRATION_LEVEL, 15},          {FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER, 15},
        {FPM_CMD_READ_AUTHENTICATION_MODE_OF_A_USER, 15}, {FPM_CMD_READ_ENTRANCE_LIMIT, 15},
    };
    QCOMPARE(ruleReads(rec), expected);
    QCOMPARE(tab->userId(), 15u);
    QCOMPARE(current(tab, AdminTabCtl::AdminLevel), QStringLiteral("Delete"));
    // The 5 written above comes back as the list text "1/100,000".
    QCOMPARE(current(tab, AdminTabCtl::SecurityLevel), QStringLiteral("1/100,000"));
    QCOMPARE(current(tab, AdminTabCtl::AuthType), QStringLiteral("Reject"));  // the module's 3
    QCOMPARE(current(tab, AdminTabCtl::EntranceLimit), QStringLiteral("4"));
    // An emptied box reads nothing and asks nothing.
    PacketRecorder none;
    // Selecting the text first empties the box in one keystroke. A plain Backspace would leave "1"
    // behind, which is an ID and would be read.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QVERIFY(b.idle());
    QVERIFY(ruleReads(none).empty());
    // The lists keep the rules of the last user read; emptying the box does not reset them.
    QCOMPARE(current(tab, AdminTabCtl::AdminLevel), QStringLiteral("Delete"));
}

void AdminTabTest::listClickReadsTheRules() {
    Bench b(Bench::tcpModule(3));
    QVERIFY(b.connectAndList());
    orv::CAdminTab* tab = openTab(b);
    // A click in the main view's list is passed on to the page, which takes over the ID and then
    // reads the rules.
    QVERIFY(clickUser(b.view(), 1));
    QCOMPARE(orv::text(tab, AdminTabCtl::UserId), QStringLiteral("1"));
    QVERIFY(b.idle());                                                       // the rules are read on the session thread
    QCOMPARE(current(tab, AdminTabCtl::AdminLevel), QStringLiteral("All"));  // user 1 is the administrator
    QCOMPARE(current(tab, AdminTabCtl::SecurityLevel), QStringLiteral("Default"));
    QCOMPARE(current(tab, AdminTabCtl::AuthType), QStringLiteral("Fingerprint"));
    QCOMPARE(current(tab, AdminTabCtl::EntranceLimit), QStringLiteral("Infinite"));
}

void AdminTabTest::changeButtons_data() {
    // "item" is the index chosen in the combo box and "sent" the value expected in the packet's
    // size field. They are separate columns because they can differ: Reject is item 2 but goes out
    // as 3.
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("command");
    QTest::addColumn<uint>("sent");
    QTest::addColumn<int>("message");
    QTest::addColumn<QString>("cell");  // the user's row in the main list; empty: not shown there
    QTest::newRow("admin Enroll") << AdminTabCtl::AdminLevel << 1 << AdminTabCtl::ChangeAdminLevel
                                  << int(FPM_CMD_WRITE_ADMINISTRATION_LEVEL) << 1u << orv::msg::kAdminLevelChanged
                                  << QStringLiteral("Enroll");
    // Index and sent value are both 12 here, while the main list writes the level as "3/1000",
    // without a comma.
    QTest::newRow("security 3/1,000") << AdminTabCtl::SecurityLevel << 12 << AdminTabCtl::ChangeSecurityLevel
                                      << int(FPM_CMD_WRITE_SECURITY_LEVEL_OF_A_USER) << 12u
                                      << orv::msg::kSecurityLevelChanged << QStringLiteral("3/1000");
    QTest::newRow("auth Reject") << AdminTabCtl::AuthType << 2 << AdminTabCtl::ChangeAuthType
                                 << int(FPM_CMD_WRITE_AUTHENTICATION_MODE_OF_A_USER) << 3u << orv::msg::kAuthTypeChanged
                                 << QString();
    QTest::newRow("auth Bypass") << AdminTabCtl::AuthType << 1 << AdminTabCtl::ChangeAuthType
                                 << int(FPM_CMD_WRITE_AUTHENTICATION_MODE_OF_A_USER) << 1u << orv::msg::kAuthTypeChanged
                                 << QString();
    QTest::newRow("limit 7") << AdminTabCtl::EntranceLimit << 7 << AdminTabCtl::ChangeEntranceLimit
                             << int(FPM_CMD_WRITE_ENTRANCE_LIMIT) << 7u << orv::msg::kEntranceLimitChanged << QString();
}

void AdminTabTest::changeButtons() {
    QFETCH(int, list);
    QFETCH(int, item);
    QFETCH(int, button);
    QFETCH(int, command);
    QFETCH(uint, sent);
    QFETCH(int, message);
    QFETCH(QString, cell);
    Bench b(Bench::tcpModule(3));
    QVERIFY(b.connectAndList());
    orv::CAdminTab* tab = openTab(b);
    tab->setUserId(2);
    // The rules of user 2 must have arrived before the list is changed. A late answer would put
    // the old rule back over the chosen item, and the button would then send that one.
    QVERIFY(b.idle());
    ctl<QComboBox>(tab, list)->setCurrentIndex(item);
    PacketRecorder rec;
    ctl<QPushButton>(tab, button)->click();
    QVERIFY(b.idle());
    // Filtered by the write command, so other packets the click causes do not count; exactly one
    // write must go out, with the user ID in param and the value in size.
    const std::vector<SentPacket> writes = rec.sent(command);
    QCOMPARE(writes.size(), std::size_t{1});
    QCOMPARE(writes[0].param, 2u);
    QCOMPARE(writes[0].size, sent);
    QCOMPARE(b.view().messageLine(), ::message(message));
    // The admin level stands in column 2 and the security level in column 3. Accepting either
    // column lets one check serve both rows of the table.
    if (!cell.isEmpty()) QVERIFY(b.view().rowOf(2)->text(2) == cell || b.view().rowOf(2)->text(3) == cell);
    // The rules read back as the page shows them.
    tab->setUserId(3);
    // User 3 is shown in between so that the lists are filled with another user's rules. The item
    // found after going back to user 2 then comes from the module and is not just the selection
    // left from above.
    QVERIFY(b.idle());
    tab->setUserId(2);
    QVERIFY(b.idle());
    QCOMPARE(ctl<QComboBox>(tab, list)->currentIndex(), item);
}

void AdminTabTest::clearAllRefreshesTheList() {
    Bench b(Bench::tcpModule(3));
    QVERIFY(b.connectAndList());
    QCOMPARE(b.view().rowOf(1)->text(2), QStringLiteral("All"));
    orv::CAdminTab* tab = openTab(b);
    tab->setUserId(1);
    QVERIFY(b.idle());
    // Taken after the connect has already listed the users, so that the later check can ask for
    // exactly one more listing.
    const unsigned listings = b.sim().state(0).requests[FPM_CMD_LIST_USER_INFO];
    // Clear All asks first, No by default: No sends nothing.
    PacketRecorder none;
    // The answer is arranged before the click, because the question comes up while the click is
    // being handled.
    Answer no = answerMessageBox(QMessageBox::No);
    ctl<QPushButton>(tab, AdminTabCtl::ClearAll)->click();
    QVERIFY(no.done());
    QVERIFY(b.idle());
    QVERIFY(none.sent().empty());
    Answer yes = answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, AdminTabCtl::ClearAll)->click();
    QVERIFY(yes.done());
    QVERIFY(b.idle());
    QCOMPARE(current(tab, AdminTabCtl::AdminLevel), QStringLiteral("None"));
    // One listing more than before: the page asks the module for the users again, and user 1's
    // cell in the main list changes from "All" to "None" with it.
    QCOMPARE(b.sim().state(0).requests[FPM_CMD_LIST_USER_INFO], listings + 1);
    QCOMPARE(b.view().rowOf(1)->text(2), QStringLiteral("None"));
}

void AdminTabTest::clearAllErrorShowsOnlyTheError() {
    Bench b(Bench::tcpModule(3));
    QVERIFY(b.connectAndList());
    // The simulator refuses just the clear command; the reads that fill the page still work as
    // usual.
    b.sim().set_handler(0, FPM_CMD_CLEAR_ADMINISTRATION_LEVEL, fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    orv::CAdminTab* tab = openTab(b);
    tab->setUserId(1);
    QVERIFY(b.idle());
    PacketRecorder rec;
    answerMessageBox(QMessageBox::Yes);
    ctl<QPushButton>(tab, AdminTabCtl::ClearAll)->click();
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Unsupported operation or parameter"));
    // The refused command is the sole packet. A new listing after the failure would show up here
    // as a second entry.
    QCOMPARE(rec.commands(), std::vector<int>{FPM_CMD_CLEAR_ADMINISTRATION_LEVEL});
    // The main list still shows the level from the connect, as nothing was cleared.
    QCOMPARE(b.view().rowOf(1)->text(2), QStringLiteral("All"));
}

void AdminTabTest::blacklistListAddAndDelete() {
    Bench b;
    QVERIFY(b.connectAndList());
    std::uint32_t count = 0;
    // Added as 300 and then 7, out of numeric order, so that the sorted rows and the box, which
    // takes the first ID the module listed, give different answers below.
    for (std::uint32_t id : {300u, 7u}) QCOMPARE(b.call([&] { return FPM_AddBlacklist(id, &count); }), 0);
    orv::CBlacklistDialog dlg(&b.frame());
    // Each command of the dialog runs on the session thread; the dialog shows its outcome after.
    auto settled = [&] { return waitFor([&] { return !dlg.busy(); }); };
    QVERIFY(settled());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Blacklist"));
    QCOMPARE(dlg.ids(), (std::vector<std::uint32_t>{7, 300}));
    // The row text is the ID with blanks in front, right-aligned; a check for a bare "7" would
    // fail.
    QCOMPARE(dlg.list()->item(0)->text(), QStringLiteral("           7"));
    QCOMPARE(orv::text(&dlg, BlacklistDialogCtl::UserId), QStringLiteral("300"));  // the first the module listed
    // Types an ID, presses Add and waits for the outcome. A failing QVERIFY in here returns from
    // the lambda and not from the test, so the lines after the call still run.
    auto add = [&](const char* id) {
        orv::set_text(&dlg, BlacklistDialogCtl::UserId, QString::fromLatin1(id));
        ctl<QPushButton>(&dlg, BlacklistDialogCtl::Add)->click();
        QVERIFY(settled());
    };
    add("42");
    add("42");  // already on the list: no second row
    QCOMPARE(dlg.ids(), (std::vector<std::uint32_t>{7, 42, 300}));
    // The module's own count is compared as well as the rows, since the dialog could hide a second
    // entry that the module had stored.
    QCOMPARE(b.sim().state(0).blacklisted, std::size_t{3});
    add("0");  // 0 is no ID
    QCOMPARE(b.sim().state(0).blacklisted, std::size_t{3});
    // Selecting a row puts its ID into the box.
    dlg.list()->setCurrentRow(2);
    // Row 2 of 7, 42 and 300 is 300, which the Delete below then takes from the box.
    QCOMPARE(orv::text(&dlg, BlacklistDialogCtl::UserId), QStringLiteral("300"));
    ctl<QPushButton>(&dlg, BlacklistDialogCtl::Delete)->click();
    QVERIFY(settled());
    QCOMPARE(dlg.ids(), (std::vector<std::uint32_t>{7, 42}));
    QCOMPARE(orv::text(&dlg, BlacklistDialogCtl::UserId), QStringLiteral("7"));  // the first row now
    // Needs no typing: the box moved on to 7 after the last deletion, so a second press removes
    // that one.
    ctl<QPushButton>(&dlg, BlacklistDialogCtl::Delete)->click();
    QVERIFY(settled());
    orv::set_text(&dlg, BlacklistDialogCtl::UserId, QStringLiteral("42"));
    ctl<QPushButton>(&dlg, BlacklistDialogCtl::Delete)->click();
    QVERIFY(settled());
    QVERIFY(dlg.ids().empty());
    QCOMPARE(orv::text(&dlg, BlacklistDialogCtl::UserId), QStringLiteral("0"));  // the last one gone
    // Two entries, so that Delete All has to remove more than a single selected ID.
    add("9");
    add("10");
    ctl<QPushButton>(&dlg, BlacklistDialogCtl::DeleteAll)->click();
    QVERIFY(settled());
    QVERIFY(dlg.ids().empty());
    QCOMPARE(b.sim().state(0).blacklisted, std::size_t{0});
    QCOMPARE(orv::text(&dlg, BlacklistDialogCtl::UserId), QStringLiteral("0"));
}

void AdminTabTest::blacklistFailuresInBoxes() {
    Bench b;
    QVERIFY(b.connectAndList());
    // The three changing commands are refused, but reading the list is left working, so the dialog
    // opens normally and each box below stems from a button.
    for (int command :
         {FPM_CMD_ADD_A_USER_TO_THE_BLACKLIST, FPM_CMD_DELETE_A_USER_FROM_THE_BLACKLIST, FPM_CMD_CLEAR_THE_BLACKLIST})
        b.sim().set_handler(0, static_cast<std::uint8_t>(command), fpmsim::aids::answer_with(FPM_RESULT_UNSUPPORTED));
    orv::CBlacklistDialog dlg(&b.frame());
    BoxAnswers boxes;
    QVERIFY(waitFor([&] { return !dlg.busy(); }));
    orv::set_text(&dlg, BlacklistDialogCtl::UserId, QStringLiteral("5"));
    for (int button : {BlacklistDialogCtl::Add, BlacklistDialogCtl::Delete, BlacklistDialogCtl::DeleteAll}) {
        ctl<QPushButton>(&dlg, button)->click();
        // Waiting between the presses keeps the commands apart, so the boxes come in the order of
        // the buttons and can be compared as a list.
        QVERIFY(waitFor([&] { return !dlg.busy(); }));
    }
    QCOMPARE(boxes.texts,
             (QStringList{message(orv::msg::kCannotAddBlacklist), message(orv::msg::kCannotDeleteBlacklist),
                          message(orv::msg::kCannotClearBlacklist)}));
    QCOMPARE(boxes.captions, (QStringList{QStringLiteral("Error"), QStringLiteral("Error"), QStringLiteral("Error")}));
    // The refused Add must not leave 5 behind as a row the module does not have.
    QVERIFY(dlg.ids().empty());
}

ORV_GUI_TEST(AdminTabTest);
#include "test_admin_tab.moc"
