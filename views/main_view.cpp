// SPDX-License-Identifier: Apache-2.0
#include "views/main_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/application.hpp"
#include "app/comm_setup.hpp"
#include "app/main_frame.hpp"
#include "app/main_frame_ctl.hpp"
#include "controls/image_pane.hpp"
#include "jobs/module_actions.h"
#include "jobs/users.h"
#include "texts/strings.hpp"
#include "views/enroll_tab.hpp"
#include "views/main_property.hpp"
#include "views/main_view_ctl.hpp"
#include "views/page_jobs.hpp"
#include "views/property_page.hpp"
#include "views/record_picture.hpp"
#include "views/user_list_model.hpp"

namespace orv {
namespace {

// Form 102, 289 x 372 dialog units.
constexpr Control kForm[] = {
    {MainViewCtl::MessageLine, Kind::Edit, "", 7, 7, 276, 22, kReadOnly | kCenter},
    {MainViewCtl::Users, Kind::ListView, "", 8, 35, 275, 190},
    {MainViewCtl::UserCount, Kind::Edit, "", 155, 230, 26, 14, kReadOnly | kRight},
    {0, Kind::Label, "Users", 185, 233, 24, 8, 0, nullptr, MainViewCtl::UserCount},
    {MainViewCtl::TemplateCount, Kind::Edit, "", 212, 230, 26, 14, kReadOnly | kRight},
    {0, Kind::Label, "Templates", 241, 233, 42, 8, 0, nullptr, MainViewCtl::TemplateCount},
    {MainViewCtl::Reconnect, Kind::Button, "&Reconnect", 187, 250, 44, 14},
    {MainViewCtl::Comm, Kind::Button, "Comm >>", 238, 250, 44, 14},
    {MainViewCtl::Sheet, Kind::Frame, "", 7, 266, 276, 103},
    {MainViewCtl::ViewImage, Kind::Check, "View", 37, 374, 30, 10, kHidden},
    {MainViewCtl::ImageFormat, Kind::Combo, "", 158, 374, 60, 40, kHidden, "Gray|Binary|4 bit gray"},
    {MainViewCtl::ScanImage, Kind::Button, "&Scan Image", 68, 374, 44, 14, kHidden},
    {MainViewCtl::SaveImage, Kind::Button, "Save Image", 113, 374, 44, 14, kHidden},
    {MainViewCtl::Image, Kind::Frame, "", 8, 372, 22, 17, kHidden},
};
// The hidden image controls start at y 372 or 374, at or below this height, so they lie outside
// the fixed size of the form.
constexpr int kWidth = 289, kHeight = 372;

// The controls a running job disables.
constexpr std::initializer_list<int> kWorkerControls = {MainViewCtl::ScanImage, MainViewCtl::SaveImage,
                                                        MainViewCtl::Comm,      MainViewCtl::ImageFormat,
                                                        MainViewCtl::ViewImage, MainViewCtl::Reconnect};

// The library callbacks are plain functions without a context argument, so they find the view
// here. It is atomic because a callback may run on the worker while the window thread sets or
// clears it.
std::atomic<COrvantaMainView*> g_view{nullptr};

// The library's enrol and delete callbacks run on the session thread, inside the job.
int on_enroll(int result, int mode, int successCount) {
    COrvantaMainView* v = g_view.load();
    if (!v) return 0;
    if (result == FPM_RESULT_SCAN_SUCCESS) {
        v->showMessage(msg::kScanSuccess);
    } else if (result == FPM_RESULT_SUCCESS &&
               (mode == FPM_ENROLL_MODE_TWO_TIMES_I || mode == FPM_ENROLL_MODE_TWO_TEMPLATES_I) && successCount == 1) {
        v->showMessage(msg::kPlaceFinger);
    } else if (result == FPM_RESULT_CONTINUE) {
        v->showMessage(msg::kAdminVerified);
        // The operator reads that the administrator was accepted before the prompt replaces it.
        if (ModuleSession::onSessionThread()) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        v->showMessage(msg::kPlaceFinger);
    }
    return 0;
}

// Like on_enroll(), but after the administrator's check no finger prompt follows, so the message
// stays and no pause is needed.
int on_delete(int result) {
    COrvantaMainView* v = g_view.load();
    if (!v) return 0;
    if (result == FPM_RESULT_SCAN_SUCCESS) v->showMessage(msg::kScanSuccess);
    else if (result == FPM_RESULT_CONTINUE) v->showMessage(msg::kAdminVerified);
    return 0;
}

}  // namespace

COrvantaMainView::COrvantaMainView(CMainFrame* frame, QWidget* parent)
    : CMainPane(parent),
      frame_(frame),
      image_(static_cast<ImageRecord*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)), std::free) {
    const DialogUnits du = build_controls(this, kForm);
    setFixedSize(du.size(kWidth, kHeight));
    // The user list: a view of the model, in place of the list control of the form.
    QWidget* listControl = control(this, MainViewCtl::Users);
    auto* list = new QTreeView(this);
    list->setGeometry(listControl->geometry());
    delete listControl;
    list->setObjectName(QString::number(MainViewCtl::Users));
    name_controls(this, {{MainViewCtl::Users, "Users"}});
    model_ = new UserListModel(this);
    list->setModel(model_);
    connect(model_, &UserListModel::filled, this, &COrvantaMainView::listFilled);
    // Every job of the view ends here: the controls come back once the last one has ended.
    connect(&session(), &ModuleSession::jobFinished, this, [this] {
        if (session().jobRunning()) return;
        workerControls(true);
        restoreFocus();
    });

    // The image pane takes the place of its picture frame.
    QWidget* frame1271 = control(this, MainViewCtl::Image);
    pane_ = new CImagePane(this);
    pane_->setGeometry(frame1271->geometry());
    pane_->setVisible(false);
    delete frame1271;
    pane_->setObjectName(QString::number(MainViewCtl::Image));

    connect(ctl<QPushButton>(this, MainViewCtl::Reconnect), &QPushButton::clicked, this, &COrvantaMainView::reconnect);
    connect(ctl<QPushButton>(this, MainViewCtl::Comm), &QPushButton::clicked, this, [this] {
        CCommSetupDlg dlg(frame_->app(), window());
        dlg.exec();
    });
    connect(ctl<QCheckBox>(this, MainViewCtl::ViewImage), &QCheckBox::toggled, this,
            [this](bool on) { viewFlag_ = on; });
    connect(ctl<QComboBox>(this, MainViewCtl::ImageFormat), &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const std::uint32_t value = 0x30 + static_cast<std::uint32_t>(index);
        // On the session thread; the return code moves the link pane (an int result is noted).
        session().submit(this, [value] { return fpmjobs::writeParameter(FPM_PARAM_IMAGE_FORMAT, value); },
                         {"writing the image format"});
    });
    connect(ctl<QPushButton>(this, MainViewCtl::ScanImage), &QPushButton::clicked, this, &COrvantaMainView::scanImage);
    connect(ctl<QPushButton>(this, MainViewCtl::SaveImage), &QPushButton::clicked, this, &COrvantaMainView::saveImage);
    connect(userList(), &QTreeView::clicked, this, &COrvantaMainView::listClicked);
    // By keyboard: the arrow keys move the current row, Enter chooses it; both fill the ID fields as a
    // click does (a click already did, so a current row moved by the mouse is left to it).
    connect(userList()->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& row) {
        if (QGuiApplication::mouseButtons() == Qt::NoButton) listClicked(row);
    });
    connect(userList(), &QTreeView::activated, this, &COrvantaMainView::listClicked);
}

