// SPDX-License-Identifier: Apache-2.0
// Faults on request: noise, wrong checksums, lost answers, refused and spoiled data packets, a
// connection closed in the middle of a transfer, and output at true line rate.
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::Fault;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

// Each check reads exactly as many bytes as it expects, so a surplus byte stays on the link and
// spoils the next check or the final silence. The same faults run in both encodings; in ASCII the
// expected bytes are turned to hex before their length is taken.
TEST(Faults, AnswerFaultsHitTheNextAnswersOnly) {
    ModuleConfig asc;
    asc.ascii = true;
    for (bool ascii : {false, true}) {
        SCOPED_TRACE(ascii ? "ascii" : "binary");
        Simulator sim(one(ascii ? asc : ModuleConfig{}));
        TcpLink h(sim.tcp_port());
        auto line = [&](const Bytes& b) { return ascii ? hex(b) : b; };
        const Bytes ok = packet(0x04, 0, 0, 0x61);
        auto check = [&](const Bytes& want) {
            h.write(line(packet(0x04)));
            EXPECT_EQ(str(h.read(line(want).size(), 1000)), str(line(want)));
        };
        sim.inject(0, Fault::noise(4));
        check(cat(Bytes{0x00, 0xFF, 0x0A, 0x00}, ok));  // noise goes in the line's encoding
        // The count given to noise() is the number of noise bytes, and they go before a single
        // answer. This second query shows that the fault is used up.
        check(ok);
        // Here the count is a number of answers: the two bytes 40 41 precede the next two answers,
        // and the third comes without them.
        sim.inject(0, Fault::noise_bytes({0x40, 0x41}, 2));
        check(cat(Bytes{0x40, 0x41}, ok));
        check(cat(Bytes{0x40, 0x41}, ok));
        check(ok);
        Bytes bad = ok;
        // A corrupted checksum is off by one in byte 11, the last but one of the 13. The other
        // bytes must arrive unchanged.
        bad[11] += 1;
        sim.inject(0, Fault::corrupt_checksum());
        check(bad);
        check(ok);
        sim.inject(0, Fault::drop_answer(2));
        // Both requests are sent without reading, since neither gets an answer. The query after
        // the silence is the third and is answered as usual, so dropping leaves nothing queued.
        h.write(line(packet(0x04)));
        h.write(line(packet(0x04)));
        EXPECT_TRUE(h.silent());
        check(ok);
        EXPECT_TRUE(h.silent(100));
    }
}

// This short answer has four bytes, the last being the sum of the first three: 41 + 05 + 00 = 46.
// The fault makes it 47 once, and the repeated request gets 46 again.
TEST(Faults, IdAnswerCorrupted) {
    ModuleConfig c;
    c.module_id = 5;
    c.network_mode = 1;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    sim.inject(0, Fault::corrupt_checksum());
    h.write(npacket(0, 0x85, 0, 500));
    EXPECT_EQ(str(h.read(4, 1000)), "41 05 00 47");
    h.write(npacket(0, 0x85, 0, 500));
    EXPECT_EQ(str(h.read(4, 1000)), "41 05 00 46");
    EXPECT_TRUE(h.silent(100));
}

class Transfers : public ::testing::Test {
protected:
    Transfers() {
        ModuleConfig c;
        c.data_timeout_ms = 300;
        sim = std::make_unique<Simulator>(one(c));
        sim->set_handler(0, 0x87, fpmsim::aids::data_sink());
        sim->set_handler(0, 0xF5, fpmsim::aids::data_source(fpmsim::aids::pattern(3000)));
        sim->set_handler(0, 0x33, fpmsim::aids::raw_source(fpmsim::aids::pattern(100)));
        host = std::make_unique<TcpLink>(sim->tcp_port());
    }
    // Chunk k of 3 of 1000 bytes each, to the module; returns the acknowledgement's flag.
    std::uint8_t send_chunk(std::uint32_t k) {
        const Bytes c(1000, static_cast<std::uint8_t>(k + 1));
        Bytes sum;
        appendLe32(sum, sum32(c));
        host->write(cat(cat(packet(0x87, k << 16 | 3, 1000), c), sum));
        return host->expect(false).flag;
    }
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<TcpLink> host;
};

TEST_F(Transfers, NakOfDataPacketK) {
    sim->inject(0, Fault::nak_data_packet(1));
    EXPECT_EQ(host->ask(packet(0x87, 0, 3000)).flag, 0x61);
    EXPECT_EQ(send_chunk(0), 0x83);
    // The refusal 0x82 ends the transfer: chunk 2 is not sent and no final answer follows. A
    // complete transfer gives 0x83 for each chunk and then 0x61.
    EXPECT_EQ(send_chunk(1), 0x82);
    EXPECT_TRUE(host->silent(100));
    // One transfer only: the next goes through.
    EXPECT_EQ(host->ask(packet(0x87, 0, 3000)).flag, 0x61);
    for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(send_chunk(k), 0x83);
    EXPECT_EQ(host->expect(false).flag, 0x61);
}

