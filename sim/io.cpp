// SPDX-License-Identifier: Apache-2.0
// The I/O hardware shared by the terminal, GPIO and Wiegand commands (which hardware a module has, its
// factory settings, events driving the outputs, inputs and cards from the outside world), and the
// commands of the I/O terminal's ports:
//
//   0x47 IW  flag input 0-2, param function, size duration     0x48 IR  flag input -> function, duration
//   0x49 IG  flag input, param 0 clears the latch -> param status (1 active or latched, else 0)
//   0x4A OW  flag output 0-5, param event | count << 8 | delay << 16, size high | low << 16; event 0
//            clears the output, high = low = 0 disables the event
//   0x4B OR  flag output, param event -> the pattern packed as in OW (zero when not enabled)
//   0x4C OL  flag output -> size n, then the n enabled event codes (ascending) as a raw block
//   0x4D OS  flag output, param 1 on / 0 off
//
// Unknown ports, input functions and event codes are answered 0x75; so is every command on a module
// that is not an I/O terminal.
#include "sim/io.h"

#include <algorithm>
#include <cstdio>

#include "sim/module.h"
#include "sim/params.h"

namespace fpmsim {
namespace {

using namespace wire::result;

namespace cmd {
constexpr std::uint8_t kWriteInput = 0x47;
constexpr std::uint8_t kReadInput = 0x48;
constexpr std::uint8_t kInputStatus = 0x49;
constexpr std::uint8_t kWriteOutput = 0x4A;
constexpr std::uint8_t kReadOutput = 0x4B;
constexpr std::uint8_t kOutputList = 0x4C;
constexpr std::uint8_t kOutputState = 0x4D;
}  // namespace cmd

constexpr std::uint8_t kInputFunctions[] = {0x00, 0x10, 0x30, 0x40, 0x49, 0x11, 0x21, 0x41,
                                            0x1A, 0x1B, 0x4A, 0x4B, 0x4C, 0x60, 0x66, 0x69};
constexpr std::uint8_t kOutputEvents[] = {19, 20, 21, 22, 23, 24,  35,  36,  37,  38,  39,  40,  52,
                                          53, 54, 55, 56, 67, 68,  69,  70,  71,  72,  84,  85,  86,
                                          87, 88, 89, 98, 99, 100, 101, 106, 109, 110, 112, 113, 122};

// Linear search that compares the full 32-bit value, so 0x130 does not pass for 0x30. A caller
// that wants only the low byte must narrow the value first, as write_output does.
template <class T, std::size_t N>
bool listed(const T (&list)[N], std::uint32_t v) {
    return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// Appends to a history and drops the oldest entry, at the front, once there are more than
// kHistory. Appending through here is what keeps the fired and activity lists bounded.
template <class History>
void keep(History& h, typename History::value_type v) {
    h.push_back(std::move(v));
    if (h.size() > IoState::kHistory) h.erase(h.begin());
}

// What commands' answers raise: (success, failure, scan success, duress, prohibited) on a terminal, and
// the GPIO codes of success, failure and processing.
struct Outcome {
    // The GPIO side has no codes of its own for duress and prohibited; after_answer raises
    // gpio_fail for both.
    std::uint8_t success, fail, processing, duress, prohibited;
    std::uint8_t gpio_success, gpio_fail, gpio_processing;
};
// Enrolment and deletion repeat their failure code for duress and prohibited (24 here), while
// verification and identification have separate ones. Verification and identification share their
// GPIO codes, so a GPIO line cannot tell them apart.
constexpr Outcome kEnrollOutcome{23, 24, 21, 24, 24, 131, 132, 130};
constexpr Outcome kVerifyOutcome{39, 40, 37, 98, 110, 135, 136, 134};
constexpr Outcome kIdentifyOutcome{55, 56, 53, 99, 109, 135, 136, 134};
constexpr Outcome kDeleteOutcome{71, 72, 69, 72, 72, 139, 140, 138};

const Outcome* outcome_of(std::uint8_t command) {
    switch (command) {
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x70:
    case 0x80: return &kEnrollOutcome;
    case 0x08:
    case 0x09:
    case 0x10:
    case 0x22:
    case 0x82: return &kVerifyOutcome;
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x81: return &kIdentifyOutcome;
    case 0x16:
    case 0x17:
    case 0x74: return &kDeleteOutcome;
    default: return nullptr;
    }
}

bool failure(std::uint8_t result) {
    switch (result) {
    case kScanFail:
    case kNotFound:
    case kNotMatch:
    case kTimeOut:
    case kMemoryFull:
    case kExistId:
    case kFingerLimit:
    case kTimeoutMatch:
    case kExistFinger:
    case kRejectedId:
    case kEntranceLimit:
    case kFakeFinger: return true;
    default: return false;
    }
}

// The terminal's ports, or an answer 0x75 when the module has none or the port does not exist.
IoTerminal* terminal(Exchange& x, std::size_t ports) {
    // The flag test also keeps the callers' array index in range, so it has to come before
    // inputs[] or outputs[] is touched. On null the answer has already been sent and the caller
    // must simply return.
    if (!io::hardware(x.module()).terminal || x.flag() >= ports) {
        x.answer(kUnsupported, x.param(), x.size());
        return nullptr;
    }
    return &x.module().io().terminal;
}

void write_input(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kInputs);
    if (!t) return;
    // Checked before either field is written, so a refused request leaves the old function and
    // duration in place.
    if (!io::known_input_function(x.param())) return x.answer(kUnsupported, x.param(), x.size());
    t->inputs[x.flag()].function = x.param();
    t->inputs[x.flag()].duration = x.size();
    x.answer(kSuccess);
}

void read_input(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kInputs);
    if (!t) return;
    const auto& in = t->inputs[x.flag()];
    x.answer(kSuccess, in.function, in.duration);
}

void input_status(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kInputs);
    if (!t) return;
    auto& in = t->inputs[x.flag()];
    // Taken before the latch is cleared, so the host still learns of the activation it is
    // clearing. After a press and release, a read with param 0 answers 1 and the next answers 0;
    // while the input is held, the level keeps the status at 1.
    const std::uint32_t status = in.level || in.latched ? 1 : 0;
    if (x.param() == 0) in.latched = false;
    x.answer(kSuccess, status);
}

