// SPDX-License-Identifier: Apache-2.0
// The I/O terminal service against a scripted module: input functions and status, the OW and OR packing of
// output events, the output-event cache and its rules, event lists and the caller's room, the legacy
// Wiegand settings, the I/O block built from module and cache, and the block applied on loading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config_blocks.hpp"
#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

// Found by argument-dependent lookup: the record lives in the global namespace.
static bool operator==(const OutputEventConfig& a, const OutputEventConfig& b) {
    return a.delay == b.delay && a.count == b.count && a.high == b.high && a.low == b.low;
}

namespace {

constexpr std::uint8_t kIW = 0x47, kIR = 0x48, kIG = 0x49, kOW = 0x4A, kOR = 0x4B, kOL = 0x4C, kOS = 0x4D;
constexpr std::uint8_t kWW = 0x41, kWR = 0x42;
constexpr std::uint8_t kOk = 0x61;

class IOTest : public TcpServiceTest {
protected:
    void SetUp() override {
        TcpServiceTest::SetUp();
        FPM_InitIO();
    }
    void TearDown() override {
        TcpServiceTest::TearDown();
        FPM_InitIO();
    }
    // The module takes an OW request with these fields.
    Script& acceptOW(std::uint8_t output, std::uint32_t param, std::uint32_t size) {
        return peer.expect(packet(kOW, param, size, output)).reply(packet(kOW, param, size, kOk));
    }
};

std::uint16_t le16At(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// The byte-exact packing: delay 500, count 2, high 100, low 100 for event 23 travel as param 17 02 F4 01
// and size 64 00 64 00; the OR answer 05 03 C8 00 / 64 00 32 00 reads as delay 200, count 3, high 100, low 50.
TEST_F(IOTest, OutputEventPackingInOWAndOR) {
    peer.expect(packet(kOW, 0x01F40217, 0x00640064, 4)).reply(packet(kOW, 0, 0, kOk));
    peer.expect(packet(kOR, 5, 0, 1)).reply(packet(kOR, 0x00C80305, 0x00320064, kOk));
    open();
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(4, 23, OutputEventConfig{500, 2, 100, 100}));
    OutputEventConfig got{};
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(1, 5, &got));
    EXPECT_EQ((OutputEventConfig{200, 3, 100, 50}), got);
    peer.finish();
}

// The cache answers what it holds: a set to the same record sends nothing, a read of a cached pair comes
// from the cache, a cleared pair is read from the module again, and a clear-all frees only its output.
TEST_F(IOTest, CacheRules) {
    const OutputEventConfig a{10, 1, 20, 30}, b{11, 2, 21, 31};
    acceptOW(0, 0x000A0117, 0x001E0014);  // (0, 23) = a
    acceptOW(1, 0x000B0227, 0x001F0015);  // (1, 39) = b
    acceptOW(0, 23, 0);                   // clear (0, 23)
    peer.expect(packet(kOR, 23, 0, 0)).reply(packet(kOR, 0, 0, kOk));
    acceptOW(1, 0, 0);  // clear all of output 1
    peer.expect(packet(kOR, 39, 0, 1)).reply(packet(kOR, 0x00070127, 0x00090008, kOk));
    open();
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(0, 23, a));
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(0, 23, a)) << "the same record again: nothing sent";
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(1, 39, b));
    OutputEventConfig got{};
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(1, 39, &got));  // from the cache
    EXPECT_EQ(b, got);
    ASSERT_EQ(FPM_OK, FPM_ClearOutputEvent(0, 23));
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(0, 23, &got));  // from the module: all zero
    EXPECT_EQ((OutputEventConfig{0, 0, 0, 0}), got);
    ASSERT_EQ(FPM_OK, FPM_ClearAllOutputEvent(1));
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(1, 39, &got));
    EXPECT_EQ((OutputEventConfig{7, 1, 8, 9}), got);
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(0, 23, &got)) << "(0, 23) is cached again after its read";
    peer.finish();
}

