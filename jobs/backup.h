/* SPDX-License-Identifier: Apache-2.0 */
// Backups of a module's template store before a step erases it (loading a .db file, deleting every user):
// the store is saved as a dated .db file in the backup directory, and only the newest backups are kept.
// Plain C++ on top of libfpm, for the command line and the windowed tool alike.
#pragma once

#include <cstddef>
#include <string>

namespace fpmjobs {

// How many backups stay in the directory; older ones are removed after a new one was written.
inline constexpr std::size_t kKeptBackups = 20;

// $XDG_DATA_HOME/Orvanta/backups when XDG_DATA_HOME is an absolute path, otherwise
// ~/.local/share/Orvanta/backups (HOME, or the password database's home directory). Empty when there is
// no home directory either.
std::string backupDirectory();

// What backupStore() did.
struct Backup {
    bool written = false;    // false: the store held no template, nothing to keep
    std::string path;        // the file written
    unsigned templates = 0;  // templates the module held
};

// Saves the connected module's store with FPM_SaveDB() to a new file "store-YYYYMMDD-HHMMSS.db" (local
// time; "_2", "_3" ... when that name is taken, so that the names sort by age) in `directory`, which is
// created (mode 0700) with its parents when missing. The saved file is read back (FPM_ReadDB()); a store
// that held no template leaves no file (done.written false). Afterwards the oldest "store-*.db" files
// beyond `keep` are removed. Returns 0, FPM_ERR_FILE (no directory, or it cannot be made or written), the
// error of FPM_SaveDB(), or that of reading the file back (the file is then removed).
int backupStore(Backup& done, const std::string& directory = backupDirectory(), std::size_t keep = kKeptBackups);

// The newest "store-*.db" backup in `directory` (by modification time, then name), as a path; empty when
// there is none.
std::string newestBackup(const std::string& directory = backupDirectory());

}  // namespace fpmjobs
