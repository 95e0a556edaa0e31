// SPDX-License-Identifier: Apache-2.0
// The line at true line rate: bytes cross both ways at baud / 10 bytes per second, each no earlier than
// its turn on the wire, timed from the start of its burst so that lateness never adds up; and what the
// module has sent is never taken back.
#include <fcntl.h>
#include <unistd.h>

#include "sim/aids.h"
#include "sim/server.h"
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;
using fpmsim::TimePoint;
using fpmsim::WireClock;
using Ns = std::chrono::nanoseconds;

namespace {

// When n bytes have crossed at baud, from a burst start, to the nanosecond (rounded up).
Ns crossing(std::uint64_t n, int baud) { return Ns((n * 10'000'000'000ull + baud - 1) / baud); }

TEST(WireClock, EachByteCrossesAtItsTurnAndLatenessDoesNotAddUp) {
    const TimePoint t0 = TimePoint{} + std::chrono::seconds(100);
    struct Row {
        const char* what;
        int baud;
        std::uint64_t bytes;
        std::uint64_t at;       // crossed after this many byte times ...
        std::int64_t nudge_ns;  // ... give or take
        std::uint64_t ready;
    };
    const Row rows[] = {
        {"nothing before the first byte has crossed", 9600, 13, 1, -1, 0},
        {"the first byte at its time", 9600, 13, 1, 0, 1},
        {"a lone answer takes its line time", 9600, 13, 13, -1, 12},
        {"and has crossed at the end of it", 9600, 13, 13, 0, 13},
        {"no more than were placed", 9600, 13, 20, 0, 13},
        {"a long burst is timed from its start", 115200, 1'000'000, 1'000'000, -1, 999'999},
        {"and ends exactly on time", 115200, 1'000'000, 1'000'000, 0, 1'000'000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        WireClock w;
        w.append(r.bytes, t0, r.baud);
        EXPECT_EQ(w.ready(t0 + crossing(r.at, r.baud) + Ns(r.nudge_ns)), r.ready);
    }
}

TEST(WireClock, BurstsJoinWhileTheLineIsBusyAndRestartWhenIdle) {
    const int baud = 19200;
    const TimePoint t0 = TimePoint{} + std::chrono::seconds(100);
    WireClock w;
    w.append(10, t0, baud);
    // Taken late (a wake-up 3 byte times after the tenth byte): the next bytes are still due on the
    // original schedule, so the lateness is not carried on.
    ASSERT_EQ(w.ready(t0 + crossing(13, baud)), 10u);
    w.take(10);
    w.append(10, t0 + crossing(5, baud), baud);  // queued while the line was busy: joins the burst
    EXPECT_EQ(w.ready(t0 + crossing(20, baud) - Ns(1)), 9u);
    EXPECT_EQ(w.ready(t0 + crossing(20, baud)), 10u);
    w.take(10);
    EXPECT_EQ(w.taken_at(), t0 + crossing(20, baud));
    // Queued after the line fell idle: a new burst from then.
    const TimePoint later = t0 + std::chrono::seconds(1);
    w.append(1, later, baud);
    EXPECT_EQ(w.ready(later + crossing(1, baud) - Ns(1)), 0u);
    EXPECT_EQ(w.ready(later + crossing(1, baud)), 1u);
    EXPECT_EQ(w.next_wake(), later + crossing(1, baud));
}

SimulatorOptions paced(int baud) {
    ModuleConfig c;
    c.baud = baud;
    SimulatorOptions o;
    o.modules = {c};
    o.tcp = false;
    o.line_rate = true;
    return o;
}

// A request and its answer both cross the line: 26 bytes at 9600 baud take 27 ms, even for a module that
// answers at once.
TEST(LineRate, ARoundTripCarriesBothPacketsAtLineTime) {
    Simulator sim(paced(9600));
    PtyLink h(sim.pty_path(), 9600);
    for (int i = 0; i < 3; ++i) {
        const auto t0 = SteadyClock::now();
        EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61);
        EXPECT_GE(SteadyClock::now() - t0, crossing(26, 9600));
    }
}

// The host's bytes cross at the line rate too: the module cannot acknowledge a block before it has all
// of it.
TEST(LineRate, TheHostsBytesCrossAtLineRate) {
    Simulator sim(paced(19200));
    sim.set_handler(0, 0x32, fpmsim::aids::raw_sink());
    PtyLink h(sim.pty_path(), 19200);
    const Bytes block = fpmsim::aids::pattern(480);
    const auto t0 = SteadyClock::now();
    h.write(cat(packet(0x32, 0, 480), cat(block, Bytes{0x0A})));
    const Answer a = h.expect(false, false, 5000);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_GE(SteadyClock::now() - t0, crossing(13 + 481 + 13, 19200));
    EXPECT_EQ(sim.state(0).last_data, block);
}

// Data packets from the module at 9600 and 19200 baud: the wait for the host's acknowledgement of a chunk
// starts when the chunk's last byte has crossed the line, not when the module queued it. Each chunk here
// takes longer to cross than the module waits for an acknowledgement (300 ms), as a 4096-byte chunk at
// 9600 baud (4.3 s) does against the module's 2 s.
TEST(LineRate, AcknowledgementWaitStartsWhenTheChunkHasCrossed) {
    for (const int baud : {9600, 19200}) {
        SCOPED_TRACE(baud);
        SimulatorOptions o = paced(baud);
        o.modules[0].data_timeout_ms = 300;
        Simulator sim(o);
        const std::uint32_t chunk = baud == 9600 ? 512 : 1024;  // 553 ms to cross, with header and sum
        const Bytes data = fpmsim::aids::pattern(3 * chunk);
        sim.set_handler(0, 0xF5, fpmsim::aids::data_source(data));
        PtyLink h(sim.pty_path(), baud);
        h.write(packet(0xF5, 0, chunk));
        ASSERT_EQ(h.expect(false, false, 5000).size, data.size());
        Bytes got;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Answer hdr = h.expect(false, false, 5000);
            ASSERT_EQ(hdr.cmd, 0xF5) << "chunk " << k;
            ASSERT_EQ(hdr.param, k << 16 | 3);
            const Bytes c = h.read(hdr.size + 4, 5000);
            ASSERT_EQ(c.size(), hdr.size + 4);
            got.insert(got.end(), c.begin(), c.end() - 4);
            h.write(packet(0xF5, 0, 0, 0x83));
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(h.ask(packet(0x04)).flag, 0x61) << "the module is idle again";
    }
}

// Another process opening and closing the pty while the module sends takes nothing away: the module
// never loses bytes it has already sent.
TEST(LineRate, OpeningAndClosingThePtyElsewhereLosesNothing) {
    Simulator sim(paced(115200));
    const Bytes data = fpmsim::aids::pattern(3000);
    sim.set_handler(0, 0x33, fpmsim::aids::raw_source(data));
    PtyLink h(sim.pty_path(), 115200);
    h.write(packet(0x33));
    EXPECT_EQ(h.expect(false).flag, 0x61);
    Bytes got = h.read(100, 3000);
    for (int i = 0; i < 3; ++i) {
        const int other = ::open(sim.pty_path().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(other, 0) << std::strerror(errno);
        if (other >= 0) ::close(other);
        const Bytes more = h.read(200, 3000);
        got.insert(got.end(), more.begin(), more.end());
    }
    const Bytes rest = h.read(data.size() + 1 - got.size(), 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, cat(data, Bytes{0x0A}));
}

}  // namespace
