// SPDX-License-Identifier: Apache-2.0
// System parameters: defaults, read/write/save, power cycles, unsupported and refused values, and
// the firmware characters.
#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;
using fpmsim::SimulatorOptions;

namespace {

// The value comes back in the size field of the answer and the result in its flag. The value is
// stored whatever the result, so callers must check the flag before relying on it.
std::uint8_t read_result(TcpLink& h, std::uint8_t id, std::uint32_t* value = nullptr) {
    const Answer a = h.ask(packet(0x03, 0, 0, id));
    EXPECT_EQ(a.cmd, 0x03);
    if (value) *value = a.size;
    return a.flag;
}

// The new value travels in the size field of the request, the same field in which a read returns
// it.
std::uint8_t write_result(TcpLink& h, std::uint8_t id, std::uint32_t v) {
    const Answer a = h.ask(packet(0x01, 0, v, id));
    EXPECT_EQ(a.cmd, 0x01);
    return a.flag;
}

// The values a fresh module reports: the choices the parameter view marks as defaults.
TEST(Params, AllFortyHaveTheirDefaults) {
    // Four of the values below come from this configuration: the module id in 0x6D, the firmware
    // characters in 0x6E, the serial number in 0x6F and the build number in 0x89.
    ModuleConfig c;
    c.module_id = 3;
    c.firmware = "B23C";
    c.serial_number = 4711;
    c.build_number = 0x01020304;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    const std::pair<std::uint8_t, std::uint32_t> table[] = {
        {0x62, 0x3A},       {0x65, 0x41}, {0x66, 0x50}, {0x67, 0x30}, {0x68, 0x33},       {0x6C, 0x31}, {0x6D, 3},
        {0x6E, 0x42323343}, {0x6F, 4711}, {0x71, 0x35}, {0x72, 0x35}, {0x73, 0},          {0x74, 2000}, {0x75, 0x31},
        {0x76, 0x30},       {0x77, 0x30}, {0x80, 0x37}, {0x81, 0x31}, {0x82, 0x30},       {0x83, 0x30}, {0x84, 0x30},
        {0x85, 0x30},       {0x86, 0x30}, {0x87, 0x30}, {0x88, 0x33}, {0x89, 0x01020304}, {0x8A, 0x30}, {0x64, 384},
        {0x78, 0x32},       {0x90, 0x30}, {0x91, 0x31}, {0x92, 0x30}, {0x93, 0x36},       {0x94, 0x31}, {0x96, 0x30},
        {0x97, 0x30},       {0x98, 0x30}, {0x9A, 0x30}, {0x9B, 0},    {0x9C, 0},
    };
    // The loop checks just what the table lists, so this count catches a row that was dropped or
    // added by mistake.
    ASSERT_EQ(std::size(table), 40u);
    for (auto [id, want] : table) {
        std::uint32_t v = 0;
        EXPECT_EQ(read_result(h, id, &v), 0x61) << std::hex << int(id);
        EXPECT_EQ(v, want) << "parameter 0x" << std::hex << int(id);
    }
}

TEST(Params, UnknownAndUnsupportedAnswerNotFound) {
    ModuleConfig given;
    given.firmware = "B23C";
    // These two ids are left out by configuration, whereas 0x72 is missing in the second module
    // because of its firmware letter, and 0x99 and 0x00 are unknown to a module that does not list
    // them.
    given.unsupported = std::set<std::uint8_t>{0x67, 0x9C};
    ModuleConfig family_a;  // "A" modules have no auxiliary port: 0x72 is not found
    family_a.firmware = "A23C";
    ModuleConfig family_b;
    family_b.firmware = "B23C";
    Simulator s1(one(given)), s2(one(family_a)), s3(one(family_b));
    struct Case {
        Simulator& sim;
        std::uint8_t id;
        std::uint8_t result;
    } cases[] = {
        {s1, 0x67, 0x69}, {s1, 0x9C, 0x69}, {s1, 0x72, 0x61}, {s1, 0x99, 0x69},
        {s1, 0x00, 0x69}, {s2, 0x72, 0x69}, {s2, 0x67, 0x61}, {s3, 0x72, 0x61},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parameter 0x" << std::hex << int(c.id));
        TcpLink h(c.sim.tcp_port());
        EXPECT_EQ(read_result(h, c.id), c.result);
        // A write must agree with the read: 0x69 where the parameter is not found, otherwise 0x61.
        // The value 0x31 is one that both parameters found here, 0x67 and 0x72, accept.
        EXPECT_EQ(write_result(h, c.id, 0x31), c.result == 0x61 ? 0x61 : 0x69);
    }
}

TEST(Params, WritesOutsideWhatAParameterTakesAreRefused) {
    Simulator sim(one());
    TcpLink h(sim.tcp_port());
    struct Case {
        std::uint8_t id;
        std::uint32_t value;
        std::uint8_t result;
    } cases[] = {
        {0x62, 0x30, 0x61},  {0x62, 0x44, 0x61},       {0x62, 0x45, 0x75},  {0x62, 0x2F, 0x75},
        {0x64, 1016, 0x61},  {0x64, 288, 0x61},        {0x64, 400, 0x75},   {0x65, 0x42, 0x61},
        {0x65, 0x33, 0x75},  {0x66, 0x46, 0x61},       {0x66, 0x47, 0x75},  {0x66, 0x52, 0x61},
        {0x66, 0x53, 0x75},  {0x6D, 65535, 0x61},      {0x6D, 65536, 0x75}, {0x71, 0x31, 0x61},
        {0x71, 0x36, 0x75},  {0x78, 0x36, 0x61},       {0x78, 0x30, 0x75},  {0x83, 0x33, 0x75},
        {0x87, 0x3B, 0x75},  {0x87, 0x3A, 0x61},       {0x87, 0x30, 0x61},  // 200 ms response delay, and back
        {0x9B, 4400, 0x61},  {0x9B, 4300, 0x75},       {0x9C, 1, 0x61},     {0x9C, 2, 0x75},
        {0x9C, 30000, 0x61}, {0x6E, 0x41323343, 0x75}, {0x6F, 1, 0x75},     {0x74, 5, 0x75},
        {0x89, 1, 0x75},     {0x68, 0x3C, 0x61},       {0x68, 0x3D, 0x75},  {0x92, 0x12345678, 0x61},
        {0x73, 9, 0x61},  // acknowledged and ignored: the number of templates is the store's own
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "0x" << int(c.id) << " <- 0x" << c.value);
        // The rows run in order on one module, so this is the value left by earlier rows and not
        // always the default. After 0x44 is accepted for 0x62, the refused 0x45 must leave 0x44.
        const auto before = sim.state(0).parameters.at(c.id);
        EXPECT_EQ(write_result(h, c.id, c.value), c.result);
        std::uint32_t after = 0;
        read_result(h, c.id, &after);
        // An accepted write reads back as written. A refused one, and the ignored write to 0x73,
        // must read back the value from before.
        EXPECT_EQ(after, c.result == 0x61 && c.id != 0x73 ? c.value : before);
    }
    EXPECT_EQ(sim.state(0).network_mode, 0);  // the refused 0x83 left the framing alone
}

