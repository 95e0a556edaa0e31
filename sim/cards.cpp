// SPDX-License-Identifier: Apache-2.0
// The smart-card reader: reading the card on the reader (raw block, or data packets with the access
// groups), writing it from data packets, formatting it, the card mode, the site keys and key options,
// and the card layout.
//
// A card opens only with the module's active site key (the secondary one when key option bit 0 is
// set; with auto update, bit 1, a card of the other key is moved to the active one). No card on the
// reader, or one that does not open, is answered with 0xA0 at once. A site-key request whose first
// key block is not the primary key is answered with 0x6A; a key block with a wrong sum with 0x82.
#include <algorithm>

#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::uint8_t kRead = 0xA0;
constexpr std::uint8_t kSetMode = 0xA2;
constexpr std::uint8_t kGetMode = 0xA8;
constexpr std::uint8_t kWriteKey = 0xAA;
constexpr std::uint8_t kReadKeyOptions = 0xAB;
constexpr std::uint8_t kReadLayout = 0xAC;
constexpr std::uint8_t kWriteLayout = 0xAD;
constexpr std::uint8_t kFormat = 0xAE;
constexpr std::uint8_t kWrite = 0xAF;
constexpr std::uint8_t kReadWithGroups = 0xB7;
constexpr std::uint8_t kWithGroups = 0x08;
constexpr std::size_t kKeyBlock = 8;

CardReader& reader(Exchange& x) { return x.module().peripherals().cards; }

void read(Exchange& x) {
    CardReader& r = reader(x);
    if (!r.card_opens()) return x.answer(kCardError);
    const Bytes data = r.card->data();
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(data.size()));
    x.send_raw_block(data);
}

// size = chunk size; the 4 access-group bytes follow the templates.
void read_with_groups(Exchange& x) {
    CardReader& r = reader(x);
    if (!r.card_opens()) return x.answer(kCardError);
    Bytes data = r.card->data();
    data.insert(data.end(), r.card->groups.begin(), r.card->groups.end());
    const std::size_t chunk = fp::chunk_size(x.size(), data.size());
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(data.size()));
    x.send_data_packets(std::move(data), chunk, [](Exchange&, bool) {});
}

// param = user ID; size = template size | templates << 16 | security (and limit) << 24; flag bit 0
// and 1 duress, bit 3 access groups. The data (templates, then 4 group bytes) comes in data packets,
// then the final answer.
void write(Exchange& x) {
    CardReader& r = reader(x);
    if (!r.card_opens()) return x.answer(kCardError);
    const std::size_t size = x.size() & 0xFFFF;
    const std::size_t count = x.size() >> 16 & 0xFF;
    if (count > 2) return x.answer(kUnsupported, x.param(), x.size());
    const bool groups = x.flag() & kWithGroups;
    const std::size_t total = count * size + (groups ? 4 : 0);
    x.answer(kSuccess, x.param(), x.size());
    x.receive_data_packets(total, [size, count, groups](Exchange& x, bool ok, Bytes& data) {
        if (!ok || data.size() != count * size + (groups ? 4 : 0)) return;
        CardReader& r = reader(x);
        if (!r.card) return x.answer(kCardError);
        VirtualCard& c = *r.card;
        c.user = x.param();
        c.security_and_limit = static_cast<std::uint8_t>(x.size() >> 24);
        c.templates.clear();
        for (std::size_t i = 0; i < count; ++i)
            c.templates.push_back(
                {Bytes(data.begin() + static_cast<long>(i * size), data.begin() + static_cast<long>((i + 1) * size)),
                 (x.flag() >> i & 1) != 0});
        c.groups.fill(0xFF);
        if (groups) std::copy(data.end() - 4, data.end(), c.groups.begin());
        c.key = r.active_key();
        x.answer(kSuccess, x.param());
    });
}

void format(Exchange& x) {
    CardReader& r = reader(x);
    if (!r.card_opens()) return x.answer(kCardError);
    r.card->blank();
    x.answer(kSuccess);
}

void set_mode(Exchange& x) {
    reader(x).mode = x.flag();
    x.answer(kSuccess);
}

void get_mode(Exchange& x) { x.answer(kSuccess, 0, reader(x).mode); }

// One key block: 6 key bytes and their 16-bit sum; nullopt when the sum is wrong.
std::optional<SiteKey> key_of(const std::uint8_t* block) {
    SiteKey k;
    std::copy(block, block + 6, k.begin());
    if (wire::sum16(std::span<const std::uint8_t>(block, 6)) != wire::get_le16(block + 6)) return std::nullopt;
    return k;
}

// param 0: key options in flag, one block with the primary key; 1: primary key, new primary key; 2:
// primary key, new secondary key.
void write_key(Exchange& x) {
    const std::size_t blocks = x.param() == 0 ? 1 : 2;
    if (x.param() > 2 || x.size() != blocks * kKeyBlock) return x.answer(kUnsupported, x.param(), x.size());
    x.receive_raw_block(x.size(), [blocks](Exchange& x, RawStatus st, Bytes& data) {
        if (st != RawStatus::Ok) return x.answer(st == RawStatus::BadEnd ? kDataError : kTimeOut);
        const auto first = key_of(data.data());
        const auto second = blocks == 2 ? key_of(data.data() + kKeyBlock) : std::optional<SiteKey>(SiteKey{});
        std::fill(data.begin(), data.end(), 0);
        if (!first || !second) return x.answer(kDataError);
        CardReader& r = reader(x);
        if (*first != r.primary) return x.answer(kNotMatch);
        switch (x.param()) {
        case 0: r.key_options = x.flag() & 3; break;
        case 1: r.primary = *second; break;
        default: r.secondary = *second; break;
        }
        x.answer(kSuccess, x.param());
    });
}

void read_key_options(Exchange& x) { x.answer(kSuccess, reader(x).key_options); }

void write_layout(Exchange& x) {
    if (x.size() != 7) return x.answer(kUnsupported, 0, x.size());
    x.receive_raw_block(7, [](Exchange& x, RawStatus st, Bytes& data) {
        if (st != RawStatus::Ok) return x.answer(st == RawStatus::BadEnd ? kDataError : kTimeOut);
        std::copy(data.begin(), data.end(), reader(x).layout.begin());
        x.answer(kSuccess);
    });
}

void read_layout(Exchange& x) {
    const auto& l = reader(x).layout;
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(l.size()));
    x.send_raw_block(Bytes(l.begin(), l.end()));
}

}  // namespace

void add_card_commands(Registry& r) {
    r.add(kRead, read);
    r.add(kReadWithGroups, read_with_groups);
    r.add(kWrite, write);
    r.add(kFormat, format);
    r.add(kSetMode, set_mode);
    r.add(kGetMode, get_mode);
    r.add(kWriteKey, write_key);
    r.add(kReadKeyOptions, read_key_options);
    r.add(kWriteLayout, write_layout);
    r.add(kReadLayout, read_layout);
}

}  // namespace fpmsim
