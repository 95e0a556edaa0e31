// SPDX-License-Identifier: Apache-2.0
// The "Wiegand" view and its format editor: the two modes by firmware, reading and writing the
// module's Wiegand configuration, the bit marks of the editor and the bytes they become, command
// cards, and Wiegand configuration files.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

#include "../support/bytes.hpp"
#include "controls/wiegand_bit_button.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "sim/io.h"
#include "sim/wire.h"
#include "texts/strings.hpp"
#include "views/wiegand_property.hpp"
#include "views/wiegand_property_ctl.hpp"
#include "views/wiegand_view.hpp"
#include "views/wiegand_view_ctl.hpp"

using namespace orvtest;
namespace WiegandAltValueCtl = orv::WiegandAltValueCtl;
namespace WiegandFieldCtl = orv::WiegandFieldCtl;
namespace WiegandParityCtl = orv::WiegandParityCtl;
namespace WiegandViewCtl = orv::WiegandViewCtl;

// Drives the Wiegand view as an operator would, by pressing controls, then compares three places:
// the widgets, the packets the view sent, and the state the simulated module holds. Each test
// builds its own Bench, connects, and shows the view, which makes the view read the module. The
// edits then stay in the view until Write or Save sends them. The order inside a test matters: the
// format is chosen first, then the total, then the bit marks, because a format change clears the
// definition and bits beyond the total are disabled.
class WiegandViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout();
    void legacyFirmwareEditsOnlyTheLegacySettings();
    void moduleWithoutWiegandReportsNoFormat();
    void refreshReadsFormatPortsOptionsAndAltValues();
    // Qt Test pairs this slot with the one of the same name without "_data" and runs that one once
    // per row, so the two names must change together.
    void marksBecomeFormatBytes_data();
    void marksBecomeFormatBytes();
    void fieldPageLimits();
    void standardFormatCannotBeChanged();
    void parityMasksAreChosenAndKeptInTheirSlots();
    void formatChangeClearsTheDefinition();
    void useDefaultAndFailId();
    void commandCards();
    void writeStopsAtTheFirstError();
    void failedFormatReadKeepsTheShownFormat();
    void saveSavesAndFilesRoundTrip();
};

namespace {

// The Bench is allocated with new and handed over to the caller, which has to own it; the tests
// put it straight into a unique_ptr. Only the firmware of module 0 differs from the usual TCP
// module, and that text decides whether the view comes up in legacy mode, extended mode or without
// a format.
Bench* bench(const char* firmware) {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].firmware = firmware;
    return new Bench(o);
}

// Shows the view; the texts of the message boxes that opened land in `texts`.
orv::COrvantaWiegandView* showWiegand(Bench& b, QStringList* texts = nullptr) {
    // The answerer has to exist before the slot is shown, because the read that showing starts may
    // open a box. Its texts are copied out before it goes away at the end of the function.
    BoxAnswers boxes;
    b.frame().showSlot(orv::kSlotWiegand);
    settled();
    if (texts) *texts = boxes.texts;
    return qobject_cast<orv::COrvantaWiegandView*>(b.frame().viewOfSlot(orv::kSlotWiegand));
}

// Returns a copy taken inside with_module, so it is a snapshot: what the module does afterwards
// does not show in it, and a test calls this again after every further write.
fpmsim::WiegandState wiegand(Bench& b) {
    fpmsim::WiegandState w;
    b.sim().with_module(0, [&](fpmsim::Module& m) { w = m.io().wiegand; });
    return w;
}

// Qt emits activated only when a user picks an entry, not when the index is set from code.
// Emitting it by hand after the index has changed lets the view react as it would to an operator's
// choice.
void choose(QWidget* host, int id, int index) {
    auto* c = ctl<QComboBox>(host, id);
    c->setCurrentIndex(index);
    Q_EMIT c->activated(index);
}

// Presses a button and returns the texts of the message boxes it opened.
QStringList press(QWidget* host, int id) {
    BoxAnswers boxes;
    ctl<QPushButton>(host, id)->click();
    settled();
    return boxes.texts;
}

// Marks the field page: 'I' user ID, 'E' even, 'O' odd, anything else left undefined. The bits
// must be undefined before.
void mark(orv::CWiegandFormat* page, const QString& marks) {
    // Maps each mark to the control ID of the button that chooses that kind. The position in the
    // string is the bit number, so "EI" makes bit 0 even parity and bit 1 user ID. Clicking a bit
    // that already has the chosen kind turns it back to undefined, which is why marking twice
    // would erase marks.
    const std::map<QChar, int> kinds = {{QLatin1Char('I'), 1321}, {QLatin1Char('E'), 1322}, {QLatin1Char('O'), 1324}};
    for (int i = 0; i < marks.size(); ++i) {
        const auto it = kinds.find(marks[i]);
        if (it == kinds.end()) continue;
        ctl<QPushButton>(page, it->second)->click();
        page->bitButton(i)->click();
    }
}

// The inverse of mark: reads the kinds of bits 0 to bits - 1 back into one letter each. A kind
// without a letter is written as "U", so the result always has one character per bit and can be
// compared with the string given to mark.
QString marksOf(orv::CWiegandFormat* page, int bits) {
    QString s;
    for (int i = 0; i < bits; ++i) {
        const QString letter = orv::wiegand_kind_letter(page->kind(i));
        s += letter.isEmpty() ? QStringLiteral("U") : letter;
    }
    return s;
}

// The text alone changes nothing; the total is taken over when Apply is clicked. Under the
// standard format Apply is disabled, and Qt ignores click() on a disabled button, so this helper
// has no effect there.
void setTotal(orv::CWiegandFormat* page, int n) {
    ctl<QLineEdit>(page, WiegandFieldCtl::TotalBits)->setText(QString::number(n));
    ctl<QPushButton>(page, WiegandFieldCtl::Apply)->click();
}