COrvantaMainView::~COrvantaMainView() {
    // The worker stops first, because a running job still uses the members and may reach the
    // callbacks.
    shutdown();
    // A view that did not register itself, or whose place another view has taken, leaves the
    // callbacks as they are.
    if (g_view.load() == this) {
        FPM_SetEnrollCallback(nullptr);
        FPM_SetDeleteCallback(nullptr);
        g_view.store(nullptr);
    }
}

QTreeView* COrvantaMainView::userList() const { return ctl<QTreeView>(this, MainViewCtl::Users); }

void COrvantaMainView::initialUpdate() {
    if (initialised_) return;
    initialised_ = true;
    QTreeView* list = userList();
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    const int widths[] = {45, 40, 55, 65};
    // The column widths are pixels of the original layout; they grow with the font here.
    const DialogUnits du(font());
    const double scale = std::max(1.0, du.x(4) / 6.0);
    for (int c = 0; c < 4; ++c) list->setColumnWidth(c, static_cast<int>(widths[c] * scale));
    list->header()->setStretchLastSection(true);
    list->header()->setDefaultAlignment(Qt::AlignCenter);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->setItemsExpandable(false);

    control(this, MainViewCtl::MessageLine)->setFont(message_font());
    make_status_line(ctl<QLineEdit>(this, MainViewCtl::MessageLine), QStringLiteral("Message"));
    // Disabling the page of a running job must not pass the focus to the message line (which would
    // select its text); a click still may.
    control(this, MainViewCtl::MessageLine)->setFocusPolicy(Qt::ClickFocus);

    QWidget* host = control(this, MainViewCtl::Sheet);
    sheet_ = new CMainProperty(this, host);
    sheet_->setGeometry(host->rect());
    // Six titles side by side in the sheet's width, as on the original desktop.
    sheet_->tabBar()->setUsesScrollButtons(false);
    QFont tabs = sheet_->tabBar()->font();
    tabs.setPointSizeF(tabs.pointSizeF() * 0.9);
    sheet_->tabBar()->setFont(tabs);
    sheet_->show();

    if (auto* b = ctl<QPushButton>(frame_->viewBar(), MainFrameCtl::Main)) b->setChecked(true);
    g_view.store(this);
    FPM_SetEnrollCallback(on_enroll);
    FPM_SetDeleteCallback(on_delete);
}

