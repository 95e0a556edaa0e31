/* SPDX-License-Identifier: Apache-2.0 */
// File helpers: whole-file writes that replace the target only once complete, and bounded reads.
// Files are opened for reading without blocking and only when they are regular files, so that a FIFO,
// a device or a directory named as input is refused at once instead of holding the caller (and its
// link to the module) for good. New files are created 0600: templates, images and configurations are
// the module's biometric data and settings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fpm {

// Opens path for reading if it is a regular file (opened with O_NONBLOCK, checked with fstat, then
// switched back to blocking reads). Returns the descriptor, or -1 with errno set (EINVAL for a file that
// is not a regular one); *size (may be null) receives the file's size.
int openRegularFile(const char* path, long long* size);

// Writes a new file next to the target and renames it into place on commit(), so that a failed save
// never destroys the file that was there. Without commit() the temporary file is removed. The rename
// replaces the target's directory entry: a symbolic link there is replaced, never written through. A new
// file gets mode 0600; a regular file that was there keeps its permission bits (the owner may have
// widened them).
class AtomicFile {
public:
    explicit AtomicFile(const char* path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return file_ != nullptr && good_; }
    bool write(const void* data, size_t n);
    bool writeAt(long offset, const void* data, size_t n);  // rewrites bytes already written
    bool commit();

private:
    std::string target_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool good_ = true;
};

// A file opened for reading, closed on every path.
class InputFile {
public:
    explicit InputFile(const char* path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool ok() const { return file_ != nullptr; }
    long size() const { return size_; }
    long remaining() const;
    bool read(void* data, size_t n);  // all n bytes or false
    bool skip(long n);                // within the file or false

private:
    FILE* file_ = nullptr;
    long size_ = 0;
};

}  // namespace fpm
