// SPDX-License-Identifier: Apache-2.0
// User memory against a scripted module: the size first, then the read or the write of that many bytes
// as a raw block; a size beyond the caller's 256 bytes, and a read answer beyond the size, refused.
#include <gtest/gtest.h>

#include <cstring>

#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kSize = 0x31, kWrite = 0x32, kRead = 0x33;

class UserMemoryTest : public TcpServiceTest {};

}  // namespace

TEST_F(UserMemoryTest, ReadAsksForTheModulesSizeAndTakesTheBlock) {
    const Bytes memory = testPattern(200, 3);
    peer.expect(packet(kSize)).reply(packet(kSize, 200, 0, 0x61));
    peer.expect(packet(kRead, 0, 200)).reply(packet(kRead, 0, 200, 0x61) + rawBlock(memory));
    open();
    std::uint8_t buffer[FPM_MAX_USER_MEMORY];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(FPM_OK, FPM_ReadUserMemory(buffer));
    EXPECT_EQ(memory, Bytes(buffer, buffer + 200));
    EXPECT_EQ(0xEE, buffer[200]);
    peer.finish();
}

TEST_F(UserMemoryTest, WriteSendsAsManyBytesAsTheModuleHolds) {
    const Bytes memory = testPattern(FPM_MAX_USER_MEMORY, 4);
    peer.expect(packet(kSize)).reply(packet(kSize, 256, 0, 0x61));
    peer.expect(packet(kWrite, 0, 256) + rawBlock(memory)).reply(packet(kWrite, 0, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_WriteUserMemory(memory.data()));
    peer.finish();
}

// A refused size command ends both calls before the read or write command.
TEST_F(UserMemoryTest, SizeErrorEndsTheCall) {
    peer.expect(packet(kSize)).reply(packet(kSize, 0, 0, 0x75));
    peer.expect(packet(kSize)).reply(packet(kSize, 0, 0, 0x69));
    open();
    std::uint8_t buffer[FPM_MAX_USER_MEMORY] = {};
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_ReadUserMemory(buffer));
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_WriteUserMemory(buffer));
    peer.finish();
}

// A memory larger than the caller's room, or a read answer larger than the memory, is refused unread.
TEST_F(UserMemoryTest, MoreThanTheRoomIsRefused) {
    peer.expect(packet(kSize)).reply(packet(kSize, 257, 0, 0x61));
    peer.expect(packet(kSize)).reply(packet(kSize, 257, 0, 0x61));
    peer.expect(packet(kSize)).reply(packet(kSize, 100, 0, 0x61));
    peer.expect(packet(kRead, 0, 100)).reply(packet(kRead, 0, 101, 0x61));
    open();
    std::uint8_t buffer[FPM_MAX_USER_MEMORY];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadUserMemory(buffer));
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_WriteUserMemory(buffer));
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadUserMemory(buffer));
    EXPECT_EQ(0xEE, buffer[0]);
    peer.finish();
}
