// SPDX-License-Identifier: Apache-2.0
// Smart cards against a scripted module: the write descriptor word and flag byte, the data packets of a
// write and its final reply, the key blocks with their sums, card reads with and without access groups,
// card data shorter than its header, and the argument checks that keep a request from going out.
// The card structures are packed: their wider fields are compared by value (unary +), never bound to a
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kRead = 0xA0, kWriteKey = 0xAA, kReadKeyOptions = 0xAB, kReadLayout = 0xAC, kWriteLayout = 0xAD,
                       kWrite = 0xAF, kReadWithGroups = 0xB7, kSetMode = 0xA2, kGetMode = 0xA8;

class SmartCardTest : public TcpServiceTest {};

Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// The 22 header bytes of a card read.
Bytes cardHeader(std::uint32_t user, std::uint8_t templates, std::uint16_t size1, std::uint16_t size2,
                 std::uint8_t duress1 = 0, std::uint8_t duress2 = 0) {
    return le32(user) + le32(0x11223344) + le32(0x55667788) + Bytes{0, 0, 0x25, templates, duress1} + le16(size1) +
           Bytes{duress2} + le16(size2);
}

// A key block: the six bytes, then their 16-bit sum, low byte first.
Bytes keyBlock(const Bytes& key) {
    std::uint16_t sum = 0;
    for (auto b : key) sum = static_cast<std::uint16_t>(sum + b);
    return key + le16(sum);
}

}  // namespace

