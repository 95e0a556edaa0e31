// SPDX-License-Identifier: Apache-2.0
// Framing: single and network protocol, addressing, ASCII-hex, switching after the acknowledgement,
// resynchronisation after noise, baud rates on the pty and the multi-drop ID search.
#include <memory>

#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

std::unique_ptr<Link> connect(const Simulator& sim, bool tcp, int baud = 115200) {
    if (tcp) return std::make_unique<TcpLink>(sim.tcp_port());
    return std::make_unique<PtyLink>(sim.pty_path(), baud);
}

class BothTransports : public ::testing::TestWithParam<bool> {};

// Literal requests and answers, so that the test's own builder cannot cancel out a misreading.
TEST_P(BothTransports, AnswersLiteralPacketsInBothFramings) {
    ModuleConfig net;
    net.network_mode = 1;
    net.module_id = 1;
    SimulatorOptions o;
    o.modules = {ModuleConfig{}};
    Simulator single(o);
    Simulator network(one(net, true));
    struct Case {
        Simulator& sim;
        Bytes request, answer;
    } cases[] = {
        // 0x1C (enrol by Wiegand) is not a command of this module: "Unsupported" 0x75, echoing the command.
        {single,
         {0x40, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x5C, 0x0A},
         {0x40, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0x75, 0xD1, 0x0A}},
        {single,
         {0x40, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x44, 0x0A},
         {0x40, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0xA5, 0x0A}},
        {network,
         {0x41, 0x01, 0x00, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x5F, 0x0A},
         {0x41, 0x01, 0x00, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0, 0x75, 0xD4, 0x0A}},
        // Reading 0x6D (module ID 1) puts the value in the size field.
        {network,
         {0x41, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0x6D, 0xB2, 0x0A},
         {0x41, 0x01, 0x00, 0x03, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x61, 0xA7, 0x0A}},
    };
    for (auto& c : cases) {
        auto link = connect(c.sim, GetParam());
        link->write(c.request);
        EXPECT_EQ(str(link->read(c.answer.size(), 500)), str(c.answer)) << "request " << str(c.request);
        EXPECT_TRUE(link->silent(50));
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, BothTransports, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "tcp" : "pty"; });

TEST(Framing, NetworkModuleAnswersOnlyItsOwnId) {
    ModuleConfig c;
    c.network_mode = 2;
    c.module_id = 0x1234;
    Simulator sim(one(c, true));
    TcpLink host(sim.tcp_port());
    host.write(npacket(0x1233, 0x04));
    host.write(packet(0x04));  // single framing means nothing to a module in network protocol
    EXPECT_TRUE(host.silent());
    const Answer a = host.ask(npacket(0x1234, 0x04), true);
    EXPECT_EQ(a.id, 0x1234);
    EXPECT_EQ(a.cmd, 0x04);
    EXPECT_EQ(a.flag, 0x61);
}

// Writing 0x83, 0x6D and 0x76: the acknowledgement goes out in the old framing, the next request
// must come in the new one.
TEST(Framing, SwitchesFramingAfterItsAcknowledgement) {
    Simulator sim(one({}, true));
    TcpLink host(sim.tcp_port());

    Answer a = host.ask(packet(0x01, 0, 0x31, 0x83));  // network mode: half duplex
    EXPECT_EQ(a.flag, 0x61);
    host.write(packet(0x04));
    EXPECT_TRUE(host.silent());
    a = host.ask(npacket(1, 0x04), true);
    EXPECT_EQ(a.flag, 0x61);

    a = host.ask(npacket(1, 0x01, 0, 7, 0x6D), true);  // module ID 7, acknowledged as module 1
    EXPECT_EQ(a.id, 1);
    EXPECT_EQ(a.flag, 0x61);
    host.write(npacket(1, 0x04));
    EXPECT_TRUE(host.silent());
    a = host.ask(npacket(7, 0x04), true);
    EXPECT_EQ(a.id, 7);

    a = host.ask(npacket(7, 0x01, 0, 0x31, 0x76), true);  // ASCII packets on, acknowledged in binary
    EXPECT_EQ(a.flag, 0x61);
    host.write(npacket(7, 0x04));
    EXPECT_TRUE(host.silent());
    host.write(hex(npacket(7, 0x04)));
    const Bytes chars = host.read(30, 2000);
    EXPECT_EQ(chars, hex(npacket(7, 0x04, 0, 0, 0x61)));  // uppercase hexadecimal, high nibble first

    a = host.ask(npacket(7, 0x01, 0, 0x30, 0x83), true, true);  // back to single, acknowledged in network
    EXPECT_EQ(a.flag, 0x61);
    a = host.ask(packet(0x04), false, true);
    EXPECT_EQ(a.flag, 0x61);
    const auto st = sim.state(0);
    EXPECT_EQ(st.network_mode, 0);
    EXPECT_TRUE(st.ascii);
    EXPECT_EQ(st.module_id, 7);
}

