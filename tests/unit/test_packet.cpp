// SPDX-License-Identifier: Apache-2.0
// Packet framing: the bytes the library sends, what it accepts, the accessors and the result-byte mapping.
#include <gtest/gtest.h>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

// Tests single packets with no command exchange around them, in standard and network framing, and
// then the lookups that need no link. The link tests script a peer, send or receive through the
// library and compare return codes and exact bytes. Recording observers give a second view of the
// same traffic, which must agree with the table. The rows of the send test and of the first
// receive test share one link, so their order is part of what is tested. The failure tests open a
// new link for each case.
class PacketTest : public LinkTestWithParam<Line> {};
INSTANTIATE_TEST_SUITE_P(Lines, PacketTest, bothLines(), lineName);

// The checksum is the last byte but one, just before the end code. The cast wraps 0xFF to 0, so
// the result differs from the right checksum whatever its value.
Bytes withChecksumOffByOne(Bytes p) {
    p[p.size() - 2] = static_cast<std::uint8_t>(p[p.size() - 2] + 1);
    return p;
}

// The checksum does not cover the end code, so it remains valid and the end code alone is what
// makes the packet broken.
Bytes withEndCode(Bytes p, std::uint8_t end) {
    p.back() = end;
    return p;
}

}  // namespace

TEST_P(PacketTest, SendsPacketsByteForByte) {
    struct Row {
        bool network;
        int command;
        int moduleId;
        std::uint32_t param, size;
        int flag;
        Bytes wire;
    };
    const Row rows[] = {
        // The two documented examples.
        {false, 0x05, 0, 0, 0, 0, {0x40, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x0A}},
        {true, 0x11, 1, 0, 0, 0, {0x41, 0x01, 0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x0A}},
        // Only the low byte of command and flag, the low 16 bits of the module ID; param and size unsigned.
        {false, 0x103, 0, 0x80000000u, 0xFFFFFFFFu, 0x1FF, packet(0x03, 0x80000000u, 0xFFFFFFFFu, 0xFF)},
        {true, 0x285, 0x12345, 0xDEADBEEFu, 0x80000001u, 0x61,
         networkPacket(0x2345, 0x85, 0xDEADBEEFu, 0x80000001u, 0x61)},
    };
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    for (const Row& r : rows) peer.expect(r.wire);
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetSendPacketCallback(recordSentPacket);
    for (const Row& r : rows) {
        const int rc = r.network ? FPM_SendNetworkPacket(r.command, r.moduleId, r.param, r.size, r.flag, 1000)
                                 : FPM_SendPacket(r.command, r.param, r.size, r.flag, 1000);
        EXPECT_EQ(FPM_OK, rc) << hex(r.wire);
    }
    peer.finish();
    const auto seen = sentPackets();
    ASSERT_EQ(std::size(rows), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_PRED_FORMAT2(SameBytes, rows[i].wire, seen[i]);
}

TEST_P(PacketTest, ReceivesPacketsAndDropsBrokenOnes) {
    struct Row {
        const char* what;
        bool network;
        Bytes wire;
        int rc;
        Bytes packet;  // what the caller's buffer and the observer get when rc is 0
    };
    const Bytes a = packet(0x05, 1, 2, 0x61);
    const Bytes big = packet(0x11, 0x80000000u, 0xFFFFFFFFu, 0x62);
    const Bytes after = packet(0x06, 3, 4, 0x83);
    const Bytes net = networkPacket(0x1234, 0x85, 0xFFFFFFFEu, 0x80000000u, 0x61);
    // The answers go out back to back on one link, so a receive that consumed too little or too
    // much would spoil the rows after it. A broken packet has to be removed whole for the next
    // good one to be found. In network framing 0x40 is plain noise, as the reader looks for 0x41.
    const Row rows[] = {
        {"plain", false, a, FPM_OK, a},
        {"noise before the start code", false, Bytes{0x00, 0xFF, 0x0A} + big, FPM_OK, big},
        {"checksum off by one", false, withChecksumOffByOne(a), FPM_ERR_PACKET, {}},
        {"end code 0D", false, withEndCode(a, 0x0D), FPM_ERR_PACKET, {}},
        {"the broken packets were consumed", false, after, FPM_OK, after},
        {"network, standard start code as noise", true, Bytes{0x40, 0x00} + net, FPM_OK, net},
        {"network checksum off by one", true, withChecksumOffByOne(net), FPM_ERR_PACKET, {}},
        {"network end code 0D", true, withEndCode(net, 0x0D), FPM_ERR_PACKET, {}},
        {"network after broken ones", true, networkPacket(7, 0x04), FPM_OK, networkPacket(7, 0x04)},
    };
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    for (const Row& r : rows) peer.reply(r.wire);
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetReceivePacketCallback(recordReceivedPacket);
    std::vector<Bytes> good;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Larger than either packet length, 13 bytes standard and 15 network, and zeroed so that
        // nothing of an earlier row remains.
        std::uint8_t buf[32] = {};
        const int rc = r.network ? FPM_ReceiveNetworkPacket(buf, 2000) : FPM_ReceivePacket(buf, 2000);
        // Fatal, because after a wrong result the position in the byte stream is unknown and the
        // later rows would mean nothing.
        ASSERT_EQ(r.rc, rc);
        if (rc == FPM_OK) {
            EXPECT_PRED_FORMAT2(SameBytes, r.packet, Bytes(buf, buf + r.packet.size()));
            good.push_back(r.packet);
        }
    }
    peer.finish();
    const auto seen = receivedPackets();
    ASSERT_EQ(good.size(), seen.size()) << "the observer sees the packets that passed their checks, only those";
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_PRED_FORMAT2(SameBytes, good[i], seen[i]);
}

