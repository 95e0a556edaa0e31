// SPDX-License-Identifier: Apache-2.0
#include "views/main_tab.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QHideEvent>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "app/main_frame.hpp"
#include "jobs/database.h"
#include "jobs/enroll.h"
#include "jobs/files.h"
#include "app/strings.hpp"
#include "views/main_view.hpp"
#include "views/store_backup.hpp"

namespace orv {
namespace jobs {

QString template_filter() { return QStringLiteral("Template Files (*.dat);;All Files (*)"); }
QString image_filter() { return QStringLiteral("Image Files (*.bmp);;All Files (*)"); }
QString db_filter() { return QStringLiteral("Template DB Files (*.db);;All Files (*)"); }

namespace {

QStringList run_dialog(COrvantaMainView* view, QFileDialog::AcceptMode accept, QFileDialog::FileMode mode,
                       const QString& filter, const QString& suffix) {
    QStringList chosen;
    on_ui(view, [&] {
        QFileDialog dlg(view->window(), QString(), QString(), filter);
        dlg.setAcceptMode(accept);
        dlg.setFileMode(mode);
        if (!suffix.isEmpty()) dlg.setDefaultSuffix(suffix);
        remember_folder(dlg);
        if (dlg.exec() == QDialog::Accepted) chosen = dlg.selectedFiles();
    });
    return chosen;
}

}  // namespace

QString open_file(COrvantaMainView* view, const QString& filter) {
    const QStringList f = run_dialog(view, QFileDialog::AcceptOpen, QFileDialog::ExistingFile, filter, {});
    return f.isEmpty() ? QString() : f.first();
}

QStringList open_files(COrvantaMainView* view, const QString& filter) {
    return run_dialog(view, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, filter, {});
}

QString save_file(COrvantaMainView* view, const QString& filter, const QString& suffix) {
    const QStringList f = run_dialog(view, QFileDialog::AcceptSave, QFileDialog::AnyFile, filter, suffix);
    return f.isEmpty() ? QString() : f.first();
}

bool skips_live_image(int rc) {
    switch (rc) {
    case FPM_ERR_FAKE_FINGER:
    case FPM_ERR_LOCKED:
    case FPM_ERR_CANCELED:
    case FPM_ERR_BUSY:
    case FPM_ERR_UNSUPPORTED:
    case FPM_ERR_TIME_OUT: return true;
    default: return false;
    }
}

// Template files are read only when they are regular files (a FIFO named by mistake is refused at once
// instead of hanging the window), and written beside the target, renamed into place, created 0600.
std::string file_name(const QString& path) { return QFile::encodeName(path).toStdString(); }

int read_template_file(COrvantaMainView* view, std::vector<std::uint8_t>* bytes) {
    const QString path = open_file(view, template_filter());
    if (path.isEmpty()) return FPM_ERR_CANCELED;
    std::vector<std::uint8_t> data;
    if (fpmjobs::readRegularFile(file_name(path), data, FPM_DEFAULT_TEMPLATE_SIZE) != 0 || data.empty())
        return FPM_ERR_FILE;
    *bytes = std::move(data);
    return 0;
}

int read_template_files(COrvantaMainView* view, std::uint32_t templateSize, std::vector<std::uint8_t>* buffer,
                        std::uint32_t* count) {
    if (templateSize == 0 || templateSize > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_DATA_ERROR;
    const QStringList paths = open_files(view, template_filter());
    if (paths.isEmpty()) return FPM_ERR_CANCELED;
    buffer->assign(static_cast<std::size_t>(FPM_MAX_TEMPLATES_PER_USER) * templateSize, 0);
    std::uint32_t read = 0;
    for (const QString& path : paths) {
        if (read == FPM_MAX_TEMPLATES_PER_USER) break;
        std::vector<std::uint8_t> data;
        if (fpmjobs::readRegularFile(file_name(path), data, templateSize) != 0) continue;
        if (data.empty()) return FPM_ERR_FILE;
        std::copy(data.begin(), data.end(), buffer->begin() + std::ptrdiff_t{read} * templateSize);
        ++read;
    }
    if (read == 0) return FPM_ERR_FILE;
    *count = read;
    return 0;
}

int save_template_file(COrvantaMainView* view, const std::uint8_t* data, std::uint32_t size) {
    const QString path = save_file(view, template_filter(), QStringLiteral("dat"));
    if (path.isEmpty()) return FPM_ERR_CANCELED;
    return fpmjobs::writeFileAtomically(file_name(path), data, size) == 0 ? 0 : FPM_ERR_FILE;
}

namespace {

bool too_large(long long width, long long height) { return width > kMaxBitmapWidth || height > kMaxBitmapHeight; }

int refuse_bitmap(COrvantaMainView* view, long long width, long long height) {
    view->showText(QStringLiteral("The bitmap has %1 x %2 pixels: at most 640 x 480 can be used").arg(width).arg(height));
    return kReported;
}

int load_bitmap_file(COrvantaMainView* view, const QString& path, std::vector<std::uint8_t>* record) {
    // The image record buffer holds 640 x 480 pixels; a larger bitmap is refused, never cut.
    const QSize size = QImageReader(path, "bmp").size();
    if (size.isValid() && too_large(size.width(), size.height())) return refuse_bitmap(view, size.width(), size.height());
    // The library is told no room: give it the largest record it ever writes.
    record->assign(FPM_MAX_IMAGE_RECORD, 0);
    auto* r = reinterpret_cast<ImageRecord*>(record->data());
    const QByteArray file = path.toLocal8Bit();
    const int rc = FPM_LoadImage(file.constData(), r);
    if (rc != 0) return rc;
    if (too_large(r->width, r->height)) return refuse_bitmap(view, r->width, r->height);
    return 0;
}

}  // namespace

int load_bitmap(COrvantaMainView* view, std::vector<std::uint8_t>* record) {
    const QString path = open_file(view, image_filter());
    if (path.isEmpty()) return FPM_ERR_CANCELED;
    return load_bitmap_file(view, path, record);
}

void run_enroll(COrvantaMainView* view, const EnrollRequest& q, const std::function<void(bool)>& cancel) {
    int rc = 0;
    std::uint32_t enrolled = q.userID, quality = 0;
    switch (q.source) {
    case Source::Scan: {
        cancel(true);
        const fpmjobs::EnrollOutcome out = fpmjobs::enrollByScan(
            {q.userID, q.option, q.adminVerification},
            [view](fpmjobs::EnrollPrompt what) {
                view->showMessage(what == fpmjobs::EnrollPrompt::AdministratorFinger ? 58023 : msg::kPlaceFinger);
            },
            progress());
        cancel(false);
        rc = out.rc;
        quality = out.quality;
        enrolled = out.userID;
        break;
    }
    case Source::Template: {
        std::uint32_t firmware = 0;
        rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &firmware);
        if (rc != 0) break;
        const char minor = static_cast<char>(firmware >> 8);
        if (minor >= '0' && minor <= '4') {
            std::vector<std::uint8_t> bytes;
            rc = read_template_file(view, &bytes);
            if (rc == 0)
                rc = FPM_EnrollTemplate(q.userID, q.option, static_cast<std::uint32_t>(bytes.size()), bytes.data(),
                                        &enrolled);
        } else {
            std::uint32_t templateSize = 0, count = 0;
            rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize);
            if (rc != 0) break;
            std::vector<std::uint8_t> buffer;
            rc = read_template_files(view, templateSize, &buffer, &count);
            if (rc == 0)
                rc = FPM_EnrollMultipleTemplates(q.userID, q.option, count, templateSize, buffer.data(), &enrolled);
        }
        break;
    }
    case Source::Image: {
        std::vector<std::uint8_t> record;
        rc = load_bitmap(view, &record);
        if (rc != 0) break;
        const auto* r = reinterpret_cast<const ImageRecord*>(record.data());
        rc = FPM_EnrollImage(q.userID, q.option, r->width * r->height, FPM_IMAGE_PIXELS(r), &enrolled, &quality);
        break;
    }
    }
    note(rc);
    if (rc == 0) {
        view->updateUser(enrolled);
        if (q.source == Source::Scan && !q.adminVerification)
            view->showText(QString::asprintf("Enroll succeed: %u  Score: %u", enrolled, quality));
        else
            view->showText(QString::asprintf("Enroll succeed: %u", enrolled));
    } else if (rc != kReported) {
        // An enrolment whose answer was lost may have stored the user: the list is read again.
        if (is_link_failure(rc)) view->relistAfterUncleanJob(rc);
        else view->showError(rc);
    }
    if (q.source != Source::Template && !skips_live_image(rc)) {
        cancel(false);
        view->readLiveImage();
    }
}

void cancel() { session().cancelJobs(); }

bool cancelled() {
    ModuleSession::Job* job = ModuleSession::currentJob();
    return job && job->cancelled();
}

int note(int rc) {
    if (ModuleSession::Job* job = ModuleSession::currentJob()) job->note(rc);
    return rc;
}

fpmjobs::Progress progress() {
    ModuleSession::Job* job = ModuleSession::currentJob();
    fpmjobs::Progress p;
    if (!job) return p;
    p.cancelled = [job] { return job->cancelled(); };
    p.step = [job](int done, int total) { job->progress(total > 0 ? static_cast<int>(100LL * done / total) : 0); };
    // The finger waits of the procedure: Cancel then also cancels on the module.
    auto wait = std::make_shared<std::optional<ModuleSession::InputWait>>();
    p.inputWait = [job, wait](bool on) {
        if (on) wait->emplace(*job);
        else wait->reset();
    };
    return p;
}

InputWait::InputWait() {
    if (ModuleSession::Job* job = ModuleSession::currentJob()) wait_.emplace(*job);
}

bool take_user_id(QWidget* page, int id, std::uint32_t* out) {
    const QString t = text(page, id).trimmed();
    if (t.isEmpty()) {
        *out = 0;
        return true;
    }
    long long v = 0;
    if (parse_number(t, 0, 0xFFFFFFFFll, &v)) {
        *out = static_cast<std::uint32_t>(v);
        return true;
    }
    QMessageBox::warning(page->window(), QString::fromUtf8(message_text(msg::kTitle)), number_range_message(0, 0xFFFFFFFFll));
    if (QWidget* w = control(page, id)) w->setFocus();
    return false;
}

}  // namespace jobs

