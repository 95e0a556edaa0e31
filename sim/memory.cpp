// SPDX-License-Identifier: Apache-2.0
// User memory (its size, a read as a raw block, a write from a raw block) and the upgrade command:
// the firmware image in data packets, written to flash during the module's pause, then the verdict.
#include <algorithm>

#include "sim/module.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::uint8_t kMemorySize = 0x31;
constexpr std::uint8_t kMemoryWrite = 0x32;
constexpr std::uint8_t kMemoryRead = 0x33;
constexpr std::uint8_t kUpgrade = 0x62;
constexpr std::uint32_t kMaxImage = 16u << 20;

Bytes& memory(Exchange& x) { return x.module().peripherals().user_memory; }

void size(Exchange& x) { x.answer(kSuccess, static_cast<std::uint32_t>(memory(x).size())); }

// size = bytes wanted; the module sends at most its memory.
void read(Exchange& x) {
    const Bytes& m = memory(x);
    const std::size_t n = std::min<std::size_t>(x.size(), m.size());
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(n));
    if (n > 0) x.send_raw_block(Bytes(m.begin(), m.begin() + static_cast<long>(n)));
}

// size = bytes that follow as a raw block, written from address 0 (no more than the memory holds).
void write(Exchange& x) {
    if (x.size() > memory(x).size()) return x.answer(kUnsupported, 0, x.size());
    if (x.size() == 0) return x.answer(kSuccess);
    x.receive_raw_block(x.size(), [](Exchange& x, RawStatus st, Bytes& data) {
        if (st != RawStatus::Ok) return x.answer(st == RawStatus::BadEnd ? kDataError : kTimeOut);
        std::copy(data.begin(), data.end(), memory(x).begin());
        x.answer(kSuccess, 0, static_cast<std::uint32_t>(data.size()));
    });
}

// size = image length. 0x61, the image in data packets, the pause, then 0x61 (0x75 for an empty or
// oversized image before anything is received).
void upgrade(Exchange& x, unsigned pause_ms) {
    if (x.size() == 0 || x.size() > kMaxImage) return x.answer(kUnsupported, 0, x.size());
    x.answer(kSuccess, 0, x.size());
    x.receive_data_packets(x.size(), [pause_ms](Exchange& x, bool ok, Bytes& data) {
        if (!ok) return;
        Peripherals& p = x.module().peripherals();
        p.firmware_image = std::move(data);
        ++p.firmware_installs;
        x.after(std::chrono::milliseconds(pause_ms), [](Exchange& x) { x.answer(kSuccess); });
    });
}

}  // namespace

void add_memory_commands(Registry& r) {
    r.add(kMemorySize, size);
    r.add(kMemoryRead, read);
    r.add(kMemoryWrite, write);
    r.add(kUpgrade, [](Exchange& x) { upgrade(x, x.module().upgrade_pause_ms()); });
}

}  // namespace fpmsim
