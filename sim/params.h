/* SPDX-License-Identifier: Apache-2.0 */
// The module's system parameters: identifiers, defaults and the values each one accepts.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "sim/module.h"

namespace fpmsim::params {

inline constexpr std::uint8_t kTimeout = 0x62;
inline constexpr std::uint8_t kTemplateSize = 0x64;
inline constexpr std::uint8_t kSensorType = 0x68;
inline constexpr std::uint8_t kModuleId = 0x6D;
inline constexpr std::uint8_t kFirmware = 0x6E;
inline constexpr std::uint8_t kSerialNumber = 0x6F;
inline constexpr std::uint8_t kHostBaud = 0x71;
inline constexpr std::uint8_t kAuxBaud = 0x72;
inline constexpr std::uint8_t kEnrolled = 0x73;
inline constexpr std::uint8_t kFree = 0x74;
inline constexpr std::uint8_t kSendScanSuccess = 0x75;
inline constexpr std::uint8_t kAscii = 0x76;
inline constexpr std::uint8_t kNetworkMode = 0x83;
inline constexpr std::uint8_t kResponseDelay = 0x87;
inline constexpr std::uint8_t kBuildNumber = 0x89;

// The 40 parameters the module knows, in the order the host lists them.
extern const std::array<std::uint8_t, 40> kIds;

bool known(std::uint8_t id);
// The parameter's name as the host's parameter screen labels it ("Timeout", "Network Mode", ...); a
// short description for those without a label; "" for an unknown identifier.
const char* name(std::uint8_t id);
// Values that can only be read (the module answers a write with 0x75).
bool read_only(std::uint8_t id);
// Whether a write of `value` to `id` is within what the module accepts.
bool valid(std::uint8_t id, std::uint32_t value);

std::map<std::uint8_t, std::uint32_t> defaults(const ModuleConfig& c);
std::set<std::uint8_t> default_unsupported(const ModuleConfig& c);

// Baud rate <-> 0x31 + index of 9600, 19200, 38400, 57600, 115200. 0 / nullopt for anything else.
int baud_of(std::uint32_t value);
std::optional<std::uint32_t> baud_value(int baud);

}  // namespace fpmsim::params
