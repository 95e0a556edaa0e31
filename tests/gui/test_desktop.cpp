// SPDX-License-Identifier: Apache-2.0
// What the desktop and its assistive tools see of the windows: the title, the message line as an
// announced status, message boxes over their window.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include "app/comm_setup.hpp"
#include "app/comm_test.hpp"
#include "app/packet_trace.hpp"
#include "controls/wiegand_bit_button.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "texts/strings.hpp"
#include "views/blacklist_dialog.hpp"
#include "views/main_view_ctl.hpp"
#include "views/site_key_dialog.hpp"
#include "views/smartcard_setup.hpp"
#include "views/wiegand_property.hpp"

using namespace orvtest;
namespace MainViewCtl = orv::MainViewCtl;

class DesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleNamesTheProductOnce();
    void messageLineIsAnAnnouncedStatus();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void wiegandBitsTellTheirKind();
    void aLowScreenScrollsTheForm();
    void startUpWaitsForThePlacedWindow();
    void numberBoxesNameTheProduct();
};


void DesktopTest::titleNamesTheProductOnce() {
    const QString org = QCoreApplication::organizationName(), app = QCoreApplication::applicationName();
    const QString shown = QGuiApplication::applicationDisplayName();
    orv::name_application();
    Bench b;
    b.open();
    const QString title = b.frame().windowTitle();
    // The window system appends the display name to a title that does not end with it.
    QVERIFY(title.endsWith(QGuiApplication::applicationDisplayName()));
    QCOMPARE(title.count(QStringLiteral("Orvanta")), 1);
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(app);
    QGuiApplication::setApplicationDisplayName(shown);
}

void DesktopTest::messageLineIsAnAnnouncedStatus() {
    Bench b;
    QVERIFY(b.connectAndList());
    auto* line = ctl<QLineEdit>(&b.view(), MainViewCtl::MessageLine);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Message"));
    // What an assistive tool reads of it after a new message (the platform bridge announces the
    // change events; Qt's offscreen platform has none to observe).
    b.view().showMessage(orv::msg::kPlaceFinger);
    QCOMPARE(a->text(QAccessible::Description), QString::fromUtf8(orv::message_text(orv::msg::kPlaceFinger)));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Message"));
}

namespace {

// What an assistive tool calls a control.
QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

bool isField(QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith(QLatin1String("qt_")) && !w->focusProxy() &&
           !qobject_cast<QTabBar*>(w);
}

// The faults of the controls of `area` that an assistive tool meets: a field without a name, a
// combo box without a label that names it (Qt 6.4 passes only a label's name on for combo boxes),
// buttons that look alike and are named alike.
QStringList namingFaults(QWidget* area) {
    QStringList faults;
    QSet<QWidget*> labelled;
    for (auto* l : area->findChildren<QLabel*>())
        if (l->buddy()) labelled.insert(l->buddy());
    QMap<QString, QStringList> buttonNames;  // visible text -> accessible names
    for (QWidget* w : area->findChildren<QWidget*>()) {
        if (!isField(w) || !w->isVisibleTo(area)) continue;
        const QString name = accessibleName(w);
        const QString id = w->objectName() + QLatin1Char(':') + QString::fromLatin1(w->metaObject()->className());
        if (name.isEmpty()) faults << id + QStringLiteral(" has no name");
        if (qobject_cast<QComboBox*>(w) && !labelled.contains(w)) faults << id + QStringLiteral(" has no label");
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
            buttonNames[b->text().remove(QLatin1Char('&'))] << name;
    }
    for (auto it = buttonNames.begin(); it != buttonNames.end(); ++it) {
        const QStringList names = it.value();
        if (QSet<QString>(names.begin(), names.end()).size() < names.size())
            faults << QStringLiteral("buttons \"%1\" are named alike: %2").arg(it.key(), names.join(QLatin1Char('/')));
    }
    return faults;
}

enum Area { kView, kPage, kCommSetup, kCommTest, kTrace, kBlacklist, kCardSetup, kSiteKeys, kWiegandProperty };

}  // namespace

void DesktopTest::everyControlIsNamed_data() {
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("index");
    const std::pair<const char*, int> views[] = {{"System", orv::kSlotSystem},
                                                 {"Wiegand", orv::kSlotWiegand},
                                                 {"Log", orv::kSlotLog},
                                                 {"UserMem", orv::kSlotUserMemory},
                                                 {"Upgrade", orv::kSlotUpgrade}};
    for (auto [name, slot] : views) QTest::newRow(name) << int(kView) << slot;
    for (int page = 0; page < 6; ++page)
        QTest::newRow(qPrintable(QStringLiteral("Main page %1").arg(page))) << int(kPage) << page;
    QTest::newRow("Communication Setup") << int(kCommSetup) << 0;
    QTest::newRow("Comm Test") << int(kCommTest) << 0;
    QTest::newRow("Packet Trace") << int(kTrace) << 0;
    QTest::newRow("Blacklist") << int(kBlacklist) << 0;
    QTest::newRow("Smart card setup") << int(kCardSetup) << 0;
    QTest::newRow("Site keys") << int(kSiteKeys) << 0;
    QTest::newRow("Wiegand format") << int(kWiegandProperty) << 0;
}