TEST_P(PacketTest, ReceiveFailuresGiveTheTransportsCodes) {
    const LineCodes codes = codesFor(GetParam());
    struct Row {
        const char* what;
        Bytes wire;
        int rc;
    };
    const Row rows[] = {
        {"silent", {}, codes.readFail},
        // The serial read returns what arrived; the socket read fails as a whole.
        {"half a packet, then silence",
         {0x40, 0x05, 0x00, 0x00},
         GetParam() == Line::Tcp ? codes.readFail : codes.readIncomplete},
        {"noise only", {0x00, 0x11, 0x22}, codes.readFail},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer peer = ScriptedPeer::on(GetParam());
        if (!r.wire.empty()) peer.reply(r.wire);
        ASSERT_EQ(FPM_OK, openLink(peer));
        peer.start();
        std::uint8_t buf[13];
        Stopwatch sw;
        EXPECT_EQ(r.rc, FPM_ReceivePacket(buf, 300));
        EXPECT_GE(sw.ms(), 280);
        EXPECT_LT(sw.ms(), 2000);
        peer.finish();
        closeLink();
    }
}

// A connection the module has closed is incomplete at once, not after the time-out, and stays so.
TEST_F(LinkTest, ReceiveFromAClosedConnectionIsIncompleteAtOnce) {
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network" : "standard");
        ScriptedPeer peer = ScriptedPeer::tcp();
        peer.close();
        ASSERT_EQ(FPM_OK, openLink(peer));
        peer.start();
        ASSERT_TRUE(peer.waitDone());
        std::uint8_t buf[15];
        for (int i = 0; i < 2; ++i) {
            Stopwatch sw;
            EXPECT_EQ(FPM_ERR_SOCKET_READ_INCOMPLETE,
                      network ? FPM_ReceiveNetworkPacket(buf, 5000) : FPM_ReceivePacket(buf, 5000));
            EXPECT_LT(sw.ms(), 2500);
        }
        peer.finish();
        closeLink();
    }
}

// With no link the codes follow the channel type left by the last transport opened.
TEST_P(PacketTest, SendAndReceiveWithoutALinkFollowTheChannelType) {
    // This link is opened and closed just to leave its channel type behind, which decides between
    // the serial and the socket codes below.
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    peer.finish();
    closeLink();
    const LineCodes codes = codesFor(GetParam());
    std::uint8_t buf[15];
    EXPECT_EQ(codes.writeFail, FPM_SendPacket(0x04, 0, 0, 0, 100));
    EXPECT_EQ(codes.writeFail, FPM_SendNetworkPacket(0x04, 1, 0, 0, 0, 100));
    EXPECT_EQ(codes.readFail, FPM_ReceivePacket(buf, 100));
    EXPECT_EQ(codes.readFail, FPM_ReceiveNetworkPacket(buf, 100));
}

TEST(PacketValue, ReadsEveryFieldType) {
    const Bytes s = packet(0x85, 0xFFFFFFFEu, 0x80000000u, 0xB0);
    const Bytes n = networkPacket(0xABCD, 0x86, 0x80000001u, 0xFFFFFFFFu, 0x62);
    struct Row {
        int type;
        std::uint32_t standard;
        std::uint32_t network;
    };
    // Type 1 is the module ID, which a standard packet lacks, so it reads as 0. Type 5 is the
    // checksum, at index 11 of 13 bytes or 13 of 15. Types outside 0 to 5 give 0 as well, so 0
    // alone does not tell a missing field from a zero one.
    const Row rows[] = {
        {0, 0x85, 0x86},
        {1, 0, 0xABCD},
        {2, 0xFFFFFFFEu, 0x80000001u},
        {3, 0x80000000u, 0xFFFFFFFFu},
        {4, 0xB0, 0x62},
        {5, s[11], n[13]},
        {6, 0, 0},
        {-1, 0, 0},
        {255, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.standard, FPM_GetPacketValue(r.type, s.data())) << "type " << r.type;
        EXPECT_EQ(r.network, FPM_GetNetworkPacketValue(r.type, n.data())) << "type " << r.type;
    }
}

TEST(ErrorCode, MapsEveryResultByte) {
    const std::pair<int, int> rows[] = {
        {0x63, -101},
        {0x69, -102},
        {0x6A, -103},
        {0x6B, -104},
        {0x6C, -105},
        {0x6D, -106},
        {0x6E, -107},
        {0x72, -108},
        {0x75, -109},
        {0x76, -110},
        {0x7A, -111},
        {0x80, -112},
        {0x81, -113},
        {0x82, -114},
        {0x86, -115},
        {0x90, -120},
        {0x91, -116},
        {0x93, -119},
        {0x94, -121},
        {0xA0, -117},
        {0xA1, -118},
        {0xB0, -122},
        // Success, intermediate and acknowledgement bytes are not errors but not mapped either.
        {0x61, -9999},
        {0x62, -9999},
        {0x74, -9999},
        {0x83, -9999},
        {0x00, -9999},
        {0x64, -9999},
        {0xFF, -9999},
    };
    for (const auto& [result, code] : rows) {
        EXPECT_EQ(code, FPM_GetErrorCode(result)) << "result byte " << hex(Bytes{static_cast<std::uint8_t>(result)});
    }
}