// This QByteArray constructor copies the bytes, so the result stays valid when the argument is a
// temporary, as in bytes(wiegand(*b).format.data).
QByteArray bytes(const fpmsim::Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size())); }

// Returns a QByteArray so that the masks can be joined with + to the literal pieces of an expected
// format.
QByteArray le32(std::uint32_t v) { return bytes(fpmtest::le32(v)); }

// Gives the module a pass-through format of one field, at pulse width 40 and interval 2000.
void passThroughOnModule(int totalBits, WiegandField field) {
    // The record is zeroed first, so only the one field and its count are set. QCOMPARE needs a
    // function returning void, and when it fails it leaves this helper only: the calling test goes
    // on with the failure recorded.
    WiegandFormatHeader h{FPM_WIEGAND_FORMAT_PASS_THROUGH, totalBits};
    WiegandFieldRecord r{};
    r.passThrough.numOfField = 1;
    r.passThrough.field[0] = field;
    QCOMPARE(onSession([&] { return FPM_SetWiegandFormat(&h, &r, 40, 2000); }), 0);
}

}  // namespace

void WiegandViewTest::layout() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QVERIFY(v && v->isVisible());
    ORV_VERIFY_LAYOUT(v);
    QVERIFY(b->frame().centralWidget()->rect().contains(v->geometry()));
    orv::CWiegandProperty* e = v->editor();
    // The editor has to be a child of the sheet control and fill it exactly, so its geometry,
    // which is relative to the parent, equals the parent's rect.
    QCOMPARE(e->parentWidget(), orv::control(v, WiegandViewCtl::FormatSheet));
    QCOMPARE(e->geometry(), orv::control(v, WiegandViewCtl::FormatSheet)->rect());
    QCOMPARE(e->count(), 3);
    QCOMPARE(e->tabText(0), QStringLiteral("Field Definition"));
    QCOMPARE(e->tabText(1), QStringLiteral("Parity Definition"));
    QCOMPARE(e->tabText(2), QStringLiteral("Alt. Value"));
    for (int page = 0; page < 3; ++page) {
        // A tab page is visible only while it is the current one, so each page is selected before
        // its visibility and layout are checked.
        e->setCurrentIndex(page);
        QVERIFY(e->widget(page)->isVisible());
        // A page's geometry is relative to the stack inside the tab widget, not to the tab widget
        // itself. Adding the stack's position brings it into the editor's coordinates before the
        // containment check.
        QVERIFY(e->rect().contains(e->widget(page)->geometry().translated(e->widget(page)->parentWidget()->pos())));
        ORV_VERIFY_LAYOUT(e->widget(page));
    }
    // The bit buttons have consecutive control IDs, FirstBit + 0 to FirstBit + 63, and the same
    // bit has a button of a different class on each of the two pages.
    for (int i = 0; i < 64; ++i) {
        QVERIFY(ctl<orv::CWiegandBitButton>(e->fieldPage(), WiegandFieldCtl::FirstBit + i));
        QVERIFY(ctl<orv::CWiegandParityBitButton>(e->parityPage(), WiegandParityCtl::FirstBit + i));
    }
    // These controls must exist but stay hidden. isHidden looks at the widget's own hidden state,
    // so the check does not depend on which tab is current.
    for (int id :
         {WiegandAltValueCtl::List, WiegandAltValueCtl::Edit1, WiegandAltValueCtl::Edit2, WiegandAltValueCtl::Check,
          WiegandAltValueCtl::Button1, WiegandAltValueCtl::Button2, WiegandAltValueCtl::Button3}) {
        QVERIFY(orv::control(e->altValuePage(), id));
        QVERIFY(orv::control(e->altValuePage(), id)->isHidden());
    }
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Output)->itemText(3), QStringLiteral("ABA Track II (10)"));
    // The trailing space belongs to the entry's text; the comparison is exact, and the refresh
    // test expects the same text again.
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Input)->itemText(1), QStringLiteral("Verify "));
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Action)->count(), orv::kWiegandActionCount);
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Action)->itemText(10), QStringLiteral("DA with Admin's Verification"));
    QCOMPARE(orv::control(v, WiegandViewCtl::PulseWidth)->accessibleName(), QStringLiteral("Pulse Width(us)"));
    // The tab order runs from the port modes into the editor (its tabs, then bit 0 of the page).
    QWidget* next = orv::control(v, WiegandViewCtl::Input)->nextInFocusChain();
    QVERIFY(next == e || e->isAncestorOf(next));
    QCOMPARE(e->fieldPage()->bitButton(0)->nextInFocusChain(), e->fieldPage()->bitButton(1));
}