namespace {

// Dialog 210, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Label, "User ID", 7, 9, 30, 8, 0, nullptr, 1261},
    {1261, Kind::Edit, "", 40, 7, 62, 12, kNumber},
    {1144, Kind::Radio, "Scan", 112, 8, 38, 10, kFirst},
    {1153, Kind::Radio, "Template", 152, 8, 50, 10},
    {1160, Kind::Radio, "Image", 206, 8, 40, 10},
    {1115, Kind::Check, "Admin's Verification", 7, 25, 98, 10},
    {1731, Kind::Check, "Receive Only Mode", 112, 25, 98, 10},
    {1056, Kind::Button, "&Enroll", 7, 42, 48, 14},
    {1212, Kind::Button, "&Identify", 58, 42, 48, 14},
    {1067, Kind::Button, "&Verify", 109, 42, 48, 14},
    {1214, Kind::Button, "Verify &Host", 160, 42, 48, 14},
    {1208, Kind::Button, "&Delete", 211, 42, 48, 14},
    {1104, Kind::Button, "Delete &All", 7, 60, 48, 14},
    {1218, Kind::Button, "Save DB", 58, 60, 48, 14},
    {1217, Kind::Button, "Load DB", 109, 60, 48, 14},
    {1216, Kind::Button, "&Cancel", 211, 60, 48, 14},
};