// Event in bits 0-7, count in 8-15, delay in 16-31. Event 40 with count 3 and delay 0 gives 40 +
// 768 = 0x328. The casts make the shifts unsigned, which a large delay needs.
std::uint32_t packed_param(std::uint8_t event, const PulsePattern& p) {
    return event | static_cast<std::uint32_t>(p.count) << 8 | static_cast<std::uint32_t>(p.delay) << 16;
}
// High in the lower half, low in the upper: 100 and 100 give 0x00640064.
std::uint32_t packed_size(const PulsePattern& p) { return p.high | static_cast<std::uint32_t>(p.low) << 16; }

void write_output(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kOutputs);
    if (!t) return;
    auto& events = t->outputs[x.flag()].events;
    const auto event = static_cast<std::uint8_t>(x.param());
    if (event == 0) {
        events.clear();
        return x.answer(kSuccess);
    }
    if (!listed(kOutputEvents, event)) return x.answer(kUnsupported, x.param(), x.size());
    const PulsePattern p{static_cast<std::uint16_t>(x.param() >> 16), static_cast<std::uint8_t>(x.param() >> 8),
                         static_cast<std::uint16_t>(x.size()), static_cast<std::uint16_t>(x.size() >> 16)};
    if (p.high == 0 && p.low == 0) events.erase(event);
    else events[event] = p;
    x.answer(kSuccess);
}

