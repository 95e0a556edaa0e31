// SPDX-License-Identifier: Apache-2.0
// A page of the main view's tab sheet.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

namespace orv {

class COrvantaMainView;

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    CPropertyPage(COrvantaMainView* view, QString title);

    const QString& title() const { return title_; }
    COrvantaMainView* mainView() const { return view_; }

    // The user list's click: the page's user ID field takes the ID (pages without one ignore it).
    virtual void setUserId(std::uint32_t) {}
    // The page became the active tab of the sheet (also after a reconnect while it is active).
    virtual void onActivate() {}
    // A job of the main view itself (the image scan) starts or ends while this page is active.
    virtual void setJobRunning(bool running) { setEnabled(!running); }

private:
    COrvantaMainView* view_;
    QString title_;
};

}  // namespace orv