constexpr std::uint32_t kEnrollAfterVerification = 0x70;

// The job control list: what a running job disables.
constexpr std::initializer_list<int> kJobControls = {1056, 1212, 1067, 1214, 1208, 1104, 1261, 1144,
                                                     1153, 1160, 1115, 1216, 1731, 1218, 1217};

// Detaches one direction of the frame's progress observers for as long as it lives.
class ObserversOff {
public:
    ObserversOff(COrvantaMainView* view, bool send) : view_(view), send_(send) { set(false); }
    ~ObserversOff() { set(true); }
    ObserversOff(const ObserversOff&) = delete;
    ObserversOff& operator=(const ObserversOff&) = delete;

private:
    void set(bool on) {
        on_ui(view_, [this, on] { send_ ? view_->frame()->setSendProgress(on) : view_->frame()->setReceiveProgress(on); });
    }
    COrvantaMainView* view_;
    bool send_;
};

}  // namespace

CMainTab::CMainTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Main")) {
    const DialogUnits du = build_controls(this, kPage);
    setFixedSize(du.size(266, 81));
    dx_.radio({1144, 1153, 1160}, &source_);
    dx_.check(1115, &admin_);
    dx_.show();

    auto on = [this](int id, void (CMainTab::*handler)()) {
        connect(ctl<QAbstractButton>(this, id), &QAbstractButton::clicked, this, handler);
    };
    on(1056, &CMainTab::enroll);
    on(1212, &CMainTab::identify);
    on(1067, &CMainTab::verify);
    on(1214, &CMainTab::verifyHost);
    on(1208, &CMainTab::remove);
    on(1104, &CMainTab::removeAll);
    on(1218, &CMainTab::saveDB);
    on(1217, &CMainTab::loadDB);
    on(1731, &CMainTab::receiveOnlyClicked);
    connect(ctl<QAbstractButton>(this, 1216), &QAbstractButton::clicked, this, [] { jobs::cancel(); });
    // Escape anywhere in the main view cancels a finger wait as Cancel does (the other views keep Escape
    // for their own jobs).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (auto* cancel = ctl<QAbstractButton>(this, 1216); cancel && cancel->isEnabled()) cancel->click();
    });
}

