// SPDX-License-Identifier: Apache-2.0
// The command engine over both lines: requests and answers, stray answers, intermediate answers, the
// time-outs of each entry point, protocol and module ID, the network delay, and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

// The two bytes differ, so a module ID written in the wrong byte order would not match the
// expected packet.
constexpr std::uint16_t kModule = 0x1234;

// The request or answer in the framing of a protocol.
Bytes framed(bool network, std::uint8_t command, std::uint32_t param = 0, std::uint32_t size = 0,
             std::uint8_t flag = 0) {
    return network ? networkPacket(kModule, command, param, size, flag) : packet(command, param, size, flag);
}

// Message callback of a command that waits for a finger: scan success and continue are intermediate.
std::vector<int> g_results;
// The return value steers the command under test: 0 makes it read another answer, anything else
// makes the current answer the final one. For example 0x62 and 0x74 give 0, while 0x61 and 0x81
// give 1. The results pile up in g_results without a lock, so a test that checks them clears the
// vector before it issues the command.
int keepReadingIntermediate(int result) {
    g_results.push_back(result);
    return result == 0x62 || result == 0x74 ? 0 : 1;
}

// Works on its own copy and flips one bit of the second-to-last byte. Length and last byte stay as
// they were, so the packet still arrives whole and fails on its content. The packet must have at
// least two bytes, otherwise the index wraps around.
Bytes withBadChecksum(Bytes p) {
    p[p.size() - 2] ^= 0x01;
    return p;
}

// The fields go both ways: a command sends what they hold and then overwrites them with the
// answer. An Outs used for a second command must therefore be filled again first.
struct Outs {
    std::uint32_t param;
    std::uint32_t size;
    std::uint8_t flag;
};

class EngineTest : public LineTest {
protected:
    // A command that waits for a finger (0x05, answered 0x81 once the cancel 0x60 has come), the cancel's
    // own answer after it.
    void scriptCancelledWait() {
        peer.expect(packet(0x05))
            .notify("waiting")
            .expect(packet(0x60))
            .reply(packet(0x05, 0, 0, 0x81))
            .reply(packet(0x60, 0, 0, 0x61));
    }
    // Runs the command on a second thread and cancels it from this one once the peer has it; returns
    // whether the peer saw it waiting, with the command's result in rc and its outputs in o.
    bool cancelWhileWaiting(Outs& o, int& rc);
};

INSTANTIATE_TEST_SUITE_P(Lines, EngineTest, bothLines(), lineName);

}  // namespace

bool EngineTest::cancelWhileWaiting(Outs& o, int& rc) {
    std::atomic<int> result{1};
    std::thread worker([&] { result = FPM_CommandEx(0x05, &o.param, &o.size, &o.flag, keepReadingIntermediate); });
    const bool waiting = peer.waitFor("waiting");
    if (waiting) {
        EXPECT_EQ(FPM_OK, FPM_Cancel(0));
    }
    worker.join();
    rc = result.load();
    return waiting;
}

// Request and answer carry different values with the top bit set. A field that is sign-extended,
// cut short or left at its request value would fail one of the comparisons.
TEST_P(EngineTest, CommandSendsTheRequestAndReturnsTheAnswer) {
    struct Row {
        bool network;
        int ascii;
    };
    for (const Row r : {Row{false, 0}, Row{true, 0}, Row{false, 1}, Row{true, 1}}) {
        SCOPED_TRACE(std::string(r.network ? "network" : "single") + (r.ascii ? ", ascii" : ""));
        // In ASCII mode both directions travel as hex text, so the request the peer expects and
        // the answer it sends go through the same conversion.
        auto wire = [&](const Bytes& b) { return r.ascii ? asciiHex(b) : b; };
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(wire(framed(r.network, 0x03, 0x80000001u, 0xFFFFFFFFu, 0x12)))
            .reply(wire(framed(r.network, 0x03, 0xFFFFFFFEu, 0x80000000u, 0x61)));
        ASSERT_EQ(FPM_OK, openLink(p, r.ascii));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        Outs o{0x80000001u, 0xFFFFFFFFu, 0x12};
        EXPECT_EQ(FPM_OK, FPM_Command(0x03, &o.param, &o.size, &o.flag));
        EXPECT_EQ(0xFFFFFFFEu, o.param);
        EXPECT_EQ(0x80000000u, o.size);
        EXPECT_EQ(0x61, o.flag);
        p.finish();
        closeLink();
    }
}

