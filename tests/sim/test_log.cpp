// SPDX-License-Identifier: Apache-2.0
// The log's wire bytes: a record of an input as the module sends it after the clock was set, and the clock
// words; the log and smartcard control commands; a Wiegand card in the log.
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::Simulator;

namespace {

// A module of the I/O-terminal kind, whose three inputs raise events.
fpmsim::ModuleConfig terminal() {
    fpmsim::ModuleConfig c;
    c.io = fpmsim::IoHardware{true, 0};
    return c;
}

}  // namespace

TEST(Log, RecordBytesCarryTheEventSourceClockUserAndCustomValue) {
    Simulator sim(one(terminal()));
    TcpLink h(sim.tcp_port());
    // 2099-12-31 23:59:58: date bytes 99 12 31 0, time bytes 23 59 58 0.
    h.write(packet(0x3A, 0x001F0C63u, 0x003A3B17u));
    EXPECT_EQ(0x61, h.expect(false).flag);
    h.write(packet(0x3F, 0x01020304u, 2, 1));  // group 2: input 1
    EXPECT_EQ(0x61, h.expect(false).flag);
    pulse_input(sim, 1);
    h.write(packet(0x3C));
    const Answer n = h.expect(false);
    EXPECT_EQ(1u, n.param);
    h.write(packet(0x3D, 0, 5));
    const Answer a = h.expect(false);
    ASSERT_EQ(1u, a.size);
    const Bytes rec = h.read(17, 1000);
    ASSERT_EQ(17u, rec.size());
    EXPECT_EQ((Bytes{85, 5, 99, 12, 31, 23, 59, 58, 0, 0, 0, 0, 4, 3, 2, 1, 0x0A}), rec)
        << "within the second the clock was set";
    h.write(packet(0x3A, 0x00010D05u, 0));  // month 13
    EXPECT_EQ(0x75, h.expect(false).flag);
}

TEST(Log, ControlChannelListsTheLogAndMovesTheCard) {
    fpmsim::ModuleConfig c = terminal();
    c.log_capacity = 2;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    EXPECT_EQ("records=0 capacity=2 cache=0\nok\n", sim.control("log 0"));
    for (unsigned i : {0u, 1u, 1u}) pulse_input(sim, i);
    const std::string log = sim.control("log 0");
    EXPECT_NE(std::string::npos, log.find("event=85 source=5")) << log;
    EXPECT_EQ(std::string::npos, log.find("event=84")) << "the oldest went when the log was full";
    EXPECT_NE(std::string::npos, log.find("records=2 capacity=2 cache=3")) << log;
    EXPECT_EQ("ok\n", sim.control("smartcard 0 off"));
    h.write(packet(0xA0, 0, 0, 7));
    EXPECT_EQ(0xA0, h.expect(false).flag);
    EXPECT_EQ("ok\n", sim.control("smartcard 0 on"));
    h.write(packet(0xA0, 0, 0, 7));
    const Answer a = h.expect(false);
    EXPECT_EQ(0x61, a.flag);
    EXPECT_EQ(22u, a.size) << "a blank card: the header only";
    EXPECT_EQ(0, sim.control("smartcard 0 sideways").rfind("error:", 0));
}

// A card at the Wiegand input is logged from source 3 ("Wiegand").
TEST(Log, WiegandCardIsLogged) {
    Simulator sim(one(terminal()));
    EXPECT_EQ("ok\n", sim.control("card 0 1234"));
    const std::string log = sim.control("log 0");
    EXPECT_NE(std::string::npos, log.find("event=87 source=3")) << log;
}

// Input 2 is the tamper switch by default: its detection and both switch events are logged.
TEST(Log, TamperSwitchIsLoggedBothWays) {
    Simulator sim(one(terminal()));
    pulse_input(sim, 2);
    const std::string log = sim.control("log 0");
    const auto at86 = log.find("event=86 source=6"), at100 = log.find("event=100 source=6"),
               at101 = log.find("event=101 source=6");
    ASSERT_NE(std::string::npos, at86) << log;
    ASSERT_NE(std::string::npos, at100) << log;
    ASSERT_NE(std::string::npos, at101) << log;
    EXPECT_LT(at86, at101);
    EXPECT_LT(at100, at101);
}
