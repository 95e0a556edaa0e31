// SPDX-License-Identifier: Apache-2.0
// The "Smart Card" page (its operation controls hidden below the visible area, driven by number)
// against the simulator's card reader, the "SmartCard Setup" dialog and the site key dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <chrono>
#include <thread>

#include "controls/image_pane.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "message_log.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "silent_module.hpp"
#include "sim/module.h"
#include "sim/peripherals.h"
#include "texts/strings.hpp"
#include "views/main_property.hpp"
#include "views/main_view_ctl.hpp"
#include "views/record_picture.hpp"
#include "views/site_key_dialog.hpp"
#include "views/site_key_dialog_ctl.hpp"
#include "views/smartcard_setup.hpp"
#include "views/smartcard_setup_ctl.hpp"
#include "views/smartcard_tab.hpp"
#include "views/smartcard_tab_ctl.hpp"

using namespace orvtest;
namespace MainViewCtl = orv::MainViewCtl;
namespace SiteKeyDialogCtl = orv::SiteKeyDialogCtl;
namespace SmartcardSetupCtl = orv::SmartcardSetupCtl;
namespace SmartcardTabCtl = orv::SmartcardTabCtl;
using orv::CSmartCardTab;

// Drives the smart card page and the dialogs behind it against a simulated module, comparing what
// the window shows, which packets went out and what the simulated reader holds. Each test builds
// its own Bench, so no card, key or layout carries over to the next. The helpers find controls by
// number and reach the reader through with_module. Jobs run on the session, so a test either
// presses a button and looks at the page at once, or settles first and then checks the outcome.
// Recorders and dialog answers must be in place before the action they watch.
class SmartCardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds these private slots through the meta-object. A slot named like a test plus
    // _data is not run as a test: it fills the table, and the test of that name then runs once per
    // row, fetching the columns with QFETCH by name and exact type.
    void pageShowsOnlyNotAvailable();
    void readCard_data();
    void readCard();
    void failedReadLeavesThePage();
    void writeCard_data();
    void writeCard();
    void pageChecks_data();
    void pageChecks();
    void scanTwoFingers();
    void scanImageNeedsNoWindowThread_data();
    void scanImageNeedsNoWindowThread();
    void scanWaitIsCancelled();
    void cardJobOnASilentModule_data();
    void cardJobOnASilentModule();
    void formatCard();
    void setupStart_data();
    void setupStart();
    void setupStartFailure();
    void spinSteps_data();
    void spinSteps();
    void changeLayout_data();
    void changeLayout();
    void defaultLayout();
    void changeMode();
    void siteKeys_data();
    void siteKeys();
    void cardWaitIsCancelled();
    void setupButtonsWaitForTheRead();
};

namespace {

// Selects the page on the main view's property sheet and returns it typed. The Bench must be
// connected first; the callers check connectAndList() before they come here.
CSmartCardTab* cardTab(Bench& b) {
    forgetStartupSends();
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kSmartCard);
    return b.view().sheet()->page<CSmartCardTab>();
}

// Presses a button and returns at once (its job runs).
void press(QWidget* w, int id) { ctl<QAbstractButton>(w, id)->click(); }
// Presses a button; what it asks of the module has been answered when this returns.
void clickAndSettle(QWidget* w, int id) {
    // Unlike press(), this gives back control only after settled(), so states that last just as
    // long as the job, such as disabled buttons, can't be seen after it. Tests that look at those
    // use press().
    ctl<QAbstractButton>(w, id)->click();
    settled();
}
// Waits for the jobs of the page (on the session) and of the main view's worker.
bool idle(Bench& b) { return b.idle() && settled(); }
// Sets the state without a click, so it suits boxes and radio buttons whatever state they were in
// before; click() would toggle a box instead.
void check(QWidget* w, int id, bool on) { ctl<QAbstractButton>(w, id)->setChecked(on); }
bool checked(QWidget* w, int id) { return ctl<QAbstractButton>(w, id)->isChecked(); }
// The result is -1 when the list has no entry chosen, which several tests expect for values that
// have no entry.
int combo(QWidget* w, int id) { return ctl<QComboBox>(w, id)->currentIndex(); }


// Takes the reader's state inside with_module and returns it as a value of its own, so a test can
// compare fields such as the layout, mode or key options without holding on to the module. Call it
// again to see later changes.
fpmsim::CardReader reader(Bench& b) {
    fpmsim::CardReader r;
    b.sim().with_module(0, [&](fpmsim::Module& m) { r = m.peripherals().cards; });
    return r;
}
// Hands the callback the module's own reader by reference, so assignments in it change what the
// module answers from then on. The reference must not be kept beyond the callback.
void withReader(Bench& b, const std::function<void(fpmsim::CardReader&)>& f) {
    b.sim().with_module(0, [&](fpmsim::Module& m) { f(m.peripherals().cards); });
}

