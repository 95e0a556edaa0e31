// SPDX-License-Identifier: Apache-2.0
// Data moving between packets: numbered data packets both ways with their checksums and
// acknowledgements, and raw blocks both ways, in every framing.
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

// One framing of the line. The tests build and read packets through it, so one test body serves
// all four framings.
struct Mode {
    const char* name;
    bool net;
    bool ascii;
    std::uint16_t id = 9;

    // In ASCII mode every byte travels as two hex digits, data blocks and checksums included, so
    // payloads must pass through here as packets do.
    Bytes line(const Bytes& b) const { return ascii ? hex(b) : b; }
    Bytes p(std::uint8_t cmd, std::uint32_t param = 0, std::uint32_t size = 0, std::uint8_t flag = 0) const {
        return line(net ? npacket(id, cmd, param, size, flag) : packet(cmd, param, size, flag));
    }
    Answer expect(Link& l) const {
        const Answer a = l.expect(net, ascii);
        if (net) {
            // Only network packets carry an id, so it is checked only there.
            EXPECT_EQ(a.id, id);
        }
        return a;
    }
    Bytes read(Link& l, std::size_t n) const {
        // n counts decoded bytes, so ASCII needs twice as many from the line.
        Bytes b = l.read(ascii ? 2 * n : n, 3000);
        return ascii ? Link::unhex(b) : b;
    }
    ModuleConfig config() const {
        ModuleConfig c;
        c.module_id = id;
        c.network_mode = net ? 1 : 0;
        c.ascii = ascii;
        // Short, so that the test of a silent host can outwait it.
        c.data_timeout_ms = 300;
        return c;
    }
};
// Cases print by name (in test names and failure messages), not as raw bytes.
void PrintTo(const Mode& c, std::ostream* os) { *os << c.name; }

const Mode kModes[] = {
    {"single", false, false}, {"network", true, false}, {"ascii", false, true}, {"network_ascii", true, true}};

Bytes sample(std::size_t n) {
    Bytes b(n);
    // i * 31 alone repeats every 256 bytes. Adding i >> 8 shifts each block by one (b[0] is 0,
    // b[256] is 1, b[4096] is 16), so swapped or repeated chunks show up.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
    return b;
}

class Data : public ::testing::TestWithParam<Mode> {
protected:
    Data() {
        SimulatorOptions o;
        o.modules = {GetParam().config()};
        o.pty = false;
        sim = std::make_unique<Simulator>(o);
        sim->set_handler(0, 0x87, fpmsim::aids::data_sink());
        // data is a member with its own initializer, so it is already filled when the constructor
        // body runs.
        sim->set_handler(0, 0xF5, fpmsim::aids::data_source(data));
        sim->set_handler(0, 0x32, fpmsim::aids::raw_sink());
        sim->set_handler(0, 0x33, fpmsim::aids::raw_source(data));
        host = std::make_unique<TcpLink>(sim->tcp_port());
    }
    // The module is idle again: it answers a system check.
    void expect_idle() {
        host->write(m.p(0x04));
        EXPECT_EQ(m.expect(*host).flag, 0x61);
    }
    const Mode& m = GetParam();
    const Bytes data = sample(10000);
    // Members are destroyed in reverse order: the host disconnects before the simulator goes.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<TcpLink> host;
};

TEST_P(Data, PacketsToTheModule) {
    host->write(m.p(0x87, 0, 10000));
    EXPECT_EQ(m.expect(*host).flag, 0x61);
    // 4096 + 4096 + 1808 = 10000, the total announced above.
    const std::size_t sizes[] = {4096, 4096, 1808};
    std::size_t off = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const Bytes c = slice(data, off, sizes[k]);
        // param holds the chunk's index in its high half and the count in its low half, so the
        // second is 0x00010003. The size leaves out the four checksum bytes that follow the data.
        host->write(cat(m.p(0x87, k << 16 | 3, static_cast<std::uint32_t>(c.size())), m.line(cat(c, le32(sum32(c))))));
        const Answer ack = m.expect(*host);
        EXPECT_EQ(ack.cmd, 0x87);
        EXPECT_EQ(ack.param, 0u);
        EXPECT_EQ(ack.size, 0u);
        EXPECT_EQ(ack.flag, 0x83) << "chunk " << k;
        off += sizes[k];
    }
    // After the last acknowledgement comes a separate closing answer with the byte count and the
    // sum over all chunks.
    const Answer fin = m.expect(*host);
    EXPECT_EQ(fin.flag, 0x61);
    EXPECT_EQ(fin.param, 10000u);
    EXPECT_EQ(fin.size, sum32(data));
    EXPECT_EQ(sim->state(0).last_data, data);
    expect_idle();
}