void WiegandViewTest::legacyFirmwareEditsOnlyTheLegacySettings() {
    std::unique_ptr<Bench> b(bench("B03C"));  // an I/O terminal with firmware version 3
    QVERIFY(connectAndList(*b));
    // Collects the boxes that showing the view opens. None is expected here: legacy mode must not
    // report a missing format the way a module without Wiegand does.
    QStringList boxes;
    orv::COrvantaWiegandView* v = showWiegand(*b, &boxes);
    QVERIFY(boxes.isEmpty());
    QVERIFY(v->legacyMode());
    for (int id : {WiegandViewCtl::EnableInput, WiegandViewCtl::EnableOutput, WiegandViewCtl::FcBits,
                   WiegandViewCtl::FcCode, WiegandViewCtl::Write, WiegandViewCtl::Save})
        QVERIFY2(orv::control(v, id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : {WiegandViewCtl::Format, WiegandViewCtl::Input, WiegandViewCtl::Output, WiegandViewCtl::UseDefault,
                   WiegandViewCtl::PulseWidth, WiegandViewCtl::PulseInterval, WiegandViewCtl::FailId,
                   WiegandViewCtl::FailIdValue, WiegandViewCtl::InverseParity, WiegandViewCtl::SaveFile,
                   WiegandViewCtl::LoadFile})
        QVERIFY2(!orv::control(v, id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(!v->editor()->isEnabled());
    // This firmware has no command cards: their controls are locked.
    QVERIFY(!orv::control(v, WiegandViewCtl::Add)->isEnabled());
    // The values the simulated module starts with, read by the view when it is shown. The total of
    // "0" goes with the locked format editor.
    QVERIFY(ctl<QCheckBox>(v, WiegandViewCtl::EnableInput)->isChecked());
    QCOMPARE(orv::text(v, WiegandViewCtl::FcBits), QStringLiteral("8"));
    QCOMPARE(orv::text(v, WiegandViewCtl::FcCode), QStringLiteral("1"));
    QCOMPARE(orv::text(v, WiegandViewCtl::TotalBits), QStringLiteral("0"));

    ctl<QCheckBox>(v, WiegandViewCtl::EnableInput)->setChecked(false);
    ctl<QLineEdit>(v, WiegandViewCtl::FcBits)->setText(QStringLiteral("16"));
    ctl<QLineEdit>(v, WiegandViewCtl::FcCode)->setText(QStringLiteral("4660"));
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    const fpmsim::WiegandState w = wiegand(*b);
    // One pair of FcBits and FcCode fields serves both ports, so 16 and 4660 arrive in the input
    // and the output settings alike, while the enable flag is separate: only the input was
    // unticked, and the output stays enabled.
    QCOMPARE(w.legacy_in, (fpmsim::WiegandState::Legacy{false, 16, 4660}));
    QCOMPARE(w.legacy_out, (fpmsim::WiegandState::Legacy{true, 16, 4660}));
}

void WiegandViewTest::moduleWithoutWiegandReportsNoFormat() {
    std::unique_ptr<Bench> b(bench("A23C"));  // 8 GPIOs, no Wiegand port of its own
    QVERIFY(connectAndList(*b));
    QStringList boxes;
    orv::COrvantaWiegandView* v = showWiegand(*b, &boxes);
    QVERIFY(v && v->isVisible());
    // The missing format is reported once, in a box, and the view still opens; only its editor is
    // locked.
    QCOMPARE(boxes, QStringList{message(orv::msg::kNoWiegandFormat)});
    QVERIFY(!v->editor()->isEnabled());
}

void WiegandViewTest::refreshReadsFormatPortsOptionsAndAltValues() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    // A custom frame: E, I x4, U x3, I x2, O: fields (1, 4) ID, (5, 3), (8, 2) ID.
    WiegandFormatHeader h{FPM_WIEGAND_FORMAT_CUSTOM, 11};
    WiegandFieldRecord r{};
    r.custom.numOfField = 3;
    // Bit n of the mask marks field n as part of the user ID: 5 is binary 101, so fields 0 and 2
    // are ID fields and field 1 is not. Their lengths, 4 and 2, give the 6 ID bits checked below.
    r.custom.idMask = 5;
    r.custom.field[0] = {1, 4};
    r.custom.field[1] = {5, 3};
    r.custom.field[2] = {8, 2};
    r.custom.numOfParity = 2;
    // Masks name the frame bits a parity is calculated over: 0x1E is bits 1 to 4 and 0x3E0 is bits
    // 5 to 9. The parity bits themselves, 0 and 10, are not in the masks.
    r.custom.parity[0] = {0, FPM_WIEGAND_PARITY_EVEN, 0x1E, 0};
    r.custom.parity[1] = {10, FPM_WIEGAND_PARITY_ODD, 0x3E0, 0};
    QCOMPARE(onSession([&] { return FPM_SetWiegandFormat(&h, &r, 60, 1500); }), 0);
    QCOMPARE(onSession([&] { return FPM_SetWiegandIO(FPM_WIEGAND_INPUT_VERIFY, FPM_WIEGAND_OUTPUT_ABA_TRACK_II, 10); }),
             0);
    QCOMPARE(onSession([&] { return FPM_SetWiegandOption(1, 777, 1); }), 0);
    QCOMPARE(onSession([&] { return FPM_SetAltValue(1, 99); }), 0);
    QCOMPARE(onSession([&] { return FPM_SetAltValue(0, 55); }), 0);  // an ID field: never read
    // The recorder starts after the setup calls, so it sees only what the view sends. It sits in
    // an optional so that it can be replaced by a fresh one before the write.
    std::optional<PacketRecorder> rec;
    rec.emplace();
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QVERIFY(!v->legacyMode());
    std::vector<int> altReads;
    // The size member of an alternative value packet carries the field number, with 255 standing
    // for the fail ID. ID fields take their value from the user ID, so fields 0 and 2 are skipped
    // although the module holds 55 for field 0.
    for (const SentPacket& p : rec->sent(0xC5)) altReads.push_back(int(p.size));
    QCOMPARE(altReads, (std::vector<int>{1, 255}));  // field 1, then the fail ID
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Format)->currentText(), QStringLiteral("Custom"));
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Input)->currentText(), QStringLiteral("Verify "));
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Output)->currentIndex(), 3);
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseWidth), QStringLiteral("60"));
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseInterval), QStringLiteral("1500"));
    QVERIFY(ctl<QCheckBox>(v, WiegandViewCtl::FailId)->isChecked());
    QVERIFY(orv::control(v, WiegandViewCtl::FailIdValue)->isEnabled());
    QCOMPARE(orv::text(v, WiegandViewCtl::FailIdValue), QStringLiteral("777"));
    QVERIFY(ctl<QCheckBox>(v, WiegandViewCtl::InverseParity)->isChecked());
    QVERIFY(v->hasAltValue(1) && !v->hasAltValue(0) && !v->hasAltValue(2));
    QCOMPARE(v->altValue(1), 99u);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    QVERIFY(v->editor()->isEnabled());
    QCOMPARE(v->editor()->currentIndex(), 0);
    QCOMPARE(marksOf(f, 11), QStringLiteral("EIIIIUUUIIO"));
    QCOMPARE(orv::text(f, WiegandFieldCtl::TotalBits), QStringLiteral("11"));
    QCOMPARE(orv::text(f, WiegandFieldCtl::IdBits), QStringLiteral("6"));
    // The last usable bit is total - 1: with 11 bits, button 10 works and button 11 is locked.
    QVERIFY(f->bitButton(10)->isEnabled() && !f->bitButton(11)->isEnabled());
    QVERIFY(ctl<QPushButton>(f, WiegandFieldCtl::UserIdBit)->isChecked());

    // Written back unchanged: the ID fields' alternative values are cleared, field 1 keeps its own.
    rec.reset();
    rec.emplace();
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    std::vector<std::pair<int, int>> altWrites;  // field, flag
    for (const SentPacket& p : rec->sent(0xC4)) altWrites.emplace_back(int(p.size), p.flag);
    // Flag 1 clears a field's alternative value and flag 0 sets it. Fields 0 and 2 are ID fields
    // and are cleared, which also removes the 55 that was stored for field 0; the map below
    // therefore holds only field 1 and the fail ID.
    QCOMPARE(altWrites, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {2, 1}, {255, 0}}));
    const fpmsim::WiegandState w = wiegand(*b);
    QCOMPARE(w.alt_values, (std::map<std::uint32_t, std::uint32_t>{{1, 99}, {255, 777}}));
    QCOMPARE(w.format.pulse_width, 60);
    QCOMPARE(w.input_mode, 0x22);
    QCOMPARE(w.output_mode, 3);
    QCOMPARE(w.extra, 10);
    // The options are bits: the fail ID alone gives 2, as the default timing test shows, so 3 here
    // means fail ID plus inverse parity.
    QCOMPARE(w.options, 3u);
    // The bytes are the total (11), the number of fields (3), a start and length pair for each
    // field, and the number of parities (2). The length is passed explicitly because the pieces
    // joined to it contain zero bytes, at which a plain literal would end.
    QByteArray expected("\x0b\x03\x01\x04\x05\x03\x08\x02\x02", 9);
    // Each parity is sent as type, position, low mask and high mask, so type comes before
    // position, the reverse of the record initialisers above. The second one is type 1 (odd) at
    // position 0x0a, which is bit 10.
    expected += QByteArray("\x00\x00", 2) + le32(0x1E) + le32(0) + QByteArray("\x01\x0a", 2) + le32(0x3E0) + le32(0);
    // The ID mask closes the block: 5 again for fields 0 and 2.
    expected += QByteArray("\x05\x00", 2);
    QCOMPARE(bytes(w.format.data), expected);
}

