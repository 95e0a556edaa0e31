// SPDX-License-Identifier: Apache-2.0
// Little-endian words, byte sums and slices of byte strings, for every test suite. Header only and free of
// the library, so the simulator's and the windowed tool's tests use it as the library's tests do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fpmtest {

using Bytes = std::vector<std::uint8_t>;

// v as four bytes, low byte first.
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// Appends v, low byte first.
inline void appendLe32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The four bytes of b from offset at, low byte first.
inline std::uint32_t le32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes v over the four bytes of b from offset at, low byte first.
inline void putLe32At(Bytes& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The unsigned 32-bit sum of the bytes (the data packets' checksum and the files' sums).
inline std::uint32_t sum32(const Bytes& b) {
    std::uint32_t s = 0;
    for (auto x : b) s += x;
    return s;
}

// n bytes of b from offset from.
inline Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

}  // namespace fpmtest