// Security level 5, entrance limit 3, two templates of 350 bytes: size field bytes 5E 01 02 35. Duress on
// template 1 and access groups given set flag bits 0 and 3; the groups follow the templates, padded
// with 0xFF.
TEST_F(SmartCardTest, EntranceLimitWriteSendsTheDescriptorWordAndTheData) {
    const Bytes t1 = testPattern(350, 1), t2 = testPattern(350, 2);
    const std::uint8_t groups[] = {9, 4};
    peer.expect(packet(kWrite, 1234, 0x3502015Eu, 0x09)).reply(packet(kWrite, 1234, 0, 0x61));
    takeDataPackets(peer.script(), false, kWrite, t1 + t2 + Bytes{9, 4, 0xFF, 0xFF}, FPM_DEFAULT_PACKET_SIZE);
    peer.reply(packet(kWrite, 1234, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_WriteSmartCardWithEntranceLimit(1234, 5, 3, 2, 350, t1.data(), 1, t2.data(), 0, 2, groups));
    peer.finish();
}

TEST_F(SmartCardTest, WriteOfNoTemplatesWaitsForTheFinalReplyWithoutData) {
    peer.expect(packet(kWrite, 8, 0x03000000u, 0)).reply(packet(kWrite, 8, 0, 0x61));
    peer.reply(packet(kWrite, 8, 0, 0xA0));
    peer.expect(packet(kWrite, 8, 0x03000000u, 0)).reply(packet(kWrite, 8, 0, 0x61));
    peer.reply(packet(kWrite, 8, 0, 0x61));
    open();
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_WriteSmartCard(8, 3, 0, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(FPM_OK, FPM_WriteSmartCardWithAG(8, 3, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr));
    peer.finish();
}

// A write whose first reply is a refusal sends nothing more.
TEST_F(SmartCardTest, RefusedWriteSendsNoData) {
    const Bytes t1 = testPattern(300, 1);
    peer.expect(packet(kWrite, 2, 0x0001012Cu, 0x02)).reply(packet(kWrite, 2, 0, 0xA0));
    open();
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_WriteSmartCard(2, 0, 1, 300, t1.data(), 0, nullptr, 1));
    peer.finish();
}

// Arguments the descriptor word or the access-group block cannot carry go nowhere.
TEST_F(SmartCardTest, WritesThatCannotBeSentAreRefused) {
    const Bytes t = testPattern(400, 1);
    const std::uint8_t groups[5] = {1, 2, 3, 4, 5};
    open();
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteSmartCard(1, 0, 3, 100, t.data(), 0, t.data(), 0));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteSmartCard(1, 0, 1, 0x10000, t.data(), 0, nullptr, 0));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteSmartCard(1, 0, 2, 100, t.data(), 0, nullptr, 0));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteSmartCardWithAG(1, 0, 1, 100, t.data(), 0, nullptr, 0, 5, groups));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteSmartCardWithAG(1, 0, 1, 100, t.data(), 0, nullptr, 0, 1, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM,
              FPM_WriteSmartCardWithEntranceLimit(1, 16, 0, 1, 100, t.data(), 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM,
              FPM_WriteSmartCardWithEntranceLimit(1, 0, 16, 1, 100, t.data(), 0, nullptr, 0, 0, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM,
              FPM_WriteSmartCardWithEntranceLimit(1, 0, 0, 1, 100, t.data(), 0, nullptr, 0, 5, groups));
    peer.finish();
}

// Six key bytes adding up to 300 end in 44, 1. The request names what to do in param.
TEST_F(SmartCardTest, KeyBlocksCarryTheirSums) {
    const Bytes primary{50, 50, 50, 50, 50, 50}, other{1, 2, 3, 4, 5, 0xFF};
    ASSERT_EQ((Bytes{50, 50, 50, 50, 50, 50, 44, 1}), keyBlock(primary));
    peer.expect(packet(kWriteKey, 1, 16, 0) + rawBlock(keyBlock(primary) + keyBlock(other)))
        .reply(packet(kWriteKey, 1, 0, 0x61));
    peer.expect(packet(kWriteKey, 2, 16, 0) + rawBlock(Bytes{50, 50, 50, 50, 50, 50, 44, 1} + keyBlock(other)))
        .reply(packet(kWriteKey, 2, 0, 0x6A));
    peer.expect(packet(kWriteKey, 0, 8, 3) + rawBlock(keyBlock(primary))).reply(packet(kWriteKey, 0, 0, 0x61));
    peer.expect(packet(kReadKeyOptions)).reply(packet(kReadKeyOptions, 2, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_ChangePrimaryKey(primary.data(), other.data()));
    EXPECT_EQ(FPM_ERR_NOT_MATCH, FPM_ChangeSecondaryKey(primary.data(), other.data())) << "wrong primary key";
    EXPECT_EQ(FPM_OK, FPM_SetKeyOption(primary.data(), 1, 1));
    int useSecondary = -1, autoUpdate = -1;
    ASSERT_EQ(FPM_OK, FPM_GetKeyOption(&useSecondary, &autoUpdate));
    EXPECT_EQ(0, useSecondary);
    EXPECT_EQ(1, autoUpdate);
    peer.finish();
}

// What the packet and raw-data observers of a key change see (a trace window, a progress bar): the
// request and the answer, and the block's byte count, never a key byte.
namespace {
std::vector<Bytes> g_observedPackets;
std::vector<int> g_observedTotals;
int observePacket(const std::uint8_t* p) {
    g_observedPackets.emplace_back(p, p + (p[0] == 0x40 ? 13 : 15));
    return 0;
}
int observeRaw(int, int total) {
    g_observedTotals.push_back(total);
    return 0;
}
}  // namespace

TEST_F(SmartCardTest, SiteKeysReachNoObserver) {
    const Bytes current{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}, next{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    peer.expect(packet(kWriteKey, 1, 16, 0) + rawBlock(keyBlock(current) + keyBlock(next)))
        .reply(packet(kWriteKey, 1, 0, 0x61));
    open();
    g_observedPackets.clear();
    g_observedTotals.clear();
    FPM_SetSendPacketCallback(observePacket);
    FPM_SetReceivePacketCallback(observePacket);
    FPM_SetSendRawDataCallback(observeRaw);
    const int rc = FPM_ChangePrimaryKey(current.data(), next.data());
    FPM_SetSendPacketCallback(nullptr);
    FPM_SetReceivePacketCallback(nullptr);
    FPM_SetSendRawDataCallback(nullptr);
    ASSERT_EQ(FPM_OK, rc);
    peer.finish();
    ASSERT_EQ(2u, g_observedPackets.size()) << "the request and its answer";
    for (const Bytes& p : g_observedPackets)
        for (const Bytes* key : {&current, &next})
            for (std::uint8_t b : *key)
                EXPECT_EQ(p.end(), std::find(p.begin(), p.end(), b)) << "a key byte in a packet";
    ASSERT_FALSE(g_observedTotals.empty());
    for (int total : g_observedTotals) EXPECT_EQ(16, total);
}

TEST_F(SmartCardTest, CardWithoutTemplatesGivesOnlyTheHeader) {
    const Bytes header = cardHeader(77, 0, 0, 0);
    peer.expect(packet(kRead, 0, 0, 7)).reply(packet(kRead, 0, 22, 0x61) + rawBlock(header));
    open();
    SmartCardHeader h{};
    std::uint8_t t1[FPM_MAX_CARD_TEMPLATE_SIZE], t2[FPM_MAX_CARD_TEMPLATE_SIZE];
    std::memset(t1, 0xEE, sizeof t1);
    std::memset(t2, 0xEE, sizeof t2);
    ASSERT_EQ(FPM_OK, FPM_ReadSmartCard(&h, t1, t2));
    EXPECT_EQ(0, std::memcmp(&h, header.data(), sizeof h));
    EXPECT_EQ(77u, +h.userID);
    EXPECT_EQ(0x25, h.securityAndLimit);
    EXPECT_EQ(0xEE, t1[0]);
    EXPECT_EQ(0xEE, t2[0]);
    peer.finish();
}

// Groups 03 FF 07 FF: two groups, 3 and 7; the templates in data packets of the default size.
TEST_F(SmartCardTest, AccessGroupReadLeavesEmptyEntriesOut) {
    const Bytes t1 = testPattern(254, 5), t2 = testPattern(270, 6);
    const Bytes data = cardHeader(5, 2, 254, 270, 0, 1) + t1 + t2 + Bytes{0x03, 0xFF, 0x07, 0xFF};
    peer.expect(packet(kReadWithGroups, 0, 1024, 15))
        .reply(packet(kReadWithGroups, 0, static_cast<std::uint32_t>(data.size()), 0x61));
    giveDataPackets(peer.script(), false, kReadWithGroups, data, 1024);
    open();
    FPM_SetDefaultPacketSize(1024);
    SmartCardHeader h{};
    std::uint8_t b1[FPM_MAX_CARD_TEMPLATE_SIZE] = {}, b2[FPM_MAX_CARD_TEMPLATE_SIZE] = {};
    std::uint8_t groups[FPM_MAX_ACCESS_GROUPS] = {};
    int n = -1;
    ASSERT_EQ(FPM_OK, FPM_ReadSmartCardWithAG(&h, b1, b2, &n, groups));
    EXPECT_EQ(2, h.numOfTemplate);
    EXPECT_EQ(1, h.duress2);
    EXPECT_EQ(t1, Bytes(b1, b1 + 254));
    EXPECT_EQ(t2, Bytes(b2, b2 + 270));
    ASSERT_EQ(2, n);
    EXPECT_EQ(3, groups[0]);
    EXPECT_EQ(7, groups[1]);
    peer.finish();
}

// Card data shorter than the header announces, and template sizes above the caller's room, are refused
// with nothing written.
TEST_F(SmartCardTest, CardDataShorterThanItsHeaderIsRefused) {
    const Bytes cards[] = {
        cardHeader(1, 1, 300, 0) + testPattern(299, 1),    // template 1 cut short
        cardHeader(1, 2, 100, 100) + testPattern(150, 1),  // template 2 cut short
        cardHeader(1, 1, FPM_MAX_CARD_TEMPLATE_SIZE + 1, 0) + testPattern(FPM_MAX_CARD_TEMPLATE_SIZE + 1, 1),
        Bytes(10, 0),  // not even a header
    };
    for (const Bytes& c : cards)
        peer.expect(packet(kRead, 0, 0, 7))
            .reply(packet(kRead, 0, static_cast<std::uint32_t>(c.size()), 0x61) + rawBlock(c));
    // More card data than a header can describe: refused before anything is allocated or read.
    peer.expect(packet(kRead, 0, 0, 7)).reply(packet(kRead, 0, 200000, 0x61));
    // The access-group read without its 4 group bytes.
    const Bytes noGroups = cardHeader(1, 0, 0, 0);
    peer.expect(packet(kReadWithGroups, 0, 4096, 15)).reply(packet(kReadWithGroups, 0, 22, 0x61));
    giveDataPackets(peer.script(), false, kReadWithGroups, noGroups, 4096);
    open();
    for (const Bytes& c : cards) {
        SCOPED_TRACE(c.size());
        SmartCardHeader h;
        std::memset(&h, 0xEE, sizeof h);
        std::uint8_t t1[FPM_MAX_CARD_TEMPLATE_SIZE], t2[FPM_MAX_CARD_TEMPLATE_SIZE];
        std::memset(t1, 0xEE, sizeof t1);
        EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadSmartCard(&h, t1, t2));
        EXPECT_EQ(0xEEEEEEEEu, +h.userID);
        EXPECT_EQ(0xEE, t1[0]);
    }
    SmartCardHeader h{};
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadSmartCard(&h, nullptr, nullptr));
    int n = -1;
    std::uint8_t groups[FPM_MAX_ACCESS_GROUPS];
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadSmartCardWithAG(&h, nullptr, nullptr, &n, groups));
    EXPECT_EQ(-1, n);
    peer.finish();
}

