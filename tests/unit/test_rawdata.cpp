// SPDX-License-Identifier: Apache-2.0
// Raw data blocks over both lines: the block and its end byte, the progress observers, end-byte checks, large
// blocks, and the transfer time-out of a command's data block.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

class RawDataTest : public LineTest {};
INSTANTIATE_TEST_SUITE_P(Lines, RawDataTest, bothLines(), lineName);

// Observer calls of one block: each counts the whole block on the line, none counts past it, the last one
// reaches it.
::testing::AssertionResult coversTheBlock(const std::vector<Progress>& calls, int lineCount) {
    if (calls.empty()) return ::testing::AssertionFailure() << "no observer call";
    int last = 0;
    for (const Progress& c : calls) {
        if (c.total != lineCount || c.sofar < last || c.sofar > lineCount) {
            return ::testing::AssertionFailure()
                   << "call (" << c.sofar << ", " << c.total << ") for a block of " << lineCount << " on the line";
        }
        last = c.sofar;
    }
    if (last != lineCount)
        return ::testing::AssertionFailure() << "the last call reports " << last << " of " << lineCount;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_P(RawDataTest, SendRawDataWritesTheBlockAndReportsProgressDuringTheCallOnly) {
    for (const int ascii : {0, 1}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        auto wire = [&](const Bytes& b) { return ascii ? asciiHex(b) : b; };
        const Bytes data = testPattern(3000, 7);
        const Bytes after{0x11, 0x22, 0x33};
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(wire(rawBlock(data))).expect(wire(after));
        ASSERT_EQ(FPM_OK, openLink(p, ascii));
        p.start();
        clearRecorded();
        FPM_SetSendRawDataCallback(recordSendProgress);
        EXPECT_EQ(FPM_OK, FPM_SendRawData(data.data(), static_cast<int>(data.size()), 2000));
        const auto calls = sendProgress();
        EXPECT_TRUE(coversTheBlock(calls, static_cast<int>(data.size()) * (ascii ? 2 : 1)));
        // The observer was taken out of the transport again: plain writes do not report.
        EXPECT_EQ(3, FPM_WriteData(after.data(), 3, 1000));
        EXPECT_EQ(calls.size(), sendProgress().size());
        p.finish();
        closeLink();
        FPM_SetSendRawDataCallback(nullptr);
    }
}

TEST_P(RawDataTest, ReceiveRawDataReadsTheBlockAndReportsProgressDuringTheCallOnly) {
    for (const int ascii : {0, 1}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        auto wire = [&](const Bytes& b) { return ascii ? asciiHex(b) : b; };
        const Bytes data = testPattern(3000, 9);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.reply(wire(rawBlock(data) + Bytes{0x33, 0x44}));
        ASSERT_EQ(FPM_OK, openLink(p, ascii));
        p.start();
        clearRecorded();
        FPM_SetReceiveRawDataCallback(recordReceiveProgress);
        Bytes buf(data.size());
        EXPECT_EQ(FPM_OK, FPM_ReceiveRawData(buf.data(), static_cast<int>(buf.size()), 2000, 1));
        EXPECT_PRED_FORMAT2(SameBytes, data, buf);
        const auto calls = receiveProgress();
        EXPECT_TRUE(coversTheBlock(calls, static_cast<int>(data.size()) * (ascii ? 2 : 1)));
        std::uint8_t next[2] = {};
        EXPECT_EQ(2, FPM_ReadData(next, 2, 1000));
        EXPECT_EQ(0x33, next[0]);
        EXPECT_EQ(calls.size(), receiveProgress().size());
        p.finish();
        closeLink();
        FPM_SetReceiveRawDataCallback(nullptr);
    }
}

// A bare block (no end byte expected) is read without the receive observer.
TEST_P(RawDataTest, ReceiveRawDataWithoutEndByteReadsNoMoreAndReportsNothing) {
    const Bytes data = testPattern(500);
    peer.reply(data + Bytes{0x77});
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetReceiveRawDataCallback(recordReceiveProgress);
    Bytes buf(data.size());
    EXPECT_EQ(FPM_OK, FPM_ReceiveRawData(buf.data(), 500, 2000, 0));
    EXPECT_PRED_FORMAT2(SameBytes, data, buf);
    EXPECT_TRUE(receiveProgress().empty());
    std::uint8_t next = 0;
    EXPECT_EQ(1, FPM_ReadData(&next, 1, 1000));
    EXPECT_EQ(0x77, next) << "the byte after the block is still there";
    peer.finish();
}

TEST_P(RawDataTest, ReceiveRawDataFailures) {
    const Bytes data = testPattern(64);
    struct Row {
        const char* what;
        Bytes wire;
        int endByte;
        int rc;
    };
    const Row rows[] = {
        {"end byte 0D", data + Bytes{0x0D}, 1, FPM_ERR_DATA_ERROR},
        // The serial read returns the part that came; the socket read fails as a whole.
        {"short block", Bytes(data.begin(), data.end() - 2), 1,
         GetParam() == Line::Tcp ? codes.readFail : codes.readIncomplete},
        {"no end byte", data, 1, codes.readFail},
        {"silent", {}, 1, codes.readFail},
        {"silent, bare block", {}, 0, codes.readFail},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        if (!r.wire.empty()) p.reply(r.wire);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buf(data.size());
        EXPECT_EQ(r.rc, FPM_ReceiveRawData(buf.data(), static_cast<int>(buf.size()), 300, r.endByte));
        p.finish();
        closeLink();
    }
}

// Reads and writes move whatever the line delivers, so a large block goes through in one call.
TEST_P(RawDataTest, OneMebibyteEachWay) {
    const Bytes out = testPattern(1 << 20, 3);
    const Bytes in = testPattern(1 << 20, 4);
    peer.setStepTimeout(20000);
    peer.expect(rawBlock(out)).reply(rawBlock(in));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    EXPECT_EQ(FPM_OK, FPM_SendRawData(out.data(), static_cast<int>(out.size()), 60000));
    Bytes buf(in.size());
    EXPECT_EQ(FPM_OK, FPM_ReceiveRawData(buf.data(), static_cast<int>(buf.size()), 60000, 1));
    EXPECT_PRED_FORMAT2(SameBytes, in, buf);
    peer.finish();
}

// A module that hung up while the host sends: a write error, not a signal that ends the process.
TEST_F(LinkTest, SendRawDataToAClosedConnectionFails) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    peer.close();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    ASSERT_TRUE(peer.waitDone());
    const Bytes data = testPattern(1000);
    int rc = FPM_OK;
    for (int i = 0; i < 50 && rc == FPM_OK; ++i) rc = FPM_SendRawData(data.data(), 1000, 500);
    EXPECT_TRUE(rc == FPM_ERR_SOCKET_WRITE || rc == FPM_ERR_SOCKET_WRITE_INCOMPLETE) << rc;
    peer.finish();
}