void CMainTab::setUserId(std::uint32_t id) { set_text(this, 1261, QString::asprintf("%u", id)); }

void CMainTab::setJobRunning(bool running) {
    // The image scan of the main view leaves Cancel usable.
    for (int id : kJobControls)
        if (id != 1216) enable(this, id, !running);
}

void CMainTab::hideEvent(QHideEvent* event) {
    // Another page or view ends the mode; a minimised window (a hide from the window system) does not.
    if (!event->spontaneous()) {
        receiveOnly_.store(false);
        ctl<QCheckBox>(this, 1731)->setChecked(false);
    }
    CPropertyPage::hideEvent(event);
}

void CMainTab::showEvent(QShowEvent* event) {
    CPropertyPage::showEvent(event);
    if (watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

bool CMainTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Close) receiveOnly_.store(false);
    return CPropertyPage::eventFilter(watched, event);
}

void CMainTab::take() { dx_.take(); }

void CMainTab::enablePage(bool on) { pageFromJob(on); }

void CMainTab::enableCancel(bool on) {
    on_ui(this, [this, on] { enable(this, 1216, on); });
}

void CMainTab::pageFromJob(bool on, std::initializer_list<int> except) {
    on_ui(this, [this, on, except] {
        for (int id : kJobControls)
            if (std::find(except.begin(), except.end(), id) == except.end()) enable(this, id, on);
    });
}

void CMainTab::enroll() {
    take();
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, 1261, &id)) return;
    jobs::EnrollRequest q;
    q.userID = id;
    q.option = id == 0 ? FPM_ENROLL_OPTION_AUTO_ID : FPM_ENROLL_OPTION_NONE;
    q.source = static_cast<Source>(source_);
    q.adminVerification = admin_ != 0;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver([this, view, q] {
        enablePage(false);
        jobs::run_enroll(view, q, [this](bool on) { enableCancel(on); });
        enablePage(true);
    }, "enrolling");
}

int CMainTab::match(Source source, const std::function<int()>& scan, const Sender& withTemplate,
                    const Sender& withImage) {
    COrvantaMainView* view = mainView();
    switch (source) {
    case Source::Scan: {
        view->showMessage(msg::kPlaceFinger);
        enableCancel(true);
        int rc = FPM_ERR_CANCELED;
        {
            jobs::InputWait wait;
            if (!jobs::cancelled()) rc = scan();
        }
        enableCancel(false);
        return jobs::note(rc);
    }
    case Source::Template: {
        std::vector<std::uint8_t> bytes;
        const int rc = jobs::read_template_file(view, &bytes);
        return rc != 0 ? rc : withTemplate(static_cast<std::uint32_t>(bytes.size()), bytes.data());
    }
    case Source::Image: {
        std::vector<std::uint8_t> record;
        const int rc = jobs::load_bitmap(view, &record);
        if (rc != 0) return rc;
        const auto* r = reinterpret_cast<const ImageRecord*>(record.data());
        return withImage(r->width * r->height, FPM_IMAGE_PIXELS(r));
    }
    }
    return FPM_ERR_INVALID_PARAM;
}

