/* SPDX-License-Identifier: Apache-2.0 */
// The module's I/O hardware and its configuration: the ports of an I/O terminal (3 inputs, 6 outputs),
// the GPIO lines of the other module types (8, or 10 on module type 6), and the Wiegand interface
// (the extended configuration of firmware 4 and above, the legacy settings of every I/O terminal).
//
// Which hardware a module has follows its module type (the first and last characters of its
// firmware string): types 1, 2 and 3 are I/O terminals, 6 has 10 GPIOs, 0, 4, 5 and 7 have 8 GPIOs;
// an undecodable type is a terminal when the module has the auxiliary baud rate 0x72, else 8 GPIOs.
// ModuleConfig::io may set the hardware explicitly (a bench module with both, for tests).
//
// The configuration is non-volatile; line levels, latched inputs and what the outputs did are not.
// Every event the module raises (a command's outcome, an input, a card, power-up) drives the outputs
// configured for it and is recorded in `activity`; `on_event` lets other parts of the module (its
// event log) see each event as it happens.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace fpmsim {

class Module;
class Registry;
class Exchange;

struct IoHardware {
    bool terminal = false;    // 3 inputs, 6 outputs, Wiegand port
    unsigned gpio_lines = 0;  // 0, 8 or 10
};

// Pulse pattern of one output event of an I/O terminal.
struct PulsePattern {
    std::uint16_t delay = 0;
    std::uint8_t count = 0;
    std::uint16_t high = 0;
    std::uint16_t low = 0;
    bool operator==(const PulsePattern&) const = default;
};

// One firing of an output: the event that drove it and how.
struct OutputFiring {
    std::uint8_t event = 0;
    PulsePattern pattern;     // terminal outputs; for GPIO lines: delay 0, high = interval, low = period
    std::uint16_t level = 0;  // GPIO lines: the entry's level code
};

struct IoTerminal {
    static constexpr std::size_t kInputs = 3;
    static constexpr std::size_t kOutputs = 6;
    struct Input {
        std::uint32_t function = 0;
        std::uint32_t duration = 0;
        bool level = false;    // the line is active
        bool latched = false;  // went active since the status was last cleared
    };
    struct Output {
        std::map<std::uint8_t, PulsePattern> events;  // enabled events, by code
        bool on = false;                              // set by the "set output state" command
        std::vector<OutputFiring> fired;              // most recent last, at most kHistory
    };
    std::array<Input, kInputs> inputs;
    std::array<Output, kOutputs> outputs;
};

struct GpioLine {
    std::uint32_t mode = 0;  // 0 disabled, 1 input, 2 output, 3 shared, 4/5 Wiegand in/out, 6 buzzer
    std::vector<std::array<std::uint16_t, 4>> entries;                   // as the host wrote them, at most 24
    bool level = false;                                                  // input lines: the line is active
    bool latched = false;                                                // input lines: went active since power-up
    std::optional<std::chrono::steady_clock::time_point> confirm_until;  // "delete all by confirm" armed
    std::vector<OutputFiring> fired;                                     // output and buzzer lines
    bool operator==(const GpioLine& o) const { return mode == o.mode && entries == o.entries; }
};

struct WiegandFormat {
    std::uint8_t format = 1;  // 1 26-bit, 2 pass-through, 3 custom
    std::uint8_t total_bits = 26;
    std::uint16_t pulse_width = 40;       // microseconds (8 bits travel in the read answer)
    std::uint16_t pulse_interval = 2000;  // microseconds
    Bytes data;  // the field, parity and ID-mask bytes as the host sent them after total bits (2 and 3)
    bool operator==(const WiegandFormat&) const = default;
};

struct WiegandState {
    WiegandFormat format;
    std::uint16_t input_mode = 0x22;  // 0 disabled, 0x22 verify
    std::uint8_t output_mode = 1;     // 0 disabled, 1 Wiegand only, 2 all, 3 ABA track II
    std::uint8_t extra = 0;
    std::uint32_t options = 0;                                          // bit 0 inverse parity on fail, bit 1 fail ID
    std::map<std::uint32_t, std::uint32_t> alt_values;                  // field (0-11, 255 = fail ID) -> value
    std::vector<std::pair<std::uint32_t, std::uint8_t>> command_cards;  // card ID, action, in order added
    // Legacy settings: input and output side.
    struct Legacy {
        bool on = false;
        std::uint16_t fc_bits = 8;
        std::uint32_t fc_code = 1;
        bool operator==(const Legacy&) const = default;
    };
    Legacy legacy_in{true, 8, 1};
    Legacy legacy_out{true, 8, 1};
    // The last card presented at the Wiegand input, and the action of a command card it matched.
    std::optional<std::uint32_t> last_card;
    std::optional<std::uint8_t> last_action;
};

