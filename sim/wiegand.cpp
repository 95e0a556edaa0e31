// SPDX-License-Identifier: Apache-2.0
// The Wiegand commands of I/O terminals. Every terminal has the legacy settings; firmware 4 and above
// also the extended configuration (other modules answer these commands 0x75):
//
//   0x41 WW  flag 0 input side / 1 output side, param fc bits << 16 | 0x22 (input on) or 0x5A (output
//            on), size facility code                          0x42 WR  flag side -> the same fields
//   0xC0 WWX flag format, param width << 16 | interval (us), size n, then n format bytes as a raw block:
//            total bits, field count, (start, length) pairs; a custom format then the parity count,
//            per parity bit kind, position, low and high mask (4 bytes each), and the 2-byte ID mask.
//            Format 1 has no bytes. The width travels back in 8 bits, so it is at most 255.
//   0xC1 WRX -> param format << 24 | width << 16 | interval, size n, then the format bytes
//   0xC4 WFW size field (0-11, 255 the fail ID), flag 0 sets param as its alternative value, 1 clears it
//   0xC5 WFR size field -> param value, or 0x69 when none is set
//   0xC6 WPW param input << 16 | extra << 8 | output (0-3), size options (bit 0 inverse parity, bit 1
//            fail ID)                                          0xC7 WPR -> the same fields
//   0x68 WM  param action (an input function), size card ID; at most 16 cards (0x6D when full)
//   0x69 WL  -> param count, size 5 x count, then per card its ID (4 bytes) and action
//   0x6A WC  every command card removed
#include "sim/io.h"
#include "sim/module.h"

