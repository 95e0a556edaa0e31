// SPDX-License-Identifier: Apache-2.0
// Shared by the fuzz targets: a module played from the fuzzer's bytes on the library's memory line, the
// return codes the header documents, and files placed for the file loaders.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fpm/fpm.h"
#include "fpm/link.h"

namespace fpmfuzz {

// Stops the run with a message: libFuzzer reports the input that got here.
[[noreturn]] inline void fail(const char* what, long value) {
    std::fprintf(stderr, "fuzz check failed: %s (%ld)\n", what, value);
    std::abort();
}
inline void check(bool ok, const char* what, long value = 0) {
    if (!ok) fail(what, value);
}

// Every return code the header lists.
inline bool documented(int rc) {
    return rc == FPM_OK || (rc <= -1 && rc >= -7) || (rc <= -101 && rc >= -122) || (rc <= -200 && rc >= -203) ||
           (rc <= -301 && rc >= -307) || rc == FPM_ERR_UNKNOWN;
}
inline void checkDocumented(int rc, const char* call) {
    if (!documented(rc)) fail(call, rc);
}

// The module: its answer bytes come from the fuzzer, in order; what the library sends is counted.
// In ASCII mode the fuzzer's bytes are the characters on the line, decoded as the serial transport
// decodes them (two characters a byte). With stallEvery above 0, every stallEvery-th read finds
// nothing (a time-out) before the bytes go on: the rest arrives late, for the next read or command.
class Module {
public:
    void play(const std::uint8_t* data, std::size_t size, bool ascii = false, unsigned stallEvery = 0) {
        data_ = data;
        size_ = size;
        at_ = 0;
        sent_ = 0;
        ascii_ = ascii;
        stallEvery_ = stallEvery;
        reads_ = 0;
        current() = this;
        fpm::useMemoryLine(&line_);
    }
    ~Module() {
        fpm::useMemoryLine(nullptr);
        current() = nullptr;
    }
    std::size_t sent() const { return sent_; }

private:
    static Module*& current() {
        static Module* m = nullptr;
        return m;
    }
    // As a transport read: what is there up to count, -1 when nothing is left (a time-out).
    static int read(std::uint8_t* buffer, int count, int) {
        Module* m = current();
        if (m->stallEvery_ > 0 && ++m->reads_ % m->stallEvery_ == 0) return -1;
        const std::size_t left = m->size_ - m->at_;
        const std::size_t want = count <= 0 ? 0 : static_cast<std::size_t>(count) * (m->ascii_ ? 2 : 1);
        const std::size_t n = want < left ? want : left;
        if (n == 0) return -1;
        if (m->ascii_) {
            fpm::LineIn line(buffer, count, true);
            std::memcpy(line.data(), m->data_ + m->at_, n);
            m->at_ += n;
            const int got = line.finish(static_cast<int>(n));
            return got > 0 ? got : -1;
        }
        std::memcpy(buffer, m->data_ + m->at_, n);
        m->at_ += n;
        return static_cast<int>(n);
    }
    static int write(const std::uint8_t*, int count, int) {
        current()->sent_ += static_cast<std::size_t>(count);
        return count;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0, at_ = 0, sent_ = 0;
    bool ascii_ = false;
    unsigned stallEvery_ = 0, reads_ = 0;
    fpm::MemoryLine line_{&Module::read, &Module::write};
};

// The library's settings put back to known values before each input: short time-outs (the memory line
// never waits anyway), no network delay, an empty parameter cache.
inline void resetLibrary(bool network = false) {
    FPM_InitSysParameter();
    FPM_SetProtocol(network ? 1 : 0, network ? 0x0102 : 0);
    FPM_SetGenericCommandTimeout(10);
    FPM_SetInputCommandTimeout(10);
    FPM_SetNetworkDelay(0);
    FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
}

// A file holding the fuzzer's bytes, in a private directory, removed with the object.
class InputFile {
public:
    InputFile(const char* name, const std::uint8_t* data, std::size_t size) {
        static const Dir dir;
        path_ = dir.path + "/" + name;
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) fail("cannot create the input file", 0);
        if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the input file", 0);
        std::fclose(f);
    }
    ~InputFile() { ::unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    struct Dir {
        Dir() {
            char tmpl[] = "/tmp/fpm-fuzz-XXXXXX";
            if (::mkdtemp(tmpl) == nullptr) fail("cannot create a directory", 0);
            path = tmpl;
        }
        ~Dir() { ::rmdir(path.c_str()); }
        std::string path;
    };
    std::string path_;
};

}  // namespace fpmfuzz
