// SPDX-License-Identifier: Apache-2.0
#include "support/wire.hpp"

#include <algorithm>
#include <cstdio>

namespace fpmtest {

namespace {

void finish(Bytes& p) {
    // The sum is taken before the vector grows, so it covers the start code through the flag. For
    // packet(0x05) that is 40 + 05, giving checksum 45.
    p.push_back(byteSum(p));
    p.push_back(kEndCode);
}

}  // namespace

std::uint8_t byteSum(const Bytes& data) {
    unsigned sum = 0;
    for (auto b : data) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Bytes packet(std::uint8_t command, std::uint32_t param, std::uint32_t size, std::uint8_t flag) {
    Bytes p{kStartCode, command};
    appendLe32(p, param);
    appendLe32(p, size);
    p.push_back(flag);
    finish(p);
    return p;
}

Bytes networkPacket(std::uint16_t moduleId, std::uint8_t command, std::uint32_t param, std::uint32_t size,
                    std::uint8_t flag) {
    Bytes p{kNetworkStartCode, static_cast<std::uint8_t>(moduleId & 0xFF), static_cast<std::uint8_t>(moduleId >> 8),
            command};
    appendLe32(p, param);
    appendLe32(p, size);
    p.push_back(flag);
    finish(p);
    return p;
}

Bytes asciiHex(const Bytes& data) {
    static const char digits[] = "0123456789ABCDEF";
    Bytes out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        out.push_back(static_cast<std::uint8_t>(digits[b >> 4]));
        out.push_back(static_cast<std::uint8_t>(digits[b & 0x0F]));
    }
    return out;
}

Bytes rawBlock(const Bytes& data) {
    Bytes out = data;
    out.push_back(kEndCode);
    return out;
}

// Taking a by value leaves the caller's left operand unchanged and lets x + x work, because a
// vector must not insert its own range into itself.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes testPattern(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    // The + 1 gives seed 0 the state 1; from state 0 the xor-shift steps would never leave zero.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return out;
}

PacketFields parsePacket(const Bytes& p) {
    PacketFields f;
    if (p.size() == kPacketSize) {
        f.start = p[0];
        f.command = p[1];
        f.param = le32At(p, 2);
        f.size = le32At(p, 6);
        f.flag = p[10];
        f.checksum = p[11];
        f.end = p[12];
    } else if (p.size() == kNetworkPacketSize) {
        f.start = p[0];
        f.moduleId = static_cast<std::uint16_t>(p[1] | (p[2] << 8));
        f.command = p[3];
        f.param = le32At(p, 4);
        f.size = le32At(p, 8);
        f.flag = p[12];
        f.checksum = p[13];
        f.end = p[14];
    }
    return f;
}

std::optional<std::string> framingProblem(const Bytes& p) {
    if (p.empty()) return "no bytes";
    std::size_t want = 0;
    if (p[0] == kStartCode) {
        want = kPacketSize;
    } else if (p[0] == kNetworkStartCode) {
        want = kNetworkPacketSize;
    } else {
        return "start code " + hex(Bytes{p[0]}) + " is neither 40 nor 41";
    }
    // Must come before the checks below, which index from the end of a packet of exactly want
    // bytes.
    if (p.size() != want) {
        return "length " + std::to_string(p.size()) + ", a packet with start code " + hex(Bytes{p[0]}) + " has " +
               std::to_string(want);
    }
    Bytes body(p.begin(), p.end() - 2);
    if (p[want - 2] != byteSum(body)) {
        return "checksum " + hex(Bytes{p[want - 2]}) + ", the bytes sum to " + hex(Bytes{byteSum(body)});
    }
    if (p[want - 1] != kEndCode) return "end code " + hex(Bytes{p[want - 1]}) + " instead of 0A";
    return std::nullopt;
}

std::string hex(const Bytes& data, std::size_t limit) {
    std::string out;
    const std::size_t n = std::min(limit, data.size());
    char buf[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        if (i) out += ' ';
        out += buf;
    }
    if (n < data.size()) out += " ... (" + std::to_string(data.size()) + " bytes)";
    if (data.empty()) out = "(none)";
    return out;
}

std::string describeMismatch(const Bytes& expected, const Bytes& got) {
    std::size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    // Running out of both sides together means equality. If got is only the first 10 bytes of a
    // 13-byte packet, the difference is reported at offset 10.
    if (at == expected.size() && at == got.size()) return "equal";
    std::string out;
    if (expected.size() <= 48 && got.size() <= 48) {
        out = "expected " + hex(expected) + "\n     got " + hex(got);
    } else {
        // Keeps up to 8 equal bytes as context: a difference at offset 100 shows offsets 92 to
        // 123. The test avoids unsigned wrap-around below 8.
        const std::size_t from = at >= 8 ? at - 8 : 0;
        auto window = [&](const Bytes& b) {
            if (from >= b.size()) return std::string("(ends before)");
            return hex(Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                             b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + 32))),
                       32);
        };
        out = "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(got.size()) +
              "; from offset " + std::to_string(from) + ":\n  expected " + window(expected) + "\n       got " +
              window(got);
    }
    return out + "\n  (first difference at offset " + std::to_string(at) + ")";
}

}  // namespace fpmtest