// ---------------------------------------------------------------------------------------------
// Message line

void COrvantaMainView::showText(const QString& text) {
    // A long message gets a smaller font rather than losing its beginning.
    later_ui(this, [this, text] { show_in_message_line(ctl<QLineEdit>(this, MainViewCtl::MessageLine), text); });
}

void COrvantaMainView::showMessage(int number) {
    const char* t = message_text(number);
    showText(QString::fromUtf8(t ? t : ""));
}

void COrvantaMainView::showError(int rc) { showMessage(frame_->messageForCode(rc)); }

QString COrvantaMainView::messageLine() const { return text(this, MainViewCtl::MessageLine); }

// ---------------------------------------------------------------------------------------------
// Jobs

ModuleSession::RequestId COrvantaMainView::handOver(std::function<void()> job, const char* what, unsigned flags) {
    keepFocus();
    workerControls(false);
    return session().submit(this, [job = std::move(job)] { job(); }, {what, flags | ModuleSession::kJob});
}

void COrvantaMainView::keepFocus() {
    if (focusKept_ || ModuleSession::onSessionThread()) return;
    focusKept_ = true;
    focusBefore_ = QApplication::focusWidget();
}

void COrvantaMainView::focusCancel(QWidget* cancel) {
    if (cancel && cancel->isEnabled() && cancel->isVisible()) cancel->setFocus(Qt::OtherFocusReason);
}

void COrvantaMainView::restoreFocus() {
    if (!focusKept_) return;
    focusKept_ = false;
    QWidget* w = focusBefore_.data();
    focusBefore_.clear();
    if (w && w->isEnabled() && w->isVisible()) w->setFocus(Qt::OtherFocusReason);
}

bool COrvantaMainView::busy() const { return session().busy() || model_->filling(); }

bool COrvantaMainView::jobRunning() const { return session().jobRunning(); }

void COrvantaMainView::workerControls(bool on) {
    if (jobControlsOff_ == !on) return;
    jobControlsOff_ = !on;
    enable(this, kWorkerControls, on);
    frame_->setViewSwitching(on);
    // The other pages wait until the job has ended (what they asked for would wait behind it). The
    // page that started it disables its own buttons.
    if (!sheet_) return;
    CPropertyPage* active = sheet_->activePage();
    for (int p = 0; p < CMainProperty::kPageCount; ++p)
        if (CPropertyPage* page = sheet_->page(p); page && (on || page != active)) page->setEnabled(on);
}

