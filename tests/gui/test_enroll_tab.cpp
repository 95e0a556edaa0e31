// SPDX-License-Identifier: Apache-2.0
// The "Advanced Enroll" tab: the four enrolment parameters read when shown and written when chosen,
// the enrol option and administrator verification, "&Fix Prov." and "Save Option".
#include <QComboBox>

#include "gui_fixture.hpp"
#include "message_log.hpp"
#include "packet_recorder.hpp"
#include "sim/aids.h"
#include "views/enroll_tab.hpp"
#include "views/enroll_tab_ctl.hpp"
#include "views/main_property.hpp"
#include "views/main_view_ctl.hpp"

using namespace orvtest;
namespace EnrollTabCtl = orv::EnrollTabCtl;
namespace MainViewCtl = orv::MainViewCtl;

// Drives the enrolment page against a simulated module and compares what the page shows with what
// the simulator holds. A test builds its module with module(), connects, and then opens the page
// with enrollTab(), in that order, because showing the page starts the reading of its lists. From
// there it works the controls by ID and waits with settled() or idle() before it compares, since
// the module's answers arrive on another thread. Bench carries what the helpers share: the view,
// the application and the simulator.
class EnrollTabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsFollowTheModule_data();
    void listsFollowTheModule();
    void reconnectReadsTheListsAgain();
    void adminVerificationReportsWhichId_data();
    void adminVerificationReportsWhichId();
    void twoTimesIIWithAnOption();
    void fixProvisionalAndSaveOption();
};

namespace {

// Call it after the connection is up, so that the page has a module to read. The page belongs to
// the sheet, and the same pointer stays in use across a reconnect.
orv::CEnrollTab* enrollTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kAdvancedEnroll);
    settled();  // the page reads its lists on the session thread
    return b.view().sheet()->page<orv::CEnrollTab>();
}

int listIndex(QWidget* page, int id) { return ctl<QComboBox>(page, id)->currentIndex(); }

// Chooses entry `index` of a list as the operator does.
void choose(QWidget* page, int id, int index) {
    auto* c = ctl<QComboBox>(page, id);
    c->setCurrentIndex(index);
    // Qt emits activated() for a user's choice but not for setCurrentIndex(), so the signal is
    // sent by hand; without it the page would not write the parameter.
    Q_EMIT c->activated(index);
    settled();
}

void autoFingers(Bench& b, std::vector<std::uint32_t> fingers) {
    fpmsim::FingerPolicy p;
    p.kind = fpmsim::FingerPolicy::Kind::Auto;
    p.delay_ms = 20;
    p.fingers = std::move(fingers);
    b.sim().set_finger_policy(p);
}

// The map replaces the one in the options, and it is in place before the simulator starts, so the
// first read finds these values. They count as saved too: listsFollowTheModule() still finds the
// starting value in saved_parameters after another has been written.
fpmsim::SimulatorOptions module(std::uint32_t users, std::map<std::uint8_t, std::uint32_t> parameters) {
    fpmsim::SimulatorOptions o = Bench::tcpModule(users);
    o.modules[0].parameters = std::move(parameters);
    return o;
}

}  // namespace

void EnrollTabTest::listsFollowTheModule_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("moduleValue");
    QTest::addColumn<int>("shownIndex");
    QTest::addColumn<int>("chosenIndex");
    QTest::addColumn<int>("writtenValue");
    // The index is not simply the value less 0x30: 0x30 to 0x32 are entries 0 to 2, and 0x41 and
    // 0x42 follow directly as 3 and 4.
    QTest::newRow("enrol mode, templates") << EnrollTabCtl::EnrollMode << 0x65 << 0x42 << 4 << 3 << 0x41;
    QTest::newRow("enrol mode, times") << EnrollTabCtl::EnrollMode << 0x65 << 0x31 << 1 << 2 << 0x32;
    // Here the index is the value less 0x30, also past nine: 0x3A gives 10 and 0x33 gives 3.
    QTest::newRow("displacement") << EnrollTabCtl::Displacement << 0x8A << 0x3A << 10 << 3 << 0x33;
    QTest::newRow("image quality") << EnrollTabCtl::ImageQuality << 0x81 << 0x33 << 3 << 0 << 0x30;
    QTest::newRow("image quality, second version") << EnrollTabCtl::ImageQuality << 0x81 << 0x36 << 6 << 7 << 0x37;
    QTest::newRow("provisional") << EnrollTabCtl::Provisional << 0x85 << 0x31 << 1 << 0 << 0x30;
}

