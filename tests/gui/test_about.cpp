// SPDX-License-Identifier: Apache-2.0
// The About box: the product version the rest of the product states, the licence, and a layout
// without clipped or overlapping texts.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/about.hpp"
#include "fpm/fpm.h"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"

class AboutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statesTheVersionAndTheLicence();
};

void AboutTest::statesTheVersionAndTheLicence() {
    orv::CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QStringList texts;
    for (const QLabel* l : about.findChildren<QLabel*>())
        if (!l->text().isEmpty()) texts << l->text();
    // "5.0" of FPM_VERSION "5.0.0": the version of the header, the packages and fpm.pc.
    const QString version = QString::fromLatin1(FPM_VERSION).section(QLatin1Char('.'), 0, 1);
    QVERIFY2(texts.contains(QStringLiteral("Helvik Orvanta Fingerprint Reader Version ") + version),
             qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY2(texts.contains(QStringLiteral("Licensed under the Apache License, Version 2.0")),
             qPrintable(texts.join(QLatin1Char('|'))));
    ORV_VERIFY_LAYOUT(&about);
    // OK stands to the right of both texts and closes the box.
    auto* ok = about.findChild<QPushButton*>();
    QVERIFY(ok);
    for (const QLabel* l : about.findChildren<QLabel*>())
        if (!l->text().isEmpty()) QVERIFY(ok->geometry().left() > l->geometry().right());
    if (qEnvironmentVariableIsSet("ORV_SCREENSHOT_DIR"))
        about.grab().save(qEnvironmentVariable("ORV_SCREENSHOT_DIR") + QStringLiteral("/about.png"));
    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY(!about.isVisible());
}

ORV_GUI_TEST(AboutTest);
#include "test_about.moc"
