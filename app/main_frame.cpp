// SPDX-License-Identifier: Apache-2.0
#include "app/main_frame.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <atomic>

#include "app/about.hpp"
#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "app/frame_menus.hpp"
#include "app/main_frame_ctl.hpp"
#include "app/packet_trace.hpp"
#include "app/session.hpp"
#include "app/stall_watch.hpp"
#include "fpm/fpm.h"
#include "texts/strings.hpp"

namespace orv {
namespace {

// Dialog 200: the view-selection bar. Only "Main" and "System" lie on the bar; the other five are
// present, hidden and outside it.
constexpr Control kBar[] = {
    {MainFrameCtl::Main, Kind::Radio, "Main", 2, 1, 40, 13, kPushLike | kFirst},
    {MainFrameCtl::System, Kind::Radio, "System", 44, 1, 40, 13, kPushLike},
    {MainFrameCtl::Io, Kind::Radio, "I/O", 300, 1, 40, 13, kPushLike | kHidden},
    {MainFrameCtl::Wiegand, Kind::Radio, "Wiegand", 342, 1, 40, 13, kPushLike | kHidden},
    {MainFrameCtl::Log, Kind::Radio, "Log", 384, 1, 40, 13, kPushLike | kHidden},
    {MainFrameCtl::UserMemory, Kind::Radio, "UserMem", 426, 1, 40, 13, kPushLike | kHidden},
    {MainFrameCtl::Upgrade, Kind::Radio, "Upgrade", 468, 1, 40, 13, kPushLike | kHidden},
};

struct BarButton {
    int id;
    int slot;  // -1: the I/O view for the module type
    const char* menuText;
};
constexpr BarButton kButtons[] = {
    {MainFrameCtl::Main, kSlotMain, "&Main"},
    {MainFrameCtl::System, kSlotSystem, "&System"},
    {MainFrameCtl::Io, -1, "&I/O"},
    {MainFrameCtl::Wiegand, kSlotWiegand, "&Wiegand"},
    {MainFrameCtl::Log, kSlotLog, "&Log"},
    {MainFrameCtl::UserMemory, kSlotUserMemory, "&UserMem"},
    {MainFrameCtl::Upgrade, kSlotUpgrade, "U&pgrade"},
};

std::atomic<CMainFrame*> g_frame{nullptr};
std::atomic<int> g_progress{-1};  // the newest position the observers asked for
std::atomic<bool> g_progressPosted{false};

// The observers run on the thread that moves the data. They hand the newest position to the
// window thread without waiting for it, so the bar never slows a transfer.
void set_progress(int position) {
    CMainFrame* f = g_frame.load();
    if (!f) return;
    // A request of the module session: through its mailbox, in order with its other reports.
    if (ModuleSession::Job* job = ModuleSession::currentJob()) return job->progress(position);
    g_progress.store(position);
    if (g_progressPosted.exchange(true)) return;
    post_ui(f, [f] {
        g_progressPosted.store(false);
        f->progressBar()->setValue(g_progress.load());
    });
}

int on_chunk(int index, int count) {
    // The index counts from 0 and the chunk counts as done: of 4 chunks, index 0 gives 25 and
    // index 3 gives 100. The test avoids a division by zero.
    if (count > 0) set_progress((index * 100 + 100) / count);
    return 0;
}

int on_raw(int sofar, int total) {
    // The product is formed in 64 bits because 100 times a byte count passes the int range above
    // about 21 million. 30000000 of 60000000 gives 50.
    if (total > 0) set_progress(static_cast<int>(static_cast<long long>(sofar) * 100 / total));
    return 0;
}

}  // namespace

int io_slot_for_module_type(int moduleType) {
    // Types 1 to 3 and unknown ones get the plain I/O view.
    switch (moduleType) {
    case 0:
    case 4:
    case 5:
    case 7: return kSlotGPIO;
    case 6: return kSlotGPIOEx;
    default: return kSlotIO;
    }
}

CMainFrame::CMainFrame(COrvantaApp* app) : app_(app) {
    app_->setFrame(this);
    g_frame.store(this);
    setWindowTitle(QString::fromUtf8(message_text(msg::kTitle)));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    buildMenus();
    buildBar();
    buildStatusBar();

    // The form scrolls only where the screen is lower than the window (see fitToScreen()).
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    stack_ = new QStackedWidget;
    scroller_->setWidget(stack_);
    setCentralWidget(scroller_);
    mainPane_ = make_main_view(this, stack_);
    views_[kSlotMain] = mainPane_;
    stack_->addWidget(mainPane_);
    mainPane_->initialUpdate();

    trace_ = new CPacketTraceDlg(this);
    ctl<QPushButton>(bar_, MainFrameCtl::Main)->setChecked(true);

    // The session tells the link's state after every request, and moves the bar for its jobs.
    ModuleSession& s = app_->session();
    connect(&s, &ModuleSession::linkStateChanged, this, [this](LinkState state) {
        setConnectionState(state == LinkState::Connected  ? msg::kConnected
                           : state == LinkState::NoAnswer ? msg::kNoAnswer
                                                          : msg::kDisconnected);
    });
    connect(&s, &ModuleSession::progress, progress_, &QProgressBar::setValue);
    // The bar shows a transfer while it runs; once the session has nothing left to do it is empty again.
    connect(&s, &ModuleSession::busyChanged, progress_, [this](bool busy) {
        if (!busy) progress_->setValue(0);
    });
    // No sizing border: the frame keeps one size, that of the largest form (290 x 376 units; the
    // main view is 289 x 372), so that it does not grow when a larger view is first shown.
    stack_->setMinimumSize(DialogUnits(mainPane_->font()).size(290, 376));
    fitToScreen();
}

void CMainFrame::fitToScreen() {
    const QScreen* s = screen();
    fitTo(s ? s->availableGeometry() : QRect());
}

void CMainFrame::fitTo(const QRect& available) {
    const QSize form = stack_->minimumSize();
    scroller_->setFixedSize(form);
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    QSize whole = sizeHint();
    // The window manager's title bar and borders, once they are known; a usual allowance before.
    constexpr int kTitleAllowance = 40;
    const int decoration = std::max(frameGeometry().height() - geometry().height(), kTitleAllowance);
    const int room = available.height() - decoration;
    if (available.isValid() && whole.height() > room) {
        // Too low a screen: the window takes its height, and the form scrolls (its width gains the bar).
        const int bar = scroller_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
        scroller_->setFixedSize(form.width() + bar, std::max(form.height() - (whole.height() - room), 1));
        adjustSize();
        whole = sizeHint();
    }
    setFixedSize(whole);
}

CMainFrame::~CMainFrame() {
    // The callbacks are detached first, so that transfers stop reporting before the frame pointer
    // is cleared. Updates already queued are dropped by Qt along with the frame.
    removeProgressObservers();
    // Both pointers are cleared only if they still name this frame, so a newer frame would keep
    // its registration.
    if (g_frame.load() == this) g_frame.store(nullptr);
    if (app_->frame() == this) app_->setFrame(nullptr);
}

void CMainFrame::buildMenus() {
    // The menus' Alt-letters stay clear of the views' buttons ("&Verify", "Verify &Host", "&Fix Prov.",
    // "&Identify", "&Enroll", "&Write", "&Latest" use every letter of "File" and "View"): those two
    // menus are opened with F10 and the arrow keys, "Hel&p" with Alt+P.
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    for (QAction* a : add_backup_entries(this, file)) jobActions_.push_back(a);
    file->addSeparator();
    QAction* exit = file->addAction(QString::fromUtf8(message_text(msg::kExitMenu)));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit->setShortcutContext(Qt::WindowShortcut);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    // Linux has no other way to reach the views behind the hidden buttons and the trace window.
    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const BarButton& b = kButtons[i];
        QAction* a = view->addAction(QString::fromUtf8(b.menuText));
        viewActions_[i] = a;
        const int slot = b.slot;
        connect(a, &QAction::triggered, this, [this, slot] { slot < 0 ? showIOView() : showSlot(slot); });
        // Only the views the tool has are offered.
        const bool exists = slot < 0 ? has_view(kSlotIO) || has_view(kSlotGPIO) || has_view(kSlotGPIOEx)
                                     : slot == kSlotMain || has_view(slot);
        a->setVisible(exists);
    }
    view->addSeparator();
    QAction* trace = view->addAction(QStringLiteral("&Packet Trace"));
    connect(trace, &QAction::triggered, this, &CMainFrame::showPacketTrace);