void COrvantaMainView::shutdown() {
    ModuleSession* s = ModuleSession::instance();
    if (!s || !s->busy()) return;
    // A job may wait for a finger: cancel it, then serve its reports until it has ended.
    s->cancelJobs();
    s->waitIdle();
}

// ---------------------------------------------------------------------------------------------
// User list

void COrvantaMainView::refreshUserList() {
    showText(QStringLiteral("Receiving template information"));
    handOver([this] { runRefreshJob(); }, "reading the user list");
}

int COrvantaMainView::runRefreshJob() {
    later_ui(this, [this] { setEnabled(false); });
    std::vector<UserInfo> records;
    std::uint32_t templates = 0;
    bool tooLarge = false;
    const int rc = fpmjobs::listUsers(records, templates, kMaxListedUsers, &tooLarge);
    if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(rc);
    if (rc != 0) {
        later_ui(this, [this, tooLarge] {
            listCurrent_ = false;
            showText(tooLarge ? QStringLiteral(
                                    "Cannot get template info: the module announces more users than a module holds")
                              : QStringLiteral("Cannot get template info"));
            setEnabled(true);
        });
        return rc;
    }
    later_ui(this,
             [this, records = std::move(records), templates]() mutable { insertRows(std::move(records), templates); });
    selectImageFormat();
    later_ui(this, [this] {
        setEnabled(true);
        if (COrvantaApp* app = frame_->app()) app->showConnectionLine();
    });
    return 0;
}

bool COrvantaMainView::relistAfterUncleanJob(int rc) {
    // A module that does not answer a short command is not asked for the list (whose time-out is
    // long): the list is marked instead.
    const int probe = fpmjobs::probeModule();
    if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(probe);
    const bool listed = !is_link_failure(probe) && runRefreshJob() == 0;
    later_ui(this, [this, rc, listed] {
        if (!listed) listCurrent_ = false;
        QString line;
        if (rc != 0) {
            const char* t = message_text(frame_->messageForCode(rc));
            line = QString::fromUtf8(t ? t : "");
        }
        if (!listed) {
            if (!line.isEmpty()) line += QStringLiteral(". ");
            line += QStringLiteral("The list may not show what the module holds: press Reconnect to read it again");
        }
        if (!line.isEmpty()) showText(line);
    });
    return listed;
}

void COrvantaMainView::insertRows(std::vector<UserInfo> records, std::uint32_t templates) {
    userCount_ = static_cast<std::uint32_t>(records.size());
    templateCount_ = templates;
    listCurrent_ = true;
    setCounters();
    // The model shows the rows slice by slice, each in its own turn of the event loop.
    model_->setUsers(std::move(records));
}

void COrvantaMainView::setCounters() {
    later_ui(this, [this] {
        set_text(this, MainViewCtl::UserCount, QString::asprintf("%u", userCount_));
        set_text(this, MainViewCtl::TemplateCount, QString::asprintf("%u", templateCount_));
    });
}

std::vector<UserInfo> COrvantaMainView::users() const { return model_->users(); }

const UserRow* COrvantaMainView::rowOf(std::uint32_t userID) const { return model_->rowOf(userID); }

void COrvantaMainView::updateUser(std::uint32_t userID) {
    if (!ModuleSession::onSessionThread()) {
        handOver([this, userID] { updateUser(userID); }, "reading a user");
        return;
    }
    bool known = false;
    on_ui(this, [&] { known = model_->rowOf(userID) != nullptr; });
    // The rules are read on the session thread (the security level of a user already listed); the
    // records change on the window thread.
    const fpmjobs::UserReading r = fpmjobs::readUser(userID, true, known);
    if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(r.rc);
    if (r.rc != 0 || !r.exists) return;
    const std::uint32_t newCount = r.templates, admin = r.adminLevel, security = r.securityLevel;
    const bool haveAdmin = r.haveAdmin, haveSecurity = r.haveSecurity;
    later_ui(this, [=, this] {
        UserInfo u{};
        if (const UserRow* row = model_->rowOf(userID)) {
            u = row->info;
            templateCount_ += newCount - u.numOfTemplate;
        } else {
            ++userCount_;
            templateCount_ += newCount;
            u.userID = userID;
        }
        u.numOfTemplate = static_cast<std::uint8_t>(newCount);
        if (haveAdmin) u.adminLevel = static_cast<std::uint8_t>(admin);
        if (haveSecurity) u.securityLevel = static_cast<std::uint8_t>(security);
        model_->upsert(u);
        setCounters();
    });
}

