// SPDX-License-Identifier: Apache-2.0
// The firmware jobs against the module simulator: the upgrade command job over TCP and the pty with its
// link settings and the data-packet reports the upgrade view shows, and the bootloader job on the pty
// while the module is switched on, with its reports in order; a module that never greets, a missing
// file, and a TCP link, for which the bootloader job does nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "jobs/firmware.h"

using namespace fpmtest;
using fpmjobs::BootloaderResult;
using fpmjobs::LinkSettings;
using fpmjobs::Status;

namespace {

// What a job reported, in order: statuses as text ("#58010" for a message, "rc -202" for an error).
class Reports {
public:
    fpmjobs::Reporter reporter() {
        return {[this](const Status& s) {
                    std::lock_guard lock(mu_);
                    statuses_.push_back(s.kind == Status::Kind::Text      ? s.text
                                        : s.kind == Status::Kind::Message ? "#" + std::to_string(s.number)
                                                                          : "rc " + std::to_string(s.number));
                },
                [this](int percent) {
                    std::lock_guard lock(mu_);
                    progress_.push_back(percent);
                }};
    }
    std::vector<std::string> statuses() const {
        std::lock_guard lock(mu_);
        return statuses_;
    }
    std::vector<int> progress() const {
        std::lock_guard lock(mu_);
        return progress_;
    }
    bool saw(const std::string& text) const {
        const auto s = statuses();
        return std::find(s.begin(), s.end(), text) != s.end();
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> statuses_;
    std::vector<int> progress_;
};

int frameObserver(int, int) { return 0; }

class FirmwareJobsSim : public FingerprintSimTest {
protected:
    void TearDown() override {
        FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
        FPM_SetSendDataPacketCallback(nullptr);
        FingerprintSimTest::TearDown();
    }
    std::unique_ptr<fpmsim::Simulator> startQuick() {
        fpmsim::ModuleConfig c;
        c.upgrade_pause_ms = 200;
        return start({c});
    }
    LinkSettings settingsFor(const fpmsim::Simulator& sim) const {
        LinkSettings s;
        if (line() == Line::Tcp) {
            s.channel = LinkSettings::Channel::Tcp;
            s.address = "127.0.0.1";
            s.tcpPort = sim.tcp_port();
        } else {
            s.port = sim.pty_path();
        }
        return s;
    }
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Lines, FirmwareJobsSim, bothLines(), lineName);

// The bootloader job drives the serial line only.
class BootloaderJobSim : public FirmwareJobsSim {};
INSTANTIATE_TEST_SUITE_P(Serial, BootloaderJobSim, ::testing::Values(Line::Pty), lineName);

std::string written(std::size_t at, std::size_t total) {
    char b[64];
    std::snprintf(b, sizeof b, "Written %zu/%zu bytes", at, total);
    return b;
}

}  // namespace

// 2 x 16384 + 1 bytes without high latency: three data packets, reported as 1/3, 2/3, then the wait.
TEST_P(FirmwareJobsSim, UpgradeCommandSendsTheFileAndReportsEachPacket) {
    auto sim = startQuick();
    const Bytes firmware = testPattern(2 * 16384 + 1, 21);
    const std::string path = dir.file("firmware.bin");
    writeFile(path, firmware);
    Reports r;
    EXPECT_EQ(FPM_OK, fpmjobs::runUpgradeCommand(path, false, settingsFor(*sim), r.reporter(), frameObserver));
    EXPECT_EQ((std::vector<std::string>{"Written 1/3 data packets", "Written 2/3 data packets", "Waiting for reply",
                                        "#58010"}),
              r.statuses());
    EXPECT_EQ((std::vector<int>{33, 66, 100}), r.progress());
    Bytes installed;
    sim->with_module(0, [&](fpmsim::Module& m) { installed = m.peripherals().firmware_image; });
    EXPECT_EQ(firmware, installed);
    // The link stays open with the upgrade's settings.
    EXPECT_EQ(16384, FPM_GetDefaultPacketSize());
    EXPECT_EQ(2500, FPM_GetGenericCommandTimeout());
    int count = -1, capacity = 0;
    EXPECT_EQ(FPM_OK, FPM_GetNumOfLog(&count, &capacity));
}

TEST_P(FirmwareJobsSim, UpgradeCommandReportsAMissingFile) {
    auto sim = startQuick();
    Reports r;
    EXPECT_EQ(FPM_ERR_FILE,
              fpmjobs::runUpgradeCommand(dir.file("missing.bin"), true, settingsFor(*sim), r.reporter(), nullptr));
    EXPECT_EQ((std::vector<std::string>{"rc -202"}), r.statuses());
    EXPECT_EQ(1024, FPM_GetDefaultPacketSize()) << "high latency";
}

// 24 x 4096 + 1696 bytes: an image 6 bytes longer in 25 pieces, the last report the image length twice.
TEST_P(BootloaderJobSim, WritesTheImageWhileTheModuleIsSwitchedOn) {
    auto sim = startQuick();
    const std::string path = dir.file("firmware.bin");
    const Bytes firmware = testPattern(24 * 4096 + 1696, 22);
    writeFile(path, firmware);
    Reports r;
    const LinkSettings link = settingsFor(*sim);
    sim->power_off(0);
    fpmjobs::BootloaderTiming timing;
    timing.settle = std::chrono::milliseconds(10);
    auto job = std::async(std::launch::async, [&] { return fpmjobs::runBootloader(path, link, r.reporter(), timing); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!r.saw("Turn on the module") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim->power_on(0);
    ASSERT_EQ(BootloaderResult::Started, job.get());

    const std::size_t total = firmware.size() + 6;
    std::vector<std::string> want{"Turn on the module", "Upgrade is started"};
    std::vector<int> percents;
    for (std::size_t at = 4096; at < total; at += 4096) {
        want.push_back(written(at, total));
        percents.push_back(static_cast<int>(at * 100 / total));
    }
    want.push_back(written(total, total));
    percents.push_back(100);
    ASSERT_EQ(25u, percents.size());
    for (const char* s : {"Waiting for reply", "Upgrade Succeed", "Reset the module and Reconnect"}) want.push_back(s);
    EXPECT_EQ(want, r.statuses());
    EXPECT_EQ(percents, r.progress());
    Bytes installed;
    sim->with_module(0, [&](fpmsim::Module& m) { installed = m.peripherals().firmware_image; });
    EXPECT_EQ(firmware, installed);
    EXPECT_EQ(-1, FPM_GetCommHandle()) << "the library's link stays closed";
}

TEST_P(BootloaderJobSim, GivesUpWhenTheModuleNeverGreets) {
    auto sim = startQuick();
    const std::string path = dir.file("firmware.bin");
    writeFile(path, testPattern(100, 1));
    sim->power_off(0);
    fpmjobs::BootloaderTiming timing;
    timing.greeting = std::chrono::milliseconds(300);
    Reports r;
    EXPECT_EQ(BootloaderResult::NoGreeting, fpmjobs::runBootloader(path, settingsFor(*sim), r.reporter(), timing));
    EXPECT_EQ((std::vector<std::string>{"Turn on the module", "Cannot start upgrade. Please try again"}), r.statuses());
    EXPECT_EQ(-1, FPM_GetCommHandle());
    Reports missing;
    EXPECT_EQ(BootloaderResult::FileError,
              fpmjobs::runBootloader(dir.file("missing.bin"), settingsFor(*sim), missing.reporter(), timing));
    EXPECT_EQ((std::vector<std::string>{"rc -202"}), missing.statuses());
}

// With a TCP connection configured the job does nothing, and the library's link is left alone.
TEST_P(BootloaderJobSim, DoesNothingForATcpLink) {
    auto sim = startQuick();
    LinkSettings tcp;
    tcp.channel = LinkSettings::Channel::Tcp;
    tcp.address = "127.0.0.1";
    tcp.tcpPort = 1;
    Reports r;
    EXPECT_EQ(BootloaderResult::NotSerial, fpmjobs::runBootloader(dir.file("firmware.bin"), tcp, r.reporter()));
    EXPECT_TRUE(r.statuses().empty());
    EXPECT_NE(-1, FPM_GetCommHandle());
}
