// SPDX-License-Identifier: Apache-2.0
// The GPIO service against a scripted module: reading a GPIO and the caller's room, the setters' request
// fields and entry bytes for every mode, the Wiegand pair, the GPIO block built from the module and a stored
// block applied on loading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config_blocks.hpp"
#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kGR = 0x36, kGW = 0x37, kGC = 0x38, kGD = 0x39;
constexpr std::uint8_t kOk = 0x61;

class GPIOTest : public TcpServiceTest {};

// One 8-byte entry of four little-endian words.
Bytes entry(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {static_cast<std::uint8_t>(a),      static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(c),      static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(d),      static_cast<std::uint8_t>(d >> 8)};
}

std::uint32_t modeParam(std::uint32_t mode, std::uint32_t gpio) { return mode << 16 | gpio; }

// The module takes a GW request with its entries as a raw block.
Script& acceptGW(Script& s, std::uint32_t param, std::uint32_t size, const Bytes& entries) {
    return s.expect(packet(kGW, param, size, 0) + rawBlock(entries)).reply(packet(kGW, 0, 0, kOk));
}

// A 1600-byte GPIO block: modes, counts, then 24 entries' room per GPIO.
struct GPIOBlock {
    Bytes bytes = Bytes(1600, 0);
    void set(int g, std::uint32_t mode, const std::vector<Bytes>& entries) {
        putLe32At(bytes, 4 * g, mode);
        putLe32At(bytes, 32 + 4 * g, static_cast<std::uint32_t>(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i)
            std::copy(entries[i].begin(), entries[i].end(), bytes.begin() + 64 + 192 * g + 8 * static_cast<long>(i));
    }
};

}  // namespace

// Mode from param bits 16 and up, count from size, then count x 8 bytes as a raw block; no data for count 0;
// more entries than the caller's 24 are refused unread.
TEST_F(GPIOTest, ReadAGPIO) {
    const Bytes two = entry(0x83, 0x82, 10, 20) + entry(0x87, 0x85, 5, 50);
    peer.expect(packet(kGR, 3, 0, 0)).reply(packet(kGR, modeParam(2, 3), 2, kOk) + rawBlock(two));
    peer.expect(packet(kGR, 7, 0, 0)).reply(packet(kGR, 7, 0, kOk));
    peer.expect(packet(kGR, 1, 0, 0)).reply(packet(kGR, modeParam(6, 1), 25, kOk));
    open();
    int mode = -1, count = -1;
    GPIOEntry entries[FPM_MAX_GPIO_ENTRIES + 1];
    std::memset(entries, 0xEE, sizeof entries);
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(3, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_OUTPUT, mode);
    EXPECT_EQ(2, count);
    EXPECT_EQ(0x83, entries[0].output.event);
    EXPECT_EQ(0x82, entries[0].output.level);
    EXPECT_EQ(10, entries[0].output.interval);
    EXPECT_EQ(50, entries[1].output.period);
    EXPECT_EQ(0xEEEE, entries[2].word[0]);
    ASSERT_EQ(FPM_OK, FPM_GetGPIOConfiguration(7, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_DISABLED, mode);
    EXPECT_EQ(0, count);
    count = -1;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetGPIOConfiguration(1, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_BUZZER, mode);
    EXPECT_EQ(-1, count);
    EXPECT_EQ(0xEEEE, entries[FPM_MAX_GPIO_ENTRIES].word[0]);
    peer.finish();
}

TEST_F(GPIOTest, SettersSendModeGPIOAndEntries) {
    const GPIOInputEntry in{FPM_GPIO_FUNC_DELETE_ALL_BY_CONFIRM, FPM_GPIO_IN_FALLING_EDGE, 300, 0};
    const GPIOOutputEntry outs[] = {{131, 130, 1, 2}, {136, 133, 3, 4}};
    const GPIOBuzzerEntry buzz[] = {{141, 130, 7, 100}};
    const GPIOWiegandEntry wg{26, 8, 16, 1};
    acceptGW(peer.script(), modeParam(1, 0), 1, entry(4, 4, 300, 0));
    acceptGW(peer.script(), modeParam(2, 6), 2, entry(131, 130, 1, 2) + entry(136, 133, 3, 4));
    acceptGW(peer.script(), modeParam(3, 7), 1, entry(4, 4, 300, 0));  // shared, no output entries
    acceptGW(peer.script(), modeParam(3, 9), 3, entry(4, 4, 300, 0) + entry(131, 130, 1, 2) + entry(136, 133, 3, 4));
    acceptGW(peer.script(), modeParam(6, 1), 1, entry(141, 130, 7, 100));
    acceptGW(peer.script(), modeParam(4, 2), 1, entry(26, 8, 16, 1));
    acceptGW(peer.script(), modeParam(5, 4), 1, entry(26, 8, 16, 1));
    peer.expect(packet(kGW, 5, 0, 0)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, modeParam(2, 6), 0, 0)).reply(packet(kGW, 0, 0, kOk));  // an output without entries
    peer.expect(packet(kGC)).reply(packet(kGC, 0, 0, kOk));
    peer.expect(packet(kGD)).reply(packet(kGD, 0, 0, kOk));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetInputGPIO(0, in));
    EXPECT_EQ(FPM_OK, FPM_SetOutputGPIO(6, 2, outs));
    EXPECT_EQ(FPM_OK, FPM_SetSharedGPIO(7, in, 0, nullptr));
    EXPECT_EQ(FPM_OK, FPM_SetSharedGPIO(9, in, 2, outs));
    EXPECT_EQ(FPM_OK, FPM_SetBuzzerGPIO(1, 1, buzz));
    EXPECT_EQ(FPM_OK, FPM_EnableWiegandInput(wg));
    EXPECT_EQ(FPM_OK, FPM_EnableWiegandOutput(wg));
    EXPECT_EQ(FPM_OK, FPM_DisableGPIO(5));
    EXPECT_EQ(FPM_OK, FPM_SetOutputGPIO(6, 0, nullptr));
    EXPECT_EQ(FPM_OK, FPM_ClearAllGPIO());
    EXPECT_EQ(FPM_OK, FPM_SetDefaultGPIO());
    peer.finish();
}

