// SPDX-License-Identifier: Apache-2.0
#include "views/main_tab.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QHideEvent>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/main_frame.hpp"
#include "jobs/database.h"
#include "jobs/module_actions.h"
#include "texts/strings.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/main_view.hpp"
#include "views/page_jobs.hpp"
#include "views/store_backup.hpp"

namespace orv {
namespace {

// Dialog 210, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Label, "User ID", 7, 9, 30, 8, 0, nullptr, MainTabCtl::UserId},
    // No digit filter: letters stay visible and are refused when taken (an empty box means ID 0).
    {MainTabCtl::UserId, Kind::Edit, "", 40, 7, 62, 12},
    {MainTabCtl::Scan, Kind::Radio, "Scan", 112, 8, 38, 10, kFirst},
    {MainTabCtl::Template, Kind::Radio, "Template", 152, 8, 50, 10},
    {MainTabCtl::Image, Kind::Radio, "Image", 206, 8, 40, 10},
    {MainTabCtl::AdminVerification, Kind::Check, "Admin's Verification", 7, 25, 98, 10},
    {MainTabCtl::ReceiveOnly, Kind::Check, "Receive Only Mode", 112, 25, 98, 10},
    {MainTabCtl::Enroll, Kind::Button, "&Enroll", 7, 42, 48, 14},
    {MainTabCtl::Identify, Kind::Button, "&Identify", 58, 42, 48, 14},
    {MainTabCtl::Verify, Kind::Button, "&Verify", 109, 42, 48, 14},
    {MainTabCtl::VerifyHost, Kind::Button, "Verify &Host", 160, 42, 48, 14},
    {MainTabCtl::Delete, Kind::Button, "&Delete", 211, 42, 48, 14},
    {MainTabCtl::DeleteAll, Kind::Button, "Delete &All", 7, 60, 48, 14},
    {MainTabCtl::SaveDb, Kind::Button, "Save DB", 58, 60, 48, 14},
    {MainTabCtl::LoadDb, Kind::Button, "Load DB", 109, 60, 48, 14},
    {MainTabCtl::Cancel, Kind::Button, "&Cancel", 211, 60, 48, 14},
};

// The job control list: what a running job disables.
constexpr std::initializer_list<int> kJobControls = {MainTabCtl::Enroll,
                                                     MainTabCtl::Identify,
                                                     MainTabCtl::Verify,
                                                     MainTabCtl::VerifyHost,
                                                     MainTabCtl::Delete,
                                                     MainTabCtl::DeleteAll,
                                                     MainTabCtl::UserId,
                                                     MainTabCtl::Scan,
                                                     MainTabCtl::Template,
                                                     MainTabCtl::Image,
                                                     MainTabCtl::AdminVerification,
                                                     MainTabCtl::Cancel,
                                                     MainTabCtl::ReceiveOnly,
                                                     MainTabCtl::SaveDb,
                                                     MainTabCtl::LoadDb};

// Detaches one direction of the frame's progress observers for as long as it lives.
class ObserversOff {
public:
    // The observers are switched through on_ui, because the object is created on the worker while
    // the frame belongs to the window thread. The destructor always turns the direction on,
    // whatever its state was before, so two of these for the same direction must not be nested.
    ObserversOff(COrvantaMainView* view, bool send) : view_(view), send_(send) { set(false); }
    ~ObserversOff() { set(true); }
    ObserversOff(const ObserversOff&) = delete;
    ObserversOff& operator=(const ObserversOff&) = delete;

private:
    void set(bool on) {
        on_ui(view_,
              [this, on] { send_ ? view_->frame()->setSendProgress(on) : view_->frame()->setReceiveProgress(on); });
    }
    COrvantaMainView* view_;
    bool send_;
};

}  // namespace