void COrvantaMainView::clearUserList() {
    later_ui(this, [this] {
        userCount_ = 0;
        templateCount_ = 0;
        model_->clear();
        setCounters();
    });
}

void COrvantaMainView::removeUser(std::uint32_t userID) {
    later_ui(this, [this, userID] {
        if (const UserRow* row = model_->rowOf(userID)) {
            templateCount_ -= row->info.numOfTemplate;
            --userCount_;
            model_->remove(userID);
        }
        setCounters();
    });
}

void COrvantaMainView::removeUsers(std::uint32_t first, std::uint32_t last) {
    later_ui(this, [this, first, last] {
        model_->finishFilling();
        if (first <= last) {
            for (const UserInfo& u : model_->users())
                if (u.userID >= first && u.userID <= last) templateCount_ -= u.numOfTemplate;
            userCount_ -= static_cast<std::uint32_t>(model_->removeRange(first, last));
        }
        setCounters();
    });
}

void COrvantaMainView::removeTemplate(std::uint32_t userID, [[maybe_unused]] int subID) {
    later_ui(this, [this, userID] {
        const UserRow* row = model_->rowOf(userID);
        if (!row) return;
        // The user's last template, whatever its sub-ID (templates keep their sub-IDs, so the last
        // one left need not be 0): the module holds no such user any more.
        if (row->info.numOfTemplate <= 1) return removeUser(userID);
        UserInfo u = row->info;
        --u.numOfTemplate;
        --templateCount_;
        model_->upsert(u);
        setCounters();
    });
}

void COrvantaMainView::setUserAdminLevel(std::uint32_t userID, std::uint32_t level) {
    later_ui(this, [this, userID, level] { model_->setAdminLevel(userID, static_cast<std::uint8_t>(level)); });
}

void COrvantaMainView::setUserSecurityLevel(std::uint32_t userID, std::uint32_t level) {
    later_ui(this, [this, userID, level] { model_->setSecurityLevel(userID, static_cast<std::uint8_t>(level)); });
}

void COrvantaMainView::listClicked(const QModelIndex& index) {
    // The "User Level" page reads the user's rules from the module: not while a job has the link
    // (they would be read after it, for a row clicked long before).
    if (!index.isValid() || session().jobRunning()) return;
    const std::uint32_t id = model_->row(index.row()).info.userID;
    for (int p :
         {CMainProperty::kMain, CMainProperty::kUserLevel, CMainProperty::kAdvancedEnroll, CMainProperty::kTemplate})
        if (CPropertyPage* page = sheet_->page(p)) page->setUserId(id);
}

// ---------------------------------------------------------------------------------------------
// Image

void COrvantaMainView::selectImageFormat() {
    struct Format {
        int rc;
        std::uint32_t value;
    };
    auto read = [] {
        std::uint32_t value = 0;
        const int rc = fpmjobs::readParameter(FPM_PARAM_IMAGE_FORMAT, value);
        return Format{rc, value};
    };
    auto show = [this](Format f) {
        if (f.rc == 0)
            ctl<QComboBox>(this, MainViewCtl::ImageFormat)->setCurrentIndex(static_cast<int>(f.value) - 0x30);
    };
    if (ModuleSession::onSessionThread()) {
        const Format f = read();
        if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(f.rc);
        return later_ui(this, [show, f] { show(f); });
    }
    session().submit(this,
                     [read](ModuleSession::Job& job) {
                         const Format f = read();
                         job.note(f.rc);
                         return f;
                     },
                     show, {"reading the image format"});
}