// Each skipped packet starts a new wait: the two pauses add up to more than the generic time-out, and each
// stays far enough below it that a slow machine cannot stretch one past it.
TEST_P(EngineTest, CommandSkipsAnswersToOtherCommands) {
    FPM_SetGenericCommandTimeout(1500);
    peer.expect(packet(0x04)).pause(800).reply(packet(0x05, 9, 9, 0x81)).pause(800).reply(packet(0x04, 7, 8, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Outs o{0, 0, 0};
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    EXPECT_EQ(7u, o.param);
    EXPECT_EQ(8u, o.size);
    EXPECT_EQ(0x61, o.flag);
    peer.finish();
}

// Answers to other commands, each just inside the time-out, cannot hold the call longer than its one overall
// deadline of twice the time-out: the answer that comes after a dozen of them is no longer waited for.
TEST_P(EngineTest, CommandGivesUpOnForeignAnswersAtItsDeadline) {
    FPM_SetGenericCommandTimeout(400);
    Script& s = peer.expect(packet(0x04));
    for (int i = 0; i < 12; ++i) s.pause(200).reply(packet(0x05, 9, 9, 0x81));
    s.reply(packet(0x04, 7, 8, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Outs o{0, 0, 0};
    EXPECT_EQ(codesFor(GetParam()).readFail, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    EXPECT_NE(7u, o.param) << "the call's own answer came after its deadline";
    peer.finish();
}

TEST_P(EngineTest, CommandExReadsUntilTheCallbackSaysFinal) {
    // The first two answers make the callback return 0 and the third makes it return 1. The
    // outputs must then hold 3, 4 and 0x61 from the last packet, with nothing left over from the
    // intermediate ones.
    peer.expect(packet(0x05, 3, 0, 0))
        .reply(packet(0x05, 1, 0, 0x62))
        .reply(packet(0x05, 2, 0, 0x74))
        .reply(packet(0x99, 3, 4, 0x61));  // the command byte of the answers is not compared
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    g_results.clear();
    Outs o{3, 0, 0};
    EXPECT_EQ(FPM_OK, FPM_CommandEx(0x05, &o.param, &o.size, &o.flag, keepReadingIntermediate));
    EXPECT_EQ((std::vector<int>{0x62, 0x74, 0x61}), g_results);
    EXPECT_EQ(3u, o.param);
    EXPECT_EQ(4u, o.size);
    EXPECT_EQ(0x61, o.flag);
    peer.finish();
}

// With a callback such as keepReadingIntermediate the 0x62 would be passed over. With a null
// callback there is nobody to ask, so it ends the command and the next packet stays unread on the
// line.
TEST_P(EngineTest, CommandExWithoutCallbackTakesTheFirstAnswer) {
    peer.expect(packet(0x08)).reply(packet(0x08, 1, 0, 0x62)).reply(packet(0x08, 2, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Outs o{0, 0, 0};
    EXPECT_EQ(FPM_OK, FPM_CommandEx(0x08, &o.param, &o.size, &o.flag, nullptr));
    EXPECT_EQ(1u, o.param);
    EXPECT_EQ(0x62, o.flag);
    std::uint8_t next[13];
    ASSERT_EQ(FPM_OK, FPM_ReceivePacket(next, 1000)) << "the second answer is still to be read";
    // Value 2 is the param field: the second answer carries 2 there, the first carried 1.
    EXPECT_EQ(2u, FPM_GetPacketValue(2, next));
    peer.finish();
}

TEST_P(EngineTest, CommandSendDataSendsOneRawBlock) {
    struct Row {
        const char* what;
        bool network;
        Bytes data;
    };
    const Row rows[] = {
        {"five bytes", false, {1, 2, 3, 0x0A, 0x40}},
        {"network", true, testPattern(300)},
        {"no data: no block", false, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        Bytes request = framed(r.network, 0x07, 10, static_cast<std::uint32_t>(r.data.size()), 0x01);
        if (!r.data.empty()) request = request + rawBlock(r.data);
        // The one answer is taken whatever its command byte.
        p.expect(request).reply(framed(r.network, 0x55, 1, 2, 0x61));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        Outs o{10, static_cast<std::uint32_t>(r.data.size()), 0x01};
        EXPECT_EQ(FPM_OK, FPM_CommandSendData(0x07, &o.param, &o.size, &o.flag, r.data.data(),
                                              static_cast<int>(r.data.size())));
        EXPECT_EQ(1u, o.param);
        EXPECT_EQ(2u, o.size);
        EXPECT_EQ(0x61, o.flag);
        p.finish();  // a block sent for no data shows up here as unexpected bytes
        closeLink();
    }
}

TEST_P(EngineTest, CommandSendDataExSendsTheBlockAndReadsUntilFinal) {
    const Bytes data = testPattern(100);
    peer.expect(packet(0x13, 0, 100, 0) + rawBlock(data))
        .reply(packet(0x13, 0, 0, 0x62))
        .reply(packet(0x13, 42, 1, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    g_results.clear();
    Outs o{0, 100, 0};
    EXPECT_EQ(FPM_OK,
              FPM_CommandSendDataEx(0x13, &o.param, &o.size, &o.flag, data.data(), 100, keepReadingIntermediate, 1));
    EXPECT_EQ((std::vector<int>{0x62, 0x61}), g_results);
    EXPECT_EQ(42u, o.param);
    peer.finish();
}

// A damaged packet is reported at once and is not skipped like an answer to another command. No
// second answer is scripted, so a command that read on would run into the 300 ms time-out and
// return a different error.
TEST_P(EngineTest, ReadErrorsEndTheCommand) {
    FPM_SetGenericCommandTimeout(300);
    peer.expect(packet(0x04)).reply(withBadChecksum(packet(0x04, 0, 0, 0x61)));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Outs o{0, 0, 0};
    EXPECT_EQ(FPM_ERR_PACKET, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    peer.finish();
}

// Which time-out each entry point reads its answers with, with a silent module.
struct WaitRow {
    const char* name;
    bool network;
    int entry;  // 0 Command, 1 CommandEx, 2 CommandSendData, 3 CommandSendDataEx wait 0, 4 ... wait 1
    // Also decides whether the script expects a cancel: a row whose value equals kInput is taken
    // as a finger wait. The input time-out must therefore differ from both kGeneric and twice
    // kGeneric.
    int expectMs;
};

// GoogleTest finds this overload through the argument's type and prints the row's name in place of
// its raw bytes.
void PrintTo(const WaitRow& row, std::ostream* os) { *os << row.name; }

class EngineWaitTest : public LinkTestWithParam<std::tuple<Line, WaitRow>> {};

// Twice as long as each other at least (see endedOnTimeout): generic, twice generic, input.
constexpr int kGeneric = 1000;
constexpr int kInput = 4000;

// Doubling applies to CommandSendDataEx without a finger wait in single protocol. The same call in
// network protocol, and CommandSendData in single protocol, wait for the plain generic time-out.
const WaitRow kWaitRows[] = {
    {"CommandSingle", false, 0, kGeneric},
    {"CommandExSingle", false, 1, kInput},
    {"CommandExNetwork", true, 1, kInput},
    {"SendDataSingle", false, 2, kGeneric},
    {"SendDataExNoWaitSingle", false, 3, 2 * kGeneric},
    {"SendDataExNoWaitNetwork", true, 3, kGeneric},
    {"SendDataExWaitSingle", false, 4, kInput},
    {"SendDataExWaitNetwork", true, 4, kInput},
};

INSTANTIATE_TEST_SUITE_P(Waits, EngineWaitTest, ::testing::Combine(bothLines(), ::testing::ValuesIn(kWaitRows)),
                         [](const auto& info) {
                             // Test names must be unique within the suite, so the line goes in
                             // front of the row name; GoogleTest accepts just letters, digits and
                             // underscores here.
                             return std::string(std::get<0>(info.param) == Line::Tcp ? "Tcp_" : "Pty_") +
                                    std::get<1>(info.param).name;
                         });

TEST_P(EngineWaitTest, WaitsForTheAnswerWithTheRightTimeout) {
    const auto [line, row] = GetParam();
    FPM_SetGenericCommandTimeout(kGeneric);
    FPM_SetInputCommandTimeout(kInput);
    const Bytes data = testPattern(20);
    const bool sendsData = row.entry >= 2;
    ScriptedPeer peer = ScriptedPeer::on(line);
    Bytes request = framed(row.network, 0x21, 0, sendsData ? 20 : 0, 0);
    if (sendsData) request = request + rawBlock(data);
    peer.expect(request);
    // A finger wait given up by the host is cancelled on the module, and the cancel's answer consumed.
    if (row.expectMs == kInput) peer.expect(framed(row.network, 0x60)).reply(framed(row.network, 0x60, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetProtocol(row.network ? 1 : 0, kModule);
    Outs o{0, sendsData ? 20u : 0u, 0};
    Stopwatch sw;
    int rc = 0;
    switch (row.entry) {
    case 0: rc = FPM_Command(0x21, &o.param, &o.size, &o.flag); break;
    case 1: rc = FPM_CommandEx(0x21, &o.param, &o.size, &o.flag, keepReadingIntermediate); break;
    case 2: rc = FPM_CommandSendData(0x21, &o.param, &o.size, &o.flag, data.data(), 20); break;
    default:
        rc = FPM_CommandSendDataEx(0x21, &o.param, &o.size, &o.flag, data.data(), 20, keepReadingIntermediate,
                                   row.entry == 4);
    }
    const long long ms = sw.ms();
    EXPECT_EQ(codesFor(line).readFail, rc);
    EXPECT_TRUE(endedOnTimeout(ms, row.expectMs));
    peer.finish();
}

// The test starts from protocol 1, so falling back to 0 on an unknown value would be noticed. The
// values 2 and -1 leave the protocol alone, yet the IDs 7 and 9 passed with them are stored.
TEST_P(EngineTest, SetProtocolKeepsTheProtocolForUnknownValuesButStoresTheModuleID) {
    FPM_SetProtocol(1, 0x51234);
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(0x1234, FPM_GetModuleID() & 0xFFFF);
    FPM_SetProtocol(2, 7);
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(7, FPM_GetModuleID());
    FPM_SetProtocol(-1, 9);
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(9, FPM_GetModuleID());
    FPM_SetProtocol(0, 9);
    EXPECT_EQ(0, FPM_GetProtocol());

    // The request goes out for the low 16 bits of the stored module ID.
    peer.expect(networkPacket(0x1234, 0x04)).reply(networkPacket(0x1234, 0x04, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // Set again because the steps above ended with protocol 0 and ID 9.
    FPM_SetProtocol(1, 0x51234);
    Outs o{0, 0, 0};
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    peer.finish();
}

// The stored delay comes before each request in network protocol, on TCP too, where it reads as 0.
TEST_P(EngineTest, NetworkDelayComesBeforeNetworkRequestsOnly) {
    peer.expect(packet(0x04)).reply(packet(0x04, 0, 0, 0x61));
    peer.expect(networkPacket(kModule, 0x04)).reply(networkPacket(kModule, 0x04, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // A delay long enough that an exchange without it, however slow the machine, stays well below it.
    constexpr int kDelayMs = 1000;
    FPM_SetNetworkDelay(kDelayMs);
    EXPECT_EQ(GetParam() == Line::Tcp ? 0 : kDelayMs, FPM_GetNetworkDelay());
    Outs o{0, 0, 0};
    Stopwatch sw;
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    EXPECT_LT(sw.ms(), kDelayMs - 100) << "single protocol: no delay";
    FPM_SetProtocol(1, kModule);
    o = {0, 0, 0};
    sw.restart();
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &o.param, &o.size, &o.flag));
    EXPECT_GE(sw.ms(), kDelayMs - 5) << "network protocol: the delay first";
    peer.finish();
}

TEST_P(EngineTest, Cancel) {
    // An odd generic time-out: each of the two reads waits half of it, rounded down.
    constexpr int kOddGeneric = 3001;
    const int half = kOddGeneric / 2;
    struct Row {
        const char* what;
        bool network;
        int wait;
        std::vector<Bytes> answers;
        int rc;
        long long atLeastMs, belowMs;
    };
    const Row rows[] = {
        {"no wait: only the request", false, 0, {}, FPM_OK, 0, half},
        {"cancel succeeded", false, 1, {packet(0x60, 0, 0, 0x61)}, FPM_OK, 0, half},
        {"cancel refused", false, 1, {packet(0x60, 0, 0, 0x81)}, FPM_ERR_CANCELED, 0, half},
        {"the cancelled command's answer first",
         false,
         1,
         {packet(0x05, 0, 0, 0x81), packet(0x60, 0, 0, 0x61)},
         FPM_OK,
         0,
         half},
        {"second answer judged",
         false,
         1,
         {packet(0x05, 0, 0, 0x81), packet(0x60, 0, 0, 0xA1)},
         FPM_ERR_LOCKED,
         0,
         half},
        {"network", true, 1, {networkPacket(kModule, 0x60, 0, 0, 0x61)}, FPM_OK, 0, half},
        {"silent module: half the generic time-out",
         false,
         1,
         {},
         codesFor(GetParam()).readFail,
         half - 20,
         kOddGeneric - 40},
        {"no second answer: half the time-out again",
         false,
         1,
         {packet(0x05, 0, 0, 0x81)},
         codesFor(GetParam()).readFail,
         half - 20,
         kOddGeneric - 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FPM_SetGenericCommandTimeout(kOddGeneric);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(framed(r.network, 0x60));
        for (const Bytes& a : r.answers) p.reply(a);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        Stopwatch sw;
        EXPECT_EQ(r.rc, FPM_Cancel(r.wait));
        EXPECT_GE(sw.ms(), r.atLeastMs);
        EXPECT_LT(sw.ms(), r.belowMs);
        p.finish();
        closeLink();
        FPM_SetProtocol(0, 0);
    }
}

// The cancel without waiting, sent while another thread waits for a finger: the waiting command receives its
// own (cancelled) answer, and the answer to the cancel is read afterwards.
TEST_P(EngineTest, CancelWhileACommandWaits) {
    FPM_SetInputCommandTimeout(5000);
    scriptCancelledWait();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    g_results.clear();
    // The packet observers are installed: they run on both threads.
    clearRecorded();
    FPM_SetSendPacketCallback(recordSentPacket);
    FPM_SetReceivePacketCallback(recordReceivedPacket);
    Outs o{0, 0, 0};
    int rc = 1;
    ASSERT_TRUE(cancelWhileWaiting(o, rc));
    EXPECT_EQ(FPM_OK, rc);
    EXPECT_EQ(0x81, o.flag);
    std::uint8_t answer[13];
    ASSERT_EQ(FPM_OK, FPM_ReceivePacket(answer, 1000));
    EXPECT_EQ(0x60u, FPM_GetPacketValue(0, answer));
    EXPECT_EQ(0x61u, FPM_GetPacketValue(4, answer));
    peer.finish();
    EXPECT_EQ((std::vector<Bytes>{packet(0x05), packet(0x60)}), sentPackets());
    EXPECT_EQ((std::vector<Bytes>{packet(0x05, 0, 0, 0x81), packet(0x60, 0, 0, 0x61)}), receivedPackets());
}

// The cancel from the second thread is reported after the command it cancels, also when the command's own
// report is still running when the cancel goes out: the observer sees the packets in the order of the line.
TEST_P(EngineTest, CancelWhileACommandWaitsIsObservedInTheOrderOfTheLine) {
    FPM_SetInputCommandTimeout(5000);
    scriptCancelledWait();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    clearRecorded();
    // The command's report returns only well after the module has seen the command.
    FPM_SetSendPacketCallback([](const std::uint8_t* p) {
        if (p[1] == 0x05) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return recordSentPacket(p);
    });
    Outs o{0, 0, 0};
    int rc = 1;
    ASSERT_TRUE(cancelWhileWaiting(o, rc));
    EXPECT_EQ(FPM_OK, rc);
    std::uint8_t answer[13];
    EXPECT_EQ(FPM_OK, FPM_ReceivePacket(answer, 1000));
    peer.finish();
    EXPECT_EQ((std::vector<Bytes>{packet(0x05), packet(0x60)}), sentPackets());
}

TEST_P(EngineTest, PacketObserversSeeEveryPacketOfACommand) {
    peer.expect(packet(0x05)).reply(packet(0x05, 0, 0, 0x62)).reply(packet(0x05, 1, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    FPM_SetSendPacketCallback(recordSentPacket);
    FPM_SetReceivePacketCallback(recordReceivedPacket);
    Outs o{0, 0, 0};
    EXPECT_EQ(FPM_OK, FPM_CommandEx(0x05, &o.param, &o.size, &o.flag, keepReadingIntermediate));
    peer.finish();
    ASSERT_EQ(1u, sentPackets().size());
    EXPECT_PRED_FORMAT2(SameBytes, packet(0x05), sentPackets()[0]);
    ASSERT_EQ(2u, receivedPackets().size());
    EXPECT_PRED_FORMAT2(SameBytes, packet(0x05, 1, 0, 0x61), receivedPackets()[1]);
    // Removed by installing null.
    FPM_SetSendPacketCallback(nullptr);
    FPM_SetReceivePacketCallback(nullptr);
    clearRecorded();
    // Keeps the failing command below short if it gets as far as waiting for an answer.
    FPM_SetGenericCommandTimeout(200);
    EXPECT_NE(FPM_OK, FPM_Command(0x05, &o.param, &o.size, &o.flag)) << "the peer is gone";
    EXPECT_TRUE(sentPackets().empty());
}
