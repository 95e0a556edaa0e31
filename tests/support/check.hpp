// gtest helpers for byte strings and waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    }
    void restart() { start_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point start_;
};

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

}  // namespace fpmtest