void EnrollTabTest::listsFollowTheModule() {
    QFETCH(int, list);
    QFETCH(int, parameter);
    QFETCH(int, moduleValue);
    QFETCH(int, shownIndex);
    QFETCH(int, chosenIndex);
    QFETCH(int, writtenValue);
    Bench b(module(0, {{static_cast<std::uint8_t>(parameter), static_cast<std::uint32_t>(moduleValue)}}));
    QVERIFY(b.connectAndList());
    orv::CEnrollTab* tab = enrollTab(b);
    QCOMPARE(listIndex(tab, list), shownIndex);
    // In each row the chosen entry differs from the one shown, so a page that wrote nothing would
    // leave the starting value behind and fail the next comparison.
    choose(tab, list, chosenIndex);
    QCOMPARE(b.sim().state(0).parameters.at(static_cast<std::uint8_t>(parameter)),
             static_cast<std::uint32_t>(writtenValue));
    // Written, not saved: the module forgets it on a reset.
    QCOMPARE(b.sim().state(0).saved_parameters.at(static_cast<std::uint8_t>(parameter)),
             static_cast<std::uint32_t>(moduleValue));
}

void EnrollTabTest::reconnectReadsTheListsAgain() {
    Bench b(module(0, {{0x65, 0x30}}));
    QVERIFY(b.connectAndList());
    orv::CEnrollTab* tab = enrollTab(b);
    QCOMPARE(listIndex(tab, EnrollTabCtl::EnrollMode), 0);
    // The module changes behind the tool's back; "&Reconnect" while the page is shown reads it.
    b.sim().with_module(0, [](fpmsim::Module& m) { m.set_parameter(0x65, 0x41); });
    orv::ctl<QAbstractButton>(&b.view(), MainViewCtl::Reconnect)->click();
    QVERIFY(b.idle());
    QCOMPARE(listIndex(tab, EnrollTabCtl::EnrollMode), 3);
    // A parameter the module lacks leaves its list as it was.
    choose(tab, EnrollTabCtl::ImageQuality, 2);
    fpmsim::SimulatorOptions o = module(0, {{0x65, 0x30}});
    o.modules[0].unsupported = std::set<std::uint8_t>{0x81};
    // The second module listens on a port of its own, and the changed setting sends the next
    // Reconnect there. It has to live until the end of the test, as the page is then connected to
    // it.
    fpmsim::Simulator other(o);
    orv::ConnectionSettings s = b.app().settings();
    s.tcpPort = other.tcp_port();
    b.app().applySettings(s);
    orv::ctl<QAbstractButton>(&b.view(), MainViewCtl::Reconnect)->click();
    QVERIFY(b.idle());
    // The first module was left at 0x41, which is entry 3, so entry 0 shows that the second one
    // was read. The image quality was set to 2 beforehand so that a list reset to 0 would be
    // noticed.
    QCOMPARE(listIndex(tab, EnrollTabCtl::EnrollMode), 0);
    QCOMPARE(listIndex(tab, EnrollTabCtl::ImageQuality), 2);
}

void EnrollTabTest::adminVerificationReportsWhichId_data() {
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // User 1 is the administrator; users 1 to 3 exist, so the module chooses 4.
    QTest::newRow("Auto ID: the module's ID") << 1 << QStringLiteral("40") << QStringLiteral("Enroll succeed: 4");
    // The typed 40 is kept although 4 is free.
    QTest::newRow("None: the typed ID") << 0 << QStringLiteral("40") << QStringLiteral("Enroll succeed: 40");
}