void CMainTab::identify() {
    take();
    const auto source = static_cast<Source>(source_);
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver([this, view, source] {
        enablePage(false);
        std::uint32_t user = 0;
        std::uint8_t sub = 0;
        const int rc = match(
            source, [&] { return FPM_Identify(&user, &sub); },
            [&](std::uint32_t n, const std::uint8_t* t) { return FPM_IdentifyTemplate(n, t, &user, &sub); },
            [&](std::uint32_t n, const std::uint8_t* p) { return FPM_IdentifyImage(n, p, &user, &sub); });
        if (rc == 0) {
            view->showText(QString::asprintf("Identification succeed: %u(%u)", user, unsigned{sub}));
        } else if (rc == FPM_ERR_CANCELED) {
            // Cancelled from the Cancel button: the session has dropped the cancel's own answer.
        } else if (rc != jobs::kReported) {
            view->showError(rc);
        }
        if (source != Source::Template && !jobs::skips_live_image(rc)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            view->readLiveImage();
        }
        enablePage(true);
    }, "identifying");
}

void CMainTab::verify() {
    take();
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, 1261, &id)) return;
    const auto source = static_cast<Source>(source_);
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver([this, view, source, id] {
        enablePage(false);
        std::uint8_t sub = 0;
        const int rc = match(
            source, [&] { return FPM_Verify(id, &sub); },
            [&](std::uint32_t n, const std::uint8_t* t) { return FPM_VerifyTemplate(n, t, id, &sub); },
            [&](std::uint32_t n, const std::uint8_t* p) { return FPM_VerifyImage(n, p, id, &sub); });
        if (rc == 0) view->showText(QString::asprintf("Verification succeed: %u", unsigned{sub}));
        else if (rc != jobs::kReported) view->showError(rc);
        if (source != Source::Template && !jobs::skips_live_image(rc)) view->readLiveImage();
        enablePage(true);
    }, "verifying");
}

void CMainTab::verifyHost() {
    COrvantaMainView* view = mainView();
    view->handOver([this, view] {
        std::uint32_t templateSize = 0, count = 0;
        int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize);
        if (rc != 0) return view->showError(rc);
        std::vector<std::uint8_t> buffer;
        rc = jobs::read_template_files(view, templateSize, &buffer, &count);
        if (rc == FPM_ERR_CANCELED) return;
        if (rc != 0) return view->showError(rc);
        enablePage(false);
        enableCancel(true);
        view->showMessage(msg::kPlaceFinger);
        {
            jobs::InputWait wait;
            rc = jobs::cancelled() ? FPM_ERR_CANCELED : jobs::note(FPM_VerifyHostTemplate(count, templateSize, buffer.data()));
        }
        enablePage(true);
        if (rc == 0) view->showText(QStringLiteral("Verification succeed"));
        else view->showError(rc);
    }, "verifying against templates");
}

void CMainTab::remove() {
    std::uint32_t id = 0;
    if (!jobs::take_user_id(this, 1261, &id) || id == 0) return;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver([this, view, id] {
        enablePage(false);
        const int rc = jobs::note(FPM_Delete(id));
        if (rc == 0) {
            view->showText(QString::asprintf("ID %u is deleted", id));
            view->removeUser(id);
        } else {
            // Without its answer the user may be gone or not: the list is read again.
            if (is_link_failure(rc)) view->relistAfterUncleanJob(rc);
            else view->showError(rc);
        }
        enablePage(true);
    }, "deleting a user");
}

void CMainTab::removeAll() {
    take();
    if (!ask_first(this, QStringLiteral("[WARNING] Do you really want to delete all user data ? "))) return;
    const bool admin = admin_ != 0;
    COrvantaMainView* view = mainView();
    enablePage(false);
    view->handOver([this, view, admin] {
        enablePage(false);
        StoreBackup backup(view);
        if (!backup.ok()) return enablePage(true);
        int rc = 0;
        if (admin) {
            view->showMessage(58023);
            enableCancel(true);
            jobs::InputWait wait;
            rc = jobs::cancelled() ? FPM_ERR_CANCELED : FPM_DeleteAllAfterVerification();
        } else {
            rc = FPM_DeleteAll();
        }
        jobs::note(rc);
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
    }, "deleting all users");
}

void CMainTab::databaseJob(const QString& prompt, bool sending, const std::function<void(COrvantaMainView*)>& body,
                           const char* what) {
    COrvantaMainView* view = mainView();
    view->showText(prompt);
    enablePage(false);
    view->handOver([this, view, sending, body] {
        enablePage(false);
        enableCancel(true);
        {
            ObserversOff off(view, sending);
            body(view);
        }
        enablePage(true);
    }, what);
}