TEST_F(Transfers, CorruptDataPacketKAndRawBlock) {
    sim->inject(0, Fault::corrupt_data(1));
    EXPECT_EQ(host->ask(packet(0xF5, 0, 1000)).size, 3000u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const Answer hdr = host->expect(false);
        ASSERT_EQ(hdr.size, 1000u);
        const Bytes c = host->read(1004, 2000);
        ASSERT_EQ(c.size(), 1004u);
        const Bytes body(c.begin(), c.end() - 4);
        // The fault spoils the checksum and not the data: chunk 1 arrives with its sum one too
        // high. The host still acknowledges it with 0x83, so that chunk 2 follows.
        EXPECT_EQ(get32(c, 1000), sum32(body) + (k == 1 ? 1 : 0)) << "chunk " << k;
        host->write(packet(0xF5, 0, 0, 0x83));
    }
    sim->inject(0, Fault::corrupt_data(0));
    EXPECT_EQ(host->ask(packet(0x33)).size, 100u);
    const Bytes b = host->read(101, 1000);
    ASSERT_EQ(b.size(), 101u);
    // A raw block has no checksum, just an end byte after its 100 bytes, so the fault shows there:
    // 0x0D in place of 0x0A.
    EXPECT_EQ(b.back(), 0x0D);
}

TEST_F(Transfers, ConnectionClosedAfterNBytesFromTheModule) {
    // The ten bytes are counted from the start of the block, not from the answer before it. The
    // header therefore arrives whole, then ten pattern bytes, then the end of the stream.
    sim->inject(0, Fault::close_after(10));
    EXPECT_EQ(host->ask(packet(0x33)).flag, 0x61);
    bool eof = false;
    const Bytes b = host->read(200, 2000, &eof);
    EXPECT_EQ(b, Bytes(fpmsim::aids::pattern(10)));
    EXPECT_TRUE(eof);
    host = std::make_unique<TcpLink>(sim->tcp_port());
    EXPECT_EQ(host->ask(packet(0x04)).flag, 0x61);
    EXPECT_FALSE(sim->state(0).busy);
}

TEST_F(Transfers, ConnectionClosedAfterNBytesToTheModule) {
    sim->inject(0, Fault::close_after(500));
    EXPECT_EQ(host->ask(packet(0x87, 0, 3000)).flag, 0x61);
    const Bytes c(1000, 1);
    // The close comes after 500 bytes, inside the first chunk, so the checksum is left off.
    // Nothing of the partial chunk may show up in last_data.
    host->write(cat(packet(0x87, 0 << 16 | 3, 1000), c));
    bool eof = false;
    EXPECT_TRUE(host->read(1, 2000, &eof).empty());
    EXPECT_TRUE(eof);
    host = std::make_unique<TcpLink>(sim->tcp_port());
    EXPECT_EQ(host->ask(packet(0x04)).flag, 0x61);
    EXPECT_TRUE(sim->state(0).last_data.empty());
}

// A pty cannot be hung up from the module's end: the transfer just stops there.
TEST(Faults, CloseOnThePtyStopsTheTransfer) {
    Simulator sim(one({}, true));
    sim.set_handler(0, 0x33, fpmsim::aids::raw_source(fpmsim::aids::pattern(100)));
    PtyLink h(sim.pty_path(), 115200);
    sim.inject(0, Fault::close_after(10));
    EXPECT_EQ(h.ask(packet(0x33)).flag, 0x61);
    // With no end of stream to wait for, this read runs into its 300 ms limit and returns the ten
    // bytes that came. The next query uses the same link, without reopening it.
    EXPECT_EQ(h.read(200, 300), fpmsim::aids::pattern(10));
    EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61);
}

// At true line rate 19200 baud carry 1920 bytes a second: 480 bytes take a quarter of a second.
TEST(Faults, LineRateIsBaudOverTen) {
    ModuleConfig c;
    c.baud = 19200;
    SimulatorOptions o = one(c, true);
    o.line_rate = true;
    Simulator sim(o);
    sim.set_handler(0, 0x33, fpmsim::aids::raw_source(fpmsim::aids::pattern(480)));
    PtyLink h(sim.pty_path(), 19200);
    const auto t0 = SteadyClock::now();
    h.write(packet(0x33));
    EXPECT_EQ(h.expect(false).size, 480u);
    const Bytes b = h.read(481, 5000);
    // The clock starts before the request is written. Header, data and end byte make 13 + 480 + 1
    // = 494 bytes, about 257 ms at 1920 bytes/s, so the 230 ms bound leaves some room.
    const auto took = SteadyClock::now() - t0;
    EXPECT_EQ(b, cat(fpmsim::aids::pattern(480), Bytes{0x0A}));
    EXPECT_GE(took, Ms(230)) << "494 bytes at 1920 bytes/s cannot arrive sooner";
}

}  // namespace