void WiegandViewTest::marksBecomeFormatBytes_data() {
    QTest::addColumn<int>("format");  // list position
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QByteArray>("sent");
    // "EIIIUUIO" splits into the runs (1, 3), (4, 2) and (6, 1); parity bits separate runs and
    // belong to none. The undefined run counts as a field too, and the closing mask 5 tells that
    // only the first and third are ID. Both parity masks are zero because no bits were chosen for
    // them.
    QByteArray custom("\x08\x03\x01\x03\x04\x02\x06\x01\x02", 9);
    custom += QByteArray("\x00\x00", 2) + le32(0) + le32(0) + QByteArray("\x01\x07", 2) + le32(0) + le32(0);
    custom += QByteArray("\x05\x00", 2);
    QTest::newRow("custom E I I I U U I O") << 2 << QStringLiteral("EIIIUUIO") << custom;
    // Pass-through sends only the ID runs, with no parity and no mask: "UIIUI" gives total 5, two
    // fields, (1, 2) and (4, 1).
    QTest::newRow("pass-through U I I U I")
        << 1 << QStringLiteral("UIIUI") << QByteArray("\x05\x02\x01\x02\x04\x01", 6);
    // In a custom format a frame without any ID still has one field, (0, 3), followed by zero
    // parities and an empty mask.
    QTest::newRow("custom without fields")
        << 2 << QStringLiteral("UUU") << QByteArray("\x03\x01\x00\x03\x00\x00\x00", 7);
    QTest::newRow("pass-through all ID") << 1 << QStringLiteral("IIII") << QByteArray("\x04\x01\x00\x04", 4);
}

void WiegandViewTest::marksBecomeFormatBytes() {
    QFETCH(int, format);
    QFETCH(QString, marks);
    QFETCH(QByteArray, sent);
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    choose(v, WiegandViewCtl::Format, format);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    // The total comes before the marks, since bits at or above it are disabled and ignore the
    // clicks.
    setTotal(f, int(marks.size()));
    mark(f, marks);
    QCOMPARE(marksOf(f, int(marks.size())), marks);
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    const fpmsim::WiegandState w = wiegand(*b);
    // List positions start at 0 and format numbers at 1: position 1 is sent as 2 (pass-through),
    // position 2 as 3 (custom).
    QCOMPARE(int(w.format.format), format + 1);
    QCOMPARE(bytes(w.format.data), sent);
}

