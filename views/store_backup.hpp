// SPDX-License-Identifier: Apache-2.0
// Backups of the module's template store before a job of the main view erases it (Load DB, Delete All),
// and "Restore Last Backup", which loads the newest one into the module. The backups are the .db files
// of jobs/backup, in its directory ($XDG_DATA_HOME/Orvanta/backups, by default
// ~/.local/share/Orvanta/backups); the settings say whether they are taken and how many stay.
#pragma once

#include <QString>

#include <string>

#include "jobs/backup.h"

namespace orv {

class COrvantaMainView;

// Made inside a job (session thread) before the step that erases the store: saves the store when it
// holds templates and the settings ask for backups. With `fileToLoad` (Load DB), that file is checked
// first and a file the load would refuse takes no backup. ok() false: the file was refused or no backup
// could be made; the failure is in the message line, and the job must erase nothing. When it goes, the
// message the job left in the line is followed by the name of the file written.
class StoreBackup {
public:
    explicit StoreBackup(COrvantaMainView* view, const std::string& fileToLoad = {});
    ~StoreBackup();
    StoreBackup(const StoreBackup&) = delete;
    StoreBackup& operator=(const StoreBackup&) = delete;

    bool ok() const { return rc_ == 0; }
    const fpmjobs::Backup& done() const { return done_; }

private:
    COrvantaMainView* view_;
    int rc_ = 0;
    fpmjobs::Backup done_;
};

// The directory the backups go to, as the operator reads it.
QString backup_folder();

// "Restore Last Backup" (window thread): asks first, No the default, then loads the newest backup into
// the module on the session; the store the module holds is backed up before, as for Load DB. Ends with
// a message in the main view's line.
void restore_last_backup(COrvantaMainView* view);

}  // namespace orv
