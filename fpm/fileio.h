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

inline uint32_t getLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void putLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace fpm
