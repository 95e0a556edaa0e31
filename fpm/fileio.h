// File helpers: whole-file writes that replace the target only once complete, and bounded reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fpm {

// Writes a new file next to the target and renames it into place on commit(), so that a failed save
// never destroys the file that was there. Without commit() the temporary file is removed.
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
