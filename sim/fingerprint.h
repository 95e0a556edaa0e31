/* SPDX-License-Identifier: Apache-2.0 */
// Pieces the fingerprint commands share (enrol, match, templates, users, images): scanning a finger
// on the virtual sensor, the access rules applied to a match, the module's template size and image
// format. Internal to the simulator's command handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sim/module.h"
#include "sim/sensor.h"
#include "sim/store.h"

namespace fpmsim::fp {

// Largest data block a fingerprint command accepts from the host (an image of 640 x 480 and more).
inline constexpr std::uint32_t kMaxImageBytes = 1u << 20;

// Command codes.
namespace cmd {
inline constexpr std::uint8_t kEnroll = 0x05;
inline constexpr std::uint8_t kEnrollImage = 0x06;
inline constexpr std::uint8_t kEnrollTemplate = 0x07;
inline constexpr std::uint8_t kVerify = 0x08;
inline constexpr std::uint8_t kVerifyImage = 0x09;
inline constexpr std::uint8_t kVerifyTemplate = 0x10;
inline constexpr std::uint8_t kIdentify = 0x11;
inline constexpr std::uint8_t kIdentifyImage = 0x12;
inline constexpr std::uint8_t kIdentifyTemplate = 0x13;
inline constexpr std::uint8_t kReadTemplate = 0x14;
inline constexpr std::uint8_t kScanImage = 0x15;
inline constexpr std::uint8_t kDelete = 0x16;
inline constexpr std::uint8_t kDeleteAll = 0x17;
inline constexpr std::uint8_t kListUserId = 0x18;
inline constexpr std::uint8_t kCheckUser = 0x19;
inline constexpr std::uint8_t kReadImage = 0x20;
inline constexpr std::uint8_t kScanTemplate = 0x21;
inline constexpr std::uint8_t kVerifyHostTemplate = 0x22;
inline constexpr std::uint8_t kFixProvisional = 0x23;
inline constexpr std::uint8_t kDeleteProvisional = 0x24;
inline constexpr std::uint8_t kWriteAdminLevel = 0x65;
inline constexpr std::uint8_t kReadAdminLevel = 0x66;
inline constexpr std::uint8_t kClearAdminLevels = 0x67;
inline constexpr std::uint8_t kWriteSecurityLevel = 0x6B;
inline constexpr std::uint8_t kReadSecurityLevel = 0x6C;
inline constexpr std::uint8_t kEnrollAfterAdmin = 0x70;
inline constexpr std::uint8_t kDeleteAllAfterAdmin = 0x74;
inline constexpr std::uint8_t kEnrollImageX = 0x80;
inline constexpr std::uint8_t kIdentifyImageX = 0x81;
inline constexpr std::uint8_t kVerifyImageX = 0x82;
inline constexpr std::uint8_t kScanImageX = 0x83;
inline constexpr std::uint8_t kReadImageX = 0x84;
inline constexpr std::uint8_t kListUserInfo = 0x86;
inline constexpr std::uint8_t kEnrollTemplatesX = 0x87;
inline constexpr std::uint8_t kReadTemplateX = 0x89;
inline constexpr std::uint8_t kWriteAuthType = 0xA3;
inline constexpr std::uint8_t kReadAuthType = 0xA4;
inline constexpr std::uint8_t kResetAuthTypes = 0xA5;
inline constexpr std::uint8_t kListByAuthType = 0xA6;
inline constexpr std::uint8_t kWriteEntranceLimit = 0xF0;
inline constexpr std::uint8_t kReadEntranceLimit = 0xF1;
inline constexpr std::uint8_t kClearEntranceLimits = 0xF2;
inline constexpr std::uint8_t kBlacklistAdd = 0xF3;
inline constexpr std::uint8_t kBlacklistDelete = 0xF4;
inline constexpr std::uint8_t kBlacklistRead = 0xF5;
inline constexpr std::uint8_t kBlacklistClear = 0xF6;
}  // namespace cmd

// The commands of the extended data protocol, which modules with older firmware do not know.
inline constexpr std::uint8_t kExtendedDataCommands[] = {
    cmd::kEnrollImageX, cmd::kIdentifyImageX, cmd::kVerifyImageX,     cmd::kScanImageX,
    cmd::kReadImageX,   cmd::kListUserInfo,   cmd::kEnrollTemplatesX, cmd::kReadTemplateX};

std::size_t template_size(const Module& m);         // parameter 0x64
sensor::ImageFormat image_format(const Module& m);  // parameter 0x6C
bool provisional_enroll(const Module& m);           // parameter 0x85 on
// Firmware version 1.0x to 1.4x (second character "1", third "0" to "4"): the older template forms.
bool early_firmware(const Module& m);

// Chunk size for sending `total` bytes as data packets: the host's request (`requested`, 0 meaning
// `fallback`), raised where needed to keep within 65535 data packets.
std::size_t chunk_size(std::uint32_t requested, std::size_t total, std::size_t fallback = 4096);

// What the demo policy presents when a command waits for a finger.
enum class Want {
    Fresh,     // a finger never enrolled (enrolment)
    Same,      // the finger given (the second scan of an enrolment)
    Enrolled,  // an enrolled finger, the next in turn (identification, scans)
    OfUser,    // a finger of the user given (verification)
    Admin,     // a finger of an administrator who may enrol
    AdminDel,  // a finger of an administrator who may delete
};

// A finger scanned: its identity and the scan's number (the per-scan variation).
struct Scan {
    std::uint32_t finger = 0;
    std::uint32_t scan = 0;
    std::uint8_t quality = 0;
};
using ScanDone = std::function<void(Exchange&, const Scan&)>;

// Waits for a finger (the demo policy presents the one `want` asks for; `arg` is the finger of
// Want::Same or the user of Want::OfUser). A fake finger ends the command with 0xB0; otherwise the
// scan becomes the module's last scan, 0x62 goes out (when parameter 0x75 is on) and `done` runs.
void scan_finger(Exchange& x, Want want, std::uint32_t arg, ScanDone done);

// A scan made of a finger presented some other way (an image from the host): counted and kept as
// the last scan like a live one.
Scan record_scan(Module& m, std::uint32_t finger);

// The access rules for a user whose finger matched: 0x61, or the refusal (0x90 blacklisted, 0x93
// authentication type "reject", 0x94 entrance limit reached, 0x91 a duress finger). An accepted
// entrance counts towards the user's limit.
std::uint8_t admit(Module& m, const Store::Match& match);

// Answers an identification of `finger`: 0x61 with the user in param and the sub-ID in size, a
// refusal of the rules (with the user and sub-ID), 0x69 when no template matches (0x61 with ID 0
// when the store is empty and "pass when empty", parameter 0x86, is on).
void answer_identify(Exchange& x, std::optional<std::uint32_t> finger);
// Answers a verification of `finger` against `user`: 0x61 with the sub-ID in size, a refusal of the
// rules, or 0x6A.
void answer_verify(Exchange& x, std::uint32_t user, std::optional<std::uint32_t> finger);

}  // namespace fpmsim::fp