// Byte i is seed + 7 * i, cut to eight bits: pattern(1, n) starts 1, 8, 15 and wraps at i = 37,
// where 260 becomes 4. Two different seeds differ at each index, so templates that were swapped or
// mixed up can't compare equal.
fpmsim::Bytes pattern(std::uint8_t seed, std::size_t n) {
    fpmsim::Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

// A card with `count` templates of 350 bytes (template i: pattern i + 1; duress as given).
void putCard(Bench& b, std::uint32_t user, std::uint8_t securityAndLimit, int count, bool duress1 = false,
             bool duress2 = false) {
    // The reader must hold a card, since it is dereferenced unchecked. The old templates are
    // cleared first, so the card ends up with exactly the requested ones; a count above 2 still
    // gives two. A duress flag has no effect when its template isn't put on the card.
    withReader(b, [&](fpmsim::CardReader& r) {
        fpmsim::VirtualCard& c = *r.card;
        c.user = user;
        c.security_and_limit = securityAndLimit;
        c.templates.clear();
        if (count >= 1) c.templates.push_back({pattern(1, 350), duress1});
        if (count >= 2) c.templates.push_back({pattern(2, 350), duress2});
    });
}

// Compares just the first t.size() bytes, because a slot may be longer than the template in it.
// The slot must have at least that many bytes, and an empty t matches anything, so the callers
// check captured() or the size as well.
bool slotHolds(const CSmartCardTab* tab, int i, const fpmsim::Bytes& t) {
    return std::equal(t.begin(), t.end(), tab->slot(i).begin());
}

// The key dialog that opens next: checks its texts, fills the fields and presses OK; records whether
// it stayed open (then it is closed with Cancel) and whether its fields were emptied.
struct KeyEntry {
    // Filled in while the dialog is being answered, after answerKeyDialog() has returned. It is
    // shared between the test and the callback so that both see the same record.
    QString title, labels;
    bool stayedOpen = false, fieldsEmptied = false, layoutOk = false;
};
// The entries of fields go by position to the three key edits. A disabled edit is skipped without
// shifting the others, and a list that is too short gives empty text, since QStringList::value()
// returns a default for a missing index. The returned Answer must be kept and its done() checked,
// or a dialog that never opened would go unnoticed.
Answer answerKeyDialog(const QStringList& fields, std::shared_ptr<KeyEntry> seen) {
    return answerNext([](QWidget* w) { return qobject_cast<orv::CSiteKeyDlg*>(w) != nullptr; },
                      [fields, seen](QWidget* w) {
                          seen->title = w->windowTitle();
                          seen->labels = QStringList{orv::text(w, SiteKeyDialogCtl::Label1),
                                                     orv::text(w, SiteKeyDialogCtl::Label2),
                                                     orv::text(w, SiteKeyDialogCtl::Label3)}
                                             .join(QLatin1Char('|'));
                          seen->layoutOk = layoutFaults(w).isEmpty();
                          const int ids[] = {SiteKeyDialogCtl::Key1, SiteKeyDialogCtl::Key2, SiteKeyDialogCtl::Key3};
                          for (int i = 0; i < 3; ++i) {
                              auto* e = ctl<QLineEdit>(w, ids[i]);
                              if (e->isEnabled()) e->setText(fields.value(i));
                          }
                          // Settling here lets the check of the keys, and a request to the module
                          // if there is one, finish before the dialog's state is read.
                          clickAndSettle(w, SiteKeyDialogCtl::Ok);
                          // Read before the Cancel below, so emptied fields are the work of OK and
                          // not of closing the dialog.
                          seen->fieldsEmptied = orv::text(w, SiteKeyDialogCtl::Key1).isEmpty() &&
                                                orv::text(w, SiteKeyDialogCtl::Key2).isEmpty() &&
                                                orv::text(w, SiteKeyDialogCtl::Key3).isEmpty();
                          seen->stayedOpen = w->isVisible();
                          // A refused entry leaves the dialog open. It has to be closed here, or
                          // the click in the test that opened it would not come back.
                          if (seen->stayedOpen) clickAndSettle(w, SiteKeyDialogCtl::Cancel);
                      });
}

// Stores the number with its lowest byte first: 0x0102 gives k[0] = 2 and k[1] = 1, and 2^48 - 1
// sets the first six bytes to 0xFF. The key may have at most eight bytes, as a shift of 64 or more
// is undefined for a 64-bit value.
orv::SiteKey keyOf(std::uint64_t v) {
    orv::SiteKey k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return k;
}

using Layout = std::array<std::uint8_t, 7>;
// Builds the layout as the reader holds it: the template size in two bytes, low one first, then
// the header block, and the first block and block count of template 1 and of template 2. A size of
// 350 is 0x015E and gives 0x5E, 0x01. The other arguments are cut to one byte, so they must lie in
// 0 to 255.
Layout layoutBytes(std::uint16_t size, int h, int s1, int n1, int s2, int n2) {
    return {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(s1),   static_cast<std::uint8_t>(n1),        static_cast<std::uint8_t>(s2),
            static_cast<std::uint8_t>(n2)};
}

}  // namespace

// The page shows nothing but a frame and a text, while the controls that the other tests drive
// exist hidden. This guards both sides: nothing more may become visible, and no control may lose
// its number, caption or place.
void SmartCardTest::pageShowsOnlyNotAvailable() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    QVERIFY(tab);
    QCOMPARE(b.view().sheet()->tabText(orv::CMainProperty::kSmartCard), QStringLiteral("Smart Card"));
    ORV_VERIFY_LAYOUT(tab);
    QStringList shown;
    // Looks at direct children and asks isHidden() rather than isVisible(), so the result depends
    // on each widget's own state and not on whether a parent is on screen. Labels are listed by
    // text, other widgets by class name, and the order is that of the child list.
    for (QWidget* w : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            shown << (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                               : QString::fromLatin1(w->metaObject()->className()));
    QCOMPARE(shown, (QStringList{QStringLiteral("QGroupBox"), QStringLiteral("Not Available")}));
    // The operation controls exist, out of sight, 147 units or more below the top.
    const orv::DialogUnits du(tab->font());
    // An entry without a caption has just its existence, hidden state and position checked; the
    // comparison further down is skipped for it.
    const std::pair<int, const char*> controls[] = {{SmartcardTabCtl::UserId, ""},
                                                    {SmartcardTabCtl::SerialNo, ""},
                                                    {SmartcardTabCtl::CardUserId, ""},
                                                    {SmartcardTabCtl::Security, ""},
                                                    {SmartcardTabCtl::EnterLimit, ""},
                                                    {SmartcardTabCtl::Template1, "Template 1"},
                                                    {SmartcardTabCtl::Template2, "Template 2"},
                                                    {SmartcardTabCtl::Duress1, "Duress1"},
                                                    {SmartcardTabCtl::Duress2, "Duress2"},
                                                    {SmartcardTabCtl::Wiegand, "Wiegand"},
                                                    {SmartcardTabCtl::Scan, "Scan"},
                                                    {SmartcardTabCtl::Write, "&Write"},
                                                    {SmartcardTabCtl::Read, "&Read"},
                                                    {SmartcardTabCtl::Format, "&Format"},
                                                    {SmartcardTabCtl::Cancel, "&Cancel"},
                                                    {SmartcardTabCtl::Setup, "Setup >>"}};
    for (auto [id, caption] : controls) {
        // The pointer is tested first in the condition, so a missing control fails with its number
        // instead of crashing. The limit of 147 is in dialog units, which du turns into pixels for
        // the page's font.
        QWidget* w = orv::control(tab, id);
        QVERIFY2(w && w->isHidden() && w->y() >= du.y(147), qPrintable(QString::number(id)));
        if (*caption) QCOMPARE(orv::text(tab, id), QString::fromUtf8(caption));
    }
    // Thirteen entries make 12 the last index. The read and write tests rely on these positions
    // when they choose or expect an entry by number.
    QCOMPARE(ctl<QComboBox>(tab, SmartcardTabCtl::Security)->count(), 13);
    QCOMPARE(ctl<QComboBox>(tab, SmartcardTabCtl::Security)->itemText(12), QStringLiteral("Bypass"));
    QCOMPARE(ctl<QComboBox>(tab, SmartcardTabCtl::EnterLimit)->itemText(0), QStringLiteral("Infinite"));
    // The two lists start differently: security has its first entry chosen, the limit has none.
    // Writing with no limit chosen is therefore a case of its own, covered in writeCard_data().
    QCOMPARE(combo(tab, SmartcardTabCtl::Security), 0);
    QCOMPARE(combo(tab, SmartcardTabCtl::EnterLimit), -1);
}

// The card keeps both values in one byte, the limit in the high four bits and the security code in
// the low four. The expected columns hold list positions, and for security these differ from the
// code.
void SmartCardTest::readCard_data() {
    QTest::addColumn<int>("securityAndLimit");
    QTest::addColumn<int>("templates");
    QTest::addColumn<int>("security");  // entry of 1703
    QTest::addColumn<int>("limit");     // entry of 1709
    // 0x35 splits into limit 3 and code 5; the limit is found at position 3, while code 5 is found
    // at position 7.
    QTest::newRow("code 5, limit 3, two templates") << 0x35 << 2 << 7 << 3;
    QTest::newRow("code 11, one template") << 0x0B << 1 << 1 << 0;
    QTest::newRow("code 12, limit 7") << 0x7C << 2 << 2 << 7;
    QTest::newRow("no templates") << 0x00 << 0 << 0 << 0;
    // 0x9E splits into limit 9 and code 14. Neither has an entry, so both lists must end with
    // nothing chosen instead of keeping an earlier choice.
    QTest::newRow("code and limit without entries") << 0x9E << 1 << -1 << -1;
}