CMainTab::CMainTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Main")) {
    const DialogUnits du = build_controls(this, kPage);
    setFixedSize(du.size(266, 81));
    dx_.radio({MainTabCtl::Scan, MainTabCtl::Template, MainTabCtl::Image}, &source_);
    dx_.check(MainTabCtl::AdminVerification, &admin_);
    dx_.show();

    auto on = [this](int id, void (CMainTab::*handler)()) {
        connect(ctl<QAbstractButton>(this, id), &QAbstractButton::clicked, this, handler);
    };
    on(MainTabCtl::Enroll, &CMainTab::enroll);
    on(MainTabCtl::Identify, &CMainTab::identify);
    on(MainTabCtl::Verify, &CMainTab::verify);
    on(MainTabCtl::VerifyHost, &CMainTab::verifyHost);
    on(MainTabCtl::Delete, &CMainTab::remove);
    on(MainTabCtl::DeleteAll, &CMainTab::removeAll);
    on(MainTabCtl::SaveDb, &CMainTab::saveDB);
    on(MainTabCtl::LoadDb, &CMainTab::loadDB);
    on(MainTabCtl::ReceiveOnly, &CMainTab::receiveOnlyClicked);
    connect(ctl<QAbstractButton>(this, MainTabCtl::Cancel), &QAbstractButton::clicked, this, [] { jobs::cancel(); });
    // Escape anywhere in the main view cancels a finger wait as Cancel does (the other views keep Escape
    // for their own jobs).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (auto* cancel = ctl<QAbstractButton>(this, MainTabCtl::Cancel); cancel && cancel->isEnabled())
            cancel->click();
    });
}

void CMainTab::setUserId(std::uint32_t id) { set_text(this, MainTabCtl::UserId, QString::asprintf("%u", id)); }

void CMainTab::setJobRunning(bool running) {
    // The image scan of the main view leaves Cancel usable.
    for (int id : kJobControls)
        if (id != MainTabCtl::Cancel) enable(this, id, !running);
}

void CMainTab::hideEvent(QHideEvent* event) {
    // Another page or view ends the mode; a minimised window (a hide from the window system) does not.
    if (!event->spontaneous()) {
        receiveOnly_.store(false);
        ctl<QCheckBox>(this, MainTabCtl::ReceiveOnly)->setChecked(false);
    }
    CPropertyPage::hideEvent(event);
}

// The top-level window can change when the page gets a new parent, so it is looked up at each show
// and the filter moves along with it.
void CMainTab::showEvent(QShowEvent* event) {
    CPropertyPage::showEvent(event);
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

// Closing the window clears the flag so that the listening loop can leave the worker. The event is
// only observed here and goes on to its window.
bool CMainTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Close) receiveOnly_.store(false);
    return CPropertyPage::eventFilter(watched, event);
}

void CMainTab::take() { dx_.take(); }

void CMainTab::enablePage(bool on) { pageFromJob(on); }

void CMainTab::enableCancel(bool on) {
    on_ui(this, [this, on] {
        enable(this, MainTabCtl::Cancel, on);
        // While the job can be cancelled, the focus is on Cancel (it comes back when the job ends).
        if (on) mainView()->focusCancel(control(this, MainTabCtl::Cancel));
    });
}

void CMainTab::pageFromJob(bool on, std::initializer_list<int> except) {
    // The focused control is remembered before the page disables it.
    if (!on) mainView()->keepFocus();
    on_ui(this, [this, on, except] {
        for (int id : kJobControls)
            if (std::find(except.begin(), except.end(), id) == except.end()) enable(this, id, on);
    });
}

void CMainTab::enroll() {
    take();
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, MainTabCtl::UserId, &id)) return;
    jobs::EnrollRequest q;
    q.userID = id;
    q.option = id == 0 ? FPM_ENROLL_OPTION_AUTO_ID : FPM_ENROLL_OPTION_NONE;
    q.source = static_cast<Source>(source_);
    q.adminVerification = admin_ != 0;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver(
        [this, view, q] {
            enablePage(false);
            jobs::run_enroll(view, q, [this](bool on) { enableCancel(on); });
            enablePage(true);
        },
        "enrolling");
}

