// SPDX-License-Identifier: Apache-2.0
// The "Template" tab: templates into .dat files (scanned, one, or all of a user), deleting a user,
// one template or a range, the check-box rules and the check of the sub index.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "gui_fixture.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "sim/sensor.h"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_view_ctl.hpp"
#include "views/template_tab.hpp"
#include "views/template_tab_ctl.hpp"

using namespace orvtest;
namespace MainViewCtl = orv::MainViewCtl;
namespace TemplateTabCtl = orv::TemplateTabCtl;

// Drives the Template page as a user would, by control ID, against a simulated module, and checks
// the outcome on several sides: the message line, the files written, the user list, the packets
// sent and the module's own store. Each test builds its own Bench, so nothing carries over from
// one test to the next. The order inside a test matters: users are enrolled before the connection
// lists them, answers to dialogs are set up before the click that opens them, and b.idle() comes
// before results are read.
class TemplateTabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readThreeTemplatesCancellingTheSecond();
    void readOneTemplate();
    void subIndexOutOfRangeSendsNothing();
    void backwardRangeSendsNothing();
    void deleteModes();
    void boxesExcludeEachOther();
    void scanIntoAFile();
    void aFifoIsNoTemplateFile();
};

namespace {

orv::CTemplateTab* templateTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kTemplate);
    return b.view().sheet()->page<orv::CTemplateTab>();
}

// A file that cannot be opened gives the same empty array as an empty file, so a test that means
// "not written" has to ask QFile::exists as well.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QByteArray copies the data here, so the result stays valid when the store changes later.
QByteArray bytes(const fpmsim::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// A module with user `user` holding `templates` templates, connected and listed; the page shown.
orv::CTemplateTab* withUser(Bench& b, std::uint32_t user, std::size_t templates) {
    // Enrolled before connecting, because the user list is filled while connecting.
    b.sim().enroll(0, user, user * 10, templates);
    // QVERIFY returns without a value and cannot be used in this function, so failure is a null
    // pointer that the caller has to test before using the tab.
    if (!b.connectAndList()) return nullptr;
    return templateTab(b);
}

// The stored template `slot` of `user`.
QByteArray stored(Bench& b, std::uint32_t user, unsigned slot) {
    // The user must exist and the slot must be filled; neither is tested here.
    return bytes(b.sim().store(0).find(user)->slots[slot]->data);
}

}  // namespace

// Cancelling one file dialog skips that one template and not the rest of the job: slot 2 still
// goes to the third file, and the second file is never made.
void TemplateTabTest::readThreeTemplatesCancellingTheSecond() {
    Bench b;
    orv::CTemplateTab* tab = withUser(b, 5, 3);
    QVERIFY(tab);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.dat")),
                  second = dir.filePath(QStringLiteral("second.dat")),
                  third = dir.filePath(QStringLiteral("third.dat"));
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("5"));
    // One entry per dialog, in the order they open; the empty entry stands for Cancel.
    Answer dialogs = answerFileDialogs({{first}, {}, {third}});
    PacketRecorder log;
    click(tab, TemplateTabCtl::Read);
    // Nothing else may reach the module while the session reads. Cancel stays usable: it stops the
    // job between the files and sends nothing (no finger is waited for; a cancel in the middle of
    // the transfer would put the link out of step).
    for (int id : {TemplateTabCtl::Scan, TemplateTabCtl::Read, TemplateTabCtl::Delete, TemplateTabCtl::UserId})
        QVERIFY(!ctl<QWidget>(tab, id)->isEnabled());
    QVERIFY(ctl<QWidget>(tab, TemplateTabCtl::Cancel)->isEnabled());
    QVERIFY(b.idle());
    for (int id : {TemplateTabCtl::Scan, TemplateTabCtl::Cancel, TemplateTabCtl::Read, TemplateTabCtl::Delete,
                   TemplateTabCtl::UserId})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
    QCOMPARE(*dialogs.count, 3);
    // The count covers all three templates, although only two of them end up in files.
    QCOMPARE(b.view().messageLine(), QStringLiteral("Read succeed: 3 template(s)"));
    QCOMPARE(contents(first), stored(b, 5, 0));
    QVERIFY(!QFile::exists(second));
    QCOMPARE(contents(third), stored(b, 5, 2));
    // Comparing with the store would also succeed for two empty arrays; the size rules that out.
    QCOMPARE(contents(third).size(), 384);
    // Neither the cancelled dialog nor the end of the job may turn into a cancel command.
    QVERIFY(log.sent(FPM_CMD_CANCEL).empty());
}

