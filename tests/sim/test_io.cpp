// SPDX-License-Identifier: Apache-2.0
// The module's I/O hardware in raw bytes: which commands a module answers by its module type and firmware
// version, the GPIO lines and their Wiegand pairs, the terminal's ports, inputs and cards from the control
// channel, and outputs fired by events.
#include <chrono>
#include <thread>

#include "sim/simulator.h"
#include "tests/sim/host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

ModuleConfig firmware(const char* fw) {
    ModuleConfig c;
    c.firmware = fw;
    return c;
}

Bytes with_raw(Bytes request, const Bytes& block) {
    Bytes b = cat(std::move(request), block);
    b.push_back(0x0A);
    return b;
}

Bytes entry(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return {static_cast<std::uint8_t>(a),      static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(b),
            static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(c),      static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(d),      static_cast<std::uint8_t>(d >> 8)};
}

// The line of `io M` that starts with `head`.
std::string io_line(Simulator& sim, const std::string& head) {
    const std::string all = sim.control("io 0");
    const auto at = all.find(head);
    if (at == std::string::npos) return "";
    return all.substr(at, all.find('\n', at) - at);
}

}  // namespace

// The module type of the firmware string decides the hardware; the version decides the extended Wiegand.
TEST(IoHardware, CommandsAnsweredByModuleTypeAndVersion) {
    struct Case {
        const char* firmware;
        std::uint8_t gpio7, gpio8, input, legacy, extended;
    };
    const Case cases[] = {
        {"A23C", 0x61, 0x75, 0x75, 0x75, 0x75},  // type 0: 8 GPIOs
        {"C23C", 0x61, 0x61, 0x75, 0x75, 0x75},  // type 6: 10 GPIOs
        {"A23L", 0x61, 0x75, 0x75, 0x75, 0x75},  // type 4: 8 GPIOs
        {"B23C", 0x75, 0x75, 0x61, 0x61, 0x61},  // type 1: I/O terminal, version 2.3
        {"S13C", 0x75, 0x75, 0x61, 0x61, 0x75},  // type 2, version number 3: legacy Wiegand only
        {"P04C", 0x75, 0x75, 0x61, 0x61, 0x61},  // type 3, version number 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware);
        Simulator sim(one(firmware(c.firmware)));
        TcpLink h(sim.tcp_port());
        for (const auto& [g, want] : {std::pair{7u, c.gpio7}, std::pair{8u, c.gpio8}}) {
            const Answer a = h.ask(packet(0x36, g));
            EXPECT_EQ(want, a.flag) << g;
            if (a.flag == 0x61) {
                EXPECT_EQ(8 * a.size + 1, h.read(8 * a.size + 1, 2000).size());  // its entries
            }
        }
        EXPECT_EQ(c.input, h.ask(packet(0x48, 0, 0, 2)).flag);
        EXPECT_EQ(c.legacy, h.ask(packet(0x42, 0, 0, 0)).flag);
        EXPECT_EQ(c.extended, h.ask(packet(0xC7)).flag);
    }
}