void WiegandViewTest::fieldPageLimits() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    choose(v, WiegandViewCtl::Format, 2);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    setTotal(f, 40);
    QCOMPARE(v->header().totalBits, 40);
    QVERIFY(f->bitButton(39)->isEnabled() && !f->bitButton(40)->isEnabled());
    // The total of 40 leaves bit 32 enabled, so the 33rd click is turned down by the limit of 32
    // ID bits and not by a locked button.
    mark(f, QString(33, QLatin1Char('I')));
    QCOMPARE(f->idBits(), 32);
    QCOMPARE(orv::text(f, WiegandFieldCtl::IdBits), QStringLiteral("32"));
    QCOMPARE(f->kind(32), int(orv::kBitUndefined));  // the 33rd stays as it was
    // Clicking an ID bit with "I" chosen makes it undefined again.
    f->bitButton(0)->click();
    QCOMPARE(f->kind(0), int(orv::kBitUndefined));
    QCOMPARE(f->idBits(), 31);
    // Totals outside 1 to 64 change nothing.
    for (int n : {0, 65}) {
        setTotal(f, n);
        QCOMPARE(v->header().totalBits, 40);
        QCOMPARE(f->idBits(), 31);
        QVERIFY(f->bitButton(39)->isEnabled());
    }
    // Lowering the total turns the bits above it undefined and lowers the count.
    setTotal(f, 10);
    QCOMPARE(v->header().totalBits, 10);
    QCOMPARE(f->idBits(), 9);
    QCOMPARE(f->kind(20), int(orv::kBitUndefined));
    QVERIFY(!f->bitButton(10)->isEnabled());
    // Pass-through offers only "I" and undefined.
    choose(v, WiegandViewCtl::Format, 1);
    QVERIFY(ctl<QPushButton>(f, WiegandFieldCtl::UserIdBit)->isEnabled() &&
            ctl<QPushButton>(f, WiegandFieldCtl::UndefinedBit)->isEnabled());
    QVERIFY(!ctl<QPushButton>(f, WiegandFieldCtl::EvenParityBit)->isEnabled() &&
            !ctl<QPushButton>(f, WiegandFieldCtl::OddParityBit)->isEnabled());
}

void WiegandViewTest::standardFormatCannotBeChanged() {
    std::unique_ptr<Bench> b(bench("B23C"));  // the module starts with the 26-bit standard format
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Format)->currentIndex(), 0);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    // One even parity bit, 8 undefined bits, 16 user ID bits and one odd parity bit make the 26.
    // The undefined ones are the facility code.
    const QString standard = QStringLiteral("EUUUUUUUUIIIIIIIIIIIIIIIIO");
    QCOMPARE(marksOf(f, 26), standard);
    QCOMPARE(orv::text(f, WiegandFieldCtl::TotalBits), QStringLiteral("26"));
    for (int id : {WiegandFieldCtl::Apply, WiegandFieldCtl::UserIdBit, WiegandFieldCtl::EvenParityBit,
                   WiegandFieldCtl::OddParityBit, WiegandFieldCtl::UndefinedBit, WiegandFieldCtl::TotalBits})
        QVERIFY(!orv::control(f, id)->isEnabled());
    // One click on each kind of bit: 0 is even parity, 5 undefined, 12 user ID and 25 odd parity.
    for (int i : {0, 5, 12, 25}) f->bitButton(i)->click();
    QCOMPARE(marksOf(f, 26), standard);

    v->editor()->setCurrentIndex(orv::CWiegandProperty::kParityPage);
    orv::CWiegandParity* p = v->editor()->parityPage();
    QCOMPARE(orv::text(p, WiegandParityCtl::Parity), QStringLiteral("Parity: 1/2"));
    QVERIFY(!orv::control(p, WiegandParityCtl::Clear)->isEnabled());
    // Draws the selection of the parity shown at the moment of the call, so the same lambda serves
    // both parities. A parity's own bit appears as chosen as well: the first covers bits 0 to 12
    // and the second bits 13 to 25.
    auto chosen = [p] {
        QString s;
        for (int i = 0; i < 26; ++i) s += p->bitButton(i)->chosen() ? QLatin1Char('x') : QLatin1Char('.');
        return s;
    };
    QCOMPARE(chosen(), QStringLiteral("xxxxxxxxxxxxx............."));
    p->bitButton(3)->click();
    QCOMPARE(chosen(), QStringLiteral("xxxxxxxxxxxxx............."));
    ctl<QPushButton>(p, WiegandParityCtl::Next)->click();
    QCOMPARE(orv::text(p, WiegandParityCtl::Parity), QStringLiteral("Parity: 2/2"));
    QCOMPARE(chosen(), QStringLiteral(".............xxxxxxxxxxxxx"));
    QVERIFY(!p->bitButton(26)->isEnabled());
    // Written as the bare format: no bytes, and field 0 (the facility code) has no alternative value.
    PacketRecorder rec;
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    QCOMPARE(rec.sent(0xC0).size(), std::size_t{1});
    QCOMPARE(rec.sent(0xC0)[0].size, 0u);
    QCOMPARE(rec.sent(0xC4)[0], (SentPacket{0xC4, 0, 0, 1}));
}