struct IoState {
    static constexpr std::size_t kHistory = 64;
    static constexpr std::size_t kMaxGpioEntries = 24;
    static constexpr std::size_t kMaxCommandCards = 16;

    IoTerminal terminal;
    std::array<GpioLine, 10> gpio;
    WiegandState wiegand;
    // Every event raised, most recent last (at most kHistory): the event code and its source.
    struct Event {
        std::uint8_t code = 0;
        std::uint8_t source = 0;  // 0 the module itself, 3 Wiegand, 4 to 6 inputs 0 to 2
    };
    std::deque<Event> activity;
    std::function<void(std::uint8_t code, std::uint8_t source)> on_event;

    // A module's factory settings for the hardware it has.
    static IoState defaults(const IoHardware& hw);
    static std::array<GpioLine, 10> default_gpio(unsigned lines);
    // Power-up: levels and latches and what the outputs did are forgotten.
    void power_up();
};

namespace io {

// Event sources (as the event log numbers them).
inline constexpr std::uint8_t kSourceModule = 0;
inline constexpr std::uint8_t kSourceWiegand = 3;
inline constexpr std::uint8_t kSourceInput0 = 4;

inline constexpr std::uint8_t kInputTamperSwitch = 0x66;  // input function

// Terminal event codes the module raises by itself.
inline constexpr std::uint8_t kEventDetectInput0 = 84;
inline constexpr std::uint8_t kEventDetectWiegand = 87;
inline constexpr std::uint8_t kEventTamperOn = 100;
inline constexpr std::uint8_t kEventTamperOff = 101;
inline constexpr std::uint8_t kEventSystemStarted = 106;
// GPIO event codes.
inline constexpr std::uint8_t kGpioEventPowerOn = 143;

// The input function codes the module knows (also the actions of Wiegand command cards).
bool known_input_function(std::uint32_t code);

// The hardware of a module at this moment (its firmware parameter may change).
IoHardware hardware(const Module& m);
// Firmware 4 and above: the extended Wiegand configuration.
bool extended_wiegand(const Module& m);

// Raises a terminal event `code` (and, on GPIO modules, `gpio_code` when not 0): the outputs configured
// for it fire, the event is recorded and handed to on_event.
void raise(Module& m, std::uint8_t code, std::uint8_t gpio_code = 0, std::uint8_t source = kSourceModule);
// The events a command's answer raises (enrolment, identification, verification, deletion).
void after_answer(Module& m, std::uint8_t command, std::uint8_t result);

// Sets input `n` active or inactive (a terminal input, or a GPIO line in input or shared mode). An input that becomes
// active latches, raises its "Detect Input" event (GPIO lines 0 to 2 as inputs 0 to 2, higher lines as input 2), which
// reaches the event log with the input as source, and carries out its function as the module does by
// itself: an enrolment under the lowest free ID, an identification, deleting the store (a GPIO's
// "delete all by confirm" on a second activation within its timeout), the same after an
// administrator's finger, a cancel of the command running, or a reset. A function that needs a command
// while another runs is not carried out. Returns false for an input the module lacks.
bool set_input(Module& m, std::size_t n, bool active, std::string& why);
// The function of an input, carried out with the input's event-log source.
void carry_out_terminal_function(Module& m, std::uint32_t function, std::uint8_t source);
void carry_out_gpio_function(Module& m, GpioLine& line, std::uint8_t source);
// A card read at the Wiegand input. False (with the reason) when the module's Wiegand input is off.
bool present_card(Module& m, std::uint32_t card, std::string& why);
// The data of a configuration write: `bytes` (0: none) as a raw block after the request, handed to `use`
// when complete with its end byte; 0x6C when the host stops early, 0x82 for a wrong end byte or an
// announcement above `max` (refused unread).
void with_data(Exchange& x, std::size_t bytes, std::size_t max, std::function<void(Exchange&, const Bytes&)> use);

// The lines the control command "io" prints.
std::string describe(const Module& m);

}  // namespace io

void add_io_commands(Registry& r);       // io.cpp: terminal ports
void add_gpio_commands(Registry& r);     // gpio.cpp
void add_wiegand_commands(Registry& r);  // wiegand.cpp: legacy and extended

}  // namespace fpmsim
