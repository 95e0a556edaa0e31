// SPDX-License-Identifier: Apache-2.0
#include "fpm/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fpm {

// Opens regular files for bounded reading and builds new files under a temporary name until they
// are complete. InputFile takes its descriptor and size from openRegularFile. AtomicFile runs from
// construction through write and writeAt to commit: good_ stays false after the first failed
// write, and a non-empty temp_ means the destructor still has a file to remove.
int openRegularFile(const char* path, long long* size) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        // close() may overwrite errno, so the saved cause is put back last.
        errno = e;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (size != nullptr) *size = static_cast<long long>(st.st_size);
    return fd;
}

AtomicFile::AtomicFile(const char* path) {
    if (path == nullptr || *path == '\0') return;
    target_ = path;
    std::string tmpl = target_ + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return;
    temp_ = name.data();
    // A new file is the owner's alone; a regular file being replaced keeps its permission bits.
    struct stat old {};
    const bool replacing = lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Masking with 0777 drops set-ID and sticky bits: an old mode of 04755 becomes 0755. A
    // symbolic link is not a regular file to lstat, so it gets 0600.
    if (fchmod(fd, replacing ? (old.st_mode & 0777) : 0600) != 0) {
        ::close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        return;
    }
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) {
        ::close(fd);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

AtomicFile::~AtomicFile() {
    if (file_ != nullptr) fclose(file_);
    if (!temp_.empty()) unlink(temp_.c_str());
}

bool AtomicFile::write(const void* data, size_t n) {
    if (!ok()) return false;
    if (n > 0 && fwrite(data, 1, n, file_) != n) good_ = false;
    return good_;
}

bool AtomicFile::writeAt(long offset, const void* data, size_t n) {
    if (!ok()) return false;
    long here = ftell(file_);
    if (here < 0 || fseek(file_, offset, SEEK_SET) != 0) return good_ = false;
    if (fwrite(data, 1, n, file_) != n) good_ = false;
    // Returns to the earlier position so that the next write() continues there instead of
    // overwriting what follows the patched bytes.
    if (fseek(file_, here, SEEK_SET) != 0) good_ = false;
    return good_;
}

bool AtomicFile::commit() {
    if (!ok()) return false;
    // Data is flushed and synced before the rename, so the target name is not switched to contents
    // still waiting in a buffer.
    bool done = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    // fclose stands first in the condition so that it runs even when the flush failed.
    done = fclose(file_) == 0 && done;
    file_ = nullptr;
    if (!done || rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
}

InputFile::InputFile(const char* path) {
    long long size = 0;
    const int fd = openRegularFile(path, &size);
    if (fd < 0) return;
    file_ = fdopen(fd, "rb");
    if (file_ == nullptr) {
        ::close(fd);
        return;
    }
    size_ = static_cast<long>(size);
}

InputFile::~InputFile() {
    if (file_ != nullptr) fclose(file_);
}

long InputFile::remaining() const {
    if (file_ == nullptr) return 0;
    long here = ftell(file_);
    return here < 0 || here > size_ ? 0 : size_ - here;
}

bool InputFile::read(void* data, size_t n) { return file_ != nullptr && (n == 0 || fread(data, 1, n, file_) == n); }

bool InputFile::skip(long n) {
    // fseek can move past the end without an error, so the bound is checked here.
    if (file_ == nullptr || n < 0 || n > remaining()) return false;
    return fseek(file_, n, SEEK_CUR) == 0;
}

}  // namespace fpm
