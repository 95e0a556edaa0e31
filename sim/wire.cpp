// SPDX-License-Identifier: Apache-2.0
#include "sim/wire.h"

namespace fpmsim::wire {

// Truncating the 32-bit sum loses nothing: even after wraparound its low bits equal the sum modulo
// 256.
std::uint8_t sum8(std::span<const std::uint8_t> bytes) { return static_cast<std::uint8_t>(sum32(bytes)); }

std::uint16_t sum16(std::span<const std::uint8_t> bytes) { return static_cast<std::uint16_t>(sum32(bytes)); }

std::uint32_t sum32(std::span<const std::uint8_t> bytes) {
    std::uint32_t s = 0;
    for (std::uint8_t b : bytes) s += b;
    return s;
}

void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_le16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::uint32_t get_le32(const std::uint8_t* p) {
    // Each byte is widened to unsigned first, since shifting a promoted int by 24 could reach the
    // sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint16_t get_le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

Bytes encode(const Packet& p, bool network) {
    Bytes out;
    out.reserve(packet_size(network));
    if (network) {
        out.push_back(kStartNetwork);
        put_le16(out, p.module_id);
    } else {
        out.push_back(kStartSingle);
    }
    out.push_back(p.command);
    put_le32(out, p.param);
    put_le32(out, p.size);
    out.push_back(p.flag);
    // The sum covers start code through flag: command 0x04 with all else zero in single framing
    // gives 0x40 + 0x04 = 0x44.
    out.push_back(sum8(out));
    out.push_back(kEnd);
    return out;
}

std::optional<Packet> decode(std::span<const std::uint8_t> b, bool network) {
    const std::size_t n = packet_size(network);
    // Must come first, as the checks below index up to n - 1; bytes beyond n are ignored.
    if (b.size() < n) return std::nullopt;
    if (b[0] != (network ? kStartNetwork : kStartSingle)) return std::nullopt;
    if (b[n - 1] != kEnd || b[n - 2] != sum8(b.first(n - 2))) return std::nullopt;
    Packet p;
    std::size_t i = 1;
    if (network) {
        p.module_id = get_le16(&b[1]);
        // The ID shifts the command from offset 1 to 3, so the flag lands at 12 instead of 10,
        // just before the checksum.
        i = 3;
    }
    p.command = b[i];
    p.param = get_le32(&b[i + 1]);
    p.size = get_le32(&b[i + 5]);
    p.flag = b[i + 9];
    return p;
}

Bytes id_answer(std::uint16_t module_id) {
    Bytes out{kStartNetwork, static_cast<std::uint8_t>(module_id), static_cast<std::uint8_t>(module_id >> 8)};
    out.push_back(sum8(out));
    return out;
}

Bytes to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    Bytes out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(static_cast<std::uint8_t>(kDigits[b >> 4]));
        out.push_back(static_cast<std::uint8_t>(kDigits[b & 0x0F]));
    }
    return out;
}

int hex_digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parse_hex_bytes(const std::string& text, Bytes& out) {
    out.clear();
    // Pending high nibble, or -1 between bytes.
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == ':' || ch == '-') {
            // Separators may not split a byte: "00 11" parses, "0 011" fails.
            if (high >= 0) return false;
            continue;
        }
        const int d = hex_digit(static_cast<std::uint8_t>(ch));
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // An odd digit left over fails, though out keeps the bytes parsed so far; empty text succeeds
    // with no bytes.
    return high < 0;
}

}  // namespace fpmsim::wire
