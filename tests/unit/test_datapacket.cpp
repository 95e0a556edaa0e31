// SPDX-License-Identifier: Apache-2.0
// Numbered data packets: chunking, params, checksums and acknowledgements in both directions, the
// progress observers, network addressing, and chunks that do not fit the caller's buffer.
#include <gtest/gtest.h>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

constexpr std::uint8_t kCmd = 0x87;
constexpr std::uint16_t kStoredId = 0x0022;

// In single protocol the packet has no place for a module ID, so id is dropped there. Callers can
// therefore pass the same ID for both framings.
Bytes framed(bool network, std::uint16_t id, std::uint32_t param, std::uint32_t size, std::uint8_t flag) {
    return network ? networkPacket(id, kCmd, param, size, flag) : packet(kCmd, param, size, flag);
}

// Chunk k of n on the wire: its packet, the data, the 4-byte sum (one more than right when corrupt).
Bytes chunkOnWire(bool network, std::uint16_t id, std::uint32_t k, std::uint32_t n, const Bytes& data,
                  bool corrupt = false) {
    // The parameter holds the chunk index, counted from 0, in its upper 16 bits and the chunk
    // count in the lower 16: chunk 1 of 3 is 0x00010003. The size field counts the data alone,
    // without the 4 bytes of the sum that follow it.
    return framed(network, id, k << 16 | n, static_cast<std::uint32_t>(data.size()), 0) + data +
           le32(sum32(data) + (corrupt ? 1 : 0));
}

// An acknowledgement is a bare packet with parameter and size 0; the flag alone says how the chunk
// was taken. In these tests 0x83 accepts it, while 0x82 and 0x80 refuse it.
Bytes ack(bool network, std::uint16_t id, std::uint8_t flag) { return framed(network, id, 0, 0, flag); }

class DataPacketTest : public LinkTest {
protected:
    // The observers and the default packet size are settings of the library, not of the fixture
    // object, so a test that changes them would otherwise pass its values on to the next one.
    void TearDown() override {
        FPM_SetSendDataPacketCallback(nullptr);
        FPM_SetReceiveDataPacketCallback(nullptr);
        FPM_SetDefaultPacketSize(4096);
        LinkTest::TearDown();
    }
};

class DataPacketLineTest : public DataPacketTest, public ::testing::WithParamInterface<Line> {};
INSTANTIATE_TEST_SUITE_P(Lines, DataPacketLineTest, bothLines(), lineName);

}  // namespace

TEST_P(DataPacketLineTest, SendSplitsTheBlockIntoAcknowledgedChunks) {
    struct Row {
        const char* what;
        bool network;
        std::size_t total;
        std::uint32_t packetSize;
        std::vector<std::size_t> chunks;
    };
    // The chunk sizes add up to the total, with the remainder last: 10000 = 4096 + 4096 + 1808. A
    // total that divides evenly, such as 8192, must not be followed by an empty chunk.
    const Row rows[] = {
        {"10000 in 4096", false, 10000, 4096, {4096, 4096, 1808}},
        {"exactly 8192 in 4096", false, 8192, 4096, {4096, 4096}},
        {"smaller than one chunk", false, 100, 4096, {100}},
        {"network: to the stored module", true, 700, 256, {256, 256, 188}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes data = testPattern(r.total, 3);
        const auto n = static_cast<std::uint32_t>(r.chunks.size());
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        std::size_t offset = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            // The whole exchange is scripted before the send starts. The reply to chunk k stands
            // before the expectation of chunk k + 1, so the order on the wire is chunk,
            // acknowledgement, next chunk.
            p.expect(chunkOnWire(r.network, kStoredId, k, n, slice(data, offset, r.chunks[k])))
                .reply(ack(r.network, kStoredId, 0x83));
            offset += r.chunks[k];
        }
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // In the network row the stored ID must appear in the packets that the library sends; in
        // the others it is set but has no place on the wire.
        FPM_SetProtocol(r.network ? 1 : 0, kStoredId);
        clearRecorded();
        FPM_SetSendDataPacketCallback(recordSendProgress);
        EXPECT_EQ(FPM_OK, FPM_SendDataPacket(kCmd, data.data(), static_cast<std::uint32_t>(r.total), r.packetSize));
        p.finish();
        const auto calls = sendProgress();
        // Checked with ASSERT because the loop below indexes calls by chunk number.
        ASSERT_EQ(r.chunks.size(), calls.size());
        for (std::uint32_t k = 0; k < n; ++k) {
            // The observer gets the index of the chunk just completed, not a count of finished
            // ones: three chunks report 0, 1 and 2 of 3, and 3 of 3 is not reported.
            EXPECT_EQ(static_cast<int>(k), calls[k].sofar);
            EXPECT_EQ(static_cast<int>(n), calls[k].total);
        }
        closeLink();
        // TearDown does not run between rows, so the protocol has to go back to single here before
        // the next row.
        FPM_SetProtocol(0, 0);
    }
}