int CMainTab::match(Source source, const std::function<fpmjobs::MatchOutcome(const fpmjobs::Fingerprint&)>& run,
                    fpmjobs::MatchOutcome* out) {
    COrvantaMainView* view = mainView();
    fpmjobs::Fingerprint f;
    fpmjobs::TemplateSet templates;
    std::vector<std::uint8_t> record;
    switch (source) {
    case Source::Scan: {
        view->showMessage(msg::kPlaceFinger);
        enableCancel(true);
        *out = run(f);
        enableCancel(false);
        return jobs::note(out->rc);
    }
    case Source::Template: {
        const int rc = jobs::choose_templates(view, false, &templates);
        if (rc != 0) return rc;
        f = {fpmjobs::Fingerprint::Template, &templates, nullptr};
        break;
    }
    case Source::Image: {
        const int rc = jobs::load_bitmap(view, &record);
        if (rc != 0) return rc;
        f = {fpmjobs::Fingerprint::Image, nullptr, reinterpret_cast<const ImageRecord*>(record.data())};
        break;
    }
    }
    *out = run(f);
    return jobs::note(out->rc);
}

void CMainTab::identify() {
    take();
    const auto source = static_cast<Source>(source_);
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver(
        [this, view, source] {
            enablePage(false);
            fpmjobs::MatchOutcome found;
            const int rc = match(
                source, [](const fpmjobs::Fingerprint& f) { return fpmjobs::identify(f, jobs::progress()); }, &found);
            // A cancelled finger wait says so: the prompt to place a finger is no longer true (the session
            // has dropped the cancel's own answer). A file dialog closed is passed over.
            const bool dialogClosed = rc == FPM_ERR_CANCELED && source != Source::Scan;
            if (rc == 0)
                view->showText(
                    QString::asprintf("Identification succeed: %u(%u)", found.userID, unsigned{found.subID}));
            else if (rc != jobs::kReported && !dialogClosed) view->showError(rc);
            if (source != Source::Template && !jobs::skips_live_image(rc)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                view->readLiveImage();
            }
            enablePage(true);
        },
        "identifying");
}

void CMainTab::verify() {
    take();
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, MainTabCtl::UserId, &id)) return;
    const auto source = static_cast<Source>(source_);
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver(
        [this, view, source, id] {
            enablePage(false);
            fpmjobs::MatchOutcome found;
            const int rc = match(
                source, [id](const fpmjobs::Fingerprint& f) { return fpmjobs::verify(id, f, jobs::progress()); },
                &found);
            if (rc == 0) view->showText(QString::asprintf("Verification succeed: %u", unsigned{found.subID}));
            else if (rc != jobs::kReported) view->showError(rc);
            if (source != Source::Template && !jobs::skips_live_image(rc)) view->readLiveImage();
            enablePage(true);
        },
        "verifying");
}

void CMainTab::verifyHost() {
    COrvantaMainView* view = mainView();
    view->keepFocus();
    view->handOver(
        [this, view] {
            fpmjobs::TemplateSet set;
            int rc = jobs::choose_templates(view, true, &set);
            if (rc == FPM_ERR_CANCELED || rc == jobs::kReported) return;
            if (rc != 0) return view->showError(rc);
            enablePage(false);
            enableCancel(true);
            view->showMessage(msg::kPlaceFinger);
            rc = jobs::note(fpmjobs::verifyHostTemplates(set, jobs::progress()));
            enablePage(true);
            if (rc == 0) view->showText(QStringLiteral("Verification succeed"));
            else view->showError(rc);
        },
        "verifying against templates");
}

void CMainTab::remove() {
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, MainTabCtl::UserId, &id)) return;
    // An empty box is no user: nothing to delete.
    if (id == 0) return;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver(
        [this, view, id] {
            enablePage(false);
            const int rc = jobs::note(fpmjobs::deleteUser(id));
            if (rc == 0) {
                view->showText(QString::asprintf("ID %u is deleted", id));
                view->removeUser(id);
            } else {
                // Without its answer the user may be gone or not: the list is read again.
                if (is_link_failure(rc)) view->relistAfterUncleanJob(rc);
                else view->showError(rc);
            }
            enablePage(true);
        },
        "deleting a user");
}

void CMainTab::removeAll() {
    take();
    if (!ask_first(this, QStringLiteral("[WARNING] Do you really want to delete all user data ? "))) return;
    const bool admin = admin_ != 0;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver(
        [this, view, admin] {
            enablePage(false);
            StoreBackup backup(view);
            if (!backup.ok()) return enablePage(true);
            if (admin) {
                view->showMessage(58023);
                enableCancel(true);
            }
            const int rc = jobs::note(fpmjobs::deleteAllUsers(admin, jobs::progress()));
            if (rc == 0) {
                view->showMessage(58004);
                view->clearUserList();
                view->postReload();
            } else {
                // Without its answer the store may be empty or not: the list is read again.
                if (is_link_failure(rc)) view->relistAfterUncleanJob(rc);
                else view->showError(rc);
            }
            enablePage(true);
        },
        "deleting all users");
}

