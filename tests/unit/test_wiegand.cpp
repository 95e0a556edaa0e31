// SPDX-License-Identifier: Apache-2.0
// The Wiegand service against a scripted module: the format bytes of the 26-bit, pass-through and custom
// formats both ways, the port settings and options, alternative values, command cards and the caller's room,
// and the Wiegand block made and applied on loading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config_blocks.hpp"
#include "services_fixture.hpp"
#include "support/files.hpp"
#include "support/wiegand.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kWWX = 0xC0, kWRX = 0xC1, kWFW = 0xC4, kWFR = 0xC5, kWPW = 0xC6, kWPR = 0xC7;
constexpr std::uint8_t kWM = 0x68, kWL = 0x69, kWC = 0x6A;
constexpr std::uint8_t kOk = 0x61;

class WiegandTest : public TcpServiceTest {};

WiegandFieldRecord passThrough(std::vector<WiegandField> fields) {
    WiegandFieldRecord r{};
    r.passThrough.numOfField = static_cast<std::int32_t>(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) r.passThrough.field[j] = fields[j];
    return r;
}

}  // namespace

// The pass-through and custom format bytes: two fields (1, 8) and (9, 16) of a 26-bit frame are 26 2 1 8 9 16;
// a custom format with neither fields nor parity bits is total bits, 0, 0 and the two ID-mask bytes; format 1
// has no data. param = width << 16 | interval, flag = format.
TEST_F(WiegandTest, FormatBytesOnTheWire) {
    WiegandFieldRecord empty{};
    empty.custom.idMask = 0x1234ABCD;  // only the low 16 bits travel
    peer.expect(packet(kWWX, 100 << 16 | 2000, 6, 2) + rawBlock({26, 2, 1, 8, 9, 16})).reply(packet(kWWX, 0, 0, kOk));
    peer.expect(packet(kWWX, 50 << 16 | 1000, 5, 3) + rawBlock({34, 0, 0, 0xCD, 0xAB})).reply(packet(kWWX, 0, 0, kOk));
    peer.expect(packet(kWWX, 40 << 16 | 2500, 29, 3) + rawBlock(kCustomWiegand26Data)).reply(packet(kWWX, 0, 0, kOk));
    peer.expect(packet(kWWX, 40 << 16 | 2000, 0, 1)).reply(packet(kWWX, 0, 0, kOk));
    open();
    const WiegandFormatHeader pt{FPM_WIEGAND_FORMAT_PASS_THROUGH, 26};
    const WiegandFieldRecord ptFields = passThrough({{1, 8}, {9, 16}});
    EXPECT_EQ(FPM_OK, FPM_SetWiegandFormat(&pt, &ptFields, 100, 2000));
    const WiegandFormatHeader c34{FPM_WIEGAND_FORMAT_CUSTOM, 34};
    EXPECT_EQ(FPM_OK, FPM_SetWiegandFormat(&c34, &empty, 50, 1000));
    const WiegandFormatHeader c26{FPM_WIEGAND_FORMAT_CUSTOM, 26};
    const WiegandFieldRecord c26Fields = customWiegand26();
    EXPECT_EQ(FPM_OK, FPM_SetWiegandFormat(&c26, &c26Fields, 40, 2500));
    const WiegandFormatHeader std26{FPM_WIEGAND_FORMAT_STANDARD_26, 26};
    EXPECT_EQ(FPM_OK, FPM_SetWiegandFormat(&std26, nullptr, 40, 2000));
    peer.finish();
}

TEST_F(WiegandTest, FormatsThatCannotBeSentAreRefusedUnsent) {
    peer.expectSilence(100);
    open();
    WiegandFieldRecord f = customWiegand26();
    const WiegandFormatHeader c{FPM_WIEGAND_FORMAT_CUSTOM, 26}, other{4, 26};
    EXPECT_EQ(FPM_ERR_UNKNOWN, FPM_SetWiegandFormat(&other, &f, 40, 2000));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandFormat(&c, &f, 40, 65536)) << "interval above 65535";
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandFormat(&c, &f, -1, 2000));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandFormat(&c, nullptr, 40, 2000));
    f.custom.numOfParity = 9;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandFormat(&c, &f, 40, 2000));
    f.custom.numOfParity = 2;
    f.custom.numOfField = 13;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandFormat(&c, &f, 40, 2000));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetWiegandIO(0x22, 256, 0));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_AddWiegandCommandCard(7, 256));
    peer.finish();
}