void DesktopTest::everyControlIsNamed() {
    QFETCH(int, area);
    QFETCH(int, index);
    Bench b;
    QVERIFY(b.connectAndList());
    BoxAnswers boxes;
    std::unique_ptr<QWidget> dialog;
    QWidget* target = nullptr;
    switch (area) {
    case kView:
        b.frame().showSlot(index);
        b.idle();
        target = b.frame().viewOfSlot(index);
        break;
    case kPage: {
        QTabWidget* sheet = b.view().findChild<QTabWidget*>();
        if (index >= sheet->count()) QSKIP("the sheet has fewer pages");
        sheet->setCurrentIndex(index);
        // The list and the message line are the view's, shown with every page.
        target = index == 0 ? static_cast<QWidget*>(&b.view()) : sheet->currentWidget();
        break;
    }
    case kCommSetup: dialog = std::make_unique<orv::CCommSetupDlg>(&b.app(), &b.frame()); break;
    case kCommTest: dialog = std::make_unique<orv::CCommTestDlg>(&b.app(), &b.frame()); break;
    case kTrace: dialog = std::make_unique<orv::CPacketTraceDlg>(&b.frame()); break;
    case kBlacklist: dialog = std::make_unique<orv::CBlacklistDialog>(&b.frame()); break;
    case kCardSetup: dialog = std::make_unique<orv::CSmartCardSetupDlg>(&b.frame()); break;
    case kSiteKeys: dialog = std::make_unique<orv::CSiteKeyDlg>(orv::CSiteKeyDlg::Mode{}, &b.frame()); break;
    case kWiegandProperty: dialog = std::make_unique<orv::CWiegandProperty>(&b.frame()); break;
    }
    if (dialog) {
        dialog->show();
        target = dialog.get();
    }
    QVERIFY(target);
    b.idle();
    const QStringList faults = namingFaults(target);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

void DesktopTest::wiegandBitsTellTheirKind() {
    QWidget host;
    orv::CWiegandBitButton bit(&host);
    QCOMPARE(accessibleName(&bit), QStringLiteral("Undefined bit"));
    for (auto [kind, name] : {std::pair{int(orv::kBitId), "User ID bit"},
                              {int(orv::kBitEven), "Even parity bit"},
                              {int(orv::kBitOdd), "Odd parity bit"},
                              {int(orv::kBitUndefined), "Undefined bit"}}) {
        bit.setKind(kind);
        QCOMPARE(accessibleName(&bit), QString::fromLatin1(name));
    }
}

void DesktopTest::aLowScreenScrollsTheForm() {
    Bench b;
    QVERIFY(b.connectAndList());
    auto* scroller = qobject_cast<QScrollArea*>(b.frame().centralWidget());
    QVERIFY(scroller);
    const QSize whole = b.frame().size();
    // Room enough: the layout's own fixed size, nothing to scroll.
    b.frame().fitTo(QRect(0, 0, 1920, whole.height() + 200));
    QCOMPARE(b.frame().size(), whole);
    QVERIFY(!scroller->verticalScrollBar()->isVisibleTo(&b.frame()));
    // A screen 300 pixels too low (a laptop at 150 %): the window fits it, and the bottom of the form
    // (the status bar stays in sight) scrolls into view.
    const QRect low(0, 0, 1920, whole.height() - 300);
    b.frame().fitTo(low);
    b.frame().show();
    QVERIFY(b.frame().height() + 40 <= low.height());
    QVERIFY(b.frame().statusBar()->geometry().bottom() < b.frame().height());
    QVERIFY(waitFor([&] { return scroller->verticalScrollBar()->isVisibleTo(&b.frame()); }, 2000));
    QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
    QWidget* bottom = orv::control(&b.view(), MainViewCtl::MessageLine);
    scroller->ensureWidgetVisible(bottom);
    const QRect seen = scroller->viewport()->rect();
    const QRect where(bottom->mapTo(scroller->viewport(), QPoint(0, 0)), bottom->size());
    QVERIFY(seen.contains(where));
    b.frame().fitTo(QRect(0, 0, 1920, whole.height() + 200));
    QCOMPARE(b.frame().size(), whole);
}

void DesktopTest::startUpWaitsForThePlacedWindow() {
    QWidget w;
    w.show();
    bool ran = false, exposed = false;
    orv::when_placed(&w, [&] {
        ran = true;
        exposed = w.windowHandle() && w.windowHandle()->isExposed();
    });
    QVERIFY(!ran);  // never from inside the call: the window system places the window first
    QVERIFY(waitFor([&] { return ran; }, 5000));
    QVERIFY(exposed);
}

void DesktopTest::numberBoxesNameTheProduct() {
    // The box that refuses a number field's text carries the product's title, as every other box.
    Bench b;
    QVERIFY(b.connectAndList());
    BoxAnswers boxes;
    QWidget host;
    orv::Control table[] = {{1005, orv::Kind::Edit, "", 0, 0, 40, 12}};
    orv::build_controls(&host, table);
    orv::set_text(&host, 1005, QStringLiteral("x"));
    int value = 0;
    orv::DataExchange dx(&host);
    dx.number(1005, &value, 0, 9);
    QVERIFY(!dx.take());
    QVERIFY(waitFor([&] { return !boxes.captions.isEmpty(); }, 2000));
    QCOMPARE(boxes.captions.first(), QString::fromUtf8(orv::message_text(orv::msg::kTitle)));
}

ORV_GUI_TEST(DesktopTest);
#include "test_desktop.moc"