// A refused write leaves the cache as it was: the next identical write is sent again.
TEST_F(IOTest, RefusedWriteIsNotCached) {
    peer.expect(packet(kOW, 0x00010117, 0x00010001, 2)).reply(packet(kOW, 0, 0, 0x75));
    acceptOW(2, 0x00010117, 0x00010001);
    open();
    const OutputEventConfig c{1, 1, 1, 1};
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetOutputEvent(2, 23, c));
    EXPECT_EQ(FPM_OK, FPM_SetOutputEvent(2, 23, c));
    peer.finish();
}

// 150 slots: the 151st pair is written to the module but not kept, so it is missing from the block and a
// read of it goes to the module.
TEST_F(IOTest, FullCacheIsNoError) {
    for (int k = 0; k < 151; ++k) {
        const auto output = static_cast<std::uint8_t>(k / 30), event = static_cast<std::uint8_t>(k % 30 + 1);
        acceptOW(output, event | 1u << 8, 5);
    }
    peer.expect(packet(kOR, 1, 0, 5)).reply(packet(kOR, 0x00000101, 5, kOk));
    for (int i = 0; i < 3; ++i)
        peer.expect(packet(kIR, 0, 0, static_cast<std::uint8_t>(i))).reply(packet(kIR, 0, 0, kOk));
    open();
    for (int k = 0; k < 151; ++k) ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(k / 30, k % 30 + 1, {0, 1, 5, 0})) << k;
    OutputEventConfig got{};
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(0, 1, &got)) << "cached: no traffic";
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(5, 1, &got)) << "not cached: read from the module";
    ConfigBlockHeader h{};
    std::uint8_t block[FPM_CFG_IO_BLOCK_SIZE];
    ASSERT_EQ(FPM_OK, FPM_MakeIOConfiguration(&h, block));
    EXPECT_EQ(static_cast<std::uint32_t>(FPM_CFG_IO_BLOCK_SIZE), h.length);
    const std::uint8_t* last = block + 16 + 12 * 149;
    EXPECT_EQ(4, le16At(last));
    EXPECT_EQ(30, le16At(last + 2));
    peer.finish();
}

// The event list comes as a raw block of exactly count bytes; an empty list reads nothing; a list longer than
// the caller's 48 entries is refused unread.
TEST_F(IOTest, EventListAndRoom) {
    peer.expect(packet(kOL, 0, 0, 3)).reply(packet(kOL, 0, 3, kOk) + rawBlock({23, 39, 88}));
    peer.expect(packet(kOL, 0, 0, 4)).reply(packet(kOL, 0, 0, kOk));
    peer.expect(packet(kOL, 0, 0, 5)).reply(packet(kOL, 0, 49, kOk));
    open();
    int events[FPM_MAX_OUTPUT_EVENTS + 1];
    std::fill(std::begin(events), std::end(events), -1);
    int count = -1;
    ASSERT_EQ(FPM_OK, FPM_GetOutputEventList(3, events, &count));
    EXPECT_EQ(3, count);
    EXPECT_EQ((std::vector<int>{23, 39, 88, -1}), std::vector<int>(events, events + 4));
    ASSERT_EQ(FPM_OK, FPM_GetOutputEventList(4, events, &count));
    EXPECT_EQ(0, count);
    count = -1;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetOutputEventList(5, events, &count));
    EXPECT_EQ(-1, count);
    EXPECT_EQ(-1, events[FPM_MAX_OUTPUT_EVENTS]);
    peer.finish();
}

