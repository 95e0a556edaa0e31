// SPDX-License-Identifier: Apache-2.0
// System parameters: the "SR"/"SW"/"SF" exchanges, the cache and its unsupported marks, the multi-parameter
// loops, and the host link following the network-mode, module-ID and ASCII parameters.
#include <gtest/gtest.h>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

// The first argument of packet(). In these exchanges the third argument carries the parameter
// value, and the fourth carries the parameter id in a request and the result code in an answer.
constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kSave = 0x02;
constexpr std::uint8_t kRead = 0x03;

Bytes readRequest(std::uint8_t id) { return packet(kRead, 0, 0, id); }
// The result takes the place of the id, so an answer does not name the parameter it belongs to.
// readAnswer(0x34) is 40 03 00 00 00 00 34 00 00 00 61 D8 0A, where D8 is 40 + 03 + 34 + 61. 0x61
// is success; refusals pass 0x69 or 0x75 with the value 0.
Bytes readAnswer(std::uint32_t value, std::uint8_t result = 0x61) { return packet(kRead, 0, value, result); }
Bytes writeRequest(std::uint8_t id, std::uint32_t value) { return packet(kWrite, 0, value, id); }
Bytes writeAnswer(std::uint32_t value, std::uint8_t result = 0x61) { return packet(kWrite, 0, value, result); }

class ParamsTest : public EmptyCacheTest<> {
protected:
    // Each test queues its steps here before start() and ends with finish(), which reports steps
    // that did not run and bytes that were not scripted. Tests that need another line or several
    // connections build their own peer and leave this one idle.
    ScriptedPeer peer = ScriptedPeer::tcp();
};

// Adds the line as a test parameter, for behaviour that differs between serial and TCP.
class ParamsLineTest : public ParamsTest, public ::testing::WithParamInterface<Line> {};
INSTANTIATE_TEST_SUITE_P(Lines, ParamsLineTest, bothLines(), lineName);

}  // namespace

// Only the first read after a reconnect reaches the module.
TEST_F(ParamsTest, ReadsComeFromTheCacheUntilAReconnect) {
    // The two answers differ, so the value alone tells whether a read came from the first
    // exchange, the second or the cache.
    peer.expect(readRequest(0x66)).reply(readAnswer(0x34));
    peer.expect(readRequest(0x66)).reply(readAnswer(0x35));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t v = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(0x34u, v);
    EXPECT_EQ(FPM_OK, FPM_Reconnect());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Cleared on each pass, so a call that returns FPM_OK without storing a value is caught.
        v = 0;
        EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
        EXPECT_EQ(0x35u, v);
    }
    peer.finish();  // a third "SR" would be reported as unexpected
}

// A value of 0 is cached like any other: a module that would answer differently when asked again is not
// asked again (a capacity read by the caller stays what the library reads).
TEST_F(ParamsTest, ZeroIsCachedLikeAnyValue) {
    peer.expect(readRequest(0x74)).reply(readAnswer(0));
    // If a cached 0 were taken for an empty entry, the second pass of the loop would fetch this
    // 500 too early and fail.
    peer.expect(readRequest(0x74)).reply(readAnswer(500));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Starts at a value other than 0, so the 0 checked below must have been stored by the
        // call.
        std::uint32_t v = 7;
        EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x74, &v));
        EXPECT_EQ(0u, v);
    }
    EXPECT_EQ(FPM_OK, FPM_Reconnect());
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x74, &v));
    EXPECT_EQ(500u, v) << "read again once the cache was emptied";
    peer.finish();
}

TEST_F(ParamsTest, WritingTheCachedValueSendsNothing) {
    peer.expect(readRequest(0x66)).reply(readAnswer(0x34));
    // Of the three writes below only the middle one may go out. The last read has no step of its
    // own, so its 0x35 shows that an acknowledged write updates the cache.
    peer.expect(writeRequest(0x66, 0x35)).reply(writeAnswer(0x35));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t v = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x66, 0x34)) << "same as read";
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x66, 0x35));
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x66, 0x35)) << "same as written";
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(0x35u, v);
    peer.finish();
}

// An empty cache entry never suppresses a write, even of the value 0.
TEST_F(ParamsTest, WritingZeroOnAFreshCacheIsSent) {
    peer.expect(writeRequest(0x6D, 0)).reply(writeAnswer(0));
    // The same request is scripted twice on purpose: if the first write made the second look
    // redundant, this step would never run and finish() would report it.
    peer.expect(writeRequest(0x6D, 0)).reply(writeAnswer(0));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x6D, 0));
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x6D, 0)) << "0 is cached as nothing";
    peer.finish();
}

