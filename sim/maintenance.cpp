// SPDX-License-Identifier: Apache-2.0
// Maintenance: sensor calibration, reset, power-off, locking with a 16-byte password and the 32-byte
// challenge code. Passwords and codes travel with a 2-byte checksum (16-bit byte sum, low byte first).
//
// While the module is locked it refuses (0xA1) every command that changes it or reveals its data;
// what stays open is listed where the commands are registered (reading parameters, the system check,
// the ID search, cancel, the link test, lock, unlock, reading the challenge code, reset, power-off).
#include <algorithm>

#include "sim/module.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::size_t kPasswordBlock = 16 + 2;
constexpr std::size_t kChallengeBlock = 32 + 2;
constexpr std::uint32_t kMaxBlock = 4096;

// True when `n` bytes at `p` are followed by their 16-bit checksum.
bool checked(const std::uint8_t* p, std::size_t n) {
    return wire::get_le16(p + n) == wire::sum16(std::span<const std::uint8_t>(p, n));
}

// Receives the raw block a command announced in its size field and hands it on when it is complete,
// has its end byte and is `expected` bytes long. Otherwise: 0x82, or 0x6C when the host stopped.
void with_block(Exchange& x, std::size_t expected, std::function<void(Exchange&, const Bytes&)> use) {
    if (x.size() == 0 || x.size() > kMaxBlock) return x.answer(kDataError);
    x.receive_raw_block(x.size(), [expected, use = std::move(use)](Exchange& x, RawStatus st, Bytes& b) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut);
        if (st != RawStatus::Ok || b.size() != expected) return x.answer(kDataError);
        use(x, b);
    });
}

// 0x1A: a finger on the sensor spoils the calibration.
void calibrate(Exchange& x) {
    if (x.module().sensor()) return x.answer(kScanFail);
    x.answer(kSuccess);
}

// 0xD0: acknowledged, then the module restarts with its saved parameters.
void reset(Exchange& x) {
    x.answer(kSuccess);
    x.module().reboot_after_answer();
}

// 0xD2: acknowledged, then the module is off until power returns (control channel or test).
void power_off(Exchange& x) {
    x.answer(kSuccess);
    x.module().power_off_after_answer();
}

// 0xB1: locking needs no password. The lock state is non-volatile.
void lock(Exchange& x) {
    x.module().set_locked(true);
    x.answer(kSuccess);
}

// 0xB0: 18 bytes, the password and its checksum. A wrong password answers 0x6A (not matched).
void unlock(Exchange& x) {
    with_block(x, kPasswordBlock, [](Exchange& x, const Bytes& b) {
        if (!checked(b.data(), 16)) return x.answer(kDataError);
        auto& pw = x.module().password();
        if (!std::equal(pw.begin(), pw.end(), b.begin())) return x.answer(kNotMatch);
        x.module().set_locked(false);
        x.answer(kSuccess);
    });
}

// 0xB2: 36 bytes, the new password and its checksum, then the current one and its checksum. The
// current password must match (0x6A otherwise); the new one is kept at once, across power cycles.
void change_password(Exchange& x) {
    with_block(x, 2 * kPasswordBlock, [](Exchange& x, const Bytes& b) {
        if (!checked(b.data(), 16) || !checked(b.data() + kPasswordBlock, 16)) return x.answer(kDataError);
        auto& pw = x.module().password();
        if (!std::equal(pw.begin(), pw.end(), b.begin() + kPasswordBlock)) return x.answer(kNotMatch);
        std::copy_n(b.begin(), 16, pw.begin());
        x.answer(kSuccess);
    });
}

// 0xB5: 0x61, then a raw block of 34 bytes: the code and its checksum.
void read_challenge(Exchange& x) {
    const auto& code = x.module().challenge();
    Bytes b(code.begin(), code.end());
    wire::put_le16(b, wire::sum16(code));
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(b.size()));
    x.send_raw_block(b);
}

// 0xB6: 34 bytes, the code and its checksum. The code lives until the next power-up.
void write_challenge(Exchange& x) {
    with_block(x, kChallengeBlock, [](Exchange& x, const Bytes& b) {
        if (!checked(b.data(), 32)) return x.answer(kDataError);
        std::copy_n(b.begin(), 32, x.module().challenge().begin());
        x.answer(kSuccess);
    });
}

}  // namespace

void add_maintenance_commands(Registry& r) {
    r.add(wire::cmd::kCalibrateSensor, calibrate);
    r.add(wire::cmd::kReset, reset, /*allowed_when_locked=*/true);
    r.add(wire::cmd::kPowerOff, power_off, true);
    r.add(wire::cmd::kLock, lock, true);
    r.add(wire::cmd::kUnlock, unlock, true);
    r.add(wire::cmd::kChangePassword, change_password);
    r.add(wire::cmd::kReadChallengeCode, read_challenge, true);
    r.add(wire::cmd::kWriteChallengeCode, write_challenge);
}

}  // namespace fpmsim
