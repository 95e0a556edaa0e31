// SPDX-License-Identifier: Apache-2.0
// What an operator would notice in a window's layout: a control outside the window, two controls
// on top of each other, a label, button or list entry cut short.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace orvtest {

inline QString nameOf(const QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    if (auto* l = qobject_cast<const QLabel*>(w)) return QStringLiteral("label \"%1\"").arg(l->text());
    return QString::fromLatin1(w->metaObject()->className());
}

// The faults of the visible controls of `host` (its direct children; group frames only as far as
// they must lie inside the window).
inline QStringList layoutFaults(const QWidget* host) {
    QStringList faults;
    QList<const QWidget*> shown;
    for (const QObject* o : host->children()) {
        auto* w = qobject_cast<const QWidget*>(o);
        if (!w || w->isHidden() || w->isWindow()) continue;
        if (!host->rect().contains(w->geometry())) faults << nameOf(w) + QStringLiteral(" outside");
        if (qobject_cast<const QGroupBox*>(w)) continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<const QLabel*>(w)) {
            QString t = l->text();
            if (l->buddy()) t.remove(QLatin1Char('&'));  // the Alt-letter is underlined, not shown
            if (fm.horizontalAdvance(t) > l->width()) faults << nameOf(w) + QStringLiteral(" cut");
        }
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            QString t = b->text();
            t.remove(QLatin1Char('&'));
            if (fm.horizontalAdvance(t) + 8 > b->width()) faults << nameOf(w) + QStringLiteral(" cut");
        }
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                if (!c->itemText(i).startsWith(QLatin1Char('-')) &&
                    fm.horizontalAdvance(c->itemText(i)) + 24 > c->width())
                    faults << nameOf(w) + QStringLiteral(" cuts \"%1\"").arg(c->itemText(i));
        for (const QWidget* other : shown)
            if (other->geometry().intersects(w->geometry()))
                faults << nameOf(w) + QStringLiteral(" on ") + nameOf(other);
        shown << w;
    }
    return faults;
}

}  // namespace orvtest

// Fails the test with the list of faults.
#define ORV_VERIFY_LAYOUT(window)                                                    \
    do {                                                                             \
        const QStringList faults_ = ::orvtest::layoutFaults(window);                 \
        QVERIFY2(faults_.isEmpty(), qPrintable(faults_.join(QStringLiteral("; ")))); \
    } while (0)
