// SPDX-License-Identifier: Apache-2.0
// CMainFrame: the tool's one top-level window. The view-selection bar at the top, the active form
// view in the middle (nine slots, each view made the first time it is shown and refreshed every
// time), the status bar with its six panes and the progress bar, the packet trace window, and the
// message boxes every view uses.
#pragma once

#include <QMainWindow>
#include <QString>

#include <array>
#include <vector>

#include "app/form_view.hpp"

class QAction;
class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolBar;

namespace orv {

class COrvantaApp;
class COrvantaMainView;
class CPacketTraceDlg;

// View slots.
enum Slot {
    kSlotMain = 0,
    kSlotSystem = 1,
    kSlotIO = 2,
    kSlotGPIO = 3,
    kSlotWiegand = 4,
    kSlotLog = 5,
    kSlotUserMemory = 6,
    kSlotUpgrade = 7,
    kSlotGPIOEx = 8,
    kSlotCount = 9
};

// The slot of the I/O view for a module type (-1 when disconnected).
int io_slot_for_module_type(int moduleType);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(COrvantaApp* app);
    ~CMainFrame() override;

    COrvantaApp* app() const { return app_; }
    // The main view, as the frame and the application use it.
    CMainPane* mainPane() const { return mainPane_; }
    // The same, as the views and the tests see it (defined beside the views: views/view_factory.cpp).
    COrvantaMainView* mainView() const;
    // The view in `slot`, or nullptr while it has not been made.
    CFormView* viewOfSlot(int slot) const;
    int activeSlot() const { return active_; }
    // Shows the view of `slot` (making it on first use) and refreshes it.
    void showSlot(int slot);
    // Shows the I/O view that fits the connected module.
    void showIOView();
    // Shows the packet trace window and starts tracing.
    void showPacketTrace();
    // Keeps the window's fixed size where the screen has room for it; on a lower screen the window
    // takes the available height and its form scrolls, so that everything stays reachable.
    // fitTo() does it for a given available area of the screen.
    void fitToScreen();
    void fitTo(const QRect& available);
    CPacketTraceDlg* packetTrace() const { return trace_; }

    // The view-selection bar (its buttons are reached by number: 20036 "Main" ... 20041 "Upgrade").
    QWidget* viewBar() const { return bar_; }
    // The band that holds the bar; disabled while a job runs.
    QToolBar* rebar() const { return rebar_; }

    // Message boxes owned by the main window: the error box (caption "Error") and the notice box
    // (the application's title). `detail` is added below the message's text.
    void errorBox(int message, const QString& detail = {});
    void noticeBox(int message);
    // The message number for a library return code, by the connection state.
    int messageForCode(int rc) const;

    // Status panes.
    void setConnectionState(int message);
    void setLinkPanes(const QString& port, const QString& rate, const QString& protocol, const QString& encoding);
    QString paneText(int pane) const;
    QProgressBar* progressBar() const { return progress_; }

    // The progress observers (data packets, user list, raw blocks) that move the bar. Installed when
    // the frame is first shown; jobs that run long transfers may take them off and put them back.
    void installProgressObservers();
    void removeProgressObservers();
    // The observers of one direction only (data packets and raw blocks sent, or received); the
    // user-list observer stays and keeps the bar moving through a database save or load.
    void setSendProgress(bool attached);
    void setReceiveProgress(bool attached);

    // Enables "Wiegand" and "Log" for module types 1, 2 and 3 (and unknown types), disables them
    // for 0, 4, 5, 6 and 7; the "View" menu's entries follow.
    void adaptToModuleType(int moduleType);
    // Enables or disables switching views (the bar and the "View" menu's view entries; the packet
    // trace stays reachable): off while a job runs.
    void setViewSwitching(bool on);
    // The "View" menu's entry for the bar button `buttonId`.
    QAction* viewAction(int buttonId) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildBar();
    void buildMenus();
    void showHelp();
    void buildStatusBar();
    void checkBarButton(int slot);
    void followBar();

    COrvantaApp* app_;
    CMainPane* mainPane_ = nullptr;
    std::array<CFormView*, kSlotCount> views_{};
    int active_ = kSlotMain;
    QStackedWidget* stack_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    QToolBar* rebar_ = nullptr;
    QWidget* bar_ = nullptr;
    std::array<QLabel*, 6> panes_{};
    QProgressBar* progress_ = nullptr;
    CPacketTraceDlg* trace_ = nullptr;
    std::array<QAction*, 7> viewActions_{};
    std::vector<QAction*> jobActions_;  // menu entries that start a job: usable while views may switch
    bool shownOnce_ = false;
    bool closeWhenIdle_ = false;  // the operator chose to stop the running job and close
    void closeOnceIdle();
};

}  // namespace orv