// The wire bytes are written out by hand instead of through chunkOnWire, so a mistake in sum32 or
// le32 cannot hide a matching one in the library. The sum is above 255 to show the carry into the
// second byte.
TEST_F(DataPacketTest, ChecksumIsTheLittleEndianByteSum) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    // 01 + 02 + FF = 258
    peer.expect(packet(kCmd, 0x00000001, 3, 0) + Bytes{0x01, 0x02, 0xFF, 0x02, 0x01, 0x00, 0x00})
        .reply(packet(kCmd, 0, 0, 0x83));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    const std::uint8_t data[] = {0x01, 0x02, 0xFF};
    EXPECT_EQ(FPM_OK, FPM_SendDataPacket(kCmd, data, 3, 4096));
    peer.finish();
}

TEST_F(DataPacketTest, SendWithNothingToSendOrNoChunkSize) {
    struct Row {
        const char* what;
        std::uint32_t total;
        std::uint32_t packetSize;
        int rc;
    };
    // An empty send succeeds even with chunk size 0, so the total has to be looked at before the
    // chunk size. The last row needs 65536 / 1 = 65536 chunks, one more than the 16-bit count in
    // the packet parameter can hold.
    const Row rows[] = {
        {"total 0", 0, 4096, FPM_OK},
        {"total 0, chunk size 0", 0, 0, FPM_OK},
        {"chunk size 0 with data", 10, 0, FPM_ERR_INVALID_PARAM},
        {"more than 65535 chunks", 65536, 1, FPM_ERR_INVALID_PARAM},
    };
    // As long as the largest total in the table, so that the pointer and length passed are valid
    // in each row.
    const Bytes data(65536, 0x11);
    ScriptedPeer peer = ScriptedPeer::tcp();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.rc, FPM_SendDataPacket(kCmd, data.data(), r.total, r.packetSize));
    }
    peer.finish();  // nothing at all reached the module
}

TEST_F(DataPacketTest, RefusedChunkEndsTheSend) {
    struct Row {
        const char* what;
        std::uint8_t refusal;
        int rc;
    };
    // The flag of the module's answer decides the return code, and the send does not try the
    // refused chunk again.
    const Row rows[] = {
        {"data error", 0x82, FPM_ERR_DATA_ERROR},
        {"busy", 0x80, FPM_ERR_BUSY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes data = testPattern(300, 5);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(chunkOnWire(false, 0, 0, 3, slice(data, 0, 100)))
            .reply(ack(false, 0, 0x83))
            .expect(chunkOnWire(false, 0, 1, 3, slice(data, 100, 100)))
            .reply(ack(false, 0, r.refusal));
        p.start();  // chunk 2 must not follow
        ASSERT_EQ(FPM_OK, openLink(p));
        clearRecorded();
        FPM_SetSendDataPacketCallback(recordSendProgress);
        EXPECT_EQ(r.rc, FPM_SendDataPacket(kCmd, data.data(), 300, 100));
        p.finish();
        // Progress is reported after a chunk has been accepted, not when it is sent: chunk 1 went
        // out but was refused, so it leaves no record.
        ASSERT_EQ(1u, sendProgress().size()) << "only chunk 0 completed";
        EXPECT_EQ(0, sendProgress()[0].sofar);
        closeLink();
    }
}

TEST_P(DataPacketLineTest, ReceiveAssemblesTheChunksAndAcknowledgesEach) {
    // 2500 bytes arrive as 1024 + 1024 + 452. The module speaks first: the receive call sends no
    // request of its own, just one acknowledgement per chunk.
    const Bytes data = testPattern(2500, 8);
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.reply(chunkOnWire(false, 0, 0, 3, slice(data, 0, 1024)))
        .expect(ack(false, 0, 0x83))
        .reply(chunkOnWire(false, 0, 1, 3, slice(data, 1024, 1024)))
        .expect(ack(false, 0, 0x83))
        .reply(chunkOnWire(false, 0, 2, 3, slice(data, 2048, 452)))
        .expect(ack(false, 0, 0x83));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    clearRecorded();
    FPM_SetReceiveDataPacketCallback(recordReceiveProgress);
    // The 8 extra bytes lie beyond the size given to the library. Each chunk is followed by a
    // 4-byte sum, and if the last one were read into the buffer behind the data it would overwrite
    // part of this marker.
    Bytes buf(data.size() + 8, 0xEE);
    EXPECT_EQ(FPM_OK, FPM_ReceiveDataPacket(kCmd, buf.data(), static_cast<std::uint32_t>(data.size())));
    peer.finish();
    EXPECT_PRED_FORMAT2(SameBytes, data, slice(buf, 0, data.size()));
    EXPECT_PRED_FORMAT2(SameBytes, Bytes(8, 0xEE), slice(buf, data.size(), 8)) << "the checksums are not data";
    const auto calls = receiveProgress();
    ASSERT_EQ(3u, calls.size());
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(k, calls[static_cast<std::size_t>(k)].sofar);
        EXPECT_EQ(3, calls[static_cast<std::size_t>(k)].total);
    }
}