// Reads a prepared card and checks that the page is replaced by the card's contents, with the
// exception of the user ID to write, which belongs to the operator.
void SmartCardTest::readCard() {
    QFETCH(int, securityAndLimit);
    QFETCH(int, templates);
    QFETCH(int, security);
    QFETCH(int, limit);
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    putCard(b, 1234, static_cast<std::uint8_t>(securityAndLimit), templates, true, false);
    // The page is first given values that the card doesn't have. The 77 must survive the read,
    // because the card's own user goes to CardUserId, and all four boxes start checked so that the
    // read has to clear those without a counterpart on the card.
    orv::set_text(tab, SmartcardTabCtl::UserId, QStringLiteral("77"));
    for (int id :
         {SmartcardTabCtl::Template1, SmartcardTabCtl::Template2, SmartcardTabCtl::Duress1, SmartcardTabCtl::Duress2})
        check(tab, id, true);
    // Pressed without settling, so that the next line still sees the page while the job runs and
    // Write is disabled.
    press(tab, SmartcardTabCtl::Read);
    QVERIFY(!ctl<QWidget>(tab, SmartcardTabCtl::Write)->isEnabled());
    QVERIFY(idle(b));
    QCOMPARE(b.view().messageLine(), message(58013));
    QCOMPARE(orv::text(tab, SmartcardTabCtl::SerialNo), QStringLiteral("0x000001 23456789"));
    // The card's user 1234 is shown in hexadecimal, which is 0x4d2.
    QCOMPARE(orv::text(tab, SmartcardTabCtl::CardUserId), QStringLiteral("0x4d2"));
    QCOMPARE(orv::text(tab, SmartcardTabCtl::UserId), QStringLiteral("77"));
    QCOMPARE(combo(tab, SmartcardTabCtl::Security), security);
    QCOMPARE(combo(tab, SmartcardTabCtl::EnterLimit), limit);
    QCOMPARE(checked(tab, SmartcardTabCtl::Template1), templates >= 1);
    // The card was made with duress on template 1 and not on template 2, so Duress1 follows the
    // presence of its template while Duress2 must end cleared in each row.
    QCOMPARE(checked(tab, SmartcardTabCtl::Duress1), templates >= 1);
    QCOMPARE(checked(tab, SmartcardTabCtl::Template2), templates >= 2);
    QVERIFY(!checked(tab, SmartcardTabCtl::Duress2));
    QCOMPARE(tab->captured(0), templates >= 1);
    QCOMPARE(tab->captured(1), templates >= 2);
    // With no template on the card there is no size or content to expect, so the slot checks apply
    // just to templates that were put there.
    if (templates >= 1) {
        QCOMPARE(tab->templateSize(), 350u);
        QVERIFY(slotHolds(tab, 0, pattern(1, 350)));
    }
    if (templates >= 2) QVERIFY(slotHolds(tab, 1, pattern(2, 350)));
    QVERIFY(ctl<QWidget>(tab, SmartcardTabCtl::Write)->isEnabled());
}

// A read that fails must not leave the page half changed. A first, successful read gives it known
// contents, then the same read is repeated with the reader switched off.
void SmartCardTest::failedReadLeavesThePage() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    putCard(b, 9, 0x35, 1);
    clickAndSettle(tab, SmartcardTabCtl::Read);
    QVERIFY(idle(b));
    b.sim().control("smartcard 0 off");
    // The card has one template, so a successful read would clear this box. Finding it checked
    // afterwards shows that the failed read did not touch the page.
    check(tab, SmartcardTabCtl::Template2, true);
    clickAndSettle(tab, SmartcardTabCtl::Read);
    QVERIFY(idle(b));
    // The true passed to message_for_code() picks the card wording of this error, which is what
    // the page is expected to show.
    QCOMPARE(b.view().messageLine(), message(orv::message_for_code(FPM_ERR_CARD_ERROR, true)));
    QCOMPARE(orv::text(tab, SmartcardTabCtl::CardUserId), QStringLiteral("0x9"));
    QCOMPARE(combo(tab, SmartcardTabCtl::Security), 7);
    QVERIFY(checked(tab, SmartcardTabCtl::Template2));
    QVERIFY(tab->captured(0));
}

