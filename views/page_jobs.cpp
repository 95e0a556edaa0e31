// SPDX-License-Identifier: Apache-2.0
#include "views/page_jobs.hpp"

#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>

#include <algorithm>
#include <memory>
#include <optional>

#include "app/dialog.hpp"
#include "jobs/enroll.h"
#include "jobs/files.h"
#include "jobs/module_actions.h"
#include "texts/strings.hpp"
#include "views/main_view.hpp"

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

namespace {

// The outcome of a template file check for the message line: a file of another size is said so (the
// same text as fpmctl's) and counts as reported.
int template_files_outcome(COrvantaMainView* view, int rc, const fpmjobs::TemplateFileProblem& problem) {
    if (rc != FPM_ERR_FILE_FORMAT) return rc;
    view->showText(QString::fromStdString(fpmjobs::templateFileText(rc, problem)));
    return kReported;
}

}  // namespace

int choose_templates(COrvantaMainView* view, bool several, fpmjobs::TemplateSet* set) {
    std::uint32_t size = 0;
    int rc = note(fpmjobs::moduleTemplateSize(size));
    if (rc != 0) return rc;
    std::vector<std::string> files;
    if (several) {
        for (const QString& path : open_files(view, template_filter())) files.push_back(file_name(path));
    } else if (const QString path = open_file(view, template_filter()); !path.isEmpty()) {
        files.push_back(file_name(path));
    }
    if (files.empty()) return FPM_ERR_CANCELED;
    fpmjobs::TemplateFileProblem problem;
    // From a multiple choice, files that cannot be opened are passed over; one of another size never is.
    rc = fpmjobs::readTemplateFiles(files, size, *set, &problem, several);
    return template_files_outcome(view, rc, problem);
}

int save_template_file(COrvantaMainView* view, const std::uint8_t* data, std::uint32_t size) {
    const QString path = save_file(view, template_filter(), QStringLiteral("dat"));
    if (path.isEmpty()) return FPM_ERR_CANCELED;
    return fpmjobs::writeFileAtomically(file_name(path), data, size) == 0 ? 0 : FPM_ERR_FILE;
}

namespace {

bool too_large(long long width, long long height) { return width > kMaxBitmapWidth || height > kMaxBitmapHeight; }

int refuse_bitmap(COrvantaMainView* view, long long width, long long height) {
    view->showText(
        QStringLiteral("The bitmap has %1 x %2 pixels: at most 640 x 480 can be used").arg(width).arg(height));
    return kReported;
}

int load_bitmap_file(COrvantaMainView* view, const QString& path, std::vector<std::uint8_t>* record) {
    // The image record buffer holds 640 x 480 pixels; a larger bitmap is refused, never cut.
    const QSize size = QImageReader(path, "bmp").size();
    if (size.isValid() && too_large(size.width(), size.height()))
        return refuse_bitmap(view, size.width(), size.height());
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
        fpmjobs::HostTemplates t;
        rc = note(fpmjobs::singleTemplateFirmware(t.single));
        if (rc == 0) rc = choose_templates(view, !t.single, &t.set);
        if (rc != 0) break;
        const fpmjobs::EnrollOutcome out = fpmjobs::enrollByTemplates(q.userID, q.option, t);
        rc = out.rc;
        enrolled = out.userID;
        break;
    }
    case Source::Image: {
        std::vector<std::uint8_t> record;
        rc = load_bitmap(view, &record);
        if (rc != 0) break;
        const fpmjobs::EnrollOutcome out = fpmjobs::enrollByImage(q.userID, q.option,
                                                                  *reinterpret_cast<const ImageRecord*>(record.data()));
        rc = out.rc;
        enrolled = out.userID;
        quality = out.quality;
        break;
    }
    }
    note(rc);
    if (rc == 0) {
        view->updateUser(enrolled);
        if (q.source == Source::Scan && !q.adminVerification)
            view->showText(QString::asprintf("Enroll succeed: %u  Score: %u", enrolled, quality));
        else view->showText(QString::asprintf("Enroll succeed: %u", enrolled));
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

void end_store_load(COrvantaMainView* view, const fpmjobs::LoadOutcome& out, const std::function<void()>& loaded) {
    const int rc = note(out.rc);
    if (rc != 0 && !out.storeTouched) return view->showError(rc);
    view->showText(QStringLiteral("Receiving template information"));
    if (rc == 0) {
        view->runRefreshJob();
        return loaded();
    }
    if (view->relistAfterUncleanJob(rc) && !out.scanSuccessRestored)
        note(fpmjobs::writeParameter(FPM_PARAM_SEND_SCAN_SUCCESS, out.scanSuccess));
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
    QMessageBox::warning(page->window(), QString::fromUtf8(message_text(msg::kTitle)),
                         number_range_message(0, 0xFFFFFFFFll));
    if (QWidget* w = control(page, id)) w->setFocus();
    return false;
}

}  // namespace jobs

}  // namespace orv
