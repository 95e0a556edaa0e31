// SPDX-License-Identifier: Apache-2.0
// Helpers of the fingerprint tests against the simulator: fingers presented while a library call waits,
// the enrol callback's reports, the simulator's template store as plain values, and scratch files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "integration/sim_fixture.hpp"
#include "sim/simulator.h"
#include "support/check.hpp"
#include "support/files.hpp"
#include "support/recorder.hpp"

namespace fpmtest {

// Presents `fingers` to one module in turn, each as soon as the module waits for a finger; gives up on a
// finger that no command waits for within `patience`. Joins in the destructor (or in join()).
class FingerFeeder {
public:
    FingerFeeder(fpmsim::Simulator& sim, std::vector<std::uint32_t> fingers, std::size_t module = 0,
                 std::chrono::milliseconds patience = std::chrono::milliseconds(5000))
        : thread_([this, &sim, fingers = std::move(fingers), module, patience] {
              for (std::uint32_t f : fingers) {
                  const auto until = std::chrono::steady_clock::now() + patience;
                  while (!sim.state(module).waiting_for_finger) {
                      if (stop_ || std::chrono::steady_clock::now() > until) return;
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  sim.present_finger(module, fpmsim::Finger{f, false});
                  ++presented_;
              }
          }) {}
    ~FingerFeeder() {
        stop_ = true;
        join();
    }
    FingerFeeder(const FingerFeeder&) = delete;
    FingerFeeder& operator=(const FingerFeeder&) = delete;

    // Waits until every finger was presented or the feeder gave up; returns how many were presented.
    std::size_t join() {
        if (thread_.joinable()) thread_.join();
        return presented_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> presented_{0};
    std::thread thread_;
};

// Waits (bounded) until the module waits for a finger.
inline bool waitUntilWaitingForFinger(const fpmsim::Simulator& sim, std::size_t module = 0,
                                      std::chrono::milliseconds patience = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!sim.state(module).waiting_for_finger) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The enrol callback's reports: (result byte, enrol mode, success count).
using EnrollReport = std::tuple<int, int, int>;
class EnrollReports : public fpmtest::CallbackRecorder<EnrollReports, EnrollReport, int, int, int> {};

// One user of a simulated store as plain values: what a database file must carry over.
struct StoredUser {
    std::uint32_t id = 0;
    std::vector<Bytes> templates;  // in slot order
    std::vector<std::uint32_t> fingers;
    unsigned admin = 0, security = 0, auth = 0, limit = 0;
    bool operator==(const StoredUser&) const = default;
};

inline std::vector<StoredUser> usersOf(const fpmsim::Store& store) {
    std::vector<StoredUser> out;
    for (const auto& [id, u] : store.users()) {
        StoredUser s;
        s.id = id;
        for (const auto& t : u.slots) {
            if (!t) continue;
            s.templates.push_back(t->data);
            s.fingers.push_back(t->finger.value_or(0xFFFFFFFFu));
        }
        s.admin = u.admin_level;
        s.security = u.security_level;
        s.auth = u.auth_type;
        s.limit = u.entrance_limit;
        out.push_back(std::move(s));
    }
    return out;
}

inline std::vector<std::uint32_t> fingersOf(const fpmsim::Simulator& sim, std::uint32_t user, std::size_t module = 0) {
    const fpmsim::Store s = sim.store(module);
    std::vector<std::uint32_t> out;
    if (const fpmsim::User* u = s.find(user))
        for (const auto& t : u->slots)
            if (t) out.push_back(t->finger.value_or(0xFFFFFFFFu));
    return out;
}

inline unsigned requestsOf(const fpmsim::Simulator& sim, std::uint8_t command, std::size_t module = 0) {
    const auto st = sim.state(module);
    const auto it = st.requests.find(command);
    return it == st.requests.end() ? 0u : it->second;
}

// A file name in the temporary directory, removed again when the object goes.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path_((std::filesystem::temp_directory_path() /
                 (name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter()++)))
                    .string()) {}
    ~ScratchFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const char* c_str() const { return path_.c_str(); }
    const std::string& path() const { return path_; }

private:
    static std::atomic<unsigned>& counter() {
        static std::atomic<unsigned> c{0};
        return c;
    }
    std::string path_;
};

// Room for the largest image record, aligned for its header.
class ImageBuffer {
public:
    ImageBuffer() : words_(FPM_MAX_IMAGE_RECORD / 4, 0) {}
    ImageRecord* record() { return reinterpret_cast<ImageRecord*>(words_.data()); }
    const std::uint8_t* pixels() { return FPM_IMAGE_PIXELS(record()); }
    // Header and pixel data as the module sent them.
    Bytes bytes() {
        const auto* p = reinterpret_cast<const std::uint8_t*>(words_.data());
        return Bytes(p, p + FPM_IMAGE_HEADER_SIZE + record()->dataSize);
    }
    Bytes pixelBytes() { return Bytes(pixels(), pixels() + record()->dataSize); }

private:
    std::vector<std::uint32_t> words_;
};

// The simulator on the test's line with the library connected to it, short time-outs, and the enrol
// callback recording its reports.
class FingerprintSimTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        FPM_SetGenericCommandTimeout(1000);
        FPM_SetInputCommandTimeout(4000);
        FPM_SetEnrollCallback(EnrollReports::record);
        EnrollReports::take();
    }
    void TearDown() override {
        FPM_SetEnrollCallback(nullptr);
        FPM_SetIdentifyCallback(nullptr);
        FPM_SetVerifyCallback(nullptr);
        FPM_SetUserInfoCallback(nullptr);
        SimTest::TearDown();
    }
    std::unique_ptr<fpmsim::Simulator> start(std::vector<fpmsim::ModuleConfig> modules = {fpmsim::ModuleConfig{}}) {
        for (auto& m : modules) m.data_timeout_ms = 1000;
        auto sim = std::make_unique<fpmsim::Simulator>(simOn(line(), std::move(modules)));
        EXPECT_EQ(FPM_OK, connectTo(*sim, line()));
        return sim;
    }
};

}  // namespace fpmtest