// WRX: format in param bits 24-31, width 16-23, interval 0-15; format 1 has no data and leaves the record
// untouched; formats 2 and 3 come back from their bytes.
TEST_F(WiegandTest, ReadingFormats) {
    peer.expect(packet(kWRX)).reply(packet(kWRX, 1u << 24 | 40 << 16 | 2000, 0, kOk));
    peer.expect(packet(kWRX)).reply(packet(kWRX, 2u << 24 | 100 << 16 | 1500, 6, kOk) + rawBlock({26, 2, 1, 8, 9, 16}));
    peer.expect(packet(kWRX)).reply(packet(kWRX, 3u << 24 | 40 << 16 | 2500, 29, kOk) + rawBlock(kCustomWiegand26Data));
    open();
    WiegandFormatHeader h{};
    WiegandFieldRecord f;
    std::memset(&f, 0xEE, sizeof f);
    int width = 0, interval = 0;
    ASSERT_EQ(FPM_OK, FPM_GetWiegandFormat(&h, &f, &width, &interval));
    EXPECT_EQ(1, h.format);
    EXPECT_EQ(26, h.totalBits);
    EXPECT_EQ(40, width);
    EXPECT_EQ(2000, interval);
    EXPECT_EQ(static_cast<std::int32_t>(0xEEEEEEEE), f.custom.numOfField) << "record untouched";

    ASSERT_EQ(FPM_OK, FPM_GetWiegandFormat(&h, &f, &width, &interval));
    EXPECT_EQ(2, h.format);
    EXPECT_EQ(26, h.totalBits);
    EXPECT_EQ(100, width);
    EXPECT_EQ(1500, interval);
    const WiegandFieldRecord pt = passThrough({{1, 8}, {9, 16}});
    EXPECT_EQ(0, std::memcmp(&pt, &f, sizeof(WiegandPassThroughFields)));

    ASSERT_EQ(FPM_OK, FPM_GetWiegandFormat(&h, &f, &width, &interval));
    EXPECT_EQ(3, h.format);
    const WiegandFieldRecord c = customWiegand26();
    EXPECT_EQ(0, std::memcmp(&c, &f, sizeof(WiegandCustomFields)));
    peer.finish();
}

// Counts beyond the record's room, data shorter than its counts and unknown formats.
TEST_F(WiegandTest, BadFormatAnswers) {
    struct Case {
        const char* what;
        std::uint32_t format;
        Bytes data;
        int rc;
    };
    Bytes thirteen = {40, 13};
    for (int j = 0; j < 13; ++j) thirteen = thirteen + Bytes{1, 1};
    const Case cases[] = {
        {"13 fields", 2, thirteen, FPM_ERR_DATA_ERROR},
        {"shorter than its fields", 2, {26, 2, 1, 8}, FPM_ERR_DATA_ERROR},
        {"9 parity bits", 3, Bytes{26, 0, 9} + Bytes(92, 0), FPM_ERR_DATA_ERROR},
        {"no ID mask", 3, {26, 0, 0}, FPM_ERR_DATA_ERROR},
        {"format 7", 7, {1, 2, 3}, FPM_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(kWRX))
            .reply(packet(kWRX, c.format << 24 | 5 << 16 | 6, static_cast<std::uint32_t>(c.data.size()), kOk) +
                   rawBlock(c.data));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        WiegandFormatHeader h{};
        WiegandFieldRecord f{};
        int width = 0, interval = 0;
        EXPECT_EQ(c.rc, FPM_GetWiegandFormat(&h, &f, &width, &interval));
        EXPECT_EQ(static_cast<std::int32_t>(c.format), h.format) << "format and timing are written first";
        EXPECT_EQ(5, width);
        EXPECT_EQ(6, interval);
        p.finish();
        closeLink();
    }
    // An announcement longer than any format's data is refused unread.
    peer.expect(packet(kWRX)).reply(packet(kWRX, 3u << 24, 110, kOk));
    open();
    WiegandFormatHeader h{};
    WiegandFieldRecord f{};
    int width = 0, interval = 0;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetWiegandFormat(&h, &f, &width, &interval));
    peer.finish();
}