// GW writes a line (raw entries after the packet), GR reads it back; a Wiegand mode sets both lines of its
// pair; disabling one line leaves the other; refusals come after the announced entries were taken.
TEST(IoHardware, GpioLinesAndWiegandPairs) {
    Simulator sim(one(firmware("A23C")));
    TcpLink h(sim.tcp_port());
    const Bytes outs = cat(entry(131, 130, 1, 2), entry(136, 133, 3, 4));
    EXPECT_EQ(0x61, h.ask(with_raw(packet(0x37, 2u << 16 | 6, 2), outs)).flag);
    Answer a = h.ask(packet(0x36, 6));
    EXPECT_EQ(2u << 16 | 6, a.param);
    EXPECT_EQ(2u, a.size);
    EXPECT_EQ(cat(outs, {0x0A}), h.read(17, 2000));

    EXPECT_EQ(0x61, h.ask(with_raw(packet(0x37, 4u << 16 | 2, 1), entry(34, 10, 24, 7))).flag);
    for (std::uint32_t g : {2u, 3u}) {
        a = h.ask(packet(0x36, g));
        EXPECT_EQ(4u << 16 | g, a.param);
        EXPECT_EQ(cat(entry(34, 10, 24, 7), {0x0A}), h.read(9, 2000));
    }
    EXPECT_EQ(0x61, h.ask(packet(0x37, 2)).flag);
    EXPECT_EQ(0u, h.ask(packet(0x36, 2)).param >> 16);
    a = h.ask(packet(0x36, 3));
    EXPECT_EQ(4u, a.param >> 16);
    h.read(9, 2000);

    // Wiegand input on GPIO 5, an input with two entries, 25 entries: refused, and the line keeps its mode.
    EXPECT_EQ(0x75, h.ask(with_raw(packet(0x37, 4u << 16 | 5, 1), entry(26, 8, 16, 1))).flag);
    EXPECT_EQ(0x75, h.ask(with_raw(packet(0x37, 1u << 16 | 0, 2), cat(entry(1, 1, 0, 0), entry(1, 1, 0, 0)))).flag);
    EXPECT_EQ(0x75, h.ask(with_raw(packet(0x37, 2u << 16 | 6, 25), Bytes(200, 1))).flag);
    EXPECT_EQ(2u, h.ask(packet(0x36, 6)).param >> 16);
    h.read(17, 2000);
    // GC clears every line, GD brings the factory settings back.
    EXPECT_EQ(0x61, h.ask(packet(0x38)).flag);
    EXPECT_EQ(0u, h.ask(packet(0x36, 0)).size);
    EXPECT_EQ(0x61, h.ask(packet(0x39)).flag);
    EXPECT_EQ(1u << 16, h.ask(packet(0x36, 0)).param);
    EXPECT_TRUE(sim.state(0).io.gpio[0] == fpmsim::IoState::default_gpio(8)[0]);
}

// An input driven from the control channel latches; IG with option 0 clears the latch, 1 keeps it. The
// input raises "Detect Input" events on the outputs configured for them.
TEST(IoHardware, InputsLatchAndFireTheirOutputs) {
    Simulator sim(one(firmware("B23C")));
    TcpLink h(sim.tcp_port());
    // OUT2 pulses twice on "Detect Input1" (85): delay 10, count 2, high 300, low 200.
    EXPECT_EQ(0x61, h.ask(packet(0x4A, 85 | 2u << 8 | 10u << 16, 300 | 200u << 16, 2)).flag);
    EXPECT_EQ(0u, h.ask(packet(0x49, 1, 0, 1)).param);
    EXPECT_EQ("ok\n", sim.control("input 0 1 on"));
    EXPECT_EQ("ok\n", sim.control("input 0 1 off"));
    EXPECT_EQ(1u, h.ask(packet(0x49, 1, 0, 1)).param) << "latched, kept";
    EXPECT_EQ(1u, h.ask(packet(0x49, 0, 0, 1)).param) << "latched, cleared by this read";
    EXPECT_EQ(0u, h.ask(packet(0x49, 1, 0, 1)).param);
    const auto out = sim.state(0).io.terminal.outputs[2];
    ASSERT_EQ(1u, out.fired.size());
    EXPECT_EQ(85, out.fired[0].event);
    EXPECT_EQ((fpmsim::PulsePattern{10, 2, 300, 200}), out.fired[0].pattern);
    EXPECT_EQ("output 2: state=off events=85:10/2/300/200,100:0/1/5000/0 fired=85", io_line(sim, "output 2:"));
    EXPECT_EQ("error: the terminal has inputs 0 to 2\n", sim.control("input 0 3 on"));
    // Input 2 is the tamper switch by default: on and off are reported, and the alarm on OUT2 fires.
    EXPECT_EQ("ok\n", sim.control("input 0 2 on"));
    EXPECT_EQ("ok\n", sim.control("input 0 2 off"));
    const auto st = sim.state(0).io;
    std::vector<int> codes;
    for (const auto& e : st.activity) codes.push_back(e.code);
    EXPECT_EQ((std::vector<int>{106, 85, 86, 100, 101}), codes);
    EXPECT_EQ(6, st.activity.back().source);
    EXPECT_EQ(100, st.terminal.outputs[2].fired.back().event);
}