void WiegandViewTest::parityMasksAreChosenAndKeptInTheirSlots() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    choose(v, WiegandViewCtl::Format, 2);
    orv::CWiegandProperty* e = v->editor();
    orv::CWiegandFormat* f = e->fieldPage();
    orv::CWiegandParity* p = e->parityPage();
    // The parity page takes its list of parities from the field page's marks when it is switched
    // to. That is why the test goes back to the field page to mark bits and only then returns.
    setTotal(f, 8);
    e->setCurrentIndex(orv::CWiegandProperty::kParityPage);
    QCOMPARE(orv::text(p, WiegandParityCtl::Parity), QStringLiteral("No parity bit is defined"));
    e->setCurrentIndex(orv::CWiegandProperty::kFieldPage);
    mark(f, QStringLiteral("EIIIUUIO"));
    e->setCurrentIndex(orv::CWiegandProperty::kParityPage);
    QCOMPARE(p->parityCount(), 2);
    QCOMPARE(orv::text(p, WiegandParityCtl::Parity), QStringLiteral("Choose bits for calculating parity 1/2"));
    auto* line = ctl<QLineEdit>(p, WiegandParityCtl::Parity);
    QVERIFY(QFontMetrics(line->font()).horizontalAdvance(line->text()) < line->width());  // not cut
    QVERIFY(line->font().bold());
    QVERIFY(p->bitButton(0)->chosen() && !p->bitButton(7)->chosen());
    p->bitButton(0)->click();  // a parity bit itself does not toggle
    QVERIFY(p->bitButton(0)->chosen());
    for (int i : {1, 2, 3, 5}) p->bitButton(i)->click();
    p->bitButton(5)->click();  // and off again
    ctl<QPushButton>(p, WiegandParityCtl::Next)->click();
    QCOMPARE(orv::text(p, WiegandParityCtl::Parity), QStringLiteral("Choose bits for calculating parity 2/2"));
    QVERIFY(p->bitButton(7)->chosen() && !p->bitButton(0)->chosen() && !p->bitButton(1)->chosen());
    for (int i : {4, 5, 6}) p->bitButton(i)->click();
    ctl<QPushButton>(p, WiegandParityCtl::Clear)->click();  // "Clear": nothing chosen but the parity bit
    QVERIFY(!p->bitButton(4)->chosen() && p->bitButton(7)->chosen());
    // Each press of Previous or Next stores the selection of the parity being left and loads the
    // one being entered. Bit 6 is chosen for parity 2, vanishes while parity 1 is shown, and is
    // there again on return.
    p->bitButton(6)->click();
    ctl<QPushButton>(p, WiegandParityCtl::Previous)->click();
    QVERIFY(p->bitButton(1)->chosen() && !p->bitButton(6)->chosen());
    ctl<QPushButton>(p, WiegandParityCtl::Next)->click();
    QVERIFY(p->bitButton(6)->chosen());
    // Write from the parity page: its selection is stored first.
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    // Bits 1, 2 and 3 give 2 + 4 + 8 = 0x0E, and bit 6 gives 0x40. The parity's own bit looks
    // chosen on the page but is left out of the stored mask.
    QCOMPARE(v->record().custom.parity[0].maskLow, 0x0Eu);
    QCOMPARE(v->record().custom.parity[1].maskLow, 0x40u);
    QByteArray tail = QByteArray("\x00\x00", 2) + le32(0x0E) + le32(0) + QByteArray("\x01\x07", 2) + le32(0x40) +
                      le32(0) + QByteArray("\x05\x00", 2);
    QVERIFY(bytes(wiegand(*b).format.data).endsWith(tail));

    // The even parity bit moves from bit 0 to bit 5: slot 0 keeps its mask.
    e->setCurrentIndex(orv::CWiegandProperty::kFieldPage);
    // With "E" chosen, the click on bit 0 removes the even mark and the click on bit 5, until now
    // undefined, sets it there. Only the position in slot 0 changes; the mask that was chosen for
    // it is kept.
    ctl<QPushButton>(f, WiegandFieldCtl::EvenParityBit)->click();
    f->bitButton(0)->click();
    f->bitButton(5)->click();
    QCOMPARE(marksOf(f, 8), QStringLiteral("UIIIUEIO"));
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    const WiegandCustomFields& r = v->record().custom;
    QCOMPARE(r.numOfParity, 2);
    QCOMPARE(r.parity[0].position, 5);
    QCOMPARE(r.parity[0].maskLow, 0x0Eu);
    QCOMPARE(r.parity[1].maskLow, 0x40u);
    QCOMPARE(r.numOfField, 4);
    // 0xA is binary 1010, fields 1 and 3. The freed bit 0 now forms an undefined field of its own,
    // which shifts the ID fields up by one from the earlier mask of 5.
    QCOMPARE(r.idMask, 0xAu);  // (0, 1) undefined, (1, 3) ID, (4, 1) undefined, (6, 1) ID
}

void WiegandViewTest::formatChangeClearsTheDefinition() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    // Starts from a total and a field that differ from the defaults, 30 bits with 20 of them ID,
    // so that leftovers would show after the format change. The new custom format starts at 26
    // bits with no field and no mark, and bit 26 is locked again.
    passThroughOnModule(30, {2, 20});
    orv::COrvantaWiegandView* v = showWiegand(*b);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    QCOMPARE(f->idBits(), 20);
    choose(v, WiegandViewCtl::Format, 2);
    QCOMPARE(v->header().format, 3);
    QCOMPARE(v->header().totalBits, 26);
    QCOMPARE(v->record().custom.numOfField, 0);
    QCOMPARE(f->idBits(), 0);
    QCOMPARE(marksOf(f, 26), QString(26, QLatin1Char('U')));
    QCOMPARE(orv::text(f, WiegandFieldCtl::TotalBits), QStringLiteral("26"));
    QVERIFY(!f->bitButton(26)->isEnabled());
    QVERIFY(ctl<QPushButton>(f, WiegandFieldCtl::EvenParityBit)->isEnabled());
}