// Whatever precedes or breaks a packet, the module answers each intact request exactly once.
TEST(Framing, ResynchronisesAfterNoiseAndBrokenPackets) {
    ModuleConfig ascii;
    ascii.ascii = true;
    Simulator bin(one({}, true));
    Simulator asc(one(ascii, true));
    Bytes bad_sum = packet(0x04);
    bad_sum[11] ^= 1;
    Bytes bad_end = packet(0x04);
    bad_end[12] = 0x0D;
    const Bytes good = packet(0x03, 0, 0, 0x66);
    const Bytes good_hex = hex(good);
    struct Case {
        const char* name;
        Simulator& sim;
        bool ascii;
        Bytes line;
    } cases[] = {
        {"noise", bin, false, cat(Bytes{0x00, 0xFF, 0x0A, 0x40, 0x40}, good)},
        {"bad checksum", bin, false, cat(bad_sum, good)},
        {"bad end byte", bin, false, cat(bad_end, good)},
        {"cut packet", bin, false, cat(Bytes(good.begin(), good.begin() + 7), good)},
        {"ascii noise", asc, true, cat(text("zz4 0A\r\n4"), hex(good))},
        {"ascii odd digit", asc, true, cat(text("4"), hex(good))},
        {"ascii cut packet", asc, true, cat(Bytes(good_hex.begin(), good_hex.begin() + 11), good_hex)},
        {"ascii bad checksum", asc, true, cat(hex(bad_sum), hex(good))},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpLink host(c.sim.tcp_port());
        host.write(c.line);
        const Answer a = host.expect(false, c.ascii);
        EXPECT_EQ(a.cmd, 0x03);
        EXPECT_EQ(a.size, 0x50u);  // security level default
        EXPECT_TRUE(host.silent(150));
    }
}

// A module set to 57600 does not understand a host at any other rate; trying the rates in the
// order of a search finds it at 57600 only.
TEST(Framing, PtyHonoursTheHostsBaudRate) {
    ModuleConfig c;
    c.baud = 57600;
    Simulator sim(one(c, true));
    PtyLink host(sim.pty_path(), 115200);
    for (int baud : {115200, 57600, 38400, 19200, 9600}) {
        SCOPED_TRACE(baud);
        host.set_baud(baud);
        host.write(packet(0x04));
        const Bytes b = host.read(13, baud == 57600 ? 2000 : 250);
        if (baud == 57600) {
            EXPECT_EQ(b, packet(0x04, 0, 0, 0x61));
        } else {
            EXPECT_TRUE(b.empty()) << str(b);
        }
    }
    // The TCP side has no line rate: the module answers whatever the pty is set to.
    TcpLink tcp(sim.tcp_port());
    EXPECT_EQ(tcp.ask(packet(0x04)).flag, 0x61);
}

// A new host rate (0x71) applies when it is saved, after the save's acknowledgement.
TEST(Framing, HostRateChangesAtSave) {
    Simulator sim(one({}, true));
    PtyLink host(sim.pty_path(), 115200);
    EXPECT_EQ(host.ask(packet(0x01, 0, 0x34, 0x71)).flag, 0x61);  // 57600
    EXPECT_EQ(host.ask(packet(0x03, 0, 0, 0x71)).size, 0x34u);    // still understood at 115200
    EXPECT_EQ(host.ask(packet(0x02)).flag, 0x61);                 // acknowledged at 115200
    host.write(packet(0x04));
    EXPECT_TRUE(host.silent());
    host.set_baud(57600);
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
    sim.power_cycle(0);
    EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
    EXPECT_EQ(sim.state(0).baud, 57600);
}