TEST_F(IOTest, InputsAndOutputState) {
    peer.expect(packet(kIW, 0x49, 3000, 2)).reply(packet(kIW, 0, 0, kOk));
    peer.expect(packet(kIR, 0, 0, 1)).reply(packet(kIR, 0x10, 1500, kOk));
    peer.expect(packet(kIG, 1, 0, 0)).reply(packet(kIG, 1, 0, kOk));
    peer.expect(packet(kIG, 0, 0, 2)).reply(packet(kIG, 0, 0, kOk));
    peer.expect(packet(kOS, 1, 0, 5)).reply(packet(kOS, 0, 0, kOk));
    peer.expect(packet(kIR, 0, 0, 0)).reply(packet(kIR, 0, 0, 0x75));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetInputFunction(2, FPM_INPUT_DELETE_ALL, 3000));
    std::uint32_t function = 0, duration = 0, status = 9;
    EXPECT_EQ(FPM_OK, FPM_GetInputFunction(1, &function, &duration));
    EXPECT_EQ(0x10u, function);
    EXPECT_EQ(1500u, duration);
    EXPECT_EQ(FPM_OK, FPM_GetInputStatus(0, 1, &status));
    EXPECT_EQ(1u, status);
    EXPECT_EQ(FPM_OK, FPM_GetInputStatus(2, 0, &status));
    EXPECT_EQ(0u, status);
    EXPECT_EQ(FPM_OK, FPM_SetOutputStatus(5, 1));
    function = duration = 7;
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetInputFunction(0, &function, &duration));
    EXPECT_EQ(7u, function);
    peer.finish();
}

// Values that cannot travel in their fields are refused before anything is sent.
TEST_F(IOTest, OutOfRangeArgumentsAreRefusedUnsent) {
    peer.expectSilence(100);
    open();
    OutputEventConfig c{0, 256, 1, 1};
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputEvent(0, 23, c)) << "more than 255 pulses";
    c.count = 1;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputEvent(0, 256, c));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetOutputEvent(-1, 23, c));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetInputFunction(256, 0, 0));
    // The I/O block keeps 16 bits of the function and of the duration.
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetInputFunction(0, 0x10000, 0));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetInputFunction(0, FPM_INPUT_ENROLL, 70000));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ClearOutputEvent(1, 300));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetLegacyWiegandConfig(1, 1, 0x10000, 0));
    int events[FPM_MAX_OUTPUT_EVENTS];
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetOutputEventList(0, events, nullptr));
    peer.finish();
}

// WW: (fcBits << 16) | 0x22 or 0x5A, size = facility code; flag 0 for the input side, 1 for the output side.
TEST_F(IOTest, LegacyWiegandWriteParams) {
    struct Case {
        int in, out;
        std::uint32_t param0, param1;
    };
    for (const Case c :
         {Case{1, 1, 0x00080022, 0x0008005A}, Case{0, 1, 0x00080000, 0x0008005A}, Case{5, 0, 0x00080022, 0x00080000}}) {
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(kWW, c.param0, 0x1234, 0)).reply(packet(kWW, 0, 0, kOk));
        p.expect(packet(kWW, c.param1, 0x1234, 1)).reply(packet(kWW, 0, 0, kOk));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        EXPECT_EQ(FPM_OK, FPM_SetLegacyWiegandConfig(c.in, c.out, 8, 0x1234));
        p.finish();
        closeLink();
    }
    // The output side is not written when the input side was refused.
    peer.expect(packet(kWW, 0x001A0022, 7, 0)).reply(packet(kWW, 0, 0, 0x75));
    open();
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetLegacyWiegandConfig(1, 1, 26, 7));
    peer.finish();
}

