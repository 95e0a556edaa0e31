// SPDX-License-Identifier: Apache-2.0
#include "views/store_backup.hpp"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

#include <string>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "jobs/database.h"
#include "texts/strings.hpp"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_view.hpp"
#include "views/page_jobs.hpp"

namespace orv {
namespace {

QString local_path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// The settings as the operator left them (read on the window thread, where the settings live).
BackupSettings backup_settings(COrvantaMainView* view) {
    BackupSettings b;
    on_ui(view, [&b] {
        if (COrvantaApp* app = COrvantaApp::instance()) b = app->store().backups();
    });
    return b;
}

}  // namespace

QString backup_folder() { return local_path(fpmjobs::backupDirectory()); }

StoreBackup::StoreBackup(COrvantaMainView* view, const std::string& fileToLoad) : view_(view) {
    if (!fileToLoad.empty()) {
        // A file the load refuses before it erases anything needs no backup.
        if ((rc_ = FPM_ReadDB(fileToLoad.c_str(), nullptr, nullptr, nullptr)) != 0) {
            view_->showError(rc_);
            return;
        }
    }
    const BackupSettings settings = backup_settings(view);
    if (!settings.enabled) return;
    const std::string dir = fpmjobs::backupDirectory();
    if (dir.empty()) {
        rc_ = FPM_ERR_FILE;
    } else {
        // A large store takes a while: the line says what the job does meanwhile, then what it said before.
        QString before;
        on_ui(view, [&before, view] { before = view->messageLine(); });
        view_->showText(QStringLiteral("Saving a backup of the module's templates"));
        rc_ = jobs::note(fpmjobs::backupStore(done_, dir, static_cast<std::size_t>(settings.kept)));
        if (rc_ == 0) view_->showText(before);
    }
    if (rc_ == 0) return;
    // Nothing is erased without its backup: the job ends here, and the line says why.
    const QString why = rc_ == FPM_ERR_FILE ? QStringLiteral("it cannot be written to %1")
                                                  .arg(dir.empty() ? QStringLiteral("a home folder") : local_path(dir))
                                            : QString::fromUtf8(message_text(view_->frame()->messageForCode(rc_)));
    view_->showText(
        QStringLiteral("Nothing is erased: no backup of the module's templates could be made (%1)").arg(why));
}

StoreBackup::~StoreBackup() {
    if (!done_.written) return;
    // After the job's own message (queued before this one), so that the operator reads both. The
    // file's name fits the line; its folder is the one of the backup settings.
    const QString name = QFileInfo(local_path(done_.path)).fileName();
    COrvantaMainView* view = view_;
    later_ui(view, [view, name] {
        const QString line = view->messageLine();
        view->showText(line.isEmpty() ? QStringLiteral("Backup: %1").arg(name)
                                      : QStringLiteral("%1 (backup: %2)").arg(line, name));
    });
}

void restore_last_backup(COrvantaMainView* view) {
    if (view->busy()) return;
    const std::string newest = fpmjobs::newestBackup();
    if (newest.empty()) {
        view->showText(QStringLiteral("No backup found in %1").arg(backup_folder()));
        return;
    }
    const QString file = local_path(newest);
    const QString when = QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const bool backedUp = COrvantaApp::instance() && COrvantaApp::instance()->store().backups().enabled;
    if (!ask_first(view, QStringLiteral("Load the last backup into the module?\n\n%1\n(saved %2)\n\nThe templates "
                                        "the module holds now are erased first (%3).")
                             .arg(file, when,
                                  backedUp ? QStringLiteral("and saved as a new backup")
                                           : QStringLiteral("backups are off: they are not saved"))))
        return;
    CMainFrame* frame = view->frame();
    frame->showSlot(kSlotMain);
    view->showText(QStringLiteral("Load templates from the backup"));
    view->handOver(
        [view, frame, newest, file] {
            on_ui(view, [view] { view->sheet()->setEnabled(false); });
            {
                StoreBackup backup(view, newest);
                if (backup.ok()) {
                    // The bar follows the users sent, not the packets of each.
                    on_ui(view, [frame] { frame->setSendProgress(false); });
                    const fpmjobs::LoadOutcome out = fpmjobs::loadDatabase(newest.c_str(), jobs::progress());
                    on_ui(view, [frame] { frame->setSendProgress(true); });
                    jobs::end_store_load(view, out, [view, file] {
                        view->showText(
                            QStringLiteral("The backup %1 is loaded into the module").arg(QFileInfo(file).fileName()));
                    });
                }
            }
            on_ui(view, [view] { view->sheet()->setEnabled(true); });
        },
        "restoring the last backup");
}

}  // namespace orv