void read_output(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kOutputs);
    if (!t) return;
    const auto event = static_cast<std::uint8_t>(x.param());
    if (!listed(kOutputEvents, event)) return x.answer(kUnsupported, x.param());
    const auto& events = t->outputs[x.flag()].events;
    const auto it = events.find(event);
    // A listed event that is not enabled is a valid question and is answered with success and an
    // empty pattern, not with an error.
    const PulsePattern p = it == events.end() ? PulsePattern{} : it->second;
    x.answer(kSuccess, packed_param(event, p), packed_size(p));
}

void output_list(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kOutputs);
    if (!t) return;
    Bytes codes;
    for (const auto& [code, p] : t->outputs[x.flag()].events) codes.push_back(code);
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(codes.size()));
    // The count has gone out in the answer, so the host knows how many bytes follow; with no
    // events it expects no block and none is sent.
    if (!codes.empty()) x.send_raw_block(codes);
}

void output_state(Exchange& x) {
    IoTerminal* t = terminal(x, IoTerminal::kOutputs);
    if (!t) return;
    if (x.param() > 1) return x.answer(kUnsupported, x.param());
    // Sets the state directly. Events do not change it: raise only records firings, so the two are
    // reported separately.
    t->outputs[x.flag()].on = x.param() == 1;
    x.answer(kSuccess);
}

// Whether the Wiegand input takes cards: the extended input mode on firmware 4 and above, the legacy
// input side before; on GPIO modules GPIO 2 in Wiegand input mode.
bool wiegand_input_on(const Module& m) {
    const IoHardware hw = io::hardware(m);
    const IoState& s = m.io();
    if (hw.terminal) return io::extended_wiegand(m) ? s.wiegand.input_mode != 0 : s.wiegand.legacy_in.on;
    // The line count is checked first because GPIO 2 means nothing on a module without it. Writing
    // mode 4 to GPIO 3 sets GPIO 2 as well, so looking at this one line covers both ways of
    // turning the input on.
    return hw.gpio_lines > 2 && s.gpio[2].mode == 4;
}

// Delay/count/high/low, as in 0/3/100/100.
std::string pattern_text(const PulsePattern& p) {
    return std::to_string(p.delay) + "/" + std::to_string(p.count) + "/" + std::to_string(p.high) + "/" +
           std::to_string(p.low);
}

// Event codes only, oldest first, as in "39,55"; the patterns are not shown.
std::string fired_text(const std::vector<OutputFiring>& fired) {
    if (fired.empty()) return "none";
    std::string s;
    for (const auto& f : fired) s += (s.empty() ? "" : ",") + std::to_string(f.event);
    return s;
}

// At least two digits, more when the value needs them. The longest result, "0x" with eight digits
// and the terminator, takes 11 of the 16 bytes.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

}  // namespace

// The hardware decides only the GPIO lines. The terminal's ports are filled in for every module,
// but their commands reach them through terminal(), which refuses modules without one.
IoState IoState::defaults(const IoHardware& hw) {
    IoState s;
    // Inputs: identify, cancel, tamper switch, each after 100 ms.
    s.terminal.inputs[0] = {0x30, 100};
    s.terminal.inputs[1] = {0x60, 100};
    s.terminal.inputs[2] = {0x66, 100};
    // OUT0 the door relay, OUT1 an alarm, OUT2 the tamper alarm; LED0 waiting, LED1 green, LED2 red.
    auto& o = s.terminal.outputs;
    // Patterns read delay, count, high, low. Codes 39 and 55 are the successes in kVerifyOutcome
    // and kIdentifyOutcome, so a match gives one pulse of 3000.
    o[0].events = {{39, {0, 1, 3000, 0}}, {55, {0, 1, 3000, 0}}};
    o[1].events = {{40, {0, 3, 100, 100}}, {56, {0, 3, 100, 100}}};
    o[2].events = {{100, {0, 1, 5000, 0}}};
    o[3].events = {{36, {0, 10, 500, 500}}, {52, {0, 10, 500, 500}}};
    o[4].events = {{23, {0, 1, 1000, 0}}, {39, {0, 1, 1000, 0}}, {55, {0, 1, 1000, 0}}};
    // The failure codes of enrolment, verification and identification. A duress match raises 98 or
    // 99 instead, which no factory pattern lists, so by default no output reacts to it.
    o[5].events = {{24, {0, 2, 200, 200}}, {40, {0, 2, 200, 200}}, {56, {0, 2, 200, 200}}};
    s.gpio = default_gpio(hw.gpio_lines);
    return s;
}