// The table runs the security mapping in the other direction, from list position to code: position
// 7 gives 5, 1 gives 11 and 12 gives 10. With limit 7, the last of these makes 0x7A.
void SmartCardTest::writeCard_data() {
    QTest::addColumn<bool>("use1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<int>("security");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("sent");                  // byte 3 of the descriptor word
    QTest::addColumn<QList<int>>("cardTemplates");  // which read templates the card holds afterwards
    QTest::newRow("template 1 only") << true << false << 7 << 3 << 0x35 << QList<int>{1};
    // With no limit chosen the position is -1, and it has to go out as 0: the expected 0x0B has an
    // empty upper half. Without that step the -1 would spoil the byte.
    QTest::newRow("no template, no limit chosen") << false << false << 1 << -1 << 0x0B << QList<int>{};
    QTest::newRow("both") << true << true << 12 << 7 << 0x7A << QList<int>{1, 2};
    // Template 2 written alone becomes the first and sole template on the card, so it is expected
    // at index 0 with the contents of the second slot.
    QTest::newRow("template 2 alone is the card's one") << false << true << 0 << 0 << 0x00 << QList<int>{2};
}

// Write sends what the slots hold, so they are filled first by reading a card with two templates.
// The request and the resulting card are then checked separately, which tells a wrong packet from
// a wrong effect.
void SmartCardTest::writeCard() {
    QFETCH(bool, use1);
    QFETCH(bool, use2);
    QFETCH(int, security);
    QFETCH(int, limit);
    QFETCH(int, sent);
    QFETCH(QList<int>, cardTemplates);
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    putCard(b, 5, 0, 2, false, true);
    clickAndSettle(tab, SmartcardTabCtl::Read);
    QVERIFY(idle(b));
    QVERIFY(tab->captured(1));
    // The card is emptied after the read, so any template found on it at the end must have come
    // from the Write and not from putCard().
    withReader(b, [](fpmsim::CardReader& r) { r.card->blank(); });
    orv::set_text(tab, SmartcardTabCtl::UserId, QStringLiteral("4321"));
    ctl<QComboBox>(tab, SmartcardTabCtl::Security)->setCurrentIndex(security);
    ctl<QComboBox>(tab, SmartcardTabCtl::EnterLimit)->setCurrentIndex(limit);
    check(tab, SmartcardTabCtl::Template1, use1);
    check(tab, SmartcardTabCtl::Template2, use2);
    PacketRecorder log;
    clickAndSettle(tab, SmartcardTabCtl::Write);
    QVERIFY(idle(b));
    QCOMPARE(b.view().messageLine(), message(58017));
    // The size field is used as a descriptor: the top byte is limit and security, the next one the
    // number of templates. In the row with both templates, it starts with 0x7A and then 0x02. The
    // lower half isn't compared here.
    const auto request = log.sent(FPM_CMD_ENROLL_TEMPLATES_TO_SMARTCARD);
    // Must come before the indexing below, since QVERIFY leaves the test when it fails.
    QVERIFY(!request.empty());
    QCOMPARE(request[0].param, 4321u);
    QCOMPARE(static_cast<int>(request[0].size >> 24), sent);
    QCOMPARE(static_cast<int>(request[0].size >> 16 & 0xFF), cardTemplates.size());
    const fpmsim::CardReader r = reader(b);
    QCOMPARE(r.card->user, 4321u);
    QCOMPARE(static_cast<int>(r.card->security_and_limit), sent);
    QCOMPARE(static_cast<int>(r.card->templates.size()), cardTemplates.size());
    for (int i = 0; i < cardTemplates.size(); ++i) {
        QVERIFY(r.card->templates[i].data == pattern(static_cast<std::uint8_t>(cardTemplates[i]), 350));
        // The read set the duress boxes from the card, off for template 1 and on for template 2,
        // and nothing changes them since. The flag must therefore travel with template 2, even
        // when it lands at index 0.
        QCOMPARE(r.card->templates[i].duress, cardTemplates[i] == 2);
    }
}

// Each row breaks one condition and keeps the others fulfilled, so the box that comes can have
// just one reason. User 0 is tried with no template chosen, and the two rows for missing captures
// use a valid user.
void SmartCardTest::pageChecks_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("use1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<int>("message");
    // Template 2 is checked here on purpose: a scan that has the second template alone is refused
    // too.
    QTest::newRow("scan without template 1") << SmartcardTabCtl::Scan << "1" << false << true << 60143;
    QTest::newRow("write to user 0") << SmartcardTabCtl::Write << "0" << false << false << 60120;
    QTest::newRow("write template 1 not captured") << SmartcardTabCtl::Write << "3" << true << false << 60143;
    QTest::newRow("write template 2 not captured") << SmartcardTabCtl::Write << "3" << false << true << 60143;
}

// Checks that the page makes by itself, before any job starts: the operator gets a box, no packet
// goes out and the message line keeps its text. The page is fresh, so neither slot has been
// captured.
void SmartCardTest::pageChecks() {
    QFETCH(int, button);
    QFETCH(QString, user);
    QFETCH(bool, use1);
    QFETCH(bool, use2);
    QFETCH(int, message);
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    orv::set_text(tab, SmartcardTabCtl::UserId, user);
    check(tab, SmartcardTabCtl::Template1, use1);
    check(tab, SmartcardTabCtl::Template2, use2);
    const QString before = b.view().messageLine();
    PacketRecorder log;
    // Set up ahead of the click, because the box comes up while the click is being handled and
    // needs someone to answer it.
    Answer box = answerMessageBox();
    clickAndSettle(tab, button);
    QVERIFY(box.done());
    // Qualified, because the fetched column named message hides the helper function of the same
    // name in this scope.
    QCOMPARE(*box.text, orvtest::message(message));
    QVERIFY(idle(b));
    QVERIFY(log.sent().empty());
    QCOMPARE(b.view().messageLine(), before);
}

// With both templates checked, a single press scans twice, and the scans must go to slots 0 and 1
// in that order.
void SmartCardTest::scanTwoFingers() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    // The two listed fingers are presented in turn without help from the test. They are different
    // ones, which is what lets the comparison of the slots below tell two scans from one stored
    // twice.
    b.sim().set_finger_policy({fpmsim::FingerPolicy::Kind::Auto, 50, {3, 4}});
    check(tab, SmartcardTabCtl::Template1, true);
    check(tab, SmartcardTabCtl::Template2, true);
    MessageLog messages(&b.view());
    press(tab, SmartcardTabCtl::Scan);
    // Nothing else may reach the module meanwhile, the setup dialog included.
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(!ctl<QWidget>(tab, id)->isEnabled());
    // Both conditions are needed: the second slot shows that the scans are over, and Read being
    // enabled shows that the page has taken note of the end of the job.
    QVERIFY(waitFor([&] { return tab->captured(1) && ctl<QWidget>(tab, SmartcardTabCtl::Read)->isEnabled(); }, 15000));
    QVERIFY(idle(b));
    QVERIFY(tab->captured(0));
    QCOMPARE(messages.count(message(58015)), 1);
    QCOMPARE(messages.count(message(58016)), 1);
    // The counts above make sure that both prompts are present; otherwise indexOf() could return
    // -1 for the first one and this comparison would pass.
    QVERIFY(messages.texts().indexOf(message(58015)) < messages.texts().indexOf(message(58016)));
    QCOMPARE(messages.texts().filter(QStringLiteral("Scan succeed: ")).size(), 2);
    // Scanned templates have 384 bytes, against the 350 of the cards made by putCard(), so this
    // also shows that the page takes the size from the scan.
    QCOMPARE(tab->templateSize(), 384u);
    QVERIFY(tab->slot(0) != tab->slot(1));
    // Both go onto the card.
    orv::set_text(tab, SmartcardTabCtl::UserId, QStringLiteral("8"));
    clickAndSettle(tab, SmartcardTabCtl::Write);
    QVERIFY(idle(b));
    QCOMPARE(b.view().messageLine(), message(58017));
    const fpmsim::CardReader r = reader(b);
    QCOMPARE(r.card->templates.size(), std::size_t{2});
    // Compares as many bytes as the card holds, so the next line is needed as well: a template
    // that was cut short would still match the start of the slot.
    QVERIFY(std::equal(r.card->templates[1].data.begin(), r.card->templates[1].data.end(), tab->slot(1).begin()));
    QCOMPARE(r.card->templates[1].data.size(), std::size_t{384});
}

void SmartCardTest::scanImageNeedsNoWindowThread_data() {
    QTest::addColumn<bool>("view");
    QTest::newRow("View checked") << true;
    QTest::newRow("View unchecked") << false;
}

// The image read's request (the library reads the image in its extended data packets).
constexpr int kReadImage = FPM_CMD_RI_WITH_EXTENDED_DATA_PROTOCOL;