TEST(Framing, HostCanReopenThePtyAfterClosingIt) {
    Simulator sim(one({}, true));
    for (int i = 0; i < 3; ++i) {
        PtyLink host(sim.pty_path(), 115200);  // takes the port exclusively
        ASSERT_GE(host.fd(), 0) << "open number " << i + 1;
        EXPECT_EQ(host.ask(packet(0x04)).flag, 0x61);
    }
}

// Several modules on one line: the ID search (sent to module ID 0) gets one 4-byte answer per
// module, in their order on the line; a list restricts it to the IDs named.
TEST(Framing, MultiDropIdSearch) {
    SimulatorOptions o;
    for (std::uint16_t id : {3, 5, 0x0107}) {
        ModuleConfig c;
        c.module_id = id;
        c.network_mode = 1;
        o.modules.push_back(c);
    }
    ModuleConfig single;  // a module in single protocol takes no part in it
    single.module_id = 9;
    o.modules.push_back(single);
    Simulator sim(o);
    TcpLink host(sim.tcp_port());

    host.write(npacket(0, 0x85, 0, 500));
    EXPECT_EQ(str(host.read(12, 1000)), "41 03 00 44 41 05 00 46 41 07 01 49");

    host.write(cat(npacket(0, 0x85, 4, 500), Bytes{0x07, 0x01, 0x03, 0x00, 0x0A}));
    EXPECT_EQ(str(host.read(8, 1000)), "41 03 00 44 41 07 01 49");

    // Other requests reach only the addressed module.
    const Answer a = host.ask(npacket(5, 0x03, 0, 0, 0x6D), true);
    EXPECT_EQ(a.id, 5);
    EXPECT_EQ(a.size, 5u);
    EXPECT_TRUE(host.silent(150));

    // A module busy with a command keeps out of the search.
    sim.set_handler(1, 0x11, fpmsim::aids::finger_scan());
    host.write(npacket(5, 0x11));
    host.write(npacket(0, 0x85, 0, 500));
    EXPECT_EQ(str(host.read(8, 1000)), "41 03 00 44 41 07 01 49");
    host.write(npacket(5, 0x60));
    EXPECT_EQ(host.expect(true).flag, 0x81);
    EXPECT_EQ(host.expect(true).cmd, 0x60);
    EXPECT_TRUE(host.silent(150));
}

TEST(Framing, IdAnswerInAsciiMode) {
    ModuleConfig c;
    c.module_id = 5;
    c.network_mode = 1;
    c.ascii = true;
    Simulator sim(one(c, true));
    PtyLink host(sim.pty_path(), 115200);
    host.write(npacket(0, 0x85, 0, 500));  // binary: not understood
    EXPECT_TRUE(host.silent());
    host.write(hex(npacket(0, 0x85, 0, 500)));
    EXPECT_EQ(host.read(8, 1000), text("41050046"));
    EXPECT_TRUE(host.silent(100));
}

}  // namespace

namespace {

// Line garbage of every kind neither stops a module nor upsets it: afterwards it answers as before.
TEST(Framing, SurvivesGarbage) {
    for (bool ascii : {false, true}) {
        for (int net : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << (ascii ? "ascii" : "binary") << " network " << net);
            ModuleConfig c;
            c.ascii = ascii;
            c.network_mode = net;
            c.data_timeout_ms = 200;
            Simulator sim(one(c, true));
            TcpLink host(sim.tcp_port());
            std::uint32_t x = 12345u + static_cast<unsigned>(net) + (ascii ? 7u : 0u);
            Bytes junk(200000);
            for (auto& b : junk) {
                x = x * 1103515245u + 12345u;
                b = static_cast<std::uint8_t>(x >> 16);
                if (ascii && (x & 0x300)) b = static_cast<std::uint8_t>("0123456789ABCDEF4"[(x >> 8) % 17]);
            }
            host.write(junk);
            host.read(1 << 20, 400);  // whatever accidental requests got as answers
            const Bytes req = net ? npacket(1, 0x04) : packet(0x04);
            const Answer a = host.ask(req, net != 0, ascii);
            EXPECT_EQ(a.cmd, 0x04);
            EXPECT_EQ(a.flag, 0x61);
            EXPECT_TRUE(sim.state(0).powered);
        }
    }
}

}  // namespace