// With the sub index box checked just one slot is read, so there is one dialog and one file. Sub
// index 1 is slots[1], the second template: the sub index counts from 0.
void TemplateTabTest::readOneTemplate() {
    Bench b;
    orv::CTemplateTab* tab = withUser(b, 8, 3);
    QVERIFY(tab);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("one"));
    // The ID comes from a click in the list.
    QVERIFY(clickUser(b.view(), 8));
    QCOMPARE(orv::text(tab, TemplateTabCtl::UserId), QStringLiteral("8"));
    click(tab, TemplateTabCtl::UseSubIndex);
    orv::set_text(tab, TemplateTabCtl::SubIndex, QStringLiteral("1"));
    // One dialog only: a second one would be answered with Cancel and counted.
    Answer dialogs = answerFileDialogs({{path}, {}});
    click(tab, TemplateTabCtl::Read);
    QVERIFY(b.idle());
    dialogs.stop();
    QCOMPARE(*dialogs.count, 1);
    QCOMPARE(b.view().messageLine(), QStringLiteral("Read succeed: 1 template(s)"));
    // Only the start is compared, so further filters may follow in the string.
    QVERIFY(dialogs.text->startsWith(QStringLiteral("Template Files (*.dat)")));
    // The dialog adds the extension.
    QCOMPARE(contents(path + QStringLiteral(".dat")), stored(b, 8, 1));
    // A user without templates: the module's answer.
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("99"));
    click(tab, TemplateTabCtl::Read);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Not found"));
}

// The sub index 12 is refused by the tab itself, for Delete and for Read alike, before a request
// is made.
void TemplateTabTest::subIndexOutOfRangeSendsNothing() {
    Bench b;
    orv::CTemplateTab* tab = withUser(b, 5, 3);
    QVERIFY(tab);
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("5"));
    click(tab, TemplateTabCtl::UseSubIndex);
    orv::set_text(tab, TemplateTabCtl::SubIndex, QStringLiteral("12"));
    PacketRecorder log;
    for (int button : {TemplateTabCtl::Delete, TemplateTabCtl::Read}) {
        // Set up anew for each button, and before the click, as the click is what opens the box.
        Answer box = answerMessageBox();
        click(tab, button);
        QVERIFY(box.done());
        QCOMPARE(*box.text, QStringLiteral("Enter a whole number from 0 to 9."));
        QVERIFY(b.idle());
    }
    // Only these five commands are looked for, 0x16 being the deletion of a user; other traffic
    // would not fail the test.
    for (int command : {0x14, 0x16, 0x19, 0x64, 0x89}) QVERIFY(log.sent(command).empty());
    QCOMPARE(b.sim().store(0).find(5)->template_count(), std::size_t{3});
}

// A range from 5 to 4 is refused as a whole: it is neither swapped nor cut down to user 5, who
// keeps all three templates.
void TemplateTabTest::backwardRangeSendsNothing() {
    Bench b;
    orv::CTemplateTab* tab = withUser(b, 5, 3);
    QVERIFY(tab);
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("5"));
    // The box is checked first, since LastUserId is disabled while it is clear.
    click(tab, TemplateTabCtl::DeleteMultiple);
    orv::set_text(tab, TemplateTabCtl::LastUserId, QStringLiteral("4"));
    PacketRecorder log;
    Answer box = answerMessageBox();
    click(tab, TemplateTabCtl::Delete);
    QVERIFY(box.done());
    QCOMPARE(*box.text, QStringLiteral("The last ID of the range (4) is below its first (5)."));
    QVERIFY(b.idle());
    // Without an argument sent() covers every command. The recorder was made after connecting, so
    // the start-up traffic is not in it.
    QVERIFY(log.sent().empty());
    QCOMPARE(b.sim().store(0).find(5)->template_count(), std::size_t{3});
}