namespace {

// Stops the line as soon as the request packet is out, so the data block that follows cannot move.
ScriptedPeer* g_stallPeer = nullptr;
std::atomic<long long> g_stalledAtNs{0};

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int stallAfterTheRequest(const std::uint8_t*) {
    if (g_stallPeer && g_stallPeer->stall()) g_stalledAtNs = nowNs();
    return 0;
}

}  // namespace

// The block's write time-out is n * 2000 / (baud / 8) + the generic time-out.
TEST_F(LinkTest, DataBlockUsesTheTransferTimeout) {
    struct Row {
        int baud;
        int bytes;
        bool ex;
        int expectMs;
    };
    constexpr int kGeneric = 300;
    const Row rows[] = {
        {9600, 600, false, 600 * 2000 / 1200 + kGeneric},
        {115200, 3600, false, 3600 * 2000 / 14400 + kGeneric},
        {19200, 1200, true, 1200 * 2000 / 2400 + kGeneric},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("baud " + std::to_string(r.baud) + ", " + std::to_string(r.bytes) + " bytes");
        FPM_SetGenericCommandTimeout(kGeneric);
        ScriptedPeer peer = ScriptedPeer::pty();
        peer.expectPacket(0x07);
        ASSERT_EQ(FPM_OK, openLink(peer, 0, r.baud));
        peer.start();
        g_stallPeer = &peer;
        g_stalledAtNs = 0;
        FPM_SetSendPacketCallback(stallAfterTheRequest);
        const Bytes data = testPattern(static_cast<std::size_t>(r.bytes));
        std::uint32_t param = 0, size = static_cast<std::uint32_t>(r.bytes);
        std::uint8_t flag = 0;
        const int rc = r.ex ? FPM_CommandSendDataEx(0x07, &param, &size, &flag, data.data(), r.bytes, nullptr, 1)
                            : FPM_CommandSendData(0x07, &param, &size, &flag, data.data(), r.bytes);
        const long long ms = (nowNs() - g_stalledAtNs.load()) / 1'000'000;
        FPM_SetSendPacketCallback(nullptr);
        g_stallPeer = nullptr;
        ASSERT_NE(0, g_stalledAtNs.load()) << "the line was not stalled";
        EXPECT_EQ(FPM_ERR_SERIAL_WRITE, rc);
        EXPECT_TRUE(endedOnTimeout(ms, r.expectMs));
        peer.finish();
        closeLink();
    }
}
