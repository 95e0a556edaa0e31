// SPDX-License-Identifier: Apache-2.0
// The upgrade command against a scripted module: the file's length in the request, the data packets of
// the size asked for, the verdict after the module's pause; files and sizes that cannot be sent.
#include <gtest/gtest.h>

#include <chrono>

#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kUpgrade = 0x62;

class UpgradeTest : public TcpServiceTest {};

}  // namespace

// 2 x 16384 + 1 bytes in packets of 16384: three data packets of 16384, 16384 and 1 byte, then the
// verdict, read no earlier than 3 s after the last acknowledgement.
TEST_F(UpgradeTest, FileGoesInDataPacketsThenTheVerdictIsAwaited) {
    const Bytes firmware = testPattern(2 * 16384 + 1, 7);
    TempDir dir;
    const std::string file = dir.file("firmware.bin");
    writeFile(file, firmware);
    peer.expect(packet(kUpgrade, 0, static_cast<std::uint32_t>(firmware.size()))).reply(packet(kUpgrade, 0, 0, 0x61));
    takeDataPackets(peer.script(), false, kUpgrade, firmware, 16384);
    peer.pause(1000).reply(packet(kUpgrade, 0, 0, 0x61));
    open();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(FPM_OK, FPM_Upgrade(file.c_str(), 16384));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
    peer.finish();
}

TEST_F(UpgradeTest, RefusalsEndTheCall) {
    const Bytes firmware = testPattern(100, 7);
    TempDir dir;
    const std::string file = dir.file("firmware.bin");
    writeFile(file, firmware);
    peer.expect(packet(kUpgrade, 0, 100)).reply(packet(kUpgrade, 0, 0, 0x75));
    open();
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_Upgrade(file.c_str(), 4096)) << "no data after a refusal";
    EXPECT_EQ(FPM_ERR_FILE, FPM_Upgrade("/nonexistent/firmware.bin", 4096));
    EXPECT_EQ(FPM_ERR_FILE, FPM_Upgrade(nullptr, 4096));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_Upgrade(file.c_str(), 0));
    peer.finish();
}