// After a scan for a card the module's image of it is read in the scan's own job and handed to the
// main view: the session does not wait for the window thread for it (nor for the "View" box, which
// counts as it was when the scan began). Unchecked, no image is read.
void SmartCardTest::scanImageNeedsNoWindowThread() {
    QFETCH(bool, view);
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    // Set before the scan starts, because its state at that moment decides whether the image is
    // read.
    check(&b.view(), MainViewCtl::ViewImage, view);
    b.sim().set_finger_policy({fpmsim::FingerPolicy::Kind::Auto, 50, {3}});
    check(tab, SmartcardTabCtl::Template1, true);
    check(tab, SmartcardTabCtl::Template2, false);
    PacketRecorder log;
    press(tab, SmartcardTabCtl::Scan);
    if (view) {
        // The window thread serves nothing here: the image is read all the same.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Sleeps without serving events, so the request can appear in the log just if the
        // session's side gets there without the window thread. The deadline turns a job that waits
        // for the window into a failure instead of a hang.
        while (log.sent(kReadImage).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(!log.sent(kReadImage).empty());
    }
    // Now events are served again, which the page needs in order to take over the template and
    // enable its buttons.
    QVERIFY(waitFor([&] { return tab->captured(0) && ctl<QWidget>(tab, SmartcardTabCtl::Read)->isEnabled(); }, 15000));
    QVERIFY(idle(b));
    // Checked after the job is over, so with the box unchecked it covers the whole scan: not one
    // image request may have gone out.
    QCOMPARE(!log.sent(kReadImage).empty(), view);
    const auto* pane = b.view().findChild<orv::CImagePane*>();
    QVERIFY(pane);
    if (view) {
        QVERIFY(!pane->image().isNull());
        // Compares the picture on the pane with one built from the view's buffer, so image and
        // buffer must come from the same read.
        QCOMPARE(pane->image(), orv::record_picture(b.view().imageBuffer()));
    }
}

// A scan waits for a finger that never comes while the window serves events; cancelling ends the
// wait on the module, the page's buttons come back, and no image is read for the cancelled scan.
void SmartCardTest::scanWaitIsCancelled() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    // The image is asked for, so its absence at the end is due to the cancelling and not to the
    // box.
    check(&b.view(), MainViewCtl::ViewImage, true);
    b.sim().control("policy manual");
    check(tab, SmartcardTabCtl::Template1, true);
    MessageLog messages(&b.view());
    PacketRecorder log;
    press(tab, SmartcardTabCtl::Scan);
    // The two checks belong together: events being served shows that the window isn't blocked, and
    // the running job shows that the scan hasn't simply ended.
    QVERIFY(windowServesEvents());
    QVERIFY(orv::session().jobRunning());
    QCOMPARE(b.view().messageLine(), message(58015));
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(!ctl<QWidget>(tab, id)->isEnabled());
    // The job ends by way of the module, as the CANCEL packet checked below shows; merely dropping
    // the job here would leave the module waiting for a finger.
    orv::session().cancelJobs();
    QVERIFY(idle(b));
    QVERIFY(!log.sent(FPM_CMD_CANCEL).empty());
    QVERIFY(log.sent(kReadImage).empty());
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
    // The prompt had been shown, but a cancelled scan must leave neither a captured slot nor a
    // success message behind.
    QVERIFY(!tab->captured(0));
    QCOMPARE(messages.texts().filter(QStringLiteral("Scan succeed: ")).size(), 0);
    QCOMPARE(b.view().messageLine(), message(b.frame().messageForCode(FPM_ERR_CANCELED)));
}

void SmartCardTest::cardJobOnASilentModule_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("Read") << SmartcardTabCtl::Read;
    QTest::newRow("Format") << SmartcardTabCtl::Format;
}

// A card job on a module switched off: the window serves events while it waits, the job ends with
// the error in the line and "No answer" in the link pane, and the page works again once the module
// is back.
void SmartCardTest::cardJobOnASilentModule() {
    QFETCH(int, button);
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    putCard(b, 9, 0x35, 1);
    // Done after the card is in place and the module is connected, so the first request that stays
    // unanswered is the one from the button under test. The library waits 800 ms for each answer.
    silenceModule(b, 800);
    BusyTicks ticks;
    press(tab, button);
    QVERIFY(windowServesEvents());
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(!ctl<QWidget>(tab, id)->isEnabled());
    QVERIFY(idle(b));
    // The ticks are counted over the whole wait, while windowServesEvents() above looks at one
    // moment. At least three show that the window kept running.
    QVERIFY2(ticks.count() >= 3, qPrintable(QString::number(ticks.count())));
    QCOMPARE(b.view().messageLine(), message(b.frame().messageForCode(FPM_ERR_SOCKET_READ)));
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
    b.sim().power_on(0);
    // The card is put in again so that the last read starts from known contents, whichever button
    // the row pressed before.
    putCard(b, 9, 0x35, 1);
    clickAndSettle(tab, SmartcardTabCtl::Read);
    QVERIFY(idle(b));
    QCOMPARE(b.view().messageLine(), message(58013));
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
}

// Starts from a card with a user and two templates, so that an empty card afterwards is a real
// change. The first message must be the prompt and the last one the success.
void SmartCardTest::formatCard() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    putCard(b, 77, 0x35, 2);
    MessageLog messages(&b.view());
    clickAndSettle(tab, SmartcardTabCtl::Format);
    QVERIFY(idle(b));
    // value(0) gives empty text if no message was logged, so the comparison fails in an orderly
    // way where an index would assert.
    QCOMPARE(messages.texts().value(0), message(58012));
    QCOMPARE(b.view().messageLine(), message(58014));
    const fpmsim::CardReader r = reader(b);
    QCOMPARE(r.card->user, 0u);
    QVERIFY(r.card->templates.empty());
}

// The last blocks are expected as a count that passes over blocks 3, 7, 11 and so on. From 5, 22
// blocks are 5, 6, then six full groups up to 30, then 32 and 33, so the last is 33. From 34 the
// same count ends at 62.
void SmartCardTest::setupStart_data() {
    QTest::addColumn<QByteArray>("layout");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("options");
    QTest::addColumn<QStringList>("shown");  // size, blocks, header, first 1, last 1, first 2, last 2
    QTest::addColumn<bool>("use2");
    auto bytes = [](Layout l) { return QByteArray(reinterpret_cast<const char*>(l.data()), 7); };
    QTest::newRow("default layout") << bytes(layoutBytes(350, 4, 5, 22, 34, 22)) << 1 << 2
                                    << QStringList{"350", "22", "4", "5", "33", "34", "62"} << true;
    // The second template has a start of 9 but a count of 0, so it isn't in use: its box is off
    // and its first block is shown as 0. Its last block is still worked out, with the 16 blocks of
    // template 1: from 0 it is 20.
    QTest::newRow("254 bytes, one template") << bytes(layoutBytes(254, 40, 4, 16, 9, 0)) << 2 << 1
                                             << QStringList{"254", "16", "40", "4", "24", "0", "20"} << false;
    // A size of 300 has no entry in the list. The block count still comes from the layout: 18
    // blocks from 2 end at 25, and from 0 at 22.
    QTest::newRow("size not in the list") << bytes(layoutBytes(300, 1, 2, 18, 0, 0)) << 0 << 3
                                          << QStringList{"", "18", "1", "2", "25", "0", "22"} << false;
}

