/*
 * Builds the About box from a control table in dialog units, then corrects the layout once the
 * text has its real width, since the button and the window's right edge are both placed from it.
 */
#include "app/about.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/dialog.hpp"

namespace orv {
namespace {

constexpr Control kAbout[] = {
    {1000, Kind::Picture, "", 11, 17, 20, 20},
    {0, Kind::Label, "Helvik Orvanta Fingerprint Reader Version 5.0", 40, 14, 0, 8},
    {1, Kind::Button, "OK", 0, 6, 50, 14, kDefault},
};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Orvanta"));
    const DialogUnits du = build_controls(this, kAbout);
    auto* icon = ctl<QLabel>(this, 1000);
    icon->setFrameShape(QFrame::NoFrame);
    icon->setPixmap(QApplication::windowIcon().pixmap(du.size(20, 20)));
    connect(ctl<QPushButton>(this, 1), &QPushButton::clicked, this, &QDialog::accept);
    // The text takes its natural width; the button stands to its right.
    QWidget* text = findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).last();
    QWidget* ok = control(this, 1);
    // The table's x of 0 is replaced here. The window's width follows from the button, so the move
    // has to come before setFixedSize.
    ok->move(text->geometry().right() + du.x(10), ok->y());
    setFixedSize(ok->geometry().right() + du.x(7), du.y(46));
}

}  // namespace orv
