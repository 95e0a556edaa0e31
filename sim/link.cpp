// SPDX-License-Identifier: Apache-2.0
// Link-level commands: cancel when nothing waits, and the echo of the communication test (0x91).
#include "sim/module.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::uint32_t kMaxEcho = 1u << 20;

// 0x60 with no command waiting: nothing to end, acknowledged. (A waiting command is ended by the
// module itself before its handler table is consulted.)
void cancel(Exchange& x) { x.answer(kSuccess); }

// 0x91: size = n + 4 bytes follow as a raw block, n data bytes and their 32-bit sum, low byte first.
// 0x61 when they arrived intact; 0x82 for a wrong sum or end byte; 0x6B when the host stopped early,
// with the bytes received in size and the bytes expected in param.
void echo(Exchange& x) {
    if (x.size() == 0) return x.answer(kSuccess);
    if (x.size() > kMaxEcho) return x.answer(kUnsupported);
    x.receive_raw_block(x.size(), [](Exchange& x, RawStatus st, Bytes& b) {
        if (st == RawStatus::Timeout) return x.answer(kTryAgain, x.size(), static_cast<std::uint32_t>(b.size()));
        if (st != RawStatus::Ok || b.size() < 4) return x.answer(kDataError);
        const std::size_t n = b.size() - 4;
        if (wire::sum32(std::span<const std::uint8_t>(b.data(), n)) != wire::get_le32(&b[n]))
            return x.answer(kDataError);
        x.answer(kSuccess);
    });
}

}  // namespace

void add_link_commands(Registry& r) {
    r.add(wire::cmd::kCancel, cancel, /*allowed_when_locked=*/true);
    r.add(wire::cmd::kEcho, echo, true);
}

}  // namespace fpmsim