// The steps share one module and build on each other, so their order matters. Eight templates are
// enrolled; deleting user 7 leaves 7, one template of user 9 leaves 6, the range leaves 3, and the
// last two of user 9 leave the one of user 21.
void TemplateTabTest::deleteModes() {
    Bench b;
    // User 9 gets three templates so that one can go without losing the user. Users 9 and 21 lie
    // just outside the range 10 to 20 and show that its ends are exact.
    for (std::uint32_t id : {7u, 9u, 10u, 15u, 20u, 21u}) b.sim().enroll(0, id, id, id == 9 ? 3 : 1);
    QVERIFY(b.connectAndList());
    orv::CTemplateTab* tab = templateTab(b);
    PacketRecorder log;

    // Both boxes clear: the whole user, command 0x16 with param 7, size 0, flag 0.
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("7"));
    click(tab, TemplateTabCtl::Delete);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("ID 7 is deleted"));
    const auto sent = log.sent(0x16);
    // Checked before sent[0] is read: a failing QCOMPARE leaves the test, so an empty list is
    // never indexed.
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0].param, 7u);
    QCOMPARE(sent[0].size, 0u);
    QCOMPARE(sent[0].flag, 0);
    QVERIFY(!b.view().rowOf(7));

    // One template of three.
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("9"));
    click(tab, TemplateTabCtl::UseSubIndex);
    orv::set_text(tab, TemplateTabCtl::SubIndex, QStringLiteral("1"));
    click(tab, TemplateTabCtl::Delete);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("1 th template of ID 9 is deleted"));
    // Column 1 of a row is the user's number of templates: 3 - 1 = 2.
    QCOMPARE(b.view().rowOf(9)->text(1), QStringLiteral("2"));
    QCOMPARE(b.sim().store(0).find(9)->template_count(), std::size_t{2});

    // The range 10 to 20: every listed user in it, and the module's count.
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("10"));
    // Checking this box also clears UseSubIndex, still checked from the step before, so the sub
    // index 1 has no part in the range.
    click(tab, TemplateTabCtl::DeleteMultiple);
    orv::set_text(tab, TemplateTabCtl::LastUserId, QStringLiteral("20"));
    click(tab, TemplateTabCtl::Delete);
    QVERIFY(b.idle());
    // Users 10, 15 and 20 hold one template each, which makes 3; unused IDs in the range add
    // nothing.
    QCOMPARE(b.view().messageLine(), QStringLiteral("3 template(s) are deleted"));
    for (std::uint32_t id : {10u, 15u, 20u}) QVERIFY(!b.view().rowOf(id));
    QVERIFY(b.view().rowOf(9));
    QVERIFY(b.view().rowOf(21));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("2"));
    // Two templates of user 9 and one of user 21.
    QCOMPARE(orv::text(&b.view(), MainViewCtl::TemplateCount), QStringLiteral("3"));

    // A failure leaves the list alone.
    click(tab, TemplateTabCtl::DeleteMultiple);
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("30"));
    click(tab, TemplateTabCtl::Delete);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Not found"));
    QCOMPARE(b.view().userCount(), 2u);

    // User 9 keeps templates 0 and 2: deleting 0, then 2, its last one, removes the user.
    orv::set_text(tab, TemplateTabCtl::UserId, QStringLiteral("9"));
    click(tab, TemplateTabCtl::UseSubIndex);
    // Slots keep their numbers when another one is emptied: with template 1 gone, the last one is
    // still 2 and not 1.
    for (const char* sub : {"0", "2"}) {
        orv::set_text(tab, TemplateTabCtl::SubIndex, QString::fromLatin1(sub));
        click(tab, TemplateTabCtl::Delete);
        QVERIFY(b.idle());
        QCOMPARE(b.view().messageLine(), QStringLiteral("%1 th template of ID 9 is deleted").arg(sub));
    }
    QVERIFY(!b.sim().store(0).find(9));
    QVERIFY(!b.view().rowOf(9));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("1"));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::TemplateCount), QStringLiteral("1"));
}

