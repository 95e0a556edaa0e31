/* SPDX-License-Identifier: Apache-2.0 */
// Byte-level pieces of the module's wire protocol, seen from the module: the two packet framings,
// the checksums, the result bytes and the ASCII-hex line encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fpmsim {

using Bytes = std::vector<std::uint8_t>;

namespace wire {

inline constexpr std::uint8_t kStartSingle = 0x40;   // 13-byte packet
inline constexpr std::uint8_t kStartNetwork = 0x41;  // 15-byte packet with module ID
inline constexpr std::uint8_t kEnd = 0x0A;           // end code of packets and raw blocks
inline constexpr std::size_t kSingleSize = 13;
inline constexpr std::size_t kNetworkSize = 15;

inline constexpr std::size_t packet_size(bool network) { return network ? kNetworkSize : kSingleSize; }

struct Packet {
    std::uint16_t module_id = 0;  // network framing only
    std::uint8_t command = 0;
    std::uint32_t param = 0;
    std::uint32_t size = 0;
    std::uint8_t flag = 0;  // option byte in a request, result byte in an answer
};

// Low 8 bits of the byte sum (packet checksum, ID-answer checksum).
std::uint8_t sum8(std::span<const std::uint8_t> bytes);
// Low 16 bits of the byte sum (password and challenge-code checksums).
std::uint16_t sum16(std::span<const std::uint8_t> bytes);
// Unsigned 32-bit byte sum (data-packet checksum, echo block checksum).
std::uint32_t sum32(std::span<const std::uint8_t> bytes);

Bytes encode(const Packet& p, bool network);
// Decodes exactly packet_size(network) bytes; nullopt when the start code, checksum or end code is wrong.
std::optional<Packet> decode(std::span<const std::uint8_t> bytes, bool network);

// The 4-byte answer to the module-ID search: 0x41, ID low, ID high, 8-bit sum of the three.
Bytes id_answer(std::uint16_t module_id);

void put_le32(Bytes& out, std::uint32_t v);
void put_le16(Bytes& out, std::uint16_t v);
std::uint32_t get_le32(const std::uint8_t* p);
std::uint16_t get_le16(const std::uint8_t* p);

// ASCII-hex line encoding: every byte as two uppercase hexadecimal characters, high nibble first.
Bytes to_hex(std::span<const std::uint8_t> bytes);
// Value of one hexadecimal character ('0'-'9', 'A'-'F', 'a'-'f'), or -1 for anything else.
int hex_digit(std::uint8_t c);

// Result bytes the module puts into the flag field of its answers.
namespace result {
inline constexpr std::uint8_t kSuccess = 0x61;
inline constexpr std::uint8_t kScanSuccess = 0x62;
inline constexpr std::uint8_t kScanFail = 0x63;
inline constexpr std::uint8_t kNotFound = 0x69;
inline constexpr std::uint8_t kNotMatch = 0x6A;
inline constexpr std::uint8_t kTryAgain = 0x6B;
inline constexpr std::uint8_t kTimeOut = 0x6C;
inline constexpr std::uint8_t kMemoryFull = 0x6D;
inline constexpr std::uint8_t kExistId = 0x6E;
inline constexpr std::uint8_t kFingerLimit = 0x72;
inline constexpr std::uint8_t kContinue = 0x74;
inline constexpr std::uint8_t kUnsupported = 0x75;
inline constexpr std::uint8_t kInvalidId = 0x76;
inline constexpr std::uint8_t kTimeoutMatch = 0x7A;
inline constexpr std::uint8_t kBusy = 0x80;
inline constexpr std::uint8_t kCanceled = 0x81;
inline constexpr std::uint8_t kDataError = 0x82;
inline constexpr std::uint8_t kDataOk = 0x83;
inline constexpr std::uint8_t kExistFinger = 0x86;
inline constexpr std::uint8_t kRejectedId = 0x90;
inline constexpr std::uint8_t kDuressFinger = 0x91;
inline constexpr std::uint8_t kProhibited = 0x93;
inline constexpr std::uint8_t kEntranceLimit = 0x94;
inline constexpr std::uint8_t kCardError = 0xA0;
inline constexpr std::uint8_t kLocked = 0xA1;
inline constexpr std::uint8_t kFakeFinger = 0xB0;
}  // namespace result

// Command codes the frame itself knows about.
namespace cmd {
inline constexpr std::uint8_t kWriteParameter = 0x01;
inline constexpr std::uint8_t kSave = 0x02;
inline constexpr std::uint8_t kReadParameter = 0x03;
inline constexpr std::uint8_t kCheckSystem = 0x04;
inline constexpr std::uint8_t kCalibrateSensor = 0x1A;
inline constexpr std::uint8_t kCancel = 0x60;
inline constexpr std::uint8_t kGetModuleId = 0x85;
inline constexpr std::uint8_t kEcho = 0x91;
inline constexpr std::uint8_t kUnlock = 0xB0;
inline constexpr std::uint8_t kLock = 0xB1;
inline constexpr std::uint8_t kChangePassword = 0xB2;
inline constexpr std::uint8_t kReadChallengeCode = 0xB5;
inline constexpr std::uint8_t kWriteChallengeCode = 0xB6;
inline constexpr std::uint8_t kReset = 0xD0;
inline constexpr std::uint8_t kPowerOff = 0xD2;
}  // namespace cmd

bool parse_hex_bytes(const std::string& text, Bytes& out);  // "0011FF" or "00 11 ff"

}  // namespace wire
}  // namespace fpmsim