    // The module functions that the layouts keep hidden.
    QMenu* module = menuBar()->addMenu(QStringLiteral("Module"));
    for (QAction* a : add_module_entries(this, module)) jobActions_.push_back(a);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Hel&p"));
    QAction* contents = help->addAction(QStringLiteral("Orvanta &Help"));
    contents->setShortcut(Qt::Key_F1);
    contents->setShortcutContext(Qt::WindowShortcut);
    connect(contents, &QAction::triggered, this, &CMainFrame::showHelp);
    QAction* about = help->addAction(QString::fromUtf8(message_text(msg::kAboutMenu)));
    connect(about, &QAction::triggered, this, [this] { CAboutDlg(this).exec(); });

    // F10 opens the menu bar, as on the desktop's other programs.
    auto* f10 = new QAction(this);
    f10->setShortcut(Qt::Key_F10);
    f10->setShortcutContext(Qt::WindowShortcut);
    addAction(f10);
    connect(f10, &QAction::triggered, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        if (!menus.isEmpty()) menuBar()->setActiveAction(menus.first());
    });
}

void CMainFrame::showHelp() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Orvanta Help"),
                    QStringLiteral("Orvanta connects to a fingerprint module over a serial port or TCP."),
                    QMessageBox::Ok, this);
    box.setInformativeText(QStringLiteral(
        "The windows are described in the README of Orvanta (section \"The two commands\" and the View menu) "
        "and in the manual page: man orvanta.\n\n"
        "Keys: F10 opens the menu bar, Ctrl+Q quits, Tab and Shift+Tab move between the fields, "
        "Ctrl+Tab leaves the hex editor, Alt with the underlined letter presses a button."));
    box.exec();
}