std::array<GpioLine, 10> IoState::default_gpio(unsigned lines) {
    std::array<GpioLine, 10> g{};
    if (lines == 0) return g;
    auto line = [](std::uint32_t mode, std::vector<std::array<std::uint16_t, 4>> entries) {
        GpioLine l;
        l.mode = mode;
        l.entries = std::move(entries);
        return l;
    };
    g[0] = line(1, {{1, 2, 0, 0}});                            // enrol, active low
    g[1] = line(1, {{2, 2, 0, 0}});                            // identify, active low
    g[2] = g[3] = line(4, {{26, 8, 16, 1}});                   // Wiegand input
    g[4] = g[5] = line(5, {{26, 8, 16, 1}});                   // Wiegand output
    g[6] = line(2, {{135, 130, 0, 300}, {131, 130, 0, 100}});  // match and enrol success
    g[7] = line(6, {{141, 130, 0, 10}, {136, 130, 2, 30}});    // buzzer: beep, match fail
    if (lines > 8) {
        g[8] = line(2, {{136, 131, 20, 100}});  // match fail, blinking
        g[9] = line(2, {{143, 130, 0, 50}});    // power on
    }
    return g;
}

void IoState::power_up() {
    for (auto& in : terminal.inputs) in.latched = false;
    for (auto& out : terminal.outputs) {
        out.on = false;
        out.fired.clear();
    }
    for (auto& line : gpio) {
        line.fired.clear();
        line.latched = false;
        line.confirm_until.reset();
    }
    wiegand.last_card.reset();
    wiegand.last_action.reset();
}