TEST(Params, SaveKeepsValuesAcrossPowerCycles) {
    Simulator sim(one());
    TcpLink h(sim.tcp_port());
    std::uint32_t v = 0;
    EXPECT_EQ(write_result(h, 0x66, 0x34), 0x61);
    EXPECT_EQ(write_result(h, 0x62, 0x31), 0x61);
    // Nothing has been saved yet, so both writes are lost and the parameters return to their
    // defaults, 0x50 and 0x3A.
    sim.power_cycle(0);
    read_result(h, 0x66, &v);
    EXPECT_EQ(v, 0x50u) << "unsaved value survived a power cycle";

    EXPECT_EQ(write_result(h, 0x66, 0x34), 0x61);
    // The save stores the values of this moment: 0x66 is 0x34, and 0x62 is back at 0x3A since the
    // power cycle. The 0x31 written next comes too late to be kept.
    EXPECT_EQ(h.ask(packet(0x02)).flag, 0x61);
    EXPECT_EQ(write_result(h, 0x62, 0x31), 0x61);  // written after the save
    sim.power_cycle(0);
    read_result(h, 0x66, &v);
    EXPECT_EQ(v, 0x34u);
    read_result(h, 0x62, &v);
    EXPECT_EQ(v, 0x3Au);

    // The reset command restarts the module the same way.
    EXPECT_EQ(write_result(h, 0x66, 0x35), 0x61);
    EXPECT_EQ(h.ask(packet(0xD0)).flag, 0x61);
    read_result(h, 0x66, &v);
    // The 0x35 was never saved, so the reset brings back the saved 0x34 and not the default 0x50.
    EXPECT_EQ(v, 0x34u);
    const auto st = sim.state(0);
    // The first start, the two power cycles and the reset command each count as one power-up.
    EXPECT_EQ(st.power_ups, 4u);
    EXPECT_EQ(st.saved_parameters.at(0x66), 0x34u);
}