// OW/OR/OL on a terminal: the packing, the list in ascending codes, a disabled event leaves the list.
TEST(IoHardware, TerminalOutputEvents) {
    Simulator sim(one(firmware("B23C")));
    TcpLink h(sim.tcp_port());
    EXPECT_EQ(0x61, h.ask(packet(0x4A, 0, 0, 3)).flag);  // clear LED0
    EXPECT_EQ(0x61, h.ask(packet(0x4A, 0x01F40217, 0x00640064, 3)).flag);
    EXPECT_EQ(0x61, h.ask(packet(0x4A, 0x00000116, 0x00000005, 3)).flag);
    Answer a = h.ask(packet(0x4B, 23, 0, 3));
    EXPECT_EQ(0x01F40217u, a.param);
    EXPECT_EQ(0x00640064u, a.size);
    a = h.ask(packet(0x4C, 0, 0, 3));
    EXPECT_EQ(2u, a.size);
    EXPECT_EQ((Bytes{22, 23, 0x0A}), h.read(3, 2000));
    EXPECT_EQ(0x61, h.ask(packet(0x4A, 22, 0, 3)).flag);  // high = low = 0: disabled
    EXPECT_EQ(1u, h.ask(packet(0x4C, 0, 0, 3)).size);
    EXPECT_EQ((Bytes{23, 0x0A}), h.read(2, 2000));
    EXPECT_EQ(0x75, h.ask(packet(0x4A, 107, 1, 3)).flag) << "not an event an output takes";
    EXPECT_EQ(0x75, h.ask(packet(0x4A, 23, 1, 6)).flag) << "no output 6";
    EXPECT_EQ(0x61, h.ask(packet(0x4D, 1, 0, 0)).flag);
    EXPECT_TRUE(sim.state(0).io.terminal.outputs[0].on);
}

// A card at the Wiegand input: refused while the input is off; a command card's action is reported.
TEST(IoHardware, CardsAtTheWiegandInput) {
    Simulator sim(one(firmware("B23C")));
    TcpLink h(sim.tcp_port());
    EXPECT_EQ(0x61, h.ask(packet(0xC6, 0x00000001)).flag);  // input disabled
    EXPECT_EQ("error: the Wiegand input is disabled\n", sim.control("card 0 1234"));
    EXPECT_EQ(0x61, h.ask(packet(0xC6, 0x00220001)).flag);
    EXPECT_EQ(0x61, h.ask(packet(0x68, 0x49, 777)).flag);
    EXPECT_EQ("ok\n", sim.control("card 0 777"));
    EXPECT_EQ("card: last=777 action=0x49", io_line(sim, "card:"));
    EXPECT_EQ("ok\n", sim.control("card 0 778"));
    EXPECT_EQ("card: last=778 action=none", io_line(sim, "card:"));
    EXPECT_EQ(87, sim.state(0).io.activity.back().code);
    EXPECT_EQ(3, sim.state(0).io.activity.back().source);
}