TEST_F(SmartCardTest, ModeAndLayout) {
    const Bytes layout{0x5E, 0x01, 1, 2, 22, 24, 22};
    peer.expect(packet(kSetMode, 0, 0, 2)).reply(packet(kSetMode, 0, 0, 0x61));
    peer.expect(packet(kGetMode)).reply(packet(kGetMode, 0, 2, 0x61));
    peer.expect(packet(kWriteLayout, 0, 7, 0) + rawBlock(layout)).reply(packet(kWriteLayout, 0, 0, 0x61));
    peer.expect(packet(kReadLayout)).reply(packet(kReadLayout, 0, 7, 0x61) + rawBlock(layout));
    peer.expect(packet(kReadLayout)).reply(packet(kReadLayout, 0, 8, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetSmartCardMode(FPM_SMARTCARD_MODE_VERIFY_TEMPLATE));
    int mode = -1;
    ASSERT_EQ(FPM_OK, FPM_GetSmartCardMode(&mode));
    EXPECT_EQ(2, mode);
    SmartCardLayout l;
    std::memcpy(&l, layout.data(), sizeof l);
    EXPECT_EQ(FPM_OK, FPM_SetCardLayout(&l));
    SmartCardLayout back{};
    ASSERT_EQ(FPM_OK, FPM_GetCardLayout(&back));
    EXPECT_EQ(350, +back.templateSize);
    EXPECT_EQ(24, back.template2Block);
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetCardLayout(&back)) << "a layout of 8 bytes";
    peer.finish();
}