namespace fpmsim {
namespace {

using namespace wire::result;

namespace cmd {
constexpr std::uint8_t kLegacyWrite = 0x41;
constexpr std::uint8_t kLegacyRead = 0x42;
constexpr std::uint8_t kWriteFormat = 0xC0;
constexpr std::uint8_t kReadFormat = 0xC1;
constexpr std::uint8_t kWriteAlt = 0xC4;
constexpr std::uint8_t kReadAlt = 0xC5;
constexpr std::uint8_t kWritePort = 0xC6;
constexpr std::uint8_t kReadPort = 0xC7;
constexpr std::uint8_t kAddCard = 0x68;
constexpr std::uint8_t kListCards = 0x69;
constexpr std::uint8_t kClearCards = 0x6A;
}  // namespace cmd

constexpr std::uint32_t kLegacyIn = 0x22;
constexpr std::uint32_t kLegacyOut = 0x5A;
constexpr std::uint32_t kFailIdField = 255;
constexpr std::uint32_t kMaxFields = 12;
constexpr std::uint32_t kMaxParity = 8;
constexpr std::uint32_t kMaxFormatBytes = 512;  // refused unread beyond this

WiegandState* terminal(Exchange& x, bool extended) {
    Module& m = x.module();
    if (!io::hardware(m).terminal || (extended && !io::extended_wiegand(m))) {
        x.answer(kUnsupported, x.param(), x.size());
        return nullptr;
    }
    return &m.io().wiegand;
}

void legacy_write(Exchange& x) {
    WiegandState* w = terminal(x, false);
    if (!w) return;
    if (x.flag() > 1) return x.answer(kUnsupported, x.param(), x.size());
    WiegandState::Legacy& side = x.flag() == 0 ? w->legacy_in : w->legacy_out;
    side.on = (x.param() & 0xFF) == (x.flag() == 0 ? kLegacyIn : kLegacyOut);
    side.fc_bits = static_cast<std::uint16_t>(x.param() >> 16);
    side.fc_code = x.size();
    x.answer(kSuccess);
}

void legacy_read(Exchange& x) {
    WiegandState* w = terminal(x, false);
    if (!w) return;
    if (x.flag() > 1) return x.answer(kUnsupported);
    const WiegandState::Legacy& side = x.flag() == 0 ? w->legacy_in : w->legacy_out;
    const std::uint32_t on = side.on ? (x.flag() == 0 ? kLegacyIn : kLegacyOut) : 0;
    x.answer(kSuccess, static_cast<std::uint32_t>(side.fc_bits) << 16 | on, side.fc_code);
}

// Whether the format bytes are complete for their counts.
bool well_formed(std::uint8_t format, const Bytes& d) {
    if (d.size() < 2 || d[1] > kMaxFields) return false;
    std::size_t need = 2 + 2 * std::size_t{d[1]};
    if (format == 2) return d.size() == need;
    if (d.size() < need + 1 || d[need] > kMaxParity) return false;
    need += 1 + 10 * std::size_t{d[need]} + 2;
    return d.size() == need;
}

void apply_format(Exchange& x, const Bytes& data) {
    WiegandState& w = x.module().io().wiegand;
    const std::uint8_t format = x.flag();
    const auto width = static_cast<std::uint16_t>(x.param() >> 16), interval = static_cast<std::uint16_t>(x.param());
    if (format < 1 || format > 3 || x.param() >> 16 > 0xFF) return x.answer(kUnsupported, x.param(), x.size());
    if (format != 1 && !well_formed(format, data)) return x.answer(kDataError, x.param(), x.size());
    w.format.format = format;
    w.format.pulse_width = width;
    w.format.pulse_interval = interval;
    w.format.data = format == 1 ? Bytes{} : data;
    w.format.total_bits = format == 1 ? 26 : data[0];
    x.answer(kSuccess);
}

void write_format(Exchange& x) {
    if (!terminal(x, true)) return;
    io::with_data(x, x.size(), kMaxFormatBytes, apply_format);
}

void read_format(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    const WiegandFormat& f = w->format;
    const std::uint32_t param = static_cast<std::uint32_t>(f.format) << 24 | (f.pulse_width & 0xFFu) << 16 |
                                f.pulse_interval;
    x.answer(kSuccess, param, static_cast<std::uint32_t>(f.data.size()));
    if (!f.data.empty()) x.send_raw_block(f.data);
}

bool valid_field(std::uint32_t field) { return field < kMaxFields || field == kFailIdField; }

void write_alt(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    if (!valid_field(x.size()) || x.flag() > 1) return x.answer(kUnsupported, x.param(), x.size());
    if (x.flag() == 1) w->alt_values.erase(x.size());
    else w->alt_values[x.size()] = x.param();
    x.answer(kSuccess, x.param(), x.size());
}

void read_alt(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    if (!valid_field(x.size())) return x.answer(kUnsupported, 0, x.size());
    const auto it = w->alt_values.find(x.size());
    if (it == w->alt_values.end()) return x.answer(kNotFound, 0, x.size());
    x.answer(kSuccess, it->second, x.size());
}

void write_port(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    const auto output = static_cast<std::uint8_t>(x.param());
    if (output > 3 || x.size() > 3) return x.answer(kUnsupported, x.param(), x.size());
    w->input_mode = static_cast<std::uint16_t>(x.param() >> 16);
    w->extra = static_cast<std::uint8_t>(x.param() >> 8);
    w->output_mode = output;
    w->options = x.size();
    x.answer(kSuccess, x.param(), x.size());
}

void read_port(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    const std::uint32_t param = static_cast<std::uint32_t>(w->input_mode) << 16 |
                                static_cast<std::uint32_t>(w->extra) << 8 | w->output_mode;
    x.answer(kSuccess, param, w->options);
}

void add_card(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    if (!io::known_input_function(x.param())) return x.answer(kUnsupported, x.param(), x.size());
    for (auto& [id, action] : w->command_cards)
        if (id == x.size()) {
            action = static_cast<std::uint8_t>(x.param());
            return x.answer(kSuccess, x.param(), x.size());
        }
    if (w->command_cards.size() >= IoState::kMaxCommandCards) return x.answer(kMemoryFull, x.param(), x.size());
    w->command_cards.emplace_back(x.size(), static_cast<std::uint8_t>(x.param()));
    x.answer(kSuccess, x.param(), x.size());
}

void list_cards(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    Bytes b;
    for (const auto& [id, action] : w->command_cards) {
        wire::put_le32(b, id);
        b.push_back(action);
    }
    x.answer(kSuccess, static_cast<std::uint32_t>(w->command_cards.size()), static_cast<std::uint32_t>(b.size()));
    if (!b.empty()) x.send_raw_block(b);
}

void clear_cards(Exchange& x) {
    WiegandState* w = terminal(x, true);
    if (!w) return;
    w->command_cards.clear();
    x.answer(kSuccess);
}

}  // namespace

void add_wiegand_commands(Registry& r) {
    r.add(cmd::kLegacyWrite, legacy_write);
    r.add(cmd::kLegacyRead, legacy_read);
    r.add(cmd::kWriteFormat, write_format);
    r.add(cmd::kReadFormat, read_format);
    r.add(cmd::kWriteAlt, write_alt);
    r.add(cmd::kReadAlt, read_alt);
    r.add(cmd::kWritePort, write_port);
    r.add(cmd::kReadPort, read_port);
    r.add(cmd::kAddCard, add_card);
    r.add(cmd::kListCards, list_cards);
    r.add(cmd::kClearCards, clear_cards);
}

}  // namespace fpmsim
