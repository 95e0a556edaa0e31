// SPDX-License-Identifier: Apache-2.0
// The windows by keyboard alone: Tab reaches every control of a view and comes back round, no
// control keeps the focus for itself, every Alt-letter of a window reaches one control or menu, and
// the frame's own keys (F10, Ctrl+Q, F1) do what the desktop's habits say.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTreeView>

#include <map>

#include "app/comm_setup.hpp"
#include "app/comm_test.hpp"
#include "app/packet_trace.hpp"
#include "controls/byte_edit.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "views/blacklist_dialog.hpp"
#include "views/blacklist_dialog_ctl.hpp"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/site_key_dialog.hpp"
#include "views/smartcard_setup.hpp"
#include "views/upgrade_view_ctl.hpp"

using namespace orvtest;
namespace BlacklistDialogCtl = orv::BlacklistDialogCtl;
namespace MainTabCtl = orv::MainTabCtl;
namespace UpgradeViewCtl = orv::UpgradeViewCtl;

class KeyboardTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabReachesEveryControlOfEachView_data();
    void tabReachesEveryControlOfEachView();
    void hexEditorLetsCtrlTabLeave();
    void commentBoxPassesTabOn();
    void altLettersAreUniqueInEachView_data();
    void altLettersAreUniqueInEachView();
    void frameKeys();
    void enterInTheBlacklistIdAdds();
    void arrowKeysInTheUserListFillTheIds();
    void escapeCancelsAFingerWait();
    void dialogFieldsHaveTheirOwnAltLetters_data();
    void dialogFieldsHaveTheirOwnAltLetters();
};

namespace {

bool takesTabFocus(const QWidget* w, const QWidget* window) {
    // Of a group of radio buttons Tab reaches the chosen one; the arrow keys move within the group.
    if (auto* r = qobject_cast<const QRadioButton*>(w); r && r->autoExclusive() && !r->isChecked()) return false;
    return w->isVisibleTo(window) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The controls that Tab should reach inside `area` (a view or a dialog).
QList<QWidget*> tabTargets(QWidget* area) {
    QList<QWidget*> out;
    for (QWidget* w : area->findChildren<QWidget*>())
        if (takesTabFocus(w, area->window()) && !w->objectName().startsWith(QLatin1String("qt_"))) out << w;
    return out;
}

// Presses Tab (or Shift+Tab) from the focus on `start` until the focus comes back to it, at most
// `max` times; returns the widgets that had the focus, in order, and whether it came back.
std::pair<QList<QWidget*>, bool> tabRound(QWidget* start, bool forward = true, int max = 300) {
    QWidget* window = start->window();
    start->setFocus(Qt::TabFocusReason);
    QList<QWidget*> seen;
    bool left = false;  // a date or time field keeps the focus while Tab moves through its sections
    for (int i = 0; i < max; ++i) {
        QWidget* f = window->focusWidget();
        if (!f) break;
        // The hex editor keeps Tab for its panes; Ctrl+Tab leaves it, as in a text editor.
        const Qt::KeyboardModifiers ctrl = qobject_cast<orv::CByteEditCtrl*>(f) ? Qt::ControlModifier : Qt::NoModifier;
        QTest::keyClick(f, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        ctrl | (forward ? Qt::NoModifier : Qt::ShiftModifier));
        QWidget* next = window->focusWidget();
        if (next == start && left) return {seen, true};
        left = left || next != start;
        seen << next;
    }
    return {seen, false};
}

QString names(const QList<QWidget*>& ws) {
    QStringList out;
    for (QWidget* w : ws) out << w->objectName() + QLatin1Char(':') + QString::fromLatin1(w->metaObject()->className());
    return out.join(QLatin1Char(' '));
}

// The Alt-letter that `text` gives, or 0.
QChar mnemonicOf(const QString& text) {
    const QKeySequence k = QKeySequence::mnemonic(text);
    if (k.isEmpty()) return {};
    return QChar(k[0].key()).toUpper();
}

// Every Alt-letter shown in `window` with the texts that carry it: buttons, labels with a buddy,
// tabs of the shown tab bars, group boxes, and the menus of the menu bar.
std::map<QChar, QStringList> altLetters(QWidget* window) {
    std::map<QChar, QStringList> out;
    auto add = [&](const QString& text) {
        if (QChar c = mnemonicOf(text); !c.isNull()) out[c] << text;
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window)) continue;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) add(b->text());
        else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) add(l->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w)) add(g->title());
        else if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) add(t->tabText(i));
        else if (auto* m = qobject_cast<QMenuBar*>(w))
            for (QAction* a : m->actions()) add(a->text());
    }
    return out;
}

