// SPDX-License-Identifier: Apache-2.0
// The scripted peer itself, driven by a plain client instead of the library: it must pass a right exchange
// and report wrong, missing and unexpected bytes, or the library's tests could pass without checking.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "support/scripted_peer.hpp"

using namespace fpmtest;

namespace {

// The library's side of the line, done by hand.
class RawClient {
public:
    // Connects at once, over loopback TCP or by opening the slave end of the pty. Failures use
    // EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    explicit RawClient(const ScriptedPeer& peer) {
        if (peer.isTcp()) {
            fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(peer.port());
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(0, ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a));
        } else {
            // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
            fd_ = Fd(::open(peer.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
            EXPECT_TRUE(fd_);
        }
    }
    // The whole buffer must go out in one write, and a short count is a failure. The descriptor is
    // blocking, so a large buffer holds the caller until the peer drains the line. A failed ASSERT
    // leaves only this function, not the test.
    void send(const Bytes& b) { ASSERT_EQ(static_cast<ssize_t>(b.size()), ::write(fd_.get(), b.data(), b.size())); }
    // Reads up to n bytes, stopping after timeoutMs without data; an empty result on EOF.
    Bytes read(std::size_t n, int timeoutMs = 2000) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{fd_.get(), POLLIN, 0};
            // The time-out starts anew for every chunk, so it limits the gap between data and not
            // the whole read.
            if (::poll(&p, 1, timeoutMs) <= 0) break;
            std::uint8_t buf[4096];
            const ssize_t r = ::read(fd_.get(), buf, std::min(sizeof buf, n - out.size()));
            // An error ends the loop just as end of file does, and bytes gathered before it are
            // still returned.
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // Asks for room without sending anything, so the peer's script sees no extra byte.
    bool writable(int timeoutMs) {
        pollfd p{fd_.get(), POLLOUT, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    void close() { fd_.reset(); }

private:
    Fd fd_;
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\n";
    return s;
}

class ScriptedPeerTest : public ::testing::TestWithParam<PeerLine::Kind> {};

// The names become the test suffix, as in Lines/ScriptedPeerTest.PassesARightExchange/Tcp.
INSTANTIATE_TEST_SUITE_P(Lines, ScriptedPeerTest, ::testing::Values(PeerLine::Kind::Tcp, PeerLine::Kind::Pty),
                         [](const auto& info) { return info.param == PeerLine::Kind::Tcp ? "Tcp" : "Pty"; });

}  // namespace

// The expected bytes are written out by hand, because the other tests build both requests and
// expectations with these helpers and would not notice a wrong layout.
TEST(Wire, BuildsTheDocumentedPackets) {
    EXPECT_EQ((Bytes{0x40, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x0A}), packet(0x05));
    EXPECT_EQ((Bytes{0x41, 0x01, 0x00, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53, 0x0A}), networkPacket(1, 0x11));
    // Multi-byte fields go low byte first. The checksum is the low byte of the sum of all bytes
    // before it: here the sum is 0x238, so 0x38 is sent.
    EXPECT_EQ((Bytes{0x40, 0x03, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80, 0x61, 0x38, 0x0A}),
              packet(0x03, 0x12345678, 0x80000000u, 0x61));
    // Each byte gives two upper-case digits, high one first, and a leading zero is kept.
    EXPECT_EQ((Bytes{'4', 'A', '0', 'A', 'F', 'F'}), asciiHex({0x4A, 0x0A, 0xFF}));
    EXPECT_EQ(std::nullopt, framingProblem(networkPacket(0x1234, 0x85, 7, 9, 0x61)));
    Bytes bad = packet(0x05);
    bad[11]++;
    EXPECT_NE(std::nullopt, framingProblem(bad));
}

TEST_P(ScriptedPeerTest, PassesARightExchange) {
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.expect(packet(0x05))
        .reply(packet(0x05, 1, 2, 0x61))
        .expectPacket(0x11)
        .notify("second")
        .reply(rawBlock({1, 2}));
    peer.start();
    RawClient client(peer);
    client.send(packet(0x05));
    EXPECT_EQ(packet(0x05, 1, 2, 0x61), client.read(13));
    // expectPacket() checks only the framing and the command, so these unusual field values must
    // pass.
    client.send(packet(0x11, 0xFFFFFFFF, 0, 3));
    // The notification sits between the second request and its reply, so this returns once that
    // request has been accepted.
    EXPECT_TRUE(peer.waitFor("second"));
    EXPECT_EQ((Bytes{1, 2, 0x0A}), client.read(3));
    EXPECT_TRUE(peer.finish());
    EXPECT_EQ(packet(0x05) + packet(0x11, 0xFFFFFFFF, 0, 3), peer.received());
}

TEST_P(ScriptedPeerTest, ReportsWrongBytesWithBothSides) {
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.expect(packet(0x05));
    peer.start();
    RawClient client(peer);
    // Both packets have 13 bytes, so the peer receives as many as it wants and the difference lies
    // in the command and checksum alone.
    client.send(packet(0x06));
    const auto problems = peer.finishAndCollect();
    ASSERT_EQ(1u, problems.size());
    EXPECT_NE(std::string::npos, problems[0].find(hex(packet(0x05)))) << problems[0];
    EXPECT_NE(std::string::npos, problems[0].find(hex(packet(0x06)))) << problems[0];
}

TEST_P(ScriptedPeerTest, ReportsMissingBytesAndTheStepsNotRun) {
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    // The step can never complete, so a short limit keeps the test quick.
    peer.setStepTimeout(300);
    peer.expect(packet(0x05)).reply(packet(0x05, 0, 0, 0x61));
    peer.start();
    RawClient client(peer);
    client.send({0x40, 0x05});
    // False means that a step failed. The reply after it is then skipped, and it is named in the
    // same problem entry as the missing bytes.
    EXPECT_FALSE(peer.waitDone());
    const auto problems = peer.finishAndCollect();
    ASSERT_EQ(1u, problems.size());
    EXPECT_NE(std::string::npos, problems[0].find("got 2 of 13 bytes")) << problems[0];
    EXPECT_NE(std::string::npos, problems[0].find("not run")) << problems[0];
}

TEST_P(ScriptedPeerTest, ReportsBytesAfterTheScript) {
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.expectAny(3);
    peer.start();
    RawClient client(peer);
    client.send({1, 2, 3, 0x0A});
    // The script itself succeeds with three bytes; the fourth comes to light only when the peer is
    // finished.
    EXPECT_TRUE(peer.waitDone());
    const auto problems = peer.finishAndCollect();
    ASSERT_EQ(1u, problems.size()) << joined(problems);
    EXPECT_NE(std::string::npos, problems[0].find("unexpected bytes after the script: 0A")) << problems[0];
}

TEST_P(ScriptedPeerTest, ChecksPacketFramingAndFields) {
    struct Row {
        Bytes sent;
        const char* complaint;
    };
    Bytes badSum = packet(0x05);
    badSum[11] ^= 1;
    Bytes badEnd = packet(0x05);
    badEnd[12] = 0x0D;
    // A null complaint marks the row that must pass; its flag of 1 shows that expectPacket()
    // ignores the flag.
    const Row rows[] = {{packet(0x05, 0, 0, 1), nullptr},
                        {badSum, "checksum"},
                        {badEnd, "end code"},
                        {packet(0x06), "cmd 06 instead of 05"},
                        {networkPacket(1, 0x05), "start code 41"}};
    for (const Row& row : rows) {
        ScriptedPeer peer = ScriptedPeer::on(GetParam());
        peer.expectPacket(0x05);
        peer.start();
        RawClient client(peer);
        // Cuts the 15-byte network packet to the 13 bytes the peer asks for, so no leftover bytes
        // add a second problem.
        client.send(Bytes(row.sent.begin(), row.sent.begin() + 13));
        EXPECT_TRUE(peer.waitDone() == (row.complaint == nullptr)) << hex(row.sent);
        const auto problems = peer.finishAndCollect();
        if (!row.complaint) {
            EXPECT_TRUE(problems.empty()) << joined(problems);
        } else {
            ASSERT_EQ(1u, problems.size()) << hex(row.sent);
            EXPECT_NE(std::string::npos, problems[0].find(row.complaint)) << problems[0];
        }
    }
}

TEST_P(ScriptedPeerTest, ExpectSilenceFailsOnAnyByte) {
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.expectSilence(2000);
    peer.start();
    RawClient client(peer);
    client.send({0x0A});
    EXPECT_FALSE(peer.waitDone());
    const auto problems = peer.finishAndCollect();
    ASSERT_EQ(1u, problems.size());
    EXPECT_NE(std::string::npos, problems[0].find("unexpected bytes: 0A")) << problems[0];
}

TEST_P(ScriptedPeerTest, MovesALargeBlockBothWays) {
    const Bytes block = testPattern(1 << 20);
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    peer.expect(rawBlock(block)).reply(rawBlock(block));
    peer.start();
    RawClient client(peer);
    // A blocking write of this size holds its thread until the peer drains the line, so it runs
    // beside the read. The read's 2 s wait for data already counts while the block is going out.
    std::thread writer([&] {
        const Bytes wire = rawBlock(block);
        client.send(wire);
    });
    // One byte more than the block, for the end byte that rawBlock() adds.
    const Bytes back = client.read(block.size() + 1);
    // Joined before the checks, since destroying a joinable std::thread ends the process.
    writer.join();
    // Compared as a bool so that a failure prints a short description and not two dumps of a
    // mebibyte each.
    EXPECT_TRUE(back == rawBlock(block)) << describeMismatch(rawBlock(block), back);
    EXPECT_TRUE(peer.finish());
}

TEST(ScriptedPeerTcp, CloseEndsTheConnection) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    peer.expectAny(1).close();
    peer.start();
    RawClient client(peer);
    client.send({0x40});
    EXPECT_TRUE(client.read(1, 2000).empty());
    EXPECT_TRUE(peer.finish());
}

TEST(ScriptedPeerTcp, ExpectCloseWaitsForTheClientToHangUp) {
    // The second case keeps the client connected, so the step has to run into its 300 ms limit and
    // be reported.
    for (const bool hangUp : {true, false}) {
        ScriptedPeer peer = ScriptedPeer::tcp();
        peer.setStepTimeout(300);
        peer.expectClose();
        peer.start();
        RawClient client(peer);
        if (hangUp) client.close();
        EXPECT_EQ(hangUp, peer.waitDone());
        EXPECT_EQ(hangUp, peer.finishAndCollect().empty());
    }
}

TEST(ScriptedPeerPty, SurvivesTheSlaveBeingReopened) {
    ScriptedPeer peer = ScriptedPeer::pty();
    peer.expectAny(1).reply({7}).expectAny(1).reply({8});
    peer.start();
    {
        // The inner scope ends the first client before the second opens the slave, and one script
        // has to carry on across the gap.
        RawClient first(peer);
        first.send({1});
        EXPECT_EQ(Bytes{7}, first.read(1));
    }
    RawClient second(peer);
    second.send({2});
    EXPECT_EQ(Bytes{8}, second.read(1));
    EXPECT_TRUE(peer.finish());
}

TEST(ScriptedPeerPty, StallHoldsBackTheLibrarysWrites) {
    ScriptedPeer peer = ScriptedPeer::pty();
    peer.expectAny(1);
    peer.start();
    RawClient client(peer);
    ASSERT_TRUE(peer.stall());
    // Nothing has been written yet, so the lack of room comes from the stall alone. The test of
    // the data block's transfer time-out relies on this.
    EXPECT_FALSE(client.writable(200));
    ASSERT_TRUE(peer.resume());
    EXPECT_TRUE(client.writable(2000));
    // Sent only after resume(), to show that the line still carries data and the script can
    // complete.
    client.send({1});
    EXPECT_TRUE(peer.finish());
}