namespace io {

bool known_input_function(std::uint32_t code) { return listed(kInputFunctions, code); }

IoHardware hardware(const Module& m) {
    if (m.fixed_io()) return *m.fixed_io();
    const FirmwareInfo info = decode_firmware(m.parameter(params::kFirmware).value_or(0));
    switch (info.module_type) {
    case 1:
    case 2:
    case 3: return {true, 0};
    case 6: return {false, 10};
    case 0:
    case 4:
    case 5:
    case 7: return {false, 8};
    default: return m.supports(params::kAuxBaud) ? IoHardware{true, 0} : IoHardware{false, 8};
    }
}

bool extended_wiegand(const Module& m) {
    return decode_firmware(m.parameter(params::kFirmware).value_or(0)).version >= 4;
}

// Delivers one event: each terminal output or GPIO line set to react records a firing, then the
// event joins the activity list and the listener is told. Nothing is switched on or timed here.
void raise(Module& m, std::uint8_t code, std::uint8_t gpio_code, std::uint8_t source) {
    const IoHardware hw = hardware(m);
    IoState& s = m.io();
    if (hw.terminal)
        for (auto& out : s.terminal.outputs)
            if (auto it = out.events.find(code); it != out.events.end()) keep(out.fired, {code, it->second, 0});
    // Zero means the event has no GPIO counterpart, as with terminal inputs and Wiegand cards.
    if (gpio_code != 0) {
        for (unsigned g = 0; g < hw.gpio_lines && g < s.gpio.size(); ++g) {
            GpioLine& line = s.gpio[g];
            if (line.mode != 2 && line.mode != 3 && line.mode != 6) continue;
            // In mode 3 the first entry describes the input, so matching starts at the second.
            for (std::size_t i = line.mode == 3 ? 1 : 0; i < line.entries.size(); ++i) {
                const auto& e = line.entries[i];
                // A GPIO entry has no delay or count, so they become 0 and 1. Code 136 against
                // {136, 130, 2, 30} records the pattern 0/1/2/30 with 130 beside it. The loop goes
                // on after a match, so two entries for the same code both fire.
                if (e[0] == gpio_code) keep(line.fired, {gpio_code, {0, 1, e[2], e[3]}, e[1]});
            }
        }
    }
    keep(s.activity, {code, source});
    // Called last, so a listener that looks at the module finds the firings and the activity entry
    // already there.
    if (s.on_event) s.on_event(code, source);
}

namespace {

// Option byte of an enrolment the module starts by itself: the lowest free ID.
constexpr std::uint8_t kEnrollAutoId = 0x79;

// What an input's function makes the module do by itself: the command it runs (with the option byte of
// an enrolment), a cancel, or a reset. Functions whose commands the simulator lacks (those by Wiegand
// card, and deletion by scan) raise their input's event and nothing more.
enum class Action { None, Command, Cancel, Reset };
struct Function {
    Action action = Action::None;
    std::uint8_t command = 0;
    std::uint8_t flag = 0;
};

Function terminal_function(std::uint32_t code) {
    switch (code) {
    case 0x10: return {Action::Command, 0x05, kEnrollAutoId};  // enrol
    case 0x30: return {Action::Command, 0x11, 0};              // identify
    case 0x49: return {Action::Command, 0x17, 0};              // delete all
    case 0x1A: return {Action::Command, 0x70, kEnrollAutoId};  // enrol after an administrator's finger
    case 0x4C: return {Action::Command, 0x74, 0};              // delete all after an administrator's finger
    case 0x60: return {Action::Cancel};
    case 0x69: return {Action::Reset};
    default: return {};
    }
}

Function gpio_function(std::uint32_t code) {
    switch (code) {
    case 1: return {Action::Command, 0x05, kEnrollAutoId};
    case 2: return {Action::Command, 0x11, 0};
    case 3: return {Action::Command, 0x17, 0};
    case 6: return {Action::Cancel};
    case 7: return {Action::Command, 0x70, kEnrollAutoId};
    case 9: return {Action::Command, 0x74, 0};
    case 10: return {Action::Reset};
    default: return {};
    }
}

void carry_out(Module& m, const Function& f, std::uint8_t source) {
    switch (f.action) {
    case Action::Command: (void)m.run_local(f.command, 0, f.flag, source); break;  // busy: not started
    case Action::Cancel: (void)m.cancel_running(); break;
    case Action::Reset: m.power_cycle(); break;
    case Action::None: break;
    }
}

// GPIO function 4, delete all by confirm: a first activation arms it for the entry's timeout (in 10 ms
// steps), a second one within that time deletes the store.
constexpr std::uint32_t kGpioDeleteAllByConfirm = 4;

}  // namespace

void carry_out_terminal_function(Module& m, std::uint32_t function, std::uint8_t source) {
    carry_out(m, terminal_function(function), source);
}

void carry_out_gpio_function(Module& m, GpioLine& line, std::uint8_t source) {
    const auto& entry = line.entries.front();
    if (entry[0] != kGpioDeleteAllByConfirm) return carry_out(m, gpio_function(entry[0]), source);
    const TimePoint now = Clock::now();
    if (line.confirm_until && now <= *line.confirm_until) {
        line.confirm_until.reset();
        return carry_out(m, {Action::Command, 0x17, 0}, source);
    }
    line.confirm_until = now + std::chrono::milliseconds(10 * entry[2]);
}

void after_answer(Module& m, std::uint8_t command, std::uint8_t result) {
    const Outcome* o = outcome_of(command);
    if (!o) return;
    if (result == kSuccess) raise(m, o->success, o->gpio_success);
    else if (result == kScanSuccess) raise(m, o->processing, o->gpio_processing);
    else if (result == kDuressFinger) raise(m, o->duress, o->gpio_fail);
    else if (result == kProhibited) raise(m, o->prohibited, o->gpio_fail);
    else if (failure(result)) raise(m, o->fail, o->gpio_fail);
}

bool set_input(Module& m, std::size_t n, bool active, std::string& why) {
    const IoHardware hw = hardware(m);
    IoState& s = m.io();
    if (hw.terminal && n < IoTerminal::kInputs) {
        auto& in = s.terminal.inputs[n];
        const bool rising = active && !in.level, falling = !active && in.level;
        in.level = active;
        const auto source = static_cast<std::uint8_t>(kSourceInput0 + n);
        if (rising) {
            in.latched = true;
            raise(m, static_cast<std::uint8_t>(kEventDetectInput0 + n), 0, source);
        }
        // An input given the tamper-switch function reports the switch both ways.
        if (in.function == kInputTamperSwitch && (rising || falling))
            raise(m, rising ? kEventTamperOn : kEventTamperOff, 0, source);
        if (rising) carry_out_terminal_function(m, in.function, source);
        return true;
    }
    if (n < hw.gpio_lines && (s.gpio[n].mode == 1 || s.gpio[n].mode == 3)) {
        GpioLine& line = s.gpio[n];
        const bool rising = active && !line.level;
        line.level = active;
        if (rising) {
            // The event log names three inputs: GPIO lines 0 to 2 report as those, higher lines as input 2.
            const auto k = static_cast<std::uint8_t>(std::min<std::size_t>(n, 2));
            const auto source = static_cast<std::uint8_t>(kSourceInput0 + k);
            line.latched = true;
            raise(m, static_cast<std::uint8_t>(kEventDetectInput0 + k), 0, source);
            if (!line.entries.empty()) carry_out_gpio_function(m, line, source);
        }
        return true;
    }
    why = hw.terminal ? "the terminal has inputs 0 to 2" : "GPIO " + std::to_string(n) + " is not an input";
    return false;
}

bool present_card(Module& m, std::uint32_t card, std::string& why) {
    if (!wiegand_input_on(m)) {
        why = "the Wiegand input is disabled";
        return false;
    }
    WiegandState& w = m.io().wiegand;
    w.last_card = card;
    // Dropped before the search, so a card without a command does not appear to carry the previous
    // card's action.
    w.last_action.reset();
    // The search does not stop at a match, so with a repeated ID the last entry wins.
    for (const auto& [id, action] : w.command_cards)
        if (id == card) w.last_action = action;
    // Raised after the card and its action are stored, so a listener can read both.
    raise(m, kEventDetectWiegand, 0, kSourceWiegand);
    return true;
}

void with_data(Exchange& x, std::size_t bytes, std::size_t max, std::function<void(Exchange&, const Bytes&)> use) {
    // Nothing is announced, so waiting for a block would only time out; the handler runs at once
    // with empty data.
    if (bytes == 0) return use(x, {});
    // Refused without receiving. write_gpio relies on this: for more than 64 entries it passes 8 x
    // 65 = 520 bytes against a limit of 512.
    if (bytes > max) return x.answer(kDataError, x.param(), x.size());
    // The callback takes ownership of the handler and uses the exchange passed to it, so it
    // depends on nothing local to this call. On a timeout or a bad block the handler does not run
    // and the settings stay as they were.
    x.receive_raw_block(bytes, [use = std::move(use)](Exchange& x, RawStatus st, Bytes& b) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut);
        if (st != RawStatus::Ok) return x.answer(kDataError);
        use(x, b);
    });
}