// WR: enabled only for the low bytes 0x22 (input) and 0x5A (output); a refused second read leaves the first
// three values written.
TEST_F(IOTest, LegacyWiegandRead) {
    struct Case {
        std::uint32_t param0, param1;
        int in, out;
    };
    for (const Case c : {Case{0x001A0022, 0x0000005A, 1, 1}, Case{0x001A0023, 0x0000005B, 0, 0},
                         Case{0x001A2200, 0x00005A00, 0, 0}, Case{0x001A0022, 0x00000022, 1, 0}}) {
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(kWR, 0, 0, 0)).reply(packet(kWR, c.param0, 99, kOk));
        p.expect(packet(kWR, 0, 0, 1)).reply(packet(kWR, c.param1, 99, kOk));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        int in = -1, out = -1;
        std::uint32_t bits = 0, code = 0;
        EXPECT_EQ(FPM_OK, FPM_GetLegacyWiegandConfig(&in, &out, &bits, &code));
        EXPECT_EQ(c.in, in);
        EXPECT_EQ(c.out, out);
        EXPECT_EQ(26u, bits);
        EXPECT_EQ(99u, code);
        p.finish();
        closeLink();
    }
    peer.expect(packet(kWR, 0, 0, 0)).reply(packet(kWR, 0x00080022, 5, kOk));
    peer.expect(packet(kWR, 0, 0, 1)).reply(packet(kWR, 0, 0, 0x75));
    open();
    int in = -1, out = -1;
    std::uint32_t bits = 0, code = 0;
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetLegacyWiegandConfig(&in, &out, &bits, &code));
    EXPECT_EQ(1, in);
    EXPECT_EQ(8u, bits);
    EXPECT_EQ(5u, code);
    EXPECT_EQ(-1, out);
    peer.finish();
}

// The block: the three input functions from the module, the output events from the cache in slot order.
TEST_F(IOTest, MakeIOConfigurationFromModuleAndCache) {
    peer.expect(packet(kIR, 0, 0, 0)).reply(packet(kIR, 0x10, 100, kOk));
    peer.expect(packet(kIR, 0, 0, 1)).reply(packet(kIR, 0, 0, kOk));
    peer.expect(packet(kIR, 0, 0, 2)).reply(packet(kIR, 0x69, 0xFFFF, kOk));
    acceptOW(3, 0x01F40217, 0x00640064);
    peer.expect(packet(kOR, 88, 0, 0)).reply(packet(kOR, 0x00000158, 0x00000010, kOk));
    for (int i = 0; i < 3; ++i)
        peer.expect(packet(kIR, 0, 0, static_cast<std::uint8_t>(i))).reply(packet(kIR, 0, 0, kOk));
    open();
    ConfigBlockHeader h{};
    std::uint8_t block[FPM_CFG_IO_BLOCK_SIZE];
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(FPM_OK, FPM_MakeIOConfiguration(&h, block));
    EXPECT_EQ(4u, h.type);
    EXPECT_EQ(16u, h.length) << "empty cache: N = 0";
    const Bytes empty(block, block + 16);
    EXPECT_EQ((Bytes{0x10, 0, 100, 0, 0, 0, 0, 0, 0x69, 0, 0xFF, 0xFF, 0, 0, 0, 0}), empty);
    EXPECT_EQ(sum32(empty), h.checksum);

    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(3, 23, {500, 2, 100, 100}));
    OutputEventConfig got{};
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(0, 88, &got));
    ASSERT_EQ(FPM_OK, FPM_MakeIOConfiguration(&h, block));
    ASSERT_EQ(40u, h.length);
    EXPECT_EQ(2u, le32At(Bytes(block, block + 40), 12));
    const Bytes entries(block + 16, block + 40);
    EXPECT_EQ((Bytes{3, 0, 23, 0, 0xF4, 1, 2, 0, 100, 0, 100, 0, 0, 0, 88, 0, 0, 0, 1, 0, 0x10, 0, 0, 0}), entries);
    EXPECT_EQ(sum32(Bytes(block, block + 40)), h.checksum);
    peer.finish();
}

// A module value the block's 16 bits cannot hold is reported, not cut.
TEST_F(IOTest, MakeIOConfigurationRefusesWideInputValues) {
    peer.expect(packet(kIR, 0, 0, 0)).reply(packet(kIR, 0x10, 70000, kOk));
    open();
    ConfigBlockHeader h{};
    std::uint8_t block[FPM_CFG_IO_BLOCK_SIZE];
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_MakeIOConfiguration(&h, block));
    EXPECT_EQ(0u, h.length);
    peer.finish();
}