const std::pair<const char*, int> kSlots[] = {
    {"Main", orv::kSlotMain}, {"System", orv::kSlotSystem},      {"Wiegand", orv::kSlotWiegand},
    {"Log", orv::kSlotLog},   {"UserMem", orv::kSlotUserMemory}, {"Upgrade", orv::kSlotUpgrade},
};

QWidget* showSlot(Bench& b, int slot) {
    BoxAnswers boxes;  // a view that cannot read its module says so; the keys are tried all the same
    b.frame().showSlot(slot);
    b.idle();
    return b.frame().viewOfSlot(slot);
}

}  // namespace

void KeyboardTest::tabReachesEveryControlOfEachView_data() {
    QTest::addColumn<int>("slot");
    for (auto [name, slot] : kSlots) QTest::newRow(name) << slot;
}

void KeyboardTest::tabReachesEveryControlOfEachView() {
    QFETCH(int, slot);
    Bench b;
    QVERIFY(b.connectAndList());
    QWidget* view = showSlot(b, slot);
    QVERIFY(view);
    const QList<QWidget*> targets = tabTargets(view);
    QVERIFY(!targets.isEmpty());
    for (bool forward : {true, false}) {
        QWidget* start = targets.first();
        auto [seen, back] = tabRound(start, forward);
        QVERIFY2(back, qPrintable(QStringLiteral("Tab never came back to %1, it went %2")
                                      .arg(start->objectName(), names(seen.mid(0, 60)))));
        QSet<QWidget*> missing(targets.begin(), targets.end());
        missing.remove(start);
        for (QWidget* w : seen) missing.remove(w);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not reached by Tab: ") + names(missing.values())));
    }
}

void KeyboardTest::hexEditorLetsCtrlTabLeave() {
    Bench b;
    QVERIFY(b.connectAndList());
    QWidget* view = showSlot(b, orv::kSlotUserMemory);
    auto* editor = view->findChild<orv::CByteEditCtrl*>();
    QVERIFY(editor);
    using Press = std::pair<Qt::Key, Qt::KeyboardModifiers>;
    for (auto [key, mods] :
         {Press{Qt::Key_Tab, Qt::ControlModifier}, Press{Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}}) {
        editor->setFocus(Qt::TabFocusReason);
        QTest::keyClick(editor, key, mods);
        QVERIFY(b.frame().focusWidget() != editor);
    }
    // Plain Tab still switches the editor's panes and keeps the focus.
    editor->setFocus(Qt::TabFocusReason);
    const int mode = editor->mode();
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(b.frame().focusWidget(), editor);
    QVERIFY(editor->mode() != mode);
}

void KeyboardTest::commentBoxPassesTabOn() {
    Bench b;
    QVERIFY(b.connectAndList());
    QWidget* view = showSlot(b, orv::kSlotUpgrade);
    auto* comment = ctl<QPlainTextEdit>(view, UpgradeViewCtl::SaveComment);
    QVERIFY(comment);
    comment->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(comment, QStringLiteral("ab"));
    QTest::keyClick(comment, Qt::Key_Tab);
    QCOMPARE(comment->toPlainText(), QStringLiteral("ab"));
    QVERIFY(b.frame().focusWidget() != comment);
}

void KeyboardTest::altLettersAreUniqueInEachView_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("page");
    for (auto [name, slot] : kSlots) QTest::newRow(name) << slot << -1;
    for (int page : {0, 1, 2, 3, 4})
        QTest::newRow(qPrintable(QStringLiteral("Main page %1").arg(page))) << int(orv::kSlotMain) << page;
}