// Ports: input << 16 | extra << 8 | output. The options travel in the size of the port command, the port
// settings re-sent as read; the fail ID is field 255 of the alternative values. useFailID reads back as 2.
TEST_F(WiegandTest, PortsAndOptions) {
    peer.expect(packet(kWPW, 0x0022'0A03)).reply(packet(kWPW, 0, 0, kOk));
    peer.expect(packet(kWPR)).reply(packet(kWPR, 0x0022'0A03, 0, kOk));
    peer.expect(packet(kWPR)).reply(packet(kWPR, 0x0022'0001, 0, kOk));
    peer.expect(packet(kWPW, 0x0022'0001, 3)).reply(packet(kWPW, 0, 0, kOk));
    peer.expect(packet(kWFW, 0xDEAD, 255)).reply(packet(kWFW, 0, 0, kOk));
    peer.expect(packet(kWPR)).reply(packet(kWPR, 0x0022'0001, 1, kOk));
    peer.expect(packet(kWPW, 0x0022'0001, 1)).reply(packet(kWPW, 0, 0, kOk));
    peer.expect(packet(kWPR)).reply(packet(kWPR, 0x0022'0001, 3, kOk));
    peer.expect(packet(kWFR, 0, 255)).reply(packet(kWFR, 0xDEAD, 255, kOk));
    peer.expect(packet(kWPR)).reply(packet(kWPR, 0x0022'0001, 1, kOk));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetWiegandIO(0x22, 3, 10));
    int in = -1, out = -1, extra = -1;
    EXPECT_EQ(FPM_OK, FPM_GetWiegandIO(&in, &out, &extra));
    EXPECT_EQ(0x22, in);
    EXPECT_EQ(3, out);
    EXPECT_EQ(10, extra);
    EXPECT_EQ(FPM_OK, FPM_SetWiegandOption(1, 0xDEAD, 1));
    EXPECT_EQ(FPM_OK, FPM_SetWiegandOption(0, 0xBEEF, 1)) << "no fail ID: nothing written for it";
    int useFailID = -1, inverse = -1;
    std::uint32_t failID = 0;
    EXPECT_EQ(FPM_OK, FPM_GetWiegandOption(&useFailID, &failID, &inverse));
    EXPECT_EQ(2, useFailID);
    EXPECT_EQ(0xDEADu, failID);
    EXPECT_EQ(1, inverse);
    failID = 77;
    EXPECT_EQ(FPM_OK, FPM_GetWiegandOption(&useFailID, &failID, &inverse));
    EXPECT_EQ(0, useFailID);
    EXPECT_EQ(77u, failID) << "not written when the fail ID is off";
    peer.finish();
}

TEST_F(WiegandTest, AlternativeValues) {
    peer.expect(packet(kWFW, 1234, 0)).reply(packet(kWFW, 0, 0, kOk));
    peer.expect(packet(kWFW, 0, 3, 1)).reply(packet(kWFW, 0, 0, kOk));
    peer.expect(packet(kWFR, 0, 0)).reply(packet(kWFR, 1234, 0, kOk));
    peer.expect(packet(kWFR, 0, 3)).reply(packet(kWFR, 0, 3, 0x69));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetAltValue(0, 1234));
    EXPECT_EQ(FPM_OK, FPM_ClearAltValue(3));
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_OK, FPM_GetAltValue(0, &v));
    EXPECT_EQ(1234u, v);
    v = 5;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetAltValue(3, &v)) << "none set for the field";
    EXPECT_EQ(5u, v);
    peer.finish();
}

// Field numbers outside 0 to 11 are refused before anything is sent: the last field goes out, the next
// does not (the peer expects nothing for it), nor a negative one, nor the fail ID's number.
TEST_F(WiegandTest, AlternativeValuesOfFieldsOutsideTheFormatAreRefusedUnsent) {
    peer.expect(packet(kWFW, 9, 11)).reply(packet(kWFW, 0, 0, kOk));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetAltValue(11, 9));
    for (int field : {12, -1, 255, 0x7FFFFFFF}) {
        SCOPED_TRACE(field);
        std::uint32_t v = 5;
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetAltValue(field, 1));
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ClearAltValue(field));
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAltValue(field, &v));
        EXPECT_EQ(5u, v);
    }
    peer.finish();
}

// WM: action in param, card ID in size. WL: the count in param, then 5 bytes per card; an empty list reads no
// data; more cards than the caller's 16, or data shorter than the cards, are refused unread.
TEST_F(WiegandTest, CommandCards) {
    peer.expect(packet(kWM, 0x10, 0xCAFE0001)).reply(packet(kWM, 0, 0, kOk));
    peer.expect(packet(kWL)).reply(packet(kWL, 0, 0, kOk));
    peer.expect(packet(kWL))
        .reply(packet(kWL, 2, 10, kOk) + rawBlock({1, 0, 0xFE, 0xCA, 0x10, 0x78, 0x56, 0x34, 0x12, 0x49}));
    peer.expect(packet(kWL)).reply(packet(kWL, 17, 85, kOk));
    peer.expect(packet(kWL)).reply(packet(kWL, 2, 9, kOk));
    peer.expect(packet(kWC)).reply(packet(kWC, 0, 0, kOk));
    open();
    EXPECT_EQ(FPM_OK, FPM_AddWiegandCommandCard(0xCAFE0001, FPM_INPUT_ENROLL));
    WiegandCommandCard cards[FPM_MAX_WIEGAND_COMMAND_CARDS + 1] = {};
    cards[2].cardID = 0xEEEE;
    int count = -1;
    EXPECT_EQ(FPM_OK, FPM_GetWiegandCommandCardList(&count, cards));
    EXPECT_EQ(0, count);
    EXPECT_EQ(FPM_OK, FPM_GetWiegandCommandCardList(&count, cards));
    EXPECT_EQ(2, count);
    EXPECT_EQ(0xCAFE0001u, cards[0].cardID);
    EXPECT_EQ(0x10, cards[0].action);
    EXPECT_EQ(0x12345678u, cards[1].cardID);
    EXPECT_EQ(0x49, cards[1].action);
    EXPECT_EQ(0xEEEEu, cards[2].cardID);
    count = -1;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetWiegandCommandCardList(&count, cards));
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetWiegandCommandCardList(&count, cards));
    EXPECT_EQ(-1, count);
    EXPECT_EQ(FPM_OK, FPM_ClearAllWiegandCommandCard());
    peer.finish();
}

// The header's length follows the block's format: 12, 112, 248, and 12 for any other value.
TEST_F(WiegandTest, MakeWiegandConfigurationLengths) {
    for (const auto& [format, length] : {std::pair{1, 12u}, {2, 112u}, {3, 248u}, {0, 12u}, {9, 12u}}) {
        Bytes block = testPattern(FPM_CFG_WIEGAND_BLOCK_SIZE, static_cast<std::uint32_t>(format));
        putLe32At(block, 4, static_cast<std::uint32_t>(format));
        ConfigBlockHeader h{};
        ASSERT_EQ(FPM_OK, FPM_MakeWiegandConfiguration(&h, block.data()));
        EXPECT_EQ(8u, h.type);
        EXPECT_EQ(length, h.length) << format;
        EXPECT_EQ(sum32(slice(block, 0, length)), h.checksum);
    }
}

// A stored block is applied as one format write with the timing from offsets 0 and 2; blocks too short for
// their format, with counts beyond the record's room or of an unknown format are refused unsent.
TEST_F(WiegandTest, LoadingWiegandBlocks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const WiegandFieldRecord c = customWiegand26();
    Bytes good = {40, 0, 0xC4, 0x09, 3, 0, 0, 0, 26, 0, 0, 0};
    good = good + Bytes(reinterpret_cast<const std::uint8_t*>(&c), reinterpret_cast<const std::uint8_t*>(&c) + 236);
    Bytes tooManyFields = good;
    putLe32At(tooManyFields, 12, 13);
    Bytes unknown = slice(good, 0, 12);
    putLe32At(unknown, 4, 4);
    struct Case {
        const char* what;
        Bytes block;
        int rc;
    };
    const Case cases[] = {{"custom format", good, FPM_OK},
                          {"shorter than its format", slice(good, 0, 247), FPM_ERR_FILE_FORMAT},
                          {"13 fields", tooManyFields, FPM_ERR_INVALID_PARAM},
                          {"format 4", unknown, FPM_ERR_UNKNOWN}};
    peer.expect(packet(kWWX, 40 << 16 | 2500, 29, 3) + rawBlock(kCustomWiegand26Data)).reply(packet(kWWX, 0, 0, kOk));
    open();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.rc, loadSingleBlock(dir.file("w.cfg"), FPM_CFG_WIEGAND, k.block));
    }
    peer.finish();
}