// Every reconnect empties the output-event cache with the parameter cache.
TEST_F(IOTest, ReconnectEmptiesTheCache) {
    acceptOW(0, 0x00000117, 0x00010001);
    acceptOW(0, 0x00000117, 0x00010001);
    open();
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(0, 23, {0, 1, 1, 1}));
    ASSERT_EQ(FPM_OK, FPM_Reconnect());
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(0, 23, {0, 1, 1, 1})) << "sent again after the reconnect";
    peer.finish();
}

// Loading an I/O block: the cache is emptied, the inputs set, all six outputs cleared, then the events in
// block order; the cache then holds exactly the block's events.
TEST_F(IOTest, LoadingAnIOBlock) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Bytes io = {0x30, 0, 0xE8, 3, 0x60, 0, 0, 0, 0x49, 0, 0x10, 0x27, 2, 0, 0, 0};
    io = io + Bytes{5, 0, 23, 0, 0xF4, 1, 2, 0, 100, 0, 100, 0} + Bytes{0, 0, 88, 0, 0, 0, 1, 0, 0x10, 0, 0, 0};
    acceptOW(5, 0x00010117, 0x00010001);  // cached before the load
    peer.expect(packet(kIW, 0x30, 1000, 0)).reply(packet(kIW, 0, 0, kOk));
    peer.expect(packet(kIW, 0x60, 0, 1)).reply(packet(kIW, 0, 0, kOk));
    peer.expect(packet(kIW, 0x49, 10000, 2)).reply(packet(kIW, 0, 0, kOk));
    for (std::uint8_t o = 0; o < 6; ++o) acceptOW(o, 0, 0);
    acceptOW(5, 0x01F40217, 0x00640064);
    acceptOW(0, 0x00000158, 0x00000010);
    for (int i = 0; i < 3; ++i)
        peer.expect(packet(kIR, 0, 0, static_cast<std::uint8_t>(i))).reply(packet(kIR, 0, 0, kOk));
    open();
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(5, 23, {1, 1, 1, 1}));
    ASSERT_EQ(FPM_OK, loadSingleBlock(dir.file("io.cfg"), FPM_CFG_IO, io));
    ConfigBlockHeader made{};
    std::uint8_t block[FPM_CFG_IO_BLOCK_SIZE];
    ASSERT_EQ(FPM_OK, FPM_MakeIOConfiguration(&made, block));
    ASSERT_EQ(40u, made.length);
    EXPECT_EQ(Bytes(io.begin() + 16, io.end()), Bytes(block + 16, block + 40));
    peer.finish();
}

// Blocks whose counts do not fit, or whose values the commands cannot carry, are refused before the first
// command; the first refused command ends the steps.
TEST_F(IOTest, DamagedIOBlocksAreRefusedUnsent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes head = {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes block;
        int rc;
    };
    const Case cases[] = {
        {"shorter than its head", Bytes(15, 0), FPM_ERR_FILE_FORMAT},
        {"N beyond the length", head + le32(2) + Bytes(12, 0), FPM_ERR_FILE_FORMAT},
        {"N above 150", head + le32(151) + Bytes(12 * 151, 0), FPM_ERR_FILE_FORMAT},
        {"count of 256 pulses", head + le32(1) + Bytes{0, 0, 23, 0, 0, 0, 0, 1, 1, 0, 1, 0}, FPM_ERR_INVALID_PARAM},
        {"event code 256", head + le32(1) + Bytes{0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0}, FPM_ERR_INVALID_PARAM},
        {"port 6, past LED2", head + le32(1) + Bytes{6, 0, 23, 0, 0, 0, 1, 0, 1, 0, 1, 0}, FPM_ERR_INVALID_PARAM},
        {"port 255 after a sound entry",
         head + le32(2) + Bytes{5, 0, 23, 0, 0, 0, 1, 0, 1, 0, 1, 0} + Bytes{0xFF, 0, 23, 0, 0, 0, 1, 0, 1, 0, 1, 0},
         FPM_ERR_INVALID_PARAM},
    };
    peer.expectSilence(100);
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.rc, loadSingleBlock(dir.file("bad.cfg"), FPM_CFG_IO, c.block));
    }
    peer.finish();
}