void CMainFrame::buildBar() {
    rebar_ = new QToolBar(this);
    rebar_->setMovable(false);
    rebar_->setFloatable(false);
    bar_ = new QWidget(rebar_);
    const DialogUnits du = build_controls(bar_, kBar);
    // The width of 290 units ends before x 300, where the hidden buttons begin.
    bar_->setFixedSize(du.size(290, 15));
    rebar_->addWidget(bar_);
    addToolBar(Qt::TopToolBarArea, rebar_);
    for (const BarButton& b : kButtons) {
        auto* button = ctl<QPushButton>(bar_, b.id);
        const int slot = b.slot;
        // clicked() comes from the operator, unlike toggled(), which checkBarButton() would also
        // set off and so re-enter showSlot().
        connect(button, &QPushButton::clicked, this, [this, slot] { slot < 0 ? showIOView() : showSlot(slot); });
    }
}

void CMainFrame::buildStatusBar() {
    QStatusBar* sb = statusBar();
    sb->setSizeGripEnabled(false);
    const int texts[6] = {59148, 59146, 59143, 59147, 59144, 59145};
    progress_ = new QProgressBar(sb);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    // The bar takes what the five link panes leave of the fixed window width; a larger minimum pushed
    // the panes over it.
    const DialogUnits du(font());
    progress_->setMinimumWidth(du.x(40));
    sb->addWidget(progress_, 1);
    // Pane 0 is the progress bar, so the labels take the numbers 1 to 5 that setConnectionState(),
    // setLinkPanes() and paneText() use.
    for (int i = 1; i < 6; ++i) {
        auto* l = new QLabel(QString::fromUtf8(message_text(texts[i])), sb);
        l->setObjectName(QStringLiteral("pane%1").arg(i));
        l->setAlignment(Qt::AlignCenter);
        // The width comes from the first text plus 16 pixels of padding. Pane 2 later holds the
        // port, so it gets at least 50 units.
        const int w = l->fontMetrics().horizontalAdvance(l->text()) + 16;
        l->setMinimumWidth(i == 2 ? std::max(w, du.x(50)) : w);
        sb->addPermanentWidget(l);
        panes_[i] = l;
    }
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window reappears; the observers are attached at the
    // first one.
    if (shownOnce_) return;
    shownOnce_ = true;
    installProgressObservers();
}

