// What the desktop and its assistive tools see of the windows: the title, the message line as an
// announced status, message boxes over their window.
#include <QAccessible>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "app/strings.hpp"
#include "gui_fixture.hpp"

using namespace orvtest;

class DesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleNamesTheProductOnce();
    void messageLineIsAnAnnouncedStatus();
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
    auto* line = ctl<QLineEdit>(&b.view(), 1249);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(line);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Message"));
    // What an assistive tool reads of it after a new message (the platform bridge announces the
    // change events; Qt's offscreen platform has none to observe).
    b.view().showMessage(orv::msg::kPlaceFinger);
    QCOMPARE(a->text(QAccessible::Description), QString::fromUtf8(orv::message_text(orv::msg::kPlaceFinger)));
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Message"));
}

ORV_GUI_TEST(DesktopTest);
#include "test_desktop.moc"
