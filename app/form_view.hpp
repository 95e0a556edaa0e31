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

// Makes the view of slot 1 to 8 (system parameters, I/O, GPIO, Wiegand, log, user memory, upgrade,
// extended GPIO) as a child of `parent`, or nullptr for any other slot.
CFormView* make_view(int slot, QWidget* parent);
// Whether make_view() can make the view of `slot`.
bool has_view(int slot);

}  // namespace orv