void COrvantaMainView::readLiveImage() {
    if (!ModuleSession::onSessionThread()) {
        handOver([this] { readLiveImage(); }, "reading the image");
        return;
    }
    // The box is the operator's: it is read on the window thread.
    bool wanted = false;
    on_ui(this, [&] { wanted = viewFlag_; });
    if (!wanted) return;
    // The record is read into a buffer of its own and handed over whole: the view's buffer is only
    // touched on the window thread, where the pane paints it and Save Image writes it.
    auto record = std::make_shared<std::vector<std::uint8_t>>(FPM_MAX_IMAGE_RECORD, 0);
    const int rc = fpmjobs::readImage(reinterpret_cast<ImageRecord*>(record->data()));
    if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(rc);
    if (rc != 0) return;
    later_ui(this, [this, record] { showImage(*record); });
}

void COrvantaMainView::showImage(const std::vector<std::uint8_t>& record) {
    if (record.empty() || record.size() > FPM_MAX_IMAGE_RECORD) return;
    std::copy(record.begin(), record.end(), reinterpret_cast<std::uint8_t*>(image_.get()));
    imageShown_ = true;
    if (viewFlag_) pane_->setImage(record_picture(image_.get()));
}

void COrvantaMainView::scanImage() {
    showMessage(msg::kPlaceFinger);
    handOver(
        [this] {
            // What is disabled here is enabled at the end, whichever page is shown by then.
            CPropertyPage* page = nullptr;
            on_ui(this, [&] {
                if (sheet_->currentIndex() == CMainProperty::kMain) page = sheet_->activePage();
                if (page) page->setJobRunning(true);
                else sheet_->setEnabled(false);
            });
            auto record = std::make_shared<std::vector<std::uint8_t>>(FPM_MAX_IMAGE_RECORD, 0);
            const int rc = jobs::note(
                fpmjobs::scanImage(reinterpret_cast<ImageRecord*>(record->data()), jobs::progress()));
            if (rc != 0) {
                showError(rc);
            } else {
                later_ui(this, [this, record] { showImage(*record); });
                showMessage(msg::kScanSuccess);
            }
            on_ui(this, [&] {
                if (page) page->setJobRunning(false);
                else sheet_->setEnabled(true);
            });
        },
        "scanning an image");
}

void COrvantaMainView::saveImage() {
    if (!imageShown_) {
        showMessage(msg::kNoImage);
        return;
    }
    QFileDialog dlg(window(), QString(), QString(), QStringLiteral("Image Files (*.bmp);;All Files (*)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("bmp"));
    remember_folder(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QByteArray path = dlg.selectedFiles().first().toLocal8Bit();
    const int rc = FPM_SaveImage(path.constData(), image_.get());
    if (rc != 0) showError(rc);
    else showMessage(msg::kSaveSuccess);
}

// ---------------------------------------------------------------------------------------------

void COrvantaMainView::postReload() {
    // Unlike on_ui(), this does not make the calling job wait.
    post_ui(this, [this] { reloadControls(); });
}

void COrvantaMainView::reloadControls() {
    set_text(this, MainViewCtl::UserCount, QString::asprintf("%d", static_cast<int>(userCount_)));
    set_text(this, MainViewCtl::TemplateCount, QString::asprintf("%d", static_cast<int>(templateCount_)));
    if (auto* b = ctl<QCheckBox>(this, MainViewCtl::ViewImage)) b->setChecked(viewFlag_);
}

void COrvantaMainView::reconnect() {
    COrvantaApp* app = frame_->app();
    workerControls(false);
    app->connectAsync(this, [this](bool ok) {
        for (int slot : {kSlotIO, kSlotGPIO, kSlotGPIOEx})
            if (CFormView* v = frame_->viewOfSlot(slot)) v->forgetConfiguration();
        if (sheet_->currentIndex() == CMainProperty::kAdvancedEnroll) sheet_->activePage()->onActivate();
        if (ok) refreshUserList();
        else if (!session().jobRunning()) workerControls(true);
    });
}

}  // namespace orv