void KeyboardTest::altLettersAreUniqueInEachView() {
    QFETCH(int, slot);
    QFETCH(int, page);
    Bench b;
    QVERIFY(b.connectAndList());
    showSlot(b, slot);
    if (page >= 0) {
        QTabWidget* sheet = b.view().findChild<QTabWidget*>();
        QVERIFY(sheet);
        if (page >= sheet->count()) QSKIP("the sheet has fewer pages");
        sheet->setCurrentIndex(page);
    }
    QStringList clashes;
    for (auto& [letter, texts] : altLetters(&b.frame()))
        if (texts.size() > 1) clashes << QStringLiteral("Alt+%1: %2").arg(letter).arg(texts.join(QStringLiteral(", ")));
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral("; "))));
}

void KeyboardTest::frameKeys() {
    Bench b;
    QVERIFY(b.connectAndList());
    b.frame().show();
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    // F10 opens the first menu of the bar.
    QTest::keyClick(&b.frame(), Qt::Key_F10);
    QVERIFY(waitFor([&] { return b.frame().menuBar()->activeAction() != nullptr; }, 2000));
    QVERIFY(waitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    // Escape closes the menu again.
    QVERIFY(waitFor(
        [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
            return QApplication::activePopupWidget() == nullptr;
        },
        2000));
    // F1 opens the help, named as such.
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    Answer help = answerNext([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                             [](QWidget* w) {
                                 QCOMPARE(w->windowTitle(), QStringLiteral("Orvanta Help"));
                                 static_cast<QMessageBox*>(w)->accept();
                             });
    QTest::keyClick(&b.frame(), Qt::Key_F1);
    QVERIFY(waitFor([&] { return help.done(); }, 5000));
    // Ctrl+Q closes the window.
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    QTest::keyClick(&b.frame(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return !b.frame().isVisible(); }, 5000));
}

void KeyboardTest::enterInTheBlacklistIdAdds() {
    Bench b;
    QVERIFY(b.connectAndList());
    orv::CBlacklistDialog dlg(&b.frame());
    dlg.show();
    QVERIFY(settled());  // the dialog has read the module's list
    auto* id = ctl<QLineEdit>(&dlg, BlacklistDialogCtl::UserId);
    id->setFocus();
    id->setText(QStringLiteral("42"));
    QTest::keyClick(id, Qt::Key_Return);
    QVERIFY(waitFor([&] { return dlg.ids() == std::vector<std::uint32_t>{42}; }, 5000));
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
}

void KeyboardTest::arrowKeysInTheUserListFillTheIds() {
    Bench b;
    for (std::uint32_t id : {3u, 7u, 12u}) b.sim().enroll(0, id, id);
    QVERIFY(b.connectAndList());
    auto* tab = b.view().sheet()->page<orv::CMainTab>();
    QVERIFY(tab);
    QTreeView* list = b.view().userList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(settled());
    QCOMPARE(orv::text(tab, MainTabCtl::UserId), QStringLiteral("3"));
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(settled());
    QCOMPARE(orv::text(tab, MainTabCtl::UserId), QStringLiteral("7"));
    QTest::keyClick(list, Qt::Key_End);
    QVERIFY(settled());
    QCOMPARE(orv::text(tab, MainTabCtl::UserId), QStringLiteral("12"));
    // Enter chooses the current row again after the field was changed by hand.
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("99"));
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(settled());
    QCOMPARE(orv::text(tab, MainTabCtl::UserId), QStringLiteral("12"));
}

void KeyboardTest::escapeCancelsAFingerWait() {
    Bench b;
    QVERIFY(b.connectAndList());
    b.frame().show();
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    auto* tab = b.view().sheet()->page<orv::CMainTab>();
    ctl<QAbstractButton>(tab, MainTabCtl::Identify)->click();  // Identify: waits for a finger
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    b.view().userList()->setFocus();
    QTest::keyClick(b.view().userList(), Qt::Key_Escape);
    QVERIFY(settled());
    QCOMPARE(b.sim().state(0).requests[0x60], 1u);  // the module's cancel
    QVERIFY(!b.sim().state(0).waiting_for_finger);
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Identify)->isEnabled());
}