void CMainFrame::installProgressObservers() {
    progress_->setValue(0);
    setSendProgress(true);
    setReceiveProgress(true);
    FPM_SetUserInfoCallback(on_chunk);
}

void CMainFrame::removeProgressObservers() {
    setSendProgress(false);
    setReceiveProgress(false);
    FPM_SetUserInfoCallback(nullptr);
}

void CMainFrame::setSendProgress(bool attached) {
    FPM_SetSendDataPacketCallback(attached ? on_chunk : nullptr);
    FPM_SetSendRawDataCallback(attached ? on_raw : nullptr);
}

void CMainFrame::setReceiveProgress(bool attached) {
    FPM_SetReceiveDataPacketCallback(attached ? on_chunk : nullptr);
    FPM_SetReceiveRawDataCallback(attached ? on_raw : nullptr);
}

void CMainFrame::closeOnceIdle() {
    // The window goes once the session has ended what runs (a cancelled job ends at its next
    // boundary).
    ModuleSession& s = app_->session();
    if (!closeWhenIdle_) {
        closeWhenIdle_ = true;
        connect(&s, &ModuleSession::busyChanged, this, [this](bool busy) {
            if (!busy && closeWhenIdle_) close();
        });
    }
    s.cancelJobs();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    ModuleSession& s = app_->session();
    if (s.jobsToAskAbout() && !closeWhenIdle_) {
        event->ignore();
        const QString title = QString::fromUtf8(message_text(msg::kTitle));
        const QString what = s.runningWhat();
        if (s.unstoppableRunning()) {
            // Stopped half way, the module would be left without working firmware.
            QMessageBox::warning(this, title,
                                 QStringLiteral("The module's firmware is being written. Stopping now would leave the "
                                                "module without working firmware: the window closes when the "
                                                "writing has ended."));
            return;
        }
        QMessageBox box(QMessageBox::Question, title,
                        QStringLiteral("A job is running%1. Stop it and close the window?")
                            .arg(what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what)),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) return;
        closeOnceIdle();
        if (!s.busy()) close();
        return;
    }
    // A job that ends with the window (the receive-only mode), a cancelled one, or requests still
    // queued: the window goes once they have ended, serving events meanwhile.
    if (s.busy()) {
        event->ignore();
        closeOnceIdle();
        return;
    }
    mainPane_->shutdown();
    trace_->hide();
    QMainWindow::closeEvent(event);
}

// Finds the menu entry that belongs to a bar button through the shared index; null for an unknown
// number.
QAction* CMainFrame::viewAction(int buttonId) const {
    for (std::size_t i = 0; i < std::size(kButtons); ++i)
        if (kButtons[i].id == buttonId) return viewActions_[i];
    return nullptr;
}

CFormView* CMainFrame::viewOfSlot(int slot) const { return slot >= 0 && slot < kSlotCount ? views_[slot] : nullptr; }