TEST_F(ParamsTest, ParameterTheModuleLacksIsRememberedAsUnsupported) {
    // Each of the two parameters gets a single exchange, one refused on a read and one on a write.
    // The calls that follow must be answered from the unsupported mark, whichever direction set
    // it.
    peer.expect(readRequest(0x72)).reply(readAnswer(0, 0x69));
    peer.expect(writeRequest(0x92, 0x31)).reply(writeAnswer(0, 0x69));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "from the module" : "from the cache");
        // A recognisable start value shows that both the refusal and the cached mark overwrite the
        // output with 0xFFFFFFFF.
        std::uint32_t v = 0x12345678;
        EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetSysParameter(0x72, &v));
        EXPECT_EQ(0xFFFFFFFFu, v);
    }
    // The mark was set by a read, yet it stops a write as well, before any packet is sent.
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SetSysParameter(0x72, 0x35));
    // A write refused as not found marks the entry too.
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SetSysParameter(0x92, 0x31));
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetSysParameter(0x92, &v));
    EXPECT_EQ(0xFFFFFFFFu, v);
    // A different value from the refused one, so the mark blocks the parameter as a whole and not
    // just a repeat of 0x31.
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SetSysParameter(0x92, 0x30));
    peer.finish();
}

TEST_F(ParamsTest, OtherRefusalsAreReturnedAndNotCached) {
    // 0x75 becomes FPM_ERR_UNSUPPORTED. Unlike 0x69 it leaves no mark, so the same read goes out
    // again and can succeed.
    peer.expect(readRequest(0x66)).reply(readAnswer(0, 0x75));
    peer.expect(readRequest(0x66)).reply(readAnswer(0x33));
    peer.expect(writeRequest(0x66, 0x34)).reply(writeAnswer(0, 0x75));
    peer.expect(writeRequest(0x66, 0x34)).reply(writeAnswer(0x34));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(0x33u, v);
    // The cache holds 0x33 here. Had the refused 0x34 replaced it, the repeat below would count as
    // unchanged and return FPM_OK without sending anything.
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetSysParameter(0x66, 0x34));
    EXPECT_EQ(FPM_OK, FPM_SetSysParameter(0x66, 0x34)) << "the refused value was not cached";
    peer.finish();
}

TEST_F(ParamsTest, TransportErrorLeavesTheCacheEntryEmpty) {
    // Keeps the wait for the unanswered first read short.
    FPM_SetGenericCommandTimeout(200);
    // The first request gets no reply and runs into the time-out. The second must reach the module
    // again, which fails if the time-out left a value or an unsupported mark behind.
    peer.expect(readRequest(0x62)).expect(readRequest(0x62)).reply(readAnswer(0x3A));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t v = 7;
    EXPECT_EQ(FPM_ERR_SOCKET_READ, FPM_GetSysParameter(0x62, &v));
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x62, &v));
    EXPECT_EQ(0x3Au, v);
    peer.finish();
}

TEST_F(ParamsTest, UnknownIdentifiersAreRefusedWithoutTraffic) {
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // 0x166 and -1 check the range of the whole int: cut to one byte, 0x166 would become 0x66,
    // which is a valid parameter.
    for (const int id : {0x99, 0x00, 0x63, 0x69, 0x95, 0x9D, 0xFF, 0x166, -1}) {
        SCOPED_TRACE(id);
        std::uint32_t v = 0x5555;
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetSysParameter(id, &v));
        // An invalid id leaves the output alone, whereas an unsupported parameter sets it to
        // 0xFFFFFFFF.
        EXPECT_EQ(0x5555u, v);
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetSysParameter(id, 1));
        // Also tries the value that reads hand back for unsupported parameters; the id must still
        // decide the result.
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetSysParameter(id, 0xFFFFFFFFu));
    }
    peer.finish();
}