void WiegandViewTest::useDefaultAndFailId() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseWidth), QStringLiteral("40"));
    QVERIFY(!orv::control(v, WiegandViewCtl::FailIdValue)->isEnabled());
    ctl<QCheckBox>(v, WiegandViewCtl::UseDefault)->click();
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseWidth), QStringLiteral("50"));
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseInterval), QStringLiteral("2000"));
    QVERIFY(!orv::control(v, WiegandViewCtl::PulseWidth)->isEnabled() &&
            !orv::control(v, WiegandViewCtl::PulseInterval)->isEnabled());
    ctl<QCheckBox>(v, WiegandViewCtl::FailId)->click();
    QVERIFY(orv::control(v, WiegandViewCtl::FailIdValue)->isEnabled());
    ctl<QLineEdit>(v, WiegandViewCtl::FailIdValue)->setText(QStringLiteral("4242"));
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    fpmsim::WiegandState w = wiegand(*b);
    QCOMPARE(w.format.pulse_width, 50);
    QCOMPARE(w.format.pulse_interval, 2000);
    QCOMPARE(w.options, 2u);
    // An entry that is missing would be created as 0 by operator[] and fail the comparison; w
    // cannot be const for this reason, and because it is assigned again below.
    QCOMPARE(w.alt_values[255], 4242u);
    // The module's timing changes elsewhere. Shown again: the tick stays and keeps the timing fields
    // locked, and Write still sends the default timing the tick stands for.
    WiegandFormatHeader standard{FPM_WIEGAND_FORMAT_STANDARD_26, 26};
    // The timing is set through the session and not through the view, so the view does not know of
    // it until it is shown again.
    QCOMPARE(onSession([&] { return FPM_SetWiegandFormat(&standard, nullptr, 40, 1500); }), 0);
    b->frame().showSlot(orv::kSlotMain);
    showWiegand(*b);
    QVERIFY(ctl<QCheckBox>(v, WiegandViewCtl::UseDefault)->isChecked());
    QVERIFY(!orv::control(v, WiegandViewCtl::PulseWidth)->isEnabled());
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    w = wiegand(*b);
    QCOMPARE(w.format.pulse_width, 50);
    QCOMPARE(w.format.pulse_interval, 2000);
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseWidth), QStringLiteral("50"));
    QCOMPARE(orv::text(v, WiegandViewCtl::PulseInterval), QStringLiteral("2000"));
    ctl<QCheckBox>(v, WiegandViewCtl::UseDefault)->click();
    QVERIFY(orv::control(v, WiegandViewCtl::PulseWidth)->isEnabled() &&
            orv::control(v, WiegandViewCtl::PulseInterval)->isEnabled());
    ctl<QCheckBox>(v, WiegandViewCtl::FailId)->click();
    QVERIFY(!orv::control(v, WiegandViewCtl::FailIdValue)->isEnabled());
}

void WiegandViewTest::commandCards() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    // Action code 48 belongs to list position 1, and position 0 is sent as 16. The list of cards
    // shows only those of the chosen action, while cardCount covers all of them.
    QCOMPARE(onSession([&] { return FPM_AddWiegandCommandCard(300, 48); }), 0);
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QCOMPARE(v->cardCount(), 1);
    QCOMPARE(orv::text(v, WiegandViewCtl::Cards), QString());  // "Enroll" has none
    choose(v, WiegandViewCtl::Action, 1);
    QCOMPARE(orv::text(v, WiegandViewCtl::Cards), QStringLiteral("300 "));
    choose(v, WiegandViewCtl::Action, 0);
    for (const char* id : {"100", "200"}) {
        ctl<QLineEdit>(v, WiegandViewCtl::CardId)->setText(QString::fromLatin1(id));
        QVERIFY(press(v, WiegandViewCtl::Add).isEmpty());
    }
    QCOMPARE(orv::text(v, WiegandViewCtl::Cards), QStringLiteral("100 200 "));
    ctl<QLineEdit>(v, WiegandViewCtl::CardId)->setText(QStringLiteral("0"));
    // A card ID of 0 is refused with a message and not added, so the count stays at 3.
    QCOMPARE(press(v, WiegandViewCtl::Add), QStringList{message(60120)});
    QCOMPARE(v->cardCount(), 3);
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    const fpmsim::WiegandState w = wiegand(*b);
    QCOMPARE(w.command_cards.size(), std::size_t{3});
    // Cards are written in the order they were added, with the one read from the module first:
    // 300, 100, 200.
    QCOMPARE(w.command_cards[2], (std::pair<std::uint32_t, std::uint8_t>{200, 16}));
    // The module acts on a card it knows.
    b->sim().control("card 0 200");
    QCOMPARE(wiegand(*b).last_action, std::optional<std::uint8_t>(16));

    // 3 cards plus these 13 fill the view's limit of 16, so the next one is refused.
    for (int i = 0; i < 13; ++i) {
        ctl<QLineEdit>(v, WiegandViewCtl::CardId)->setText(QString::number(1000 + i));
        QVERIFY(press(v, WiegandViewCtl::Add).isEmpty());
    }
    QCOMPARE(v->cardCount(), 16);
    ctl<QLineEdit>(v, WiegandViewCtl::CardId)->setText(QStringLiteral("5000"));
    QCOMPARE(press(v, WiegandViewCtl::Add), QStringList{message(60149)});
    QCOMPARE(v->cardCount(), 16);
    choose(v, WiegandViewCtl::Action, 3);
    // "Clear all" drops the cards of every action, not just the chosen one, and sets the action
    // back to the first entry. The module keeps its three cards until the next Write.
    QVERIFY(press(v, WiegandViewCtl::ClearAll).isEmpty());
    QCOMPARE(v->cardCount(), 0);
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Action)->currentIndex(), 0);
    QCOMPARE(orv::text(v, WiegandViewCtl::Cards), QString());
    QCOMPARE(wiegand(*b).command_cards.size(), std::size_t{3});  // nothing sent
}