void CMainFrame::showSlot(int slot) {
    if (slot < 0 || slot >= kSlotCount || slot == active_) return;
    if (!views_[slot]) {
        CFormView* v = make_view(slot, stack_);
        if (!v) {
            // The tool has no such view: the slot stays empty and the shown view stays.
            checkBarButton(active_);
            return;
        }
        views_[slot] = v;
        stack_->addWidget(v);
        v->initialUpdate();
    }
    CFormView* v = views_[slot];
    stack_->setCurrentWidget(v);
    active_ = slot;
    checkBarButton(slot);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StallWatch::Doing doing("refreshing the view shown");
    const int rc = v->refreshOnShow();
    QApplication::restoreOverrideCursor();
    if (rc != 0 && v->reportsRefresh()) {
        if (slot == kSlotWiegand && rc == FPM_ERR_UNSUPPORTED) errorBox(msg::kNoWiegandFormat);
        else errorBox(messageForCode(rc));
    }
}

void CMainFrame::checkBarButton(int slot) {
    // The button with slot -1 stands for three slots, so any of the I/O and GPIO views checks it.
    // The exclusive group unchecks the previous button.
    for (const BarButton& b : kButtons)
        if (b.slot == slot || (b.slot < 0 && (slot == kSlotIO || slot == kSlotGPIO || slot == kSlotGPIOEx)))
            ctl<QPushButton>(bar_, b.id)->setChecked(true);
}

void CMainFrame::showIOView() { showSlot(io_slot_for_module_type(app_->moduleType())); }

void CMainFrame::showPacketTrace() {
    trace_->show();
    trace_->raise();
    trace_->startTracing();
}

int CMainFrame::messageForCode(int rc) const { return message_for_code(rc, app_->connected()); }

void CMainFrame::errorBox(int message, const QString& detail) {
    const char* t = message_text(message);
    // A message number without a text falls back to the unknown-error text. The detail, if given,
    // follows after a blank line.
    QString text = QString::fromUtf8(t ? t : message_text(msg::kUnknownError));
    if (!detail.isEmpty()) text += QStringLiteral("\n\n") + detail;
    error_box(this, text);
}

void CMainFrame::noticeBox(int message) {
    const char* t = message_text(message);
    // For a number without a text the caption changes as well as the message.
    const QString caption = t ? QString::fromUtf8(message_text(msg::kTitle)) : QStringLiteral("Unknown Message");
    QMessageBox box(QMessageBox::NoIcon, caption, QString::fromUtf8(t ? t : message_text(msg::kUnknownError)),
                    QMessageBox::Ok, this);
    box.exec();
}

void CMainFrame::setConnectionState(int message) {
    const char* t = message_text(message);
    // A message number without a text empties the pane.
    panes_[1]->setText(QString::fromUtf8(t ? t : ""));
}

void CMainFrame::setLinkPanes(const QString& port, const QString& rate, const QString& protocol,
                              const QString& encoding) {
    panes_[2]->setText(port);
    panes_[3]->setText(rate);
    panes_[4]->setText(protocol);
    panes_[5]->setText(encoding);
}

QString CMainFrame::paneText(int pane) const {
    // Pane 0 has no label to read, so it reports a single blank; numbers outside 0 to 5 give an
    // empty string.
    if (pane == 0) return QStringLiteral(" ");
    return pane > 0 && pane < 6 ? panes_[pane]->text() : QString();
}

void CMainFrame::adaptToModuleType(int moduleType) {
    const bool on = !(moduleType == 0 || (moduleType >= 4 && moduleType <= 7));
    enable(bar_, {MainFrameCtl::Wiegand, MainFrameCtl::Log}, on);
    followBar();
}

void CMainFrame::setViewSwitching(bool on) {
    // Disabling the toolbar disables its buttons too. Enabling it again leaves those disabled that
    // adaptToModuleType() turned off, since Qt remembers an explicit disable.
    rebar_->setEnabled(on);
    followBar();
}

// The menu's view entries are usable exactly when their bar buttons are: a view shown while a job
// runs would talk to the module from this thread in the middle of the session's exchange.
void CMainFrame::followBar() {
    for (std::size_t i = 0; i < std::size(kButtons); ++i)
        viewActions_[i]->setEnabled(rebar_->isEnabled() && ctl<QWidget>(bar_, kButtons[i].id)->isEnabled());
    for (QAction* a : jobActions_) a->setEnabled(rebar_->isEnabled());
}

}  // namespace orv
