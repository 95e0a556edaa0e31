// SPDX-License-Identifier: Apache-2.0
#include "app/about.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "app/about_ctl.hpp"
#include "app/dialog.hpp"

namespace orv {
namespace {

// Builds the small About box from a control table in dialog units and closes it on OK. The table
// fixes the rows, but the horizontal place of the button and the size of the window follow from
// the measured texts, so the constructor computes both after the controls exist.
constexpr Control kAbout[] = {
    {AboutCtl::Icon, Kind::Picture, "", 11, 17, 20, 20},
    {0, Kind::Label, "Helvik Orvanta Fingerprint Reader Version " ORVANTA_VERSION_SHORT, 40, 14, 0, 8},
    {0, Kind::Label, "Licensed under the Apache License, Version 2.0", 40, 26, 0, 8},
    {AboutCtl::Ok, Kind::Button, "OK", 0, 6, 50, 14, kDefault},
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Orvanta"));
    const DialogUnits du = build_controls(this, kAbout);
    auto* icon = ctl<QLabel>(this, AboutCtl::Icon);
    icon->setFrameShape(QFrame::NoFrame);
    icon->setPixmap(QApplication::windowIcon().pixmap(du.size(20, 20)));
    connect(ctl<QPushButton>(this, AboutCtl::Ok), &QPushButton::clicked, this, &QDialog::accept);
    // The texts take their natural width; the button stands to the right of the wider one.
    int right = 0;
    // Both texts have control number 0, so they are found by type; the icon is a QLabel too and
    // has to be skipped.
    for (QLabel* text : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (text != icon) right = std::max(right, text->geometry().right());
    QWidget* ok = control(this, AboutCtl::Ok);
    // Replaces the table's x of 0: with a right edge of 300 and du.x(10) giving 20 pixels, the
    // button starts at 320.
    ok->move(right + du.x(10), ok->y());
    setFixedSize(ok->geometry().right() + du.x(7), du.y(46));
}

}  // namespace orv