void EnrollTabTest::adminVerificationReportsWhichId() {
    QFETCH(int, option);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Bench b(module(3, {{0x65, 0x30}}));
    QVERIFY(b.connectAndList());
    orv::CEnrollTab* tab = enrollTab(b);
    // The prompt has given way to the result on the message line once the enrolment is over, so
    // the log has to be attached before the clicks.
    MessageLog messages(&b.view());
    // The fingers are taken in the order the module asks for them: 1 for the administrator, then
    // 77 for the new user.
    autoFingers(b, {1, 77});
    orv::set_text(tab, EnrollTabCtl::UserId, typed);
    // The option needs no activated() signal, unlike the parameter lists, which write to the
    // module as soon as an entry is chosen.
    ctl<QComboBox>(tab, EnrollTabCtl::Option)->setCurrentIndex(option);
    ctl<QAbstractButton>(tab, EnrollTabCtl::AdminVerification)->click();
    ctl<QAbstractButton>(tab, EnrollTabCtl::Enroll)->click();
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), message);
    QVERIFY(messages.count(QStringLiteral("Place an administrator's finger on the sensor")) == 1);
    QCOMPARE(b.sim().state(0).requests[0x70], 1u);
    // Three users and the new one make four in both rows, whether the new ID is 4 or 40.
    QCOMPARE(b.view().userCount(), 4u);
}

void EnrollTabTest::twoTimesIIWithAnOption() {
    Bench b(module(2, {{0x65, 0x32}}));
    QVERIFY(b.connectAndList());
    orv::CEnrollTab* tab = enrollTab(b);
    QCOMPARE(listIndex(tab, EnrollTabCtl::EnrollMode), 2);
    PacketRecorder log;
    autoFingers(b, {88});
    // A list click puts the ID in; "Add New" gives user 2 a second finger.
    QVERIFY(clickUser(b.view(), 2));
    QCOMPARE(orv::text(tab, EnrollTabCtl::UserId), QStringLiteral("2"));
    ctl<QComboBox>(tab, EnrollTabCtl::Option)->setCurrentIndex(2);
    ctl<QAbstractButton>(tab, EnrollTabCtl::Enroll)->click();
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Enroll succeed: 2  Score: ")),
             qPrintable(b.view().messageLine()));
    // One enrolment in this mode takes two 0x05 requests, and their order matters: flag 0x71 goes
    // first and 0x74 second. The single finger 88 serves both.
    const auto sent = log.sent(0x05);
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].flag, 0x71);
    QCOMPARE(sent[1].flag, 0x74);
    QCOMPARE(b.view().rowOf(2)->text(1), QStringLiteral("2"));
    QCOMPARE(b.view().userCount(), 2u);
}

void EnrollTabTest::fixProvisionalAndSaveOption() {
    Bench b(module(0, {{0x65, 0x30}, {0x85, 0x31}}));
    QVERIFY(b.connectAndList());
    orv::CEnrollTab* tab = enrollTab(b);
    autoFingers(b, {61});
    orv::set_text(tab, EnrollTabCtl::UserId, QStringLiteral("6"));
    ctl<QComboBox>(tab, EnrollTabCtl::Option)->setCurrentIndex(0);
    ctl<QAbstractButton>(tab, EnrollTabCtl::Enroll)->click();
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Enroll succeed: 6  Score: ")),
             qPrintable(b.view().messageLine()));
    // With 0x85 at 0x31 the new template starts out provisional. This has to be checked before the
    // click, or the later check could pass with nothing done.
    QVERIFY(b.sim().store(0).find(6)->slots[0]->provisional);
    ctl<QAbstractButton>(tab, EnrollTabCtl::FixProvisional)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Provisional templates are saved"));
    QVERIFY(!b.sim().store(0).find(6)->slots[0]->provisional);

    // Entry 3 writes 0x33 to the module at once, but it reaches saved_parameters through the save
    // that follows.
    choose(tab, EnrollTabCtl::ImageQuality, 3);
    ctl<QAbstractButton>(tab, EnrollTabCtl::SaveOption)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Save Success"));
    QCOMPARE(b.sim().state(0).saved_parameters.at(0x81), 0x33u);
    // A module that refuses to save: the text of its result.
    b.sim().set_handler(0, 0x02, fpmsim::aids::answer_with(0x75));
    ctl<QAbstractButton>(tab, EnrollTabCtl::SaveOption)->click();
    QVERIFY(settled());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Unsupported operation or parameter"));
}

// The moc include below it is needed because a class with Q_OBJECT is declared in this source file
// and not in a header.
ORV_GUI_TEST(EnrollTabTest);
#include "test_enroll_tab.moc"
