// SPDX-License-Identifier: Apache-2.0
// Pieces of the firmware jobs that need no line: the bootloader image of a firmware file, byte for
// byte, and the 64-byte text in which the job looks for the bootloader's words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jobs/firmware.h"
#include "support/wire.hpp"

using namespace fpmtest;

// 300 bytes 0xFF: length 306 (32 01 00 00), the file, the sum 76500 mod 65536 = 0x2AD4 (D4 2A).
TEST(FirmwareJobs, BootloaderImageFramesTheFileWithItsLengthAndSum) {
    const Bytes firmware(300, 0xFF);
    const Bytes image = fpmjobs::bootloaderImage(firmware);
    ASSERT_EQ(306u, image.size());
    EXPECT_EQ((Bytes{0x32, 0x01, 0x00, 0x00}), Bytes(image.begin(), image.begin() + 4));
    EXPECT_EQ(firmware, Bytes(image.begin() + 4, image.end() - 2));
    EXPECT_EQ((Bytes{0xD4, 0x2A}), Bytes(image.end() - 2, image.end()));
    EXPECT_EQ((Bytes{6, 0, 0, 0, 0, 0}), fpmjobs::bootloaderImage({})) << "an empty file";
}

// More than 63 bytes before the word: the text keeps the newest ones and never grows past its room.
TEST(FirmwareJobs, ReplyTextKeepsTheNewestBytes) {
    fpmjobs::BootloaderReply reply;
    reply.clear();
    for (int i = 0; i < 500; ++i) reply.add(static_cast<std::uint8_t>('a' + i % 26));
    EXPECT_EQ(63u, std::strlen(reply.text()));
    reply.add(0);
    EXPECT_EQ(63u, std::strlen(reply.text())) << "zero bytes are left out";
    for (char c : std::string("Ready to download")) reply.add(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(reply.contains("download"));
    EXPECT_FALSE(reply.contains("Started"));
    reply.clear();
    EXPECT_FALSE(reply.contains("download"));
    for (char c : std::string("Sta\0rted", 8)) reply.add(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(reply.contains("Started"));
}
