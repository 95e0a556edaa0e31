// SPDX-License-Identifier: Apache-2.0
// The GPIO commands of modules with GPIO lines (8, or 10 on module type 6):
//
//   0x36 GR  param gpio -> param mode << 16 | gpio, size n, then the n 8-byte entries as a raw block
//   0x37 GW  param mode << 16 | gpio, size n, then n 8-byte entries as a raw block (none for n = 0);
//            mode 0 disables; 1 takes one input entry, 3 an input entry and output entries, 2 and 6
//            output or buzzer entries; 4 (on GPIO 2 or 3) and 5 (on 4 or 5) take one Wiegand entry
//            and set both lines of the pair
//   0x38 GC  every line disabled                               0x39 GD  the factory settings
//
// Lines the module lacks, unknown modes and entry counts a mode cannot take are answered 0x75 (after
// the entries announced have been received); a GPIO line holds at most 24 entries.
#include "sim/io.h"
#include "sim/module.h"

namespace fpmsim {
namespace {

using namespace wire::result;

namespace cmd {
constexpr std::uint8_t kRead = 0x36;
constexpr std::uint8_t kWrite = 0x37;
constexpr std::uint8_t kClear = 0x38;
constexpr std::uint8_t kDefault = 0x39;
}  // namespace cmd

constexpr std::size_t kEntry = 8;
// More entries than this are refused unread; up to it they are received and then judged.
constexpr std::uint32_t kMaxAnnounced = 64;

unsigned lines(Exchange& x) { return io::hardware(x.module()).gpio_lines; }

void read_gpio(Exchange& x) {
    const std::uint32_t g = x.param();
    if (g >= lines(x)) return x.answer(kUnsupported, x.param());
    const GpioLine& line = x.module().io().gpio[g];
    Bytes b;
    for (const auto& e : line.entries)
        for (std::uint16_t w : e) wire::put_le16(b, w);
    x.answer(kSuccess, line.mode << 16 | g, static_cast<std::uint32_t>(line.entries.size()));
    if (!b.empty()) x.send_raw_block(b);
}

// Whether `mode` on line `g` takes `n` entries; the lines it sets.
bool judge(std::uint32_t mode, std::uint32_t g, std::size_t n, unsigned count, std::vector<unsigned>& set) {
    if (g >= count || n > IoState::kMaxGpioEntries) return false;
    switch (mode) {
    case 0: set = {g}; return true;
    case 1: set = {g}; return n == 1;
    case 2:
    case 6: set = {g}; return true;
    case 3: set = {g}; return n >= 1;
    case 4: set = {2, 3}; return (g == 2 || g == 3) && n == 1;
    case 5: set = {4, 5}; return (g == 4 || g == 5) && n == 1;
    default: return false;
    }
}

void store(Exchange& x, const Bytes& data) {
    const std::uint32_t mode = x.param() >> 16, g = x.param() & 0xFFFF;
    const std::size_t n = data.size() / kEntry;
    std::vector<unsigned> set;
    if (!judge(mode, g, n, lines(x), set)) return x.answer(kUnsupported, x.param(), x.size());
    std::vector<std::array<std::uint16_t, 4>> entries;
    for (std::size_t i = 0; i < n && mode != 0; ++i) {
        std::array<std::uint16_t, 4> e{};
        for (int w = 0; w < 4; ++w) e[w] = wire::get_le16(data.data() + kEntry * i + 2 * w);
        entries.push_back(e);
    }
    for (unsigned l : set) {
        GpioLine& target = x.module().io().gpio[l];
        target.mode = mode;
        target.entries = entries;
    }
    x.answer(kSuccess, x.param(), x.size());
}

void write_gpio(Exchange& x) {
    if (lines(x) == 0) return x.answer(kUnsupported, x.param(), x.size());
    const std::size_t bytes = x.size() > kMaxAnnounced ? kEntry * (kMaxAnnounced + 1) : kEntry * x.size();
    io::with_data(x, bytes, kEntry * kMaxAnnounced, store);
}

void clear_gpio(Exchange& x) {
    const unsigned n = lines(x);
    if (n == 0) return x.answer(kUnsupported);
    for (unsigned g = 0; g < n; ++g) {
        GpioLine& line = x.module().io().gpio[g];
        line.mode = 0;
        line.entries.clear();
    }
    x.answer(kSuccess);
}

void default_gpio(Exchange& x) {
    const unsigned n = lines(x);
    if (n == 0) return x.answer(kUnsupported);
    auto& gpio = x.module().io().gpio;
    const auto defaults = IoState::default_gpio(n);
    for (unsigned g = 0; g < n; ++g) {
        gpio[g].mode = defaults[g].mode;
        gpio[g].entries = defaults[g].entries;
    }
    x.answer(kSuccess);
}

}  // namespace

void add_gpio_commands(Registry& r) {
    r.add(cmd::kRead, read_gpio);
    r.add(cmd::kWrite, write_gpio);
    r.add(cmd::kClear, clear_gpio);
    r.add(cmd::kDefault, default_gpio);
}

}  // namespace fpmsim
