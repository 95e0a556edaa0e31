// SPDX-License-Identifier: Apache-2.0
// gtest helpers for byte strings, waits, and calls run with a limited address space.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "support/wire.hpp"

namespace fpmtest {

// EXPECT_PRED_FORMAT2(SameBytes, expected, got): on failure shows both sides in hex.
inline ::testing::AssertionResult SameBytes(const char* expectedExpr, const char* gotExpr, const Bytes& expected,
                                            const Bytes& got) {
    if (expected == got) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << gotExpr << " differs from " << expectedExpr << ":\n"
                                         << describeMismatch(expected, got);
}

// Milliseconds since construction.
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    long long ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }
    void restart() { start_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// EXPECT_TRUE(endedOnTimeout(ms, timeoutMs)): a wait of ms that ended on a time-out of timeoutMs. It cannot
// end sooner (less 30 ms for the clock's grain); a loaded machine may hold it up to 90 % longer. Time-outs a
// test tells apart by this are at least twice as long as each other, so a longer one never passes.
inline ::testing::AssertionResult endedOnTimeout(long long ms, int timeoutMs) {
    const long long least = timeoutMs - 30, below = timeoutMs + timeoutMs * 9LL / 10;
    if (ms >= least && ms < below) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the wait took " << ms << " ms; a time-out of " << timeoutMs
                                         << " ms ends it within [" << least << ", " << below << ") ms";
}

// CPU time this process used since construction, in ms: a wait that spins shows up here.
class CpuStopwatch {
public:
    CpuStopwatch() : start_(now()) {}
    double ms() const { return now() - start_; }

private:
    static double now() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    double start_;
};

// Runs body in a child process whose address space may grow by at most extraBytes beyond what it holds at
// the start, and returns body's result as the child's exit status (0 to 255; 99 when the limit could not be
// set, -1 when the child did not exit normally). An allocation beyond the limit fails in the child.
template <class Body>
int withAddressSpaceLimit(unsigned long long extraBytes, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE* s = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(s, "%ld", &pages) != 1) pages = 0;
            std::fclose(s);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extraBytes;
        const rlimit rl{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) _exit(99);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace fpmtest