// Each box enables its own field, and checking one clears the other together with that one's
// field.
void TemplateTabTest::boxesExcludeEachOther() {
    Bench b;
    // Opened without connecting: these rules need no module.
    b.open();
    orv::CTemplateTab* tab = templateTab(b);
    auto* sub = ctl<QCheckBox>(tab, TemplateTabCtl::UseSubIndex);
    auto* range = ctl<QCheckBox>(tab, TemplateTabCtl::DeleteMultiple);
    QVERIFY(!ctl<QWidget>(tab, TemplateTabCtl::SubIndex)->isEnabled());
    QVERIFY(!ctl<QWidget>(tab, TemplateTabCtl::LastUserId)->isEnabled());
    click(tab, TemplateTabCtl::UseSubIndex);
    QVERIFY(sub->isChecked());
    QVERIFY(ctl<QWidget>(tab, TemplateTabCtl::SubIndex)->isEnabled());
    click(tab, TemplateTabCtl::DeleteMultiple);
    QVERIFY(range->isChecked());
    QVERIFY(!sub->isChecked());
    QVERIFY(!ctl<QWidget>(tab, TemplateTabCtl::SubIndex)->isEnabled());
    QVERIFY(ctl<QWidget>(tab, TemplateTabCtl::LastUserId)->isEnabled());
    click(tab, TemplateTabCtl::DeleteMultiple);
    QVERIFY(!range->isChecked());
    QVERIFY(!ctl<QWidget>(tab, TemplateTabCtl::LastUserId)->isEnabled());
}

void TemplateTabTest::scanIntoAFile() {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    // Has to be set before the Bench is built from these options. The file below is then 1016
    // bytes long, where the other module's templates had 384: the size follows the module.
    o.modules[0].parameters[0x64] = 1016;
    Bench b(o);
    QVERIFY(b.connectAndList());
    orv::CTemplateTab* tab = templateTab(b);
    fpmsim::FingerPolicy p;
    p.kind = fpmsim::FingerPolicy::Kind::Auto;
    // Without a delay the scan could be over before the disabled Scan button is seen.
    p.delay_ms = 20;
    p.fingers = {42};
    b.sim().set_finger_policy(p);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.dat"));
    answerFileDialog(path);
    click(tab, TemplateTabCtl::Scan);
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, TemplateTabCtl::Scan)->isEnabled(); }));
    QVERIFY(ctl<QWidget>(tab, TemplateTabCtl::Cancel)->isEnabled());
    QVERIFY(b.idle());
    // The expected quality comes from the simulator's own function for finger 42 instead of a
    // fixed number.
    QCOMPARE(b.view().messageLine(), QStringLiteral("Scan succeed: %1").arg(fpmsim::sensor::quality(42, 1)));
    const QByteArray t = contents(path);
    QCOMPARE(t.size(), 1016);
    // Decoding shows that the file holds a template of finger 42 and not just the right number of
    // bytes. The span only points into t, which has to outlive the call.
    const auto info = fpmsim::sensor::decode_template(
        std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    QVERIFY(info);
    QCOMPARE(info->finger, 42u);
    for (int id : {TemplateTabCtl::Scan, TemplateTabCtl::Read, TemplateTabCtl::Delete, TemplateTabCtl::UserId})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
    // Cancel while the module waits for a finger.
    b.sim().set_finger_policy(fpmsim::FingerPolicy{});
    click(tab, TemplateTabCtl::Scan);
    // Cancel is pressed only once the module really waits; earlier, the scan request might not
    // have reached it yet.
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    click(tab, TemplateTabCtl::Cancel);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    QVERIFY(ctl<QWidget>(tab, TemplateTabCtl::Scan)->isEnabled());
}

// A FIFO chosen as a template source is refused at once instead of holding the window and the link.
void TemplateTabTest::aFifoIsNoTemplateFile() {
    Bench b;
    QVERIFY(b.connectAndList());
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.dat"));
    // Opening a FIFO for reading normally blocks until a writer opens it. There is no writer here,
    // so code that simply opened the file would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    fpmjobs::TemplateSet set;
    Answer dlg = answerFileDialog(fifo);
    // As a job reads it, on the session thread (the template size comes from the module first).
    QCOMPARE(orvtest::onSession([&] { return orv::jobs::choose_templates(&b.view(), false, &set); }), FPM_ERR_FILE);
    QVERIFY(dlg.done());
    // The refusal leaves the set empty, so the caller finds no partial template in it.
    QCOMPARE(set.count, 0u);
    QVERIFY(set.data.empty());
}

ORV_GUI_TEST(TemplateTabTest);
#include "test_template_tab.moc"