// The firmware characters come back in 0x6E as four bytes, most significant first, and decide
// module type, version and sensor the way the host decodes them.
TEST(Params, FirmwareSelectsTypeVersionAndSensor) {
    // The two digits give the version as (first - 1) * 10 + second, so "23" is 13 and "15" is 5.
    // The last letter gives the sensor and can also override the type: "A23C" is type 0, but
    // "A13T" is type 5. Letters that match nothing give -1 while the version is still decoded, as
    // in "Q23Q".
    struct Case {
        const char* fw;
        int type, version, sensor;
    } cases[] = {
        {"A23C", 0, 13, 2}, {"B15B", 1, 5, 1},  {"S20F", 2, 10, 4}, {"P29D", 3, 19, 5}, {"C11G", 6, 1, 6},
        {"D24E", 7, 14, 7}, {"A20X", 0, 10, 8}, {"Q23L", 4, 13, 1}, {"A13T", 5, 3, 1},  {"Q23Q", -1, 13, -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fw);
        ModuleConfig m;
        m.firmware = c.fw;
        Simulator sim(one(m));
        TcpLink h(sim.tcp_port());
        std::uint32_t v = 0;
        EXPECT_EQ(read_result(h, 0x6E, &v), 0x61);
        // The first character lands in the top byte, so "A23C" reads as 0x41323343.
        EXPECT_EQ(v, std::uint32_t(c.fw[0]) << 24 | std::uint32_t(c.fw[1]) << 16 | std::uint32_t(c.fw[2]) << 8 |
                         std::uint32_t(c.fw[3]));
        const auto st = sim.state(0);
        EXPECT_EQ(st.module_type, c.type);
        EXPECT_EQ(st.version, c.version);
        EXPECT_EQ(st.sensor_type, c.sensor);
    }
}

TEST(Params, ConfiguredValuesReplaceDefaults) {
    ModuleConfig c;
    // Values can be set by parameter id or through a field of their own. The baud rate of 38400
    // shows up as 0x33 in 0x71, and network mode 1 as 0x31 in 0x83.
    c.parameters = {{0x62, 0x31}, {0x64, 256}};
    c.baud = 38400;
    c.network_mode = 1;
    c.module_id = 2;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    // Network mode is on from the start, so the requests use the network packet addressed to
    // module 2, and the answers are expected in the same framing.
    EXPECT_EQ(h.ask(npacket(2, 0x03, 0, 0, 0x62), true).size, 0x31u);
    EXPECT_EQ(h.ask(npacket(2, 0x03, 0, 0, 0x64), true).size, 256u);
    EXPECT_EQ(h.ask(npacket(2, 0x03, 0, 0, 0x71), true).size, 0x33u);
    EXPECT_EQ(h.ask(npacket(2, 0x03, 0, 0, 0x83), true).size, 0x31u);
}

}  // namespace