// The pairs: 2 then 3, 4 then 5; the second GPIO of the input pair is left alone when the first failed.
TEST_F(GPIOTest, DisablingTheWiegandPairs) {
    peer.expect(packet(kGW, 2)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, 3)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, 4)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, 5)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, 2)).reply(packet(kGW, 0, 0, 0x75));
    open();
    EXPECT_EQ(FPM_OK, FPM_DisableWiegandInput());
    EXPECT_EQ(FPM_OK, FPM_DisableWiegandOutput());
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_DisableWiegandInput());
    peer.finish();
}

TEST_F(GPIOTest, CountsBeyondAGPIOsRoomAreRefusedUnsent) {
    peer.expectSilence(100);
    open();
    std::vector<GPIOOutputEntry> outs(FPM_MAX_GPIO_ENTRIES + 1);
    const GPIOInputEntry in{};
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputGPIO(0, FPM_MAX_GPIO_ENTRIES + 1, outs.data()));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetSharedGPIO(0, in, FPM_MAX_GPIO_ENTRIES, outs.data()));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputGPIO(0, -1, outs.data()));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputGPIO(0, 2, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetInputGPIO(0x10000, in));
    peer.finish();
}

// Eight reads into the fixed layout; the rest of the 1600 bytes zero; the checksum over all of them.
TEST_F(GPIOTest, MakeGPIOConfiguration) {
    GPIOBlock want;
    want.set(0, 1, {entry(2, 1, 0, 0)});
    want.set(3, 3, {entry(1, 2, 0, 0), entry(131, 130, 1, 2), entry(132, 132, 3, 4)});
    want.set(5, 5, {entry(26, 8, 16, 1)});
    for (std::uint32_t g = 0; g < 8; ++g) {
        const std::uint32_t mode = le32At(want.bytes, 4 * g), count = le32At(want.bytes, 32 + 4 * g);
        Bytes reply = packet(kGR, modeParam(mode, g), count, kOk);
        if (count) reply = reply + rawBlock(slice(want.bytes, 64 + 192 * g, 8 * count));
        peer.expect(packet(kGR, g)).reply(reply);
    }
    open();
    ConfigBlockHeader h{};
    std::vector<std::uint8_t> block(FPM_CFG_GPIO_BLOCK_SIZE, 0xEE);
    ASSERT_EQ(FPM_OK, FPM_MakeGPIOConfiguration(&h, block.data()));
    EXPECT_EQ(2u, h.type);
    EXPECT_EQ(1600u, h.length);
    // The modes as reported (GPIO g's param carries g in its low bits, the mode above).
    EXPECT_EQ(want.bytes, Bytes(block.begin(), block.end()));
    EXPECT_EQ(sum32(want.bytes), h.checksum);
    peer.finish();
}