// The receive stops at the chunk announced as last, or once the expected total has arrived; what the module
// still has queued is not read and not acknowledged.
TEST_F(DataPacketTest, ReceiveStopsAtTheLastChunkOrTheExpectedTotal) {
    struct Row {
        const char* what;
        std::uint32_t expected;
        std::uint32_t announced;  // n of every chunk
        int chunksRead;
    };
    // With n = 1, chunk 0 is already the last, so 100 of the 500 expected bytes are enough for
    // success. With 200 expected, chunks 0 and 1 fill the total although five were announced. With
    // 0 expected, the call returns before reading anything.
    const Row rows[] = {
        {"n = 1 with more expected", 500, 1, 1},
        {"expected total reached before n", 200, 5, 2},
        {"expected total 0", 0, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes data = testPattern(400, 2);
        ScriptedPeer p = ScriptedPeer::tcp();
        for (int k = 0; k < r.chunksRead; ++k) {
            p.reply(chunkOnWire(false, 0, static_cast<std::uint32_t>(k), r.announced,
                                slice(data, static_cast<std::size_t>(k) * 100, 100)))
                .expect(ack(false, 0, 0x83));
        }
        // One more chunk is queued with no acknowledgement scripted after it, so a receive that
        // went on too far would have data to read and would show it.
        p.reply(chunkOnWire(false, 0, static_cast<std::uint32_t>(r.chunksRead), r.announced,
                            slice(data, static_cast<std::size_t>(r.chunksRead) * 100, 100)));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buf(500, 0xEE);
        EXPECT_EQ(FPM_OK, FPM_ReceiveDataPacket(kCmd, buf.data(), r.expected));
        p.finish();
        // The chunks are 100 bytes long in all rows, so this is where the received data must end;
        // the rest of the buffer has to keep its fill value.
        const std::size_t got = static_cast<std::size_t>(r.chunksRead) * 100;
        EXPECT_PRED_FORMAT2(SameBytes, slice(data, 0, got), slice(buf, 0, got));
        EXPECT_PRED_FORMAT2(SameBytes, Bytes(500 - got, 0xEE), slice(buf, got, 500 - got));
        closeLink();
    }
}

TEST_F(DataPacketTest, ReceiveWithABadChecksumAnswersDataErrorAndStops) {
    const Bytes data = testPattern(200, 4);
    ScriptedPeer peer = ScriptedPeer::tcp();
    // The data itself is intact and the sum is one too high, so the comparison of the sums is the
    // sole reason for the refusal.
    peer.reply(chunkOnWire(false, 0, 0, 2, slice(data, 0, 100), true))
        .expect(ack(false, 0, 0x82))
        .reply(chunkOnWire(false, 0, 1, 2, slice(data, 100, 100)));  // never read, never acknowledged
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    clearRecorded();
    FPM_SetReceiveDataPacketCallback(recordReceiveProgress);
    Bytes buf(200);
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReceiveDataPacket(kCmd, buf.data(), 200));
    peer.finish();
    // A chunk that fails its checksum is not reported as progress.
    EXPECT_TRUE(receiveProgress().empty());
}