void SmartCardTest::setupStart() {
    QFETCH(QByteArray, layout);
    QFETCH(int, mode);
    QFETCH(int, options);
    QFETCH(QStringList, shown);
    QFETCH(bool, use2);
    Bench b;
    QVERIFY(b.connectAndList());
    // The reader is prepared before the dialog opens, since the dialog reads its settings from the
    // module when it starts.
    withReader(b, [&](fpmsim::CardReader& r) {
        std::copy(layout.begin(), layout.end(), r.layout.begin());
        r.mode = static_cast<std::uint8_t>(mode);
        r.key_options = static_cast<std::uint8_t>(options);
    });
    // The operator's way in is the page's "Setup >>".
    CSmartCardTab* tab = cardTab(b);
    auto seen = std::make_shared<QStringList>();
    // Collects the fields in the order of the expected list further down. Mode becomes 0, 1 or 2
    // by the radio button that is on, or -1 if none is. The two key options are packed as bits,
    // secondary key in bit 0 and auto update in bit 1.
    Answer dialog = answerNext([](QWidget* w) { return qobject_cast<orv::CSmartCardSetupDlg*>(w) != nullptr; },
                               [seen](QWidget* w) {
                                   *seen << w->windowTitle() << orv::text(w, SmartcardSetupCtl::TemplateSize);
                                   for (int id : {SmartcardSetupCtl::Blocks, SmartcardSetupCtl::HeaderBlock,
                                                  SmartcardSetupCtl::Template1First, SmartcardSetupCtl::Template1Last,
                                                  SmartcardSetupCtl::Template2First, SmartcardSetupCtl::Template2Last})
                                       *seen << orv::text(w, id);
                                   *seen << QString::number(checked(w, SmartcardSetupCtl::Disable + 0)      ? 0
                                                            : checked(w, SmartcardSetupCtl::VerifyIdOnly)   ? 1
                                                            : checked(w, SmartcardSetupCtl::VerifyTemplate) ? 2
                                                                                                            : -1);
                                   *seen << QString::number(checked(w, SmartcardSetupCtl::UseSecondaryKey) |
                                                            checked(w, SmartcardSetupCtl::AutoUpdate) << 1);
                                   *seen << QString::number(checked(w, SmartcardSetupCtl::Template1))
                                         << QString::number(checked(w, SmartcardSetupCtl::Template2));
                                   *seen << QString::number(ctl<QWidget>(w, SmartcardSetupCtl::Template1)->isEnabled());
                                   // Adds entries just when there are faults, so a bad layout
                                   // makes the final comparison fail and shows the faults in its
                                   // output.
                                   if (!layoutFaults(w).isEmpty()) *seen << layoutFaults(w);
                                   // Closes the dialog from inside the callback; until then the
                                   // page's Setup click has an open dialog on its hands.
                                   clickAndSettle(w, SmartcardSetupCtl::Close);
                               });
    clickAndSettle(tab, SmartcardTabCtl::Setup);
    QVERIFY(waitFor([&] { return dialog.done(); }));
    // The last three entries are the boxes: template 1 is checked, template 2 depends on the row,
    // and the final 0 says that the box of template 1 is disabled, so it can't be switched off.
    const QStringList expected = QStringList{QStringLiteral("SmartCard Setup")} + shown +
                                 QStringList{QString::number(mode), QString::number(options), "1", use2 ? "1" : "0",
                                             "0"};
    QCOMPARE(*seen, expected);
}

// One of the reads at the start fails. The module has a mode that differs from the dialog's start
// value, so the test can tell what was read before the failure from what was never filled in.
void SmartCardTest::setupStartFailure() {
    Bench b;
    QVERIFY(b.connectAndList());
    withReader(b, [](fpmsim::CardReader& r) { r.mode = 2; });
    // Without a handler the module can't serve the key options. The mode comes before them and the
    // layout after them, which is what the checks below rest on.
    b.sim().remove_handler(0, FPM_CMD_GET_SMARTCARD_CONFIGURATION + 3);  // key options (0xAB)
    BoxAnswers boxes;
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(settled());  // the settings are read on the session
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    // The mode had been read; the rest keeps its start values, the up-downs do nothing.
    QVERIFY(checked(&dlg, SmartcardSetupCtl::VerifyTemplate));
    QVERIFY(!checked(&dlg, SmartcardSetupCtl::UseSecondaryKey) && !checked(&dlg, SmartcardSetupCtl::AutoUpdate));
    QCOMPARE(combo(&dlg, SmartcardSetupCtl::TemplateSize), -1);
    QVERIFY(checked(&dlg, SmartcardSetupCtl::Template1));
    QCOMPARE(orv::text(&dlg, SmartcardSetupCtl::HeaderBlock), QStringLiteral("0"));
    // Without a layout from the module there is no valid range to step in, so a step must leave
    // the 0 as it is.
    ctl<orv::CUpDown>(&dlg, SmartcardSetupCtl::HeaderBlockSpin)->step(+1);
    QCOMPARE(orv::text(&dlg, SmartcardSetupCtl::HeaderBlock), QStringLiteral("0"));
}

// Steps pass over the same blocks as the last-block count: up from 6 gives 8 and not 7, and down
// from 8 gives 6. The range ends at 4 and 62, where a further step changes nothing.
void SmartCardTest::spinSteps_data() {
    QTest::addColumn<int>("spin");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("header up from 6") << SmartcardSetupCtl::HeaderBlockSpin << 6 << int(Qt::Key_Up) << 8;
    QTest::newRow("header down from 8") << SmartcardSetupCtl::HeaderBlockSpin << 8 << int(Qt::Key_Down) << 6;
    QTest::newRow("header down from 4 stays") << SmartcardSetupCtl::HeaderBlockSpin << 4 << int(Qt::Key_Down) << 4;
    QTest::newRow("template 2 up from 62 stays")
        << SmartcardSetupCtl::Template2FirstSpin << 62 << int(Qt::Key_Up) << 62;
    // A value below the range isn't raised by one: a step up from 1 goes straight to the lower
    // end, 4.
    QTest::newRow("template 1 up from 1 into the range")
        << SmartcardSetupCtl::Template1FirstSpin << 1 << int(Qt::Key_Up) << 4;
    QTest::newRow("template 1 up from 5") << SmartcardSetupCtl::Template1FirstSpin << 5 << int(Qt::Key_Up) << 6;
}

void SmartCardTest::spinSteps() {
    QFETCH(int, spin);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(settled());  // the settings are read on the session
    auto* updown = ctl<orv::CUpDown>(&dlg, spin);
    QVERIFY(updown);
    QLineEdit* buddy = updown->buddy();
    QVERIFY(buddy);
    buddy->setText(QString::number(from));
    // The key goes to the up-down, not to its edit, as that is where the focus ends up in use.
    QTest::keyClick(updown, static_cast<Qt::Key>(key));
    QCOMPARE(buddy->text(), QString::number(to));
    // The last blocks follow the first ones (22 blocks of the simulator's 350-byte layout).
    QCOMPARE(orv::text(&dlg, SmartcardSetupCtl::Template1Last),
             QString::number(
                 orv::CSmartCardSetupDlg::last_block(orv::text(&dlg, SmartcardSetupCtl::Template1First).toInt(), 22)));
    QCOMPARE(orv::text(&dlg, SmartcardSetupCtl::Template2Last),
             QString::number(
                 orv::CSmartCardSetupDlg::last_block(orv::text(&dlg, SmartcardSetupCtl::Template2First).toInt(), 22)));
    // A field taking the focus hands it on to its up-down.
    dlg.open();
    // Focus moves in the active window alone; without this wait, focusWidget() could be null or
    // belong to another window.
    QVERIFY(waitFor([&] { return dlg.isActiveWindow(); }, 2000));
    buddy->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(updown));
}