// The acknowledgement is read in the old framing; the next command goes out in the new one.
TEST_F(ParamsTest, WritingTheNetworkModeSwitchesTheProtocol) {
    constexpr std::uint16_t kId = 0x0022;
    peer.expect(writeRequest(0x83, 0x31)).reply(writeAnswer(0x31));
    peer.expect(networkPacket(kId, kRead, 0, 0, 0x62)).reply(networkPacket(kId, kRead, 0, 0x3A, 0x61));
    // Switching back is symmetrical: this write and its acknowledgement still use network packets,
    // and only the read after it returns to the plain framing.
    peer.expect(networkPacket(kId, kWrite, 0, 0x30, 0x83)).reply(networkPacket(kId, kWrite, 0, 0x30, 0x61));
    peer.expect(readRequest(0x66)).reply(readAnswer(0x34));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // The mode parameter carries no address, so the network packets take the module ID set here
    // while the protocol is still 0.
    FPM_SetProtocol(0, kId);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(0x83, 0x31));
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(kId, FPM_GetModuleID());
    std::uint32_t v = 0;
    // Each switch is followed by a read of a parameter not read before. A cached one would send
    // nothing and leave the new framing untested.
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x62, &v));
    EXPECT_EQ(0x3Au, v);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(0x83, 0x30));
    EXPECT_EQ(0, FPM_GetProtocol());
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    peer.finish();
}

TEST_F(ParamsTest, WritingTheModuleIdReaddressesTheModule) {
    // The acknowledgement still comes from the old address 5; only the next request is addressed
    // to 9.
    peer.expect(networkPacket(5, kWrite, 0, 9, 0x6D)).reply(networkPacket(5, kWrite, 0, 9, 0x61));
    peer.expect(networkPacket(9, kRead, 0, 0, 0x66)).reply(networkPacket(9, kRead, 0, 0x34, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetProtocol(1, 5);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(0x6D, 9));
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(9, FPM_GetModuleID());
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    peer.finish();
}

TEST_F(ParamsTest, RefusedFramingWriteLeavesTheLinkAsItWas) {
    peer.expect(writeRequest(0x83, 0x31)).reply(writeAnswer(0, 0x75));
    peer.expect(writeRequest(0x6D, 9)).reply(writeAnswer(0, 0x75));
    // A plain request after both refusals shows the framing on the wire, not just what the getters
    // report.
    peer.expect(readRequest(0x66)).reply(readAnswer(0x34));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // The ID differs from the 9 written below, so a refused write that still changed the address
    // would show.
    FPM_SetProtocol(0, 5);
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetSysParameter(0x83, 0x31));
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetSysParameter(0x6D, 9));
    EXPECT_EQ(0, FPM_GetProtocol());
    EXPECT_EQ(5, FPM_GetModuleID());
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    peer.finish();
}

// The ASCII packet parameter switches the serial setting; an open TCP connection keeps its own encoding.
TEST_P(ParamsLineTest, WritingTheAsciiPacketParameterSwitchesTheSerialAsciiMode) {
    const bool serial = GetParam() == Line::Pty;
    // On the serial line a packet becomes hex digits, 26 characters for 13 bytes; on TCP it passes
    // unchanged.
    auto after = [&](const Bytes& b) { return serial ? asciiHex(b) : b; };
    ScriptedPeer p = ScriptedPeer::on(GetParam());
    p.expect(writeRequest(0x76, 0x31)).reply(writeAnswer(0x31));
    p.expect(after(readRequest(0x66))).reply(after(readAnswer(0x34)));
    // The write that ends ASCII mode, and its acknowledgement, are themselves still in ASCII.
    // Binary starts with the next request.
    p.expect(after(writeRequest(0x76, 0x30))).reply(after(writeAnswer(0x30)));
    p.expect(readRequest(0x62)).reply(readAnswer(0x3A));
    ASSERT_EQ(FPM_OK, openLink(p));
    p.start();
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(0x76, 0x31));
    std::uint32_t v = 0;
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x66, &v));
    EXPECT_EQ(0x34u, v);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(0x76, 0x30));
    EXPECT_EQ(FPM_OK, FPM_GetSysParameter(0x62, &v));
    EXPECT_EQ(0x3Au, v);
    p.finish();
}

TEST_F(ParamsTest, GetMultiGoesOnPastUnsupportedAndStopsAtOtherErrors) {
    peer.expect(readRequest(0x62)).reply(readAnswer(0x3A));
    peer.expect(readRequest(0x72)).reply(readAnswer(0, 0x69));
    peer.expect(readRequest(0x66)).reply(readAnswer(0, 0x75));
    peer.start();  // 0x65 is never asked for
    ASSERT_EQ(FPM_OK, openLink(peer));
    const int ids[] = {0x62, 0x72, 0x66, 0x65};
    // Distinct start values show which entries were written: the last one must still be 4, because
    // the loop stopped before reaching it.
    std::uint32_t values[] = {1, 2, 3, 4};
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetMultiSysParameter(4, ids, values));
    EXPECT_EQ(0x3Au, values[0]);
    EXPECT_EQ(0xFFFFFFFFu, values[1]);
    EXPECT_EQ(4u, values[3]);
    peer.finish();
}

