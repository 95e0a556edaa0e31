// SPDX-License-Identifier: Apache-2.0
// A form view of the frame: a window of controls that the frame shows in place of another.
#pragma once

#include <QWidget>

namespace orv {

class CFormView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Runs once, right after the frame made the view.
    virtual void initialUpdate() {}
    // Runs every time the frame shows the view; a non-zero library return code is reported.
    virtual int refreshOnShow() { return 0; }
    // Whether the frame reports the outcome of refreshOnShow().
    virtual bool reportsRefresh() const { return true; }
    // The I/O and GPIO views forget the configuration they read (after a reconnect).
    virtual void forgetConfiguration() {}
};

class CMainFrame;

// The main view (slot 0) as the frame and the application use it; the views make it (make_main_view).
class CMainPane : public CFormView {
    Q_OBJECT
public:
    using CFormView::CFormView;

    // Reads the user list again.
    virtual void refreshUserList() = 0;
    // Shows `text` on the message line.
    virtual void showText(const QString& text) = 0;
    // Cancels the jobs and waits for them to end (the frame closes).
    virtual void shutdown() = 0;
};

// The registry of the views, filled by views/ (view_factory.cpp): the frame makes its views through it and
// includes none of them.
// Makes the main view of `frame` as a child of `parent`.
CMainPane* make_main_view(CMainFrame* frame, QWidget* parent);
// Makes the view of slot 1 to 8 (system parameters, I/O, GPIO, Wiegand, log, user memory, upgrade,
// extended GPIO) as a child of `parent`, or nullptr for any other slot.
CFormView* make_view(int slot, QWidget* parent);
// Whether make_view() can make the view of `slot`.
bool has_view(int slot);

}  // namespace orv