// The templates of the 350-byte entry take 22 blocks each. From 5 the first ends at 33, so a
// header at 10 lies inside it and a second template at 20 overlaps it. From 40 there is room for
// just 18 blocks up to 62, so the second one doesn't fit.
void SmartCardTest::changeLayout_data() {
    QTest::addColumn<int>("size");  // entry of 1718
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("first1");
    QTest::addColumn<bool>("use2");
    QTest::addColumn<int>("first2");
    QTest::addColumn<QByteArray>("sent");  // empty: refused with 60146
    auto bytes = [](Layout l) { return QByteArray(reinterpret_cast<const char*>(l.data()), 7); };
    QTest::newRow("header inside template 1") << 6 << 10 << 5 << false << 0 << QByteArray();
    QTest::newRow("templates overlap") << 6 << 4 << 5 << true << 20 << QByteArray();
    QTest::newRow("template 2 past block 62") << 6 << 4 << 5 << true << 40 << QByteArray();
    // The tightest layout that is accepted: the header sits right before template 1, which ends at
    // 33, and template 2 goes from 34 exactly to 62.
    QTest::newRow("both templates") << 6 << 4 << 5 << true << 34 << bytes(layoutBytes(350, 4, 5, 22, 34, 22));
    // The field for template 2 holds 34, but its box is off, so both its bytes must go out as 0.
    // The header may also lie behind the template: 16 blocks from 4 end at 24, well before 40.
    QTest::newRow("254 bytes, no template 2")
        << 0 << 40 << 4 << false << 34 << bytes(layoutBytes(254, 40, 4, 16, 0, 0));
    QTest::newRow("no size chosen") << -1 << 4 << 5 << false << 0 << QByteArray();
}

void SmartCardTest::changeLayout() {
    QFETCH(int, size);
    QFETCH(int, header);
    QFETCH(int, first1);
    QFETCH(bool, use2);
    QFETCH(int, first2);
    QFETCH(QByteArray, sent);
    Bench b;
    QVERIFY(b.connectAndList());
    // Taken before the dialog exists, to show later that a refused change left the module's layout
    // alone.
    const Layout before = reader(b).layout;
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    // Must come before the fields are filled in, because the values read from the module would
    // otherwise arrive later and overwrite them.
    QVERIFY(settled());  // the settings are read on the session
    ctl<QComboBox>(&dlg, SmartcardSetupCtl::TemplateSize)->setCurrentIndex(size);
    orv::set_text(&dlg, SmartcardSetupCtl::HeaderBlock, QString::number(header));
    orv::set_text(&dlg, SmartcardSetupCtl::Template1First, QString::number(first1));
    orv::set_text(&dlg, SmartcardSetupCtl::Template2First, QString::number(first2));
    check(&dlg, SmartcardSetupCtl::Template2, use2);
    PacketRecorder log;
    BoxAnswers boxes;
    clickAndSettle(&dlg, SmartcardSetupCtl::ChangeLayout);
    QCOMPARE(boxes.texts.size(), 1);
    // A refusal is the dialog's own doing: one error box, no packet at all and the same layout as
    // before.
    if (sent.isEmpty()) {
        QCOMPARE(boxes.texts[0], message(60146));
        QCOMPARE(boxes.captions[0], QStringLiteral("Error"));
        QVERIFY(log.sent().empty());
        QVERIFY(reader(b).layout == before);
        return;
    }
    QCOMPARE(boxes.texts[0], message(58020));
    QCOMPARE(boxes.captions[0], message(orv::msg::kTitle));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(reader(b).layout.data()), 7), sent);
    // Writing the layout isn't the end of it; a save has to follow as the last command.
    QCOMPARE(log.commands().back(), FPM_CMD_SAVE);
}

void SmartCardTest::defaultLayout() {
    Bench b;
    QVERIFY(b.connectAndList());
    // Starts from a layout that differs from the default in size, header and both templates, so
    // the reset shows in the module and in each of the fields compared below.
    withReader(b, [](fpmsim::CardReader& r) { r.layout = layoutBytes(254, 8, 4, 16, 0, 0); });
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(settled());  // the settings are read on the session
    QVERIFY(!checked(&dlg, SmartcardSetupCtl::Template2));
    BoxAnswers boxes;
    clickAndSettle(&dlg, SmartcardSetupCtl::DefaultLayout);
    QCOMPARE(boxes.texts, QStringList{message(58020)});
    QVERIFY(reader(b).layout == layoutBytes(350, 4, 5, 22, 34, 22));
    QStringList shown;
    for (int id : {SmartcardSetupCtl::TemplateSize, SmartcardSetupCtl::Blocks, SmartcardSetupCtl::HeaderBlock,
                   SmartcardSetupCtl::Template1First, SmartcardSetupCtl::Template1Last,
                   SmartcardSetupCtl::Template2First, SmartcardSetupCtl::Template2Last})
        shown << orv::text(&dlg, id);
    // These are the same numbers that setupStart() expects for this layout, so the dialog must
    // show the default as if it had just been read.
    QCOMPARE(shown, (QStringList{"350", "22", "4", "5", "33", "34", "62"}));
    QVERIFY(checked(&dlg, SmartcardSetupCtl::Template1) && checked(&dlg, SmartcardSetupCtl::Template2));
}

void SmartCardTest::changeMode() {
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(settled());  // the settings are read on the session
    ORV_VERIFY_LAYOUT(&dlg);
    // The simulator starts with mode 0, shown as Disable, so choosing another mode below is a real
    // change.
    QVERIFY(checked(&dlg, SmartcardSetupCtl::Disable));
    check(&dlg, SmartcardSetupCtl::VerifyTemplate, true);
    BoxAnswers boxes;
    clickAndSettle(&dlg, SmartcardSetupCtl::ChangeOperationMode);
    QCOMPARE(boxes.texts, QStringList{message(58021)});
    // The third radio button, VerifyTemplate, stands for mode 2, as in setupStart().
    QCOMPARE(static_cast<int>(reader(b).mode), 2);
}