void WiegandViewTest::writeStopsAtTheFirstError() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    ctl<QLineEdit>(v, WiegandViewCtl::PulseWidth)->setText(QStringLiteral("300"));  // more than the module takes
    PacketRecorder rec;
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(60119)});
    // The format goes out first. When the module refuses it, the port modes, options, alternative
    // values and cards are not sent, so the module is not left with half of a new configuration
    // from the later steps.
    QCOMPARE(rec.commands(), (std::vector<int>{0xC0}));
    // A field that holds no number is refused before anything is sent.
    ctl<QLineEdit>(v, WiegandViewCtl::PulseWidth)->setText(QString());
    QStringList texts = press(v, WiegandViewCtl::Write);
    QCOMPARE(texts.size(), 1);
    // The recorder still holds the one packet of the first attempt; an unchanged list shows that
    // the empty field sent nothing.
    QCOMPARE(rec.commands(), (std::vector<int>{0xC0}));
}

void WiegandViewTest::failedFormatReadKeepsTheShownFormat() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    passThroughOnModule(6, {1, 4});
    orv::COrvantaWiegandView* v = showWiegand(*b);
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Format)->currentText(), QStringLiteral("Pass Through"));
    // The module now reports a custom format of 13 fields, more than a record holds: the read fails
    // after its format and timing came in.
    b->sim().set_handler(0, FPM_CMD_READ_EXTENDED_WIEGAND_FORMAT, [](fpmsim::Exchange& x) {
        // 26 bits in 13 fields of one bit each, (0, 1) to (12, 1), closed by zero parities and an
        // empty ID mask.
        fpmsim::Bytes data = {26, 13};
        for (std::uint8_t j = 0; j < 13; ++j) data.insert(data.end(), {j, 1});
        data.insert(data.end(), {0, 0, 0});
        // The parameter packs the format number into the top byte, the pulse width into the next
        // and the interval into the low 16 bits: custom, 60 and 1500.
        x.answer(fpmsim::wire::result::kSuccess, 3u << 24 | 60u << 16 | 1500u, static_cast<std::uint32_t>(data.size()));
        x.send_raw_block(data);
    });
    QStringList boxes;
    // The view reads the module when it is shown, so leaving for the main slot and coming back
    // triggers the failing read.
    b->frame().showSlot(orv::kSlotMain);
    showWiegand(*b, &boxes);
    QCOMPARE(boxes.size(), 1);
    // Write sends the format the view shows.
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Format)->currentText(), QStringLiteral("Pass Through"));
    QCOMPARE(press(v, WiegandViewCtl::Write), QStringList{message(58034)});
    const fpmsim::WiegandState w = wiegand(*b);
    QCOMPARE(int(w.format.format), FPM_WIEGAND_FORMAT_PASS_THROUGH);
    // The width is the 40 of the first read and not the 60 that came with the refused format, so
    // nothing of the failed answer has reached the fields.
    QCOMPARE(w.format.pulse_width, 40);
    QCOMPARE(bytes(w.format.data), QByteArray("\x06\x01\x01\x04", 4));
}

void WiegandViewTest::saveSavesAndFilesRoundTrip() {
    std::unique_ptr<Bench> b(bench("B23C"));
    QVERIFY(connectAndList(*b));
    orv::COrvantaWiegandView* v = showWiegand(*b);
    choose(v, WiegandViewCtl::Format, 1);
    orv::CWiegandFormat* f = v->editor()->fieldPage();
    setTotal(f, 6);
    mark(f, QStringLiteral("UIIIIU"));
    // The count is taken beforehand because only the increase matters: Save must write the
    // configuration and then send the save command exactly once.
    const unsigned saves = b->sim().state(0).requests[FPM_CMD_SAVE];
    QCOMPARE(press(v, WiegandViewCtl::Save), QStringList{message(58035)});
    QCOMPARE(b->sim().state(0).requests[FPM_CMD_SAVE], saves + 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wiegand.cfg"));
    {
        // The block limits how long the two answerers live, so the file dialog and boxes of the
        // load step below meet fresh ones. Both must be in place before the click that opens the
        // dialog.
        BoxAnswers boxes;
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, WiegandViewCtl::SaveFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigSaved)});
    }
    QCOMPARE(QFileInfo(path).size(), 264 + 12 + 112);
    ConfigFileHeader header{};
    QCOMPARE(FPM_ReadConfigurationHeader(path.toLocal8Bit().constData(), &header), 0);
    QVERIFY(QByteArray(header.comment).endsWith(": Wiegand Configurations"));

    // The module changes; the file brings the format back and the view shows it.
    WiegandFormatHeader h{FPM_WIEGAND_FORMAT_STANDARD_26, 26};
    // Without this change the module would still hold the saved format, and the checks after
    // loading would pass even if the file were never applied.
    QCOMPARE(onSession([&] { return FPM_SetWiegandFormat(&h, nullptr, 40, 2000); }), 0);
    {
        BoxAnswers boxes;
        Answer file = answerFileDialog(path);
        ctl<QPushButton>(v, WiegandViewCtl::LoadFile)->click();
        QVERIFY(settled());
        QVERIFY(file.done());
        QCOMPARE(boxes.texts, QStringList{message(orv::msg::kConfigLoaded)});
    }
    QCOMPARE(bytes(wiegand(*b).format.data), QByteArray("\x06\x01\x01\x04", 4));
    QCOMPARE(ctl<QComboBox>(v, WiegandViewCtl::Format)->currentIndex(), 1);
    QCOMPARE(marksOf(f, 6), QStringLiteral("UIIIIU"));
    // A cancelled dialog does nothing.
    BoxAnswers boxes;
    // An empty path stands for cancelling. done() confirms that the dialog did open, so the
    // absence of boxes is not due to a click without effect.
    Answer cancel = answerFileDialog({});
    ctl<QPushButton>(v, WiegandViewCtl::LoadFile)->click();
    QVERIFY(settled());
    QVERIFY(cancel.done());
    QVERIFY(boxes.texts.isEmpty());
}

ORV_GUI_TEST(WiegandViewTest);
#include "test_wiegand_view.moc"
