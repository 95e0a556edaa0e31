// SPDX-License-Identifier: Apache-2.0
// Byte-level helpers for the tests: the module's packets built independently of the library, ASCII-hex
// line encoding, test patterns and hex dumps for failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace fpmtest {

inline constexpr std::uint8_t kStartCode = 0x40;         // standard packet, 13 bytes
inline constexpr std::uint8_t kNetworkStartCode = 0x41;  // network packet, 15 bytes
inline constexpr std::uint8_t kEndCode = 0x0A;
inline constexpr std::size_t kPacketSize = 13;
inline constexpr std::size_t kNetworkPacketSize = 15;

// 40 cmd param(4, LE) size(4, LE) flag checksum 0A
Bytes packet(std::uint8_t command, std::uint32_t param = 0, std::uint32_t size = 0, std::uint8_t flag = 0);
// 41 id(2, LE) cmd param(4, LE) size(4, LE) flag checksum 0A
Bytes networkPacket(std::uint16_t moduleId, std::uint8_t command, std::uint32_t param = 0, std::uint32_t size = 0,
                    std::uint8_t flag = 0);

// Low 8 bits of the sum of all bytes of data.
std::uint8_t byteSum(const Bytes& data);

// Two uppercase hexadecimal characters per byte, high nibble first.
Bytes asciiHex(const Bytes& data);
// Raw data block on the wire: the data, then the end byte 0x0A.
Bytes rawBlock(const Bytes& data);
Bytes operator+(Bytes a, const Bytes& b);
// Deterministic pseudo-random bytes.
Bytes testPattern(std::size_t n, std::uint32_t seed = 1);

// The fields of a packet of either framing (by its length).
struct PacketFields {
    std::uint8_t start = 0;
    std::uint16_t moduleId = 0;
    std::uint8_t command = 0;
    std::uint32_t param = 0;
    std::uint32_t size = 0;
    std::uint8_t flag = 0;
    std::uint8_t checksum = 0;
    std::uint8_t end = 0;
};
PacketFields parsePacket(const Bytes& p);
// nullopt when p is a well-formed packet (right length for its start code, checksum, end code),
// otherwise what is wrong with it.
std::optional<std::string> framingProblem(const Bytes& p);

// "40 05 00 ..." of at most limit bytes, with the total length when cut.
std::string hex(const Bytes& data, std::size_t limit = 48);
// Describes the difference of two byte strings (lengths, first differing offset, both sides around it).
std::string describeMismatch(const Bytes& expected, const Bytes& got);

}  // namespace fpmtest