TEST_F(DataPacketTest, ReceiveInNetworkProtocolAcknowledgesTheSendingModule) {
    const Bytes data = testPattern(300, 6);
    // Differs from kStoredId on purpose: an acknowledgement addressed with the stored ID would not
    // match the script. Both the accepting answer and the refusing one must go to the module that
    // sent the chunk.
    constexpr std::uint16_t kSender = 0x0777;
    ScriptedPeer peer = ScriptedPeer::tcp();
    peer.reply(chunkOnWire(true, kSender, 0, 2, slice(data, 0, 150)))
        .expect(ack(true, kSender, 0x83))
        .reply(chunkOnWire(true, kSender, 1, 2, slice(data, 150, 150), true))
        .expect(ack(true, kSender, 0x82));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetProtocol(1, kStoredId);
    Bytes buf(300);
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReceiveDataPacket(kCmd, buf.data(), 300));
    peer.finish();
    EXPECT_EQ(kStoredId, FPM_GetModuleID()) << "the stored module ID is not changed";
}

// A chunk announcing more than the rest of the caller's room is refused before any of it is read.
TEST_F(DataPacketTest, ReceiveRefusesAChunkLargerThanTheRoomLeft) {
    struct Row {
        const char* what;
        std::vector<std::size_t> chunks;  // the last one does not fit
    };
    const Row rows[] = {
        {"first chunk too large", {101}},
        {"second chunk too large", {60, 41}},
        {"huge size field", {60, 0xFFFFFFF0u}},
    };
    constexpr std::size_t kRoom = 100;
    constexpr std::size_t kGuard = 16;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes data = testPattern(200, 9);
        const auto n = static_cast<std::uint32_t>(r.chunks.size());
        ScriptedPeer p = ScriptedPeer::tcp();
        std::size_t offset = 0;
        for (std::uint32_t k = 0; k + 1 < n; ++k) {
            p.reply(chunkOnWire(false, 0, k, n, slice(data, offset, r.chunks[k]))).expect(ack(false, 0, 0x83));
            offset += r.chunks[k];
        }
        const std::size_t last = r.chunks.back();
        // The oversized chunk's packet, and as much data as would overrun the buffer.
        p.reply(packet(kCmd, (n - 1) << 16 | n, static_cast<std::uint32_t>(last), 0) + Bytes(150, 0x5A))
            .expect(ack(false, 0, 0x82));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buf(kRoom + kGuard, 0xEE);
        EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReceiveDataPacket(kCmd, buf.data(), kRoom));
        p.finish();
        EXPECT_PRED_FORMAT2(SameBytes, slice(data, 0, offset), slice(buf, 0, offset));
        EXPECT_PRED_FORMAT2(SameBytes, Bytes(kRoom + kGuard - offset, 0xEE),
                            slice(buf, offset, kRoom + kGuard - offset));
        closeLink();
    }
}

TEST_F(DataPacketTest, ReceiveTransportErrorEndsTheTransfer) {
    // The missing half never arrives, so the read ends by time-out; a short one keeps the test
    // quick.
    FPM_SetGenericCommandTimeout(200);
    ScriptedPeer peer = ScriptedPeer::tcp();
    // A chunk's packet, then only half of its data: nothing is acknowledged.
    peer.reply(packet(kCmd, 0x00000001, 100, 0) + testPattern(50));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Bytes buf(100);
    const int rc = FPM_ReceiveDataPacket(kCmd, buf.data(), 100);
    // Either read error is accepted; what matters is that the call fails and sends no
    // acknowledgement.
    EXPECT_TRUE(rc == FPM_ERR_SOCKET_READ || rc == FPM_ERR_SOCKET_READ_INCOMPLETE) << rc;
    peer.finish();
}

TEST_F(DataPacketTest, DefaultPacketSizeIgnoresValuesBelowOne) {
    // A value other than the 4096 that TearDown sets, so that falling back to 4096 on a bad value
    // would be noticed as well as storing it.
    FPM_SetDefaultPacketSize(256);
    EXPECT_EQ(256, FPM_GetDefaultPacketSize());
    FPM_SetDefaultPacketSize(0);
    FPM_SetDefaultPacketSize(-4096);
    EXPECT_EQ(256, FPM_GetDefaultPacketSize());
}