// The extended format bytes are checked and read back as written; the width must fit its 8 bits.
TEST(IoHardware, WiegandFormatsKeptAsWritten) {
    Simulator sim(one(firmware("B23C")));
    TcpLink h(sim.tcp_port());
    const Bytes custom = {26, 2, 1, 8, 9, 16, 1, 0, 0, 0xFE, 0x1F, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
    EXPECT_EQ(0x61, h.ask(with_raw(packet(0xC0, 40u << 16 | 2500, 19, 3), custom)).flag);
    Answer a = h.ask(packet(0xC1));
    EXPECT_EQ(3u << 24 | 40u << 16 | 2500, a.param);
    EXPECT_EQ(19u, a.size);
    EXPECT_EQ(cat(custom, {0x0A}), h.read(20, 2000));
    EXPECT_EQ(0x82, h.ask(with_raw(packet(0xC0, 40u << 16 | 2500, 5, 2), {26, 2, 1, 8, 9})).flag) << "short";
    EXPECT_EQ(0x75, h.ask(packet(0xC0, 256u << 16 | 2500, 0, 1)).flag) << "width beyond 8 bits";
    EXPECT_EQ(3u << 24 | 40u << 16 | 2500, h.ask(packet(0xC1)).param) << "unchanged";
    h.read(20, 2000);
    EXPECT_EQ(0x61, h.ask(packet(0xC0, 50u << 16 | 1000, 0, 1)).flag);
    a = h.ask(packet(0xC1));
    EXPECT_EQ(1u << 24 | 50u << 16 | 1000, a.param);
    EXPECT_EQ(0u, a.size);
}

// Identifications raise "Identify Success" or "Identify Fail" (GPIO: "Match Success", "Match Fail"): the
// terminal's door relay and alarm, the GPIO module's success line and buzzer fire by their defaults.
TEST(IoHardware, IdentificationsFireTheirOutputs) {
    for (const char* fw : {"B23C", "A23C"}) {
        SCOPED_TRACE(fw);
        ModuleConfig c = firmware(fw);
        c.users = 3;
        Simulator sim(one(c));
        TcpLink h(sim.tcp_port());
        for (const std::uint32_t finger : {2u, 9u}) {
            sim.present_finger(0, {.id = finger});
            Answer a = h.ask(packet(0x11));
            if (a.flag == 0x62) a = h.expect(false);
            EXPECT_EQ(finger == 2 ? 0x61 : 0x69, a.flag);
        }
        const auto io = sim.state(0).io;
        if (fw[0] == 'B') {
            ASSERT_EQ(1u, io.terminal.outputs[0].fired.size());
            EXPECT_EQ(55, io.terminal.outputs[0].fired[0].event);
            EXPECT_EQ(3000, io.terminal.outputs[0].fired[0].pattern.high);
            ASSERT_EQ(1u, io.terminal.outputs[1].fired.size());
            EXPECT_EQ(56, io.terminal.outputs[1].fired[0].event);
        } else {
            ASSERT_EQ(1u, io.gpio[6].fired.size());
            EXPECT_EQ(135, io.gpio[6].fired[0].event);
            ASSERT_EQ(1u, io.gpio[7].fired.size());
            EXPECT_EQ(136, io.gpio[7].fired[0].event);
        }
    }
}

namespace {

struct Logged {
    int event, source;
    std::uint32_t user;
    bool operator==(const Logged&) const = default;
};
void PrintTo(const Logged& l, std::ostream* os) { *os << "{" << l.event << ", " << l.source << ", " << l.user << "}"; }

std::vector<Logged> event_log(Simulator& sim) {
    std::vector<Logged> out;
    sim.with_module(0, [&](fpmsim::Module& m) {
        for (const auto& r : m.peripherals().log.records()) out.push_back({r.event, r.source, r.user});
    });
    return out;
}

// Waits (polling) until done() holds, at most ms.
template <class Done>
bool wait_until(Done done, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int> activity(Simulator& sim) {
    std::vector<int> codes;
    for (const auto& e : sim.state(0).io.activity) codes.push_back(e.code);
    return codes;
}

}  // namespace

// A terminal input carries out its function as the module does by itself: input 0 (identify) with user 2's
// finger on the sensor identifies it, OUT0 and LED1 fire for the success, and the event log records the
// input and the outcome with input 0 as their source; input 2 given "Delete All" empties the store.
TEST(IoHardware, TerminalInputsCarryOutTheirFunctions) {
    ModuleConfig c = firmware("B23C");
    c.users = 3;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    sim.present_finger(0, {.id = 2});
    pulse_input(sim, 0);
    ASSERT_TRUE(wait_until([&] { return !sim.state(0).busy; }, 3000)) << "the identification ended";
    const auto io = sim.state(0).io;
    ASSERT_FALSE(io.terminal.outputs[0].fired.empty());
    EXPECT_EQ(55, io.terminal.outputs[0].fired.back().event);
    EXPECT_EQ(55, io.terminal.outputs[4].fired.back().event);
    EXPECT_EQ((std::vector<Logged>{{84, 4, 0}, {55, 4, 2}}), event_log(sim));

    EXPECT_EQ(0x61, h.ask(packet(0x47, 0x49, 100, 2)).flag);
    pulse_input(sim, 2);
    EXPECT_EQ(0u, sim.state(0).users) << "input 2 deleted the store";
    EXPECT_EQ((Logged{71, 6, 0}), event_log(sim).back());
}

// An input given "Cancel" ends the command that is running: a host identification waiting for a finger
// gets 0x81. An input whose function needs a command while another runs is not carried out.
TEST(IoHardware, InputsCancelWhatRunsAndWaitTheirTurn) {
    ModuleConfig c = firmware("B23C");
    c.users = 3;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    EXPECT_EQ(0x61, h.ask(packet(0x47, 0x49, 100, 2)).flag);  // input 2: delete all
    h.write(packet(0x11));
    ASSERT_TRUE(wait_until([&] { return sim.state(0).waiting_for_finger; }, 3000));
    pulse_input(sim, 2);
    EXPECT_EQ(3u, sim.state(0).users) << "not while the identification runs";
    pulse_input(sim, 1);
    EXPECT_EQ(0x81, h.expect(false).flag);
    EXPECT_TRUE(h.silent(100)) << "no answer to a cancel nobody sent";
    EXPECT_EQ(0x61, h.ask(packet(0x04)).flag);
}

// A GPIO input line driven from the control channel latches, raises its event, reaches the event log and
// carries out its function: GPIO 1 (identify by default) with user 3's finger on the sensor fires GPIO 6 for
// the match; GPIO 0 set to "delete all by confirm" deletes the store on its second activation only.
TEST(IoHardware, GpioInputsCarryOutTheirFunctions) {
    ModuleConfig c = firmware("A23C");
    c.users = 3;
    Simulator sim(one(c));
    TcpLink h(sim.tcp_port());
    sim.present_finger(0, {.id = 3});
    pulse_input(sim, 1);
    ASSERT_TRUE(wait_until([&] { return !sim.state(0).busy; }, 3000));
    const auto io = sim.state(0).io;
    EXPECT_TRUE(io.gpio[1].latched);
    ASSERT_FALSE(io.gpio[6].fired.empty());
    EXPECT_EQ(135, io.gpio[6].fired.back().event);
    const std::vector<int> raised = activity(sim);
    ASSERT_GE(raised.size(), 3u);
    EXPECT_EQ((std::vector<int>{85, 53, 55}), std::vector<int>(raised.end() - 3, raised.end()))
        << "the input, the scan, the match";
    EXPECT_EQ((std::vector<Logged>{{85, 5, 0}, {55, 5, 3}}), event_log(sim));
    EXPECT_NE(std::string::npos, io_line(sim, "gpio 1:").find("latched=yes"));

    // GPIO 0: delete all by confirm, with a 5 s window (timeout 500 x 10 ms).
    EXPECT_EQ(0x61, h.ask(with_raw(packet(0x37, 1u << 16 | 0, 1), entry(4, 1, 500, 0))).flag);
    pulse_input(sim, 0);
    EXPECT_EQ(3u, sim.state(0).users) << "armed only";
    pulse_input(sim, 0);
    EXPECT_EQ(0u, sim.state(0).users) << "confirmed";
    EXPECT_EQ((Logged{71, 4, 0}), event_log(sim).back());
}
