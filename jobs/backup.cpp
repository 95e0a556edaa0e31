// SPDX-License-Identifier: Apache-2.0
#include "jobs/backup.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "fpm/fpm.h"

namespace fpmjobs {
namespace {

// mkdir -p with mode 0700 for what it creates; true when the directory exists afterwards.
bool makeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isBackupName(const std::string& name) {
    return name.size() > 9 && name.rfind("store-", 0) == 0 && name.compare(name.size() - 3, 3, ".db") == 0;
}

// The backups in dir, oldest first: by modification time, then name.
std::vector<std::string> backupsByAge(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {};
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::string>> found;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!isBackupName(name)) continue;
        struct stat st {};
        const std::string path = dir + "/" + name;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.push_back({{st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, name});
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    for (auto& f : found) names.push_back(std::move(f.second));
    return names;
}

// Removes the oldest backups beyond keep.
void prune(const std::string& dir, std::size_t keep) {
    const std::vector<std::string> names = backupsByAge(dir);
    for (std::size_t i = 0; i + keep < names.size(); ++i) unlink((dir + "/" + names[i]).c_str());
}

}  // namespace

std::string backupDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/Orvanta/backups";
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return home + "/.local/share/Orvanta/backups";
}

int backupStore(Backup& done, const std::string& directory, std::size_t keep) {
    done = Backup{};
    // The store is judged by what the save finds, its counts read afresh: the parameter cache may still
    // hold a count from before users were enrolled at the module itself, and an empty count there must
    // not let a store go without its backup.
    if (!makeDirectories(directory)) return FPM_ERR_FILE;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string path;
    for (int n = 1;; ++n) {
        path = directory + "/store-" + stamp + (n == 1 ? "" : "_" + std::to_string(n)) + ".db";
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) break;
        if (n > 1000) return FPM_ERR_FILE;
    }
    int rc = FPM_SaveDB(path.c_str());
    if (rc != FPM_OK) return rc;
    FPM_TemplateDBHeader header{};
    rc = FPM_ReadDB(path.c_str(), &header, nullptr, nullptr);
    if (rc != FPM_OK || header.numOfTemplate == 0) {
        // A backup that does not read back is no backup; an empty store needs none.
        unlink(path.c_str());
        return rc;
    }
    done.templates = header.numOfTemplate;
    done.written = true;
    done.path = path;
    prune(directory, keep < 1 ? 1 : keep);
    return FPM_OK;
}

std::string newestBackup(const std::string& directory) {
    if (directory.empty()) return {};
    const std::vector<std::string> names = backupsByAge(directory);
    return names.empty() ? std::string() : directory + "/" + names.back();
}

}  // namespace fpmjobs
