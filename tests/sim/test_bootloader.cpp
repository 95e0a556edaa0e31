// SPDX-License-Identifier: Apache-2.0
// The bootloader on the pty after a power-on, byte by byte: '1' echoed, 'u' answered with "download",
// an image with a wrong sum or length refused without "Started", a good one installed; outside its
// window, and on TCP, the module's packets go on as before.
#include <string>
#include <thread>

#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

Bytes image_of(const Bytes& firmware, int sum_offset = 0) {
    Bytes b = le32(static_cast<std::uint32_t>(firmware.size() + 6));
    b = cat(b, firmware);
    unsigned s = 0;
    for (auto x : firmware) s += x;
    s += static_cast<unsigned>(sum_offset);
    b.push_back(static_cast<std::uint8_t>(s));
    b.push_back(static_cast<std::uint8_t>(s >> 8));
    return b;
}

// Reads until `word` shows up in what arrived (or the time is up); returns all of it.
std::string read_until(Link& h, const std::string& word, int timeout_ms) {
    std::string got;
    const auto end = SteadyClock::now() + Ms(timeout_ms);
    while (got.find(word) == std::string::npos && SteadyClock::now() < end) {
        const Bytes b = h.read(1, 50);
        got.append(b.begin(), b.end());
    }
    return got;
}

struct Booted {
    Simulator sim;
    PtyLink h;
    Booted() : sim(one(ModuleConfig{}, true)), h(sim.pty_path(), 115200) { sim.power_cycle(0); }
};

Bytes firmware_of(Simulator& sim) {
    Bytes out;
    sim.with_module(0, [&](fpmsim::Module& m) { out = m.peripherals().firmware_image; });
    return out;
}

}  // namespace

TEST(Bootloader, HandshakeThenAGoodImageIsInstalled) {
    Booted b;
    const Bytes firmware = cat(Bytes(5000, 0xA5), Bytes{1, 2, 3});
    b.h.write(text("1"));
    EXPECT_EQ(text("1"), b.h.read(1, 1000));
    b.h.write(text("11"));
    EXPECT_EQ(text("11"), b.h.read(2, 1000)) << "every greeting is echoed";
    b.h.write(text("u"));
    EXPECT_NE(std::string::npos, read_until(b.h, "download", 1000).find("download"));
    b.h.write(image_of(firmware));
    EXPECT_NE(std::string::npos, read_until(b.h, "Started\r\n", 2000).find("Started"));
    EXPECT_EQ(firmware, firmware_of(b.sim));
    // Back to the running firmware.
    b.h.write(packet(0x04));
    EXPECT_EQ(0x61, b.h.expect(false).flag);
}

TEST(Bootloader, DamagedImagesAreRefused) {
    const Bytes firmware(300, 0x11);
    for (const Bytes& image : {image_of(firmware, 1), cat(le32(3), Bytes{0, 0})}) {
        Booted b;
        b.h.write(text("1u"));
        read_until(b.h, "download", 1000);
        b.h.write(image);
        const std::string reply = read_until(b.h, "error", 2000);
        EXPECT_NE(std::string::npos, reply.find("error"));
        EXPECT_EQ(std::string::npos, reply.find("Started"));
        EXPECT_TRUE(firmware_of(b.sim).empty());
    }
}

// A packet first after the power-on: the bootloader stays out of the way.
TEST(Bootloader, PacketsAfterAPowerOnReachTheFirmware) {
    Booted b;
    b.h.write(packet(0x04));
    EXPECT_EQ(0x61, b.h.expect(false).flag);
    b.h.write(text("1"));
    EXPECT_TRUE(b.h.read(1, 200).empty()) << "no echo once the firmware runs";
}

TEST(Bootloader, NotOnTcp) {
    Simulator sim(one());
    TcpLink h(sim.tcp_port());
    sim.power_cycle(0);
    h.write(text("1"));
    EXPECT_TRUE(h.read(1, 200).empty());
}