// A stored block applied on loading, GPIO by GPIO: mode 3 with 4 entries sends the first as input entry and
// the other 3 as outputs; a Wiegand pair is enabled once per GPIO; unknown modes disable.
TEST_F(GPIOTest, LoadingAGPIOBlock) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    GPIOBlock b;
    b.set(0, 1, {entry(2, 1, 0, 0)});
    b.set(1, 6, {entry(141, 130, 3, 10), entry(143, 130, 0, 20)});
    b.set(2, 4, {entry(26, 8, 16, 1)});
    b.set(3, 4, {entry(26, 8, 16, 1)});
    b.set(4, 3, {entry(1, 2, 0, 0), entry(131, 130, 1, 2), entry(132, 132, 3, 4), entry(135, 131, 5, 6)});
    b.set(5, 2, {entry(139, 130, 0, 0)});
    b.set(6, 0, {});
    b.set(7, 9, {});
    acceptGW(peer.script(), modeParam(1, 0), 1, entry(2, 1, 0, 0));
    acceptGW(peer.script(), modeParam(6, 1), 2, entry(141, 130, 3, 10) + entry(143, 130, 0, 20));
    acceptGW(peer.script(), modeParam(4, 2), 1, entry(26, 8, 16, 1));
    acceptGW(peer.script(), modeParam(4, 2), 1, entry(26, 8, 16, 1));
    acceptGW(peer.script(), modeParam(3, 4), 4, slice(b.bytes, 64 + 192 * 4, 32));
    acceptGW(peer.script(), modeParam(2, 5), 1, entry(139, 130, 0, 0));
    peer.expect(packet(kGW, 6)).reply(packet(kGW, 0, 0, kOk));
    peer.expect(packet(kGW, 7)).reply(packet(kGW, 0, 0, 0x75));  // the first error ends the steps
    open();
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, loadSingleBlock(dir.file("gpio.cfg"), FPM_CFG_GPIO, b.bytes));
    peer.finish();
}

TEST_F(GPIOTest, DamagedGPIOBlocksAreRefusedUnsent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    GPIOBlock tooMany, noInputEntry;
    putLe32At(tooMany.bytes, 32 + 4 * 2, 25);
    noInputEntry.set(6, 3, {});
    Bytes shortBlock(1599, 0);
    peer.expectSilence(100);
    open();
    for (const Bytes* block : {&tooMany.bytes, &noInputEntry.bytes, &shortBlock}) {
        EXPECT_EQ(FPM_ERR_FILE_FORMAT, loadSingleBlock(dir.file("bad.cfg"), FPM_CFG_GPIO, *block));
    }
    peer.finish();
}

// In network protocol the request carries the module ID and the entries follow it as before.
TEST_F(GPIOTest, NetworkProtocolWrite) {
    peer.expect(framed(true, kGW, modeParam(1, 1), 1) + rawBlock(entry(2, 1, 0, 0)))
        .reply(framed(true, kGW, 0, 0, kOk));
    peer.expect(framed(true, kGR, 1)).reply(framed(true, kGR, modeParam(1, 1), 1, kOk) + rawBlock(entry(2, 1, 0, 0)));
    open();
    FPM_SetProtocol(FPM_PROTOCOL_NETWORK, kModule);
    FPM_SetNetworkDelay(0);
    EXPECT_EQ(FPM_OK, FPM_SetInputGPIO(1, {FPM_GPIO_FUNC_IDENTIFY, FPM_GPIO_IN_ACTIVE_HIGH, 0, 0}));
    int mode = 0, count = 0;
    GPIOEntry entries[FPM_MAX_GPIO_ENTRIES];
    EXPECT_EQ(FPM_OK, FPM_GetGPIOConfiguration(1, &mode, &count, entries));
    EXPECT_EQ(FPM_GPIO_MODE_INPUT, mode);
    EXPECT_EQ(FPM_GPIO_FUNC_IDENTIFY, entries[0].input.function);
    peer.finish();
}