void CMainTab::databaseJob(const QString& prompt, bool sending, const std::function<void(COrvantaMainView*)>& body,
                           const char* what) {
    COrvantaMainView* view = mainView();
    view->showText(prompt);
    enablePage(false);
    view->handOver(
        [this, view, sending, body] {
            enablePage(false);
            enableCancel(true);
            {
                ObserversOff off(view, sending);
                body(view);
            }
            enablePage(true);
        },
        what);
}

void CMainTab::saveDB() {
    databaseJob(
        QStringLiteral("Save templates to a file"), false,
        [](COrvantaMainView* view) {
            const QString path = jobs::save_file(view, jobs::db_filter(), QStringLiteral("db"));
            if (path.isEmpty()) return;
            const int rc = jobs::note(fpmjobs::saveDatabase(path.toLocal8Bit().constData(), jobs::progress()));
            if (rc != 0) return view->showError(rc);
            view->showMessage(58026);
        },
        "saving the database");
}

void CMainTab::loadDB() {
    databaseJob(
        QStringLiteral("Load templates from a file"), true,
        [](COrvantaMainView* view) {
            on_ui(view, [view] { view->frame()->noticeBox(58028); });
            const QString path = jobs::open_file(view, jobs::db_filter());
            if (path.isEmpty()) return;
            StoreBackup backup(view, path.toLocal8Bit().toStdString());
            if (!backup.ok()) return;
            const fpmjobs::LoadOutcome out = fpmjobs::loadDatabase(path.toLocal8Bit().constData(), jobs::progress());
            jobs::end_store_load(view, out, [view] { view->showMessage(58027); });
        },
        "loading the database");
}

void CMainTab::receiveOnlyClicked() {
    const bool on = ctl<QCheckBox>(this, MainTabCtl::ReceiveOnly)->isChecked();
    receiveOnly_.store(on);
    if (!on) return;
    mainView()->handOver([this] { runReceiveOnly(); }, "listening to the module",
                         ModuleSession::kJob | ModuleSession::kEndsOnClose);
}

void CMainTab::runReceiveOnly() {
    COrvantaMainView* view = mainView();
    bool network = false;
    const int rc = jobs::note(fpmjobs::networkProtocol(network));
    if (rc != 0) {
        view->showError(rc);
        // Nothing listens: the box must not say otherwise.
        receiveOnly_.store(false);
        on_ui(this, [this] { ctl<QCheckBox>(this, MainTabCtl::ReceiveOnly)->setChecked(false); });
        return;
    }
    pageFromJob(false, {MainTabCtl::ReceiveOnly});
    while (receiveOnly_.load() && !jobs::cancelled()) {
        fpmjobs::ModuleReport r;
        if (fpmjobs::receiveReport(network, 100, r) != 0) continue;
        if (r.result == FPM_RESULT_SUCCESS || r.result == FPM_RESULT_CONTINUE) {
            switch (r.command) {
            case FPM_CMD_ENROLL:
            case FPM_CMD_ES_WITH_ADMINS_VERIFICATION:
                view->showText(QString::asprintf("Enroll succeed: %u  Score: %u", r.param, r.size));
                break;
            case FPM_CMD_VERIFY:
                view->showText(QString::asprintf("Verification succeed: %u(%u)", r.param, r.size));
                break;
            case FPM_CMD_IDENTIFY:
                view->showText(QString::asprintf("Identification succeed: %u(%u)", r.param, r.size));
                break;
            case FPM_CMD_DELETE_ALL: view->showMessage(58004); break;
            default: break;
            }
        } else if (r.result == FPM_RESULT_SCAN_SUCCESS) {
            view->showMessage(msg::kScanSuccess);
        } else {
            view->showError(FPM_GetErrorCode(static_cast<int>(r.result)));
        }
    }
    pageFromJob(true);
}

}  // namespace orv