void CMainTab::saveDB() {
    databaseJob(QStringLiteral("Save templates to a file"), false, [](COrvantaMainView* view) {
        const QString path = jobs::save_file(view, jobs::db_filter(), QStringLiteral("db"));
        if (path.isEmpty()) return;
        const int rc = jobs::note(fpmjobs::saveDatabase(path.toLocal8Bit().constData(), jobs::progress()));
        if (rc != 0) return view->showError(rc);
        view->showMessage(58026);
    }, "saving the database");
}

void CMainTab::loadDB() {
    databaseJob(QStringLiteral("Load templates from a file"), true, [](COrvantaMainView* view) {
        on_ui(view, [view] { view->frame()->noticeBox(58028); });
        const QString path = jobs::open_file(view, jobs::db_filter());
        if (path.isEmpty()) return;
        StoreBackup backup(view, path.toLocal8Bit().toStdString());
        if (!backup.ok()) return;
        const fpmjobs::LoadOutcome out = fpmjobs::loadDatabase(path.toLocal8Bit().constData(), jobs::progress());
        const int rc = jobs::note(out.rc);
        // Nothing was sent to the store (the file or the module's parameters refused it): the
        // list stays as it is.
        if (rc != 0 && !out.storeTouched) return view->showError(rc);
        // The list is read again here, in the job, before the message: the refresh ends with the
        // connection line, which would hide the outcome. After a failure half way, a cancel or a
        // lost link the list shows what the module holds (or says that it may not).
        view->showText(QStringLiteral("Receiving template information"));
        if (rc == 0) {
            view->runRefreshJob();
            return view->showMessage(58027);
        }
        const bool listed = view->relistAfterUncleanJob(rc);
        // The module answers again: the scan-success reports the load turned off come back on.
        if (listed && !out.scanSuccessRestored)
            jobs::note(FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, out.scanSuccess));
    }, "loading the database");
}

void CMainTab::receiveOnlyClicked() {
    const bool on = ctl<QCheckBox>(this, 1731)->isChecked();
    receiveOnly_.store(on);
    if (!on) return;
    mainView()->handOver([this] { runReceiveOnly(); }, "listening to the module",
                         ModuleSession::kJob | ModuleSession::kEndsOnClose);
}

void CMainTab::runReceiveOnly() {
    COrvantaMainView* view = mainView();
    std::uint32_t mode = 0;
    const int rc = jobs::note(FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &mode));
    if (rc != 0) {
        view->showError(rc);
        // Nothing listens: the box must not say otherwise.
        receiveOnly_.store(false);
        on_ui(this, [this] { ctl<QCheckBox>(this, 1731)->setChecked(false); });
        return;
    }
    const bool network = mode != 0x30;
    pageFromJob(false, {1731});
    while (receiveOnly_.load() && !jobs::cancelled()) {
        std::uint8_t p[FPM_NETWORK_PACKET_SIZE];
        const int got = network ? FPM_ReceiveNetworkPacket(p, 100) : FPM_ReceivePacket(p, 100);
        if (got != 0) continue;
        auto field = [&](int type) { return network ? FPM_GetNetworkPacketValue(type, p) : FPM_GetPacketValue(type, p); };
        const std::uint32_t command = field(FPM_FIELD_COMMAND), param = field(FPM_FIELD_PARAM),
                            size = field(FPM_FIELD_SIZE), result = field(FPM_FIELD_FLAG);
        if (result == FPM_RESULT_SUCCESS || result == FPM_RESULT_CONTINUE) {
            switch (command) {
            case FPM_CMD_ENROLL:
            case kEnrollAfterVerification: view->showText(QString::asprintf("Enroll succeed: %u  Score: %u", param, size)); break;
            case FPM_CMD_VERIFY: view->showText(QString::asprintf("Verification succeed: %u(%u)", param, size)); break;
            case FPM_CMD_IDENTIFY: view->showText(QString::asprintf("Identification succeed: %u(%u)", param, size)); break;
            case FPM_CMD_DELETE_ALL: view->showMessage(58004); break;
            default: break;
            }
        } else if (result == FPM_RESULT_SCAN_SUCCESS) {
            view->showMessage(msg::kScanSuccess);
        } else {
            view->showError(FPM_GetErrorCode(static_cast<int>(result)));
        }
    }
    pageFromJob(true);
}

}  // namespace orv