enum Dialog { kCommSetup, kCommTest, kTrace, kBlacklist, kCardSetup, kSiteKeys };

void KeyboardTest::dialogFieldsHaveTheirOwnAltLetters_data() {
    QTest::addColumn<int>("dialog");
    QTest::newRow("Communication setup") << int(kCommSetup);
    QTest::newRow("Comm Test") << int(kCommTest);
    QTest::newRow("Trace") << int(kTrace);
    QTest::newRow("Blacklist") << int(kBlacklist);
    QTest::newRow("Smart card setup") << int(kCardSetup);
    QTest::newRow("Site keys") << int(kSiteKeys);
}

// Every field of a dialog (a labelled box, a check box, a radio button) has an Alt-letter of its
// own, and the letter of a label moves the focus to its box.
void KeyboardTest::dialogFieldsHaveTheirOwnAltLetters() {
    QFETCH(int, dialog);
    Bench b;
    QVERIFY(b.connectAndList());
    b.frame().show();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    BoxAnswers boxes;
    std::unique_ptr<QDialog> dlg;
    switch (dialog) {
    case kCommSetup: dlg = std::make_unique<orv::CCommSetupDlg>(&b.app(), &b.frame()); break;
    case kCommTest: dlg = std::make_unique<orv::CCommTestDlg>(&b.app(), &b.frame()); break;
    case kTrace: dlg = std::make_unique<orv::CPacketTraceDlg>(&b.frame()); break;
    case kBlacklist: dlg = std::make_unique<orv::CBlacklistDialog>(&b.frame()); break;
    case kCardSetup: dlg = std::make_unique<orv::CSmartCardSetupDlg>(&b.frame()); break;
    case kSiteKeys: dlg = std::make_unique<orv::CSiteKeyDlg>(orv::CSiteKeyDlg::Mode{}, &b.frame()); break;
    }
    dlg->show();
    // The setup dialog's search row, shown by "More >>", has its fields too.
    if (dialog == kCommSetup) click(dlg.get(), orv::CCommSetupDlg::kMoreButton);
    dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    QVERIFY(settled());
    QStringList missing, clashes;
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(dlg.get())) continue;
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy() && (l->buddy()->focusPolicy() & Qt::TabFocus))
            text = l->text();
        else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            text = static_cast<QAbstractButton*>(w)->text();
        else continue;
        if (!text.isEmpty() && mnemonicOf(text).isNull()) missing << text;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    for (auto& [letter, texts] : altLetters(dlg.get()))
        if (texts.size() > 1) clashes << QStringLiteral("Alt+%1: %2").arg(letter).arg(texts.join(QStringLiteral(", ")));
    QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(QStringLiteral("; "))));
    for (QLabel* l : dlg->findChildren<QLabel*>()) {
        QWidget* box = l->buddy();
        if (!box || !l->isVisibleTo(dlg.get()) || !box->isEnabled() || !box->isVisibleTo(dlg.get()) ||
            !(box->focusPolicy() & Qt::TabFocus))
            continue;
        const QChar letter = mnemonicOf(l->text());
        const int key = letter.isDigit() ? Qt::Key_0 + (letter.unicode() - '0') : Qt::Key_A + (letter.unicode() - 'A');
        // The frame shown first may take the activation back for a moment.
        dlg->activateWindow();
        QVERIFY(waitFor([&] { return dlg->isAncestorOf(QApplication::focusWidget()); }, 5000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
        QVERIFY2(
            waitFor(
                [&] { return QApplication::focusWidget() == box || box->isAncestorOf(QApplication::focusWidget()); },
                2000),
            qPrintable(l->text()));
    }
}

ORV_GUI_TEST(KeyboardTest);
#include "test_keyboard.moc"