std::string describe(const Module& m) {
    const IoHardware hw = hardware(m);
    const IoState& s = m.io();
    std::string out = "hardware: terminal=" + std::string(hw.terminal ? "yes" : "no") +
                      " gpio=" + std::to_string(hw.gpio_lines) +
                      " wiegand=" + (hw.terminal ? (extended_wiegand(m) ? "extended" : "legacy") : "gpio") + "\n";
    if (hw.terminal) {
        for (std::size_t i = 0; i < IoTerminal::kInputs; ++i) {
            const auto& in = s.terminal.inputs[i];
            out += "input " + std::to_string(i) + ": function=" + hex(in.function) +
                   " duration=" + std::to_string(in.duration) + " level=" + (in.level ? "on" : "off") +
                   " latched=" + (in.latched ? "yes" : "no") + "\n";
        }
        for (std::size_t o = 0; o < IoTerminal::kOutputs; ++o) {
            const auto& output = s.terminal.outputs[o];
            std::string events;
            for (const auto& [code, p] : output.events)
                events += (events.empty() ? "" : ",") + std::to_string(code) + ":" + pattern_text(p);
            out += "output " + std::to_string(o) + ": state=" + (output.on ? "on" : "off") +
                   " events=" + (events.empty() ? "none" : events) + " fired=" + fired_text(output.fired) + "\n";
        }
    }
    for (unsigned g = 0; g < hw.gpio_lines; ++g) {
        const GpioLine& line = s.gpio[g];
        std::string entries;
        for (const auto& e : line.entries)
            entries += (entries.empty() ? "" : ",") + std::to_string(e[0]) + "/" + std::to_string(e[1]) + "/" +
                       std::to_string(e[2]) + "/" + std::to_string(e[3]);
        out += "gpio " + std::to_string(g) + ": mode=" + std::to_string(line.mode) +
               " entries=" + (entries.empty() ? "none" : entries) + " level=" + (line.level ? "on" : "off") +
               " latched=" + (line.latched ? "yes" : "no") + " fired=" + fired_text(line.fired) + "\n";
    }
    const WiegandState& w = s.wiegand;
    std::string cards, alts;
    for (const auto& [id, action] : w.command_cards)
        cards += (cards.empty() ? "" : ",") + std::to_string(id) + ":" + hex(action);
    for (const auto& [field, value] : w.alt_values)
        alts += (alts.empty() ? "" : ",") + std::to_string(field) + ":" + std::to_string(value);
    auto legacy = [](const WiegandState::Legacy& l) {
        return std::string(l.on ? "on" : "off") + "/" + std::to_string(l.fc_bits) + "/" + std::to_string(l.fc_code);
    };
    if (hw.terminal)
        out += "wiegand: format=" + std::to_string(w.format.format) + " bits=" + std::to_string(w.format.total_bits) +
               " width=" + std::to_string(w.format.pulse_width) +
               " interval=" + std::to_string(w.format.pulse_interval) + " input=" + hex(w.input_mode) +
               " output=" + std::to_string(w.output_mode) + " extra=" + std::to_string(w.extra) +
               " options=" + std::to_string(w.options) + " alt=" + (alts.empty() ? "none" : alts) +
               " cards=" + (cards.empty() ? "none" : cards) + " legacy-in=" + legacy(w.legacy_in) +
               " legacy-out=" + legacy(w.legacy_out) + "\n";
    out += "card: last=" + (w.last_card ? std::to_string(*w.last_card) : std::string("none")) +
           " action=" + (w.last_action ? hex(*w.last_action) : std::string("none")) + "\n";
    std::string events;
    for (const auto& e : s.activity) events += (events.empty() ? "" : ",") + std::to_string(e.code);
    out += "events: " + (events.empty() ? std::string("none") : events) + "\n";
    return out;
}

}  // namespace io

// Registered without looking at the hardware; each handler asks terminal() when the command
// arrives, so the answer follows the module's current firmware parameter.
void add_io_commands(Registry& r) {
    r.add(cmd::kWriteInput, write_input);
    r.add(cmd::kReadInput, read_input);
    r.add(cmd::kInputStatus, input_status);
    r.add(cmd::kWriteOutput, write_output);
    r.add(cmd::kReadOutput, read_output);
    r.add(cmd::kOutputList, output_list);
    r.add(cmd::kOutputState, output_state);
}

}  // namespace fpmsim