TEST_F(ParamsTest, GetMultiReadsAll) {
    peer.expect(readRequest(0x62)).reply(readAnswer(0x3A));
    peer.expect(readRequest(0x72)).reply(readAnswer(0, 0x69));
    // 4400 is 0x1130 and needs more than one byte, so a value cut to its low byte would come back
    // as 0x30.
    peer.expect(readRequest(0x9B)).reply(readAnswer(4400));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    const int ids[] = {0x62, 0x72, 0x9B};
    std::uint32_t values[3] = {};
    // An unsupported parameter does not fail the call. The caller recognises it only by 0xFFFFFFFF
    // in its entry.
    EXPECT_EQ(FPM_OK, FPM_GetMultiSysParameter(3, ids, values));
    EXPECT_EQ(0x3Au, values[0]);
    EXPECT_EQ(0xFFFFFFFFu, values[1]);
    EXPECT_EQ(4400u, values[2]);
    peer.finish();
}

// -109 lets the loop go on for the encryption parameter only; -102 always does.
TEST_F(ParamsTest, SetMultiGoesOnPastUnsupportedEncryptionOnly) {
    peer.expect(writeRequest(0x67, 0x31)).reply(writeAnswer(0, 0x75));
    peer.expect(writeRequest(0x72, 0x35)).reply(writeAnswer(0, 0x69));
    peer.expect(writeRequest(0x62, 0x3A)).reply(writeAnswer(0x3A));
    peer.expect(writeRequest(0x96, 0x31)).reply(writeAnswer(0, 0x75));
    peer.start();  // 0x66 is never written
    ASSERT_EQ(FPM_OK, openLink(peer));
    // The order matters: the write of 0x62 proves that the loop passed both refusals before it,
    // and the missing write of 0x66 proves that 0x96 stopped it.
    const int ids[] = {0x67, 0x72, 0x62, 0x96, 0x66};
    const std::uint32_t values[] = {0x31, 0x35, 0x3A, 0x31, 0x34};
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetMultiSysParameter(5, ids, values));
    peer.finish();
}

TEST_F(ParamsTest, SetMultiWritesAll) {
    peer.expect(writeRequest(0x67, 0x31)).reply(writeAnswer(0, 0x75));
    peer.expect(writeRequest(0x66, 0x34)).reply(writeAnswer(0x34));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    const int ids[] = {0x67, 0x66};
    const std::uint32_t values[] = {0x31, 0x34};
    // The result is FPM_OK although the module refused the encryption parameter, so the caller
    // does not learn of it from the return value.
    EXPECT_EQ(FPM_OK, FPM_SetMultiSysParameter(2, ids, values));
    peer.finish();
}

// "SF" runs with a 10 s time-out of its own; the caller's comes back on every path.
TEST_F(ParamsTest, SaveUsesItsOwnTimeoutAndRestoresTheCallers) {
    struct Row {
        const char* what;
        int pauseMs;
        Bytes answer;
        int rc;
    };
    Bytes badChecksum = packet(kSave, 0, 0, 0x61);
    // Flips the lowest checksum bit, turning A3 into A2, and leaves the end byte valid, so only
    // the checksum check can reject the answer.
    badChecksum[11] ^= 0x01;
    const Row rows[] = {
        {"slower than the caller's time-out", 700, packet(kSave, 0, 0, 0x61), FPM_OK},
        {"refused", 0, packet(kSave, 0, 0, 0x6D), FPM_ERR_MEMORY_FULL},
        {"broken answer", 0, badChecksum, FPM_ERR_PACKET},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(kSave, 0, 0, 0)).pause(r.pauseMs).reply(r.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // Below the 700 ms pause of the first row, so that row passes only if the save waits on a
        // longer time-out than the caller's.
        FPM_SetGenericCommandTimeout(300);
        EXPECT_EQ(r.rc, FPM_Save());
        // Checked after success, refusal and a broken packet alike, since each may leave the call
        // by a different path.
        EXPECT_EQ(300, FPM_GetGenericCommandTimeout());
        p.finish();
        closeLink();
    }
}