// The rows separate two kinds of refusal. An entry that the dialog itself rejects gives message
// 60144 and sends nothing; a wrong old key can be recognized by the module alone, so that request
// goes out and gives 60145. In both cases the module's keys stay as they were.
void SmartCardTest::siteKeys_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("boxes");   // the message boxes, in order
    QTest::addColumn<bool>("sent");           // whether the key request went out
    QTest::addColumn<qulonglong>("primary");  // the module's keys afterwards
    QTest::addColumn<qulonglong>("secondary");
    QTest::addColumn<int>("options");
    // The value 281474976710655, the largest that fits in 48 bits. A fresh simulator has it for
    // both keys, so it also stands for a key that was not changed.
    const qulonglong def = (1ull << 48) - 1;
    const QString warning = QStringLiteral(
        "Warning: Primary key should be changed with the utmost caution. There is no recovery for forgotten primary "
        "key.");
    const QString done = message(58018), bad = message(60144), wrong = message(60145);
    const QString primary = QStringLiteral("Change Primary Key"), secondary = QStringLiteral("Change Secondary Key");
    QTest::newRow("primary from the default key")
        << SmartcardSetupCtl::ChangePrimaryKey << QStringList{"", "123456789012345", "123456789012345"} << primary
        << QStringList{warning, done} << true << 123456789012345ull << def << 0;
    QTest::newRow("primary, wrong old key") << SmartcardSetupCtl::ChangePrimaryKey << QStringList{"5", "7", "7"}
                                            << primary << QStringList{warning, wrong} << true << def << def << 0;
    // 7 and 07 are the same number but different text, and they are refused: the confirmation is
    // compared as typed.
    QTest::newRow("primary, confirmation differs") << SmartcardSetupCtl::ChangePrimaryKey << QStringList{"", "7", "07"}
                                                   << primary << QStringList{warning, bad} << false << def << def << 0;
    // 281474976710656 is 2^48, one more than the largest key, so this row tests the limit exactly.
    // Both new fields agree, which leaves the range as the reason.
    QTest::newRow("primary above 2^48 - 1")
        << SmartcardSetupCtl::ChangePrimaryKey << QStringList{"", "281474976710656", "281474976710656"} << primary
        << QStringList{warning, bad} << false << def << def << 0;
    QTest::newRow("new key left empty") << SmartcardSetupCtl::ChangePrimaryKey << QStringList{"", "", ""} << primary
                                        << QStringList{warning, bad} << false << def << def << 0;
    // Changing the secondary key comes without the warning that precedes the primary one.
    QTest::newRow("secondary") << SmartcardSetupCtl::ChangeSecondaryKey << QStringList{"", "99", "99"} << secondary
                               << QStringList{done} << true << def << 99ull << 0;
    QTest::newRow("secondary, wrong primary") << SmartcardSetupCtl::ChangeSecondaryKey << QStringList{"1", "99", "99"}
                                              << secondary << QStringList{wrong} << true << def << def << 0;
    // The 3 expected at the end is both option boxes together, bit 0 and bit 1. This dialog needs
    // just one key, so the list has a single entry.
    QTest::newRow("key options") << SmartcardSetupCtl::ChangeKeyOptions << QStringList{""}
                                 << QStringLiteral("Change Key Options") << QStringList{message(58019)} << true << def
                                 << def << 3;
    QTest::newRow("key options, old key above 2^48 - 1")
        << SmartcardSetupCtl::ChangeKeyOptions << QStringList{"999999999999999"} << QStringLiteral("Change Key Options")
        << QStringList{bad} << false << def << def << 0;
}

void SmartCardTest::siteKeys() {
    QFETCH(int, button);
    QFETCH(QStringList, fields);
    QFETCH(QString, title);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sent);
    QFETCH(qulonglong, primary);
    QFETCH(qulonglong, secondary);
    QFETCH(int, options);
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(settled());  // the settings are read on the session
    // Both boxes are checked in each row, though their state should reach the module through
    // ChangeKeyOptions alone. The rows for the other buttons expect the options to stay 0.
    check(&dlg, SmartcardSetupCtl::UseSecondaryKey, true);
    check(&dlg, SmartcardSetupCtl::AutoUpdate, true);
    PacketRecorder log;
    // Answers the message boxes, while answerKeyDialog() takes care of the key dialog. Both must
    // be waiting before the click, as the click opens the windows one after the other.
    BoxAnswers answers;
    auto seen = std::make_shared<KeyEntry>();
    Answer keyDialog = answerKeyDialog(fields, seen);
    clickAndSettle(&dlg, button);
    QVERIFY(keyDialog.done());
    QCOMPARE(seen->title, title);
    QVERIFY(seen->layoutOk);
    // Applies to accepted and refused entries alike: typed keys must not remain in the fields
    // after OK.
    QVERIFY(seen->fieldsEmptied);
    // Keys that fail the check keep the dialog open for another try.
    QCOMPARE(seen->stayedOpen, !sent);
    QCOMPARE(answers.texts, boxes);
    // The bool becomes a count of 1 or 0, so a request sent twice fails as well.
    QCOMPARE(log.sent(FPM_CMD_WRITE_SITE_KEY).size(), std::size_t{sent});
    const fpmsim::CardReader r = reader(b);
    // Both keys are compared in each row, so changing one must leave the other alone.
    QVERIFY(r.primary == keyOf(primary));
    QVERIFY(r.secondary == keyOf(secondary));
    QCOMPARE(static_cast<int>(r.key_options), options);
}

// A format waits for a card on the session while the window serves events; cancelling the session's
// jobs (as the main view's Cancel does) ends the wait on the module and gives the buttons back.
void SmartCardTest::cardWaitIsCancelled() {
    Bench b;
    QVERIFY(b.connectAndList());
    CSmartCardTab* tab = cardTab(b);
    // The format waits on the module as for a finger that never comes.
    b.sim().control("handler 0 0xAE scan");
    PacketRecorder log;
    press(tab, SmartcardTabCtl::Format);
    // Makes sure that the format is really waiting before it is cancelled; otherwise the test
    // could pass without having cancelled anything.
    QVERIFY(windowServesEvents());
    QVERIFY(orv::session().jobRunning());
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(!ctl<QWidget>(tab, id)->isEnabled());
    orv::session().cancelJobs();
    QVERIFY(idle(b));
    // The wait is on the module, so the module itself must be told to stop.
    QVERIFY(!log.sent(FPM_CMD_CANCEL).empty());
    for (int id : {SmartcardTabCtl::Scan, SmartcardTabCtl::Write, SmartcardTabCtl::Read, SmartcardTabCtl::Format,
                   SmartcardTabCtl::Setup})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
    QVERIFY(b.view().messageLine() != message(58014));
}

// The setup dialog's buttons stay disabled until the module's settings are there.
void SmartCardTest::setupButtonsWaitForTheRead() {
    Bench b;
    QVERIFY(b.connectAndList());
    forgetStartupSends();
    // Holds the session back so that the read started by the dialog can't finish. It must exist
    // before the dialog does, and it sits in a unique_ptr so that it can be released in the middle
    // of the test.
    auto gate = std::make_unique<SessionGate>();
    orv::CSmartCardSetupDlg dlg(&b.frame());
    QVERIFY(dlg.busy());
    for (int id : {SmartcardSetupCtl::ChangePrimaryKey, SmartcardSetupCtl::ChangeSecondaryKey,
                   SmartcardSetupCtl::ChangeKeyOptions, SmartcardSetupCtl::ChangeOperationMode,
                   SmartcardSetupCtl::ChangeLayout, SmartcardSetupCtl::DefaultLayout})
        QVERIFY(!ctl<QWidget>(&dlg, id)->isEnabled());
    // Close needs nothing from the module, so the operator can leave even while the read is stuck.
    QVERIFY(ctl<QWidget>(&dlg, SmartcardSetupCtl::Close)->isEnabled());  // Close
    // Lets the session go on; the read completes and the buttons must come back.
    gate.reset();
    QVERIFY(settled());
    for (int id : {SmartcardSetupCtl::ChangePrimaryKey, SmartcardSetupCtl::ChangeSecondaryKey,
                   SmartcardSetupCtl::ChangeKeyOptions, SmartcardSetupCtl::ChangeOperationMode,
                   SmartcardSetupCtl::ChangeLayout, SmartcardSetupCtl::DefaultLayout})
        QVERIFY(ctl<QWidget>(&dlg, id)->isEnabled());
    QVERIFY(checked(&dlg, SmartcardSetupCtl::Disable));
}

// The test class with its Q_OBJECT is declared in this source file and not in a header, so the moc
// output has to be included below it; without that, the meta-object would be undefined when
// linking.
ORV_GUI_TEST(SmartCardTest);
#include "test_smartcard.moc"