TEST_P(Data, PacketsFromTheModule) {
    // Here the size asks for a chunk length; the total comes back in the answer.
    host->write(m.p(0xF5, 0, 4096));
    const Answer a = m.expect(*host);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size, 10000u);
    Bytes got;
    for (std::uint32_t k = 0; k < 3; ++k) {
        const Answer hdr = m.expect(*host);
        EXPECT_EQ(hdr.cmd, 0xF5);
        EXPECT_EQ(hdr.param, k << 16 | 3);
        EXPECT_EQ(hdr.flag, 0);
        ASSERT_EQ(hdr.size, k < 2 ? 4096u : 1808u);
        const Bytes c = m.read(*host, hdr.size + 4);
        // The iterator arithmetic below needs at least four bytes.
        ASSERT_EQ(c.size(), hdr.size + 4);
        const Bytes body(c.begin(), c.end() - 4);
        EXPECT_EQ(get32(c, hdr.size), sum32(body)) << "checksum of chunk " << k;
        got.insert(got.end(), body.begin(), body.end());
        // Each chunk is acknowledged before the next is read. After the last one the module sends
        // no closing answer, unlike in the other direction.
        host->write(m.p(0xF5, 0, 0, 0x83));
    }
    EXPECT_EQ(got, data);
    EXPECT_TRUE(host->silent(150));
    expect_idle();
}

// A wrongly numbered, oversized or damaged chunk gets 0x82 and ends the transfer.
TEST_P(Data, BadPacketsAreRefused) {
    const Bytes c = slice(data, 0, 4096);
    const Bytes body = cat(c, le32(sum32(c)));
    Bytes damaged = body;
    // One bit flipped while the old sum is kept: byte 100 goes from 0x1C to 0x0C, so the sum is
    // off by 16.
    damaged[100] ^= 0x10;
    // 4100 bytes with a correct checksum, so the only thing wrong is passing the announced total
    // of 4096.
    const Bytes more = cat(c, Bytes(4, 0));
    struct Case {
        const char* name;
        std::uint32_t total, param, announced;
        Bytes payload;
    } cases[] = {
        {"bad checksum", 10000, 0 << 16 | 3, 4096, damaged},
        {"index 1 first", 10000, 1 << 16 | 3, 4096, body},
        {"index not below count", 10000, 3 << 16 | 3, 4096, body},
        {"more than the transfer", 4096, 0 << 16 | 1, 4100, cat(more, le32(sum32(more)))},
    };
    for (auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        host->write(m.p(0x87, 0, cs.total));
        EXPECT_EQ(m.expect(*host).flag, 0x61);
        host->write(cat(m.p(0x87, cs.param, cs.announced), m.line(cs.payload)));
        const Answer nak = m.expect(*host);
        EXPECT_EQ(nak.cmd, 0x87);
        EXPECT_EQ(nak.flag, 0x82);
        EXPECT_TRUE(host->silent(100));
        expect_idle();
    }
    // None of the refused transfers may leave data behind.
    EXPECT_TRUE(sim->state(0).last_data.empty());
}

TEST_P(Data, HostRefusalOrSilenceEndsATransferFromTheModule) {
    host->write(m.p(0xF5, 0, 4096));
    EXPECT_EQ(m.expect(*host).flag, 0x61);
    EXPECT_EQ(m.expect(*host).param, 0u << 16 | 3);
    EXPECT_EQ(m.read(*host, 4100).size(), 4100u);
    host->write(m.p(0xF5, 0, 0, 0x82));
    EXPECT_TRUE(host->silent(150)) << "the module sent on after a refusal";
    expect_idle();

    // No acknowledgement at all: busy meanwhile, idle after the module's data time-out.
    host->write(m.p(0xF5, 0, 4096));
    EXPECT_EQ(m.expect(*host).flag, 0x61);
    EXPECT_EQ(m.expect(*host).param, 0u << 16 | 3);
    EXPECT_EQ(m.read(*host, 4100).size(), 4100u);
    host->write(m.p(0x04));
    EXPECT_EQ(m.expect(*host).flag, 0x80);
    // 400 ms outlasts the 300 ms data time-out, and the module gives up without sending anything.
    EXPECT_TRUE(host->silent(400));
    expect_idle();
}

TEST_P(Data, RawBlocksBothWays) {
    const Bytes part = slice(data, 0, 1000);
    // A raw block has no chunk header and no checksum, just the bytes and a closing 0x0A.
    host->write(cat(m.p(0x32, 0, 1000), m.line(cat(part, Bytes{0x0A}))));
    Answer a = m.expect(*host);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 1000u);
    EXPECT_EQ(a.size, sum32(part));
    EXPECT_EQ(sim->state(0).last_data, part);

    // The length is right but the closing byte is 0x0D, which is enough for a refusal.
    host->write(cat(m.p(0x32, 0, 10), m.line(cat(Bytes(10, 1), Bytes{0x0D}))));
    EXPECT_EQ(m.expect(*host).flag, 0x82);

    host->write(m.p(0x33));
    a = m.expect(*host);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size, 10000u);
    EXPECT_EQ(m.read(*host, 10001), cat(data, Bytes{0x0A}));
}

// gtest allows only letters, digits and underscores in these names, and they must differ, which
// the names in kModes respect.
INSTANTIATE_TEST_SUITE_P(Sim, Data, ::testing::ValuesIn(kModes), [](const auto& i) { return i.param.name; });

}  // namespace
