// SPDX-License-Identifier: Apache-2.0
#include "sim/aids.h"

#include <cerrno>
#include <cstdlib>

namespace fpmsim::aids {

using namespace wire::result;

namespace {
// Builds handlers that answer a request and move test data, plus helpers that make the data and
// parse finger lists. Each builder returns a lambda; where it must wait for a finger or for bytes,
// the rest of the work sits in a callback that gets the exchange again. The sinks leave what they
// received in the module's last_data() and answer with its count and sum. This bound, 16 MiB, is
// the most a sink agrees to receive.
constexpr std::size_t kMaxData = 16u << 20;
}

Handler finger_scan() {
    return [](Exchange& x) {
        x.wait_for_finger([](Exchange& x, const Finger& f) {
            if (f.fake) return x.answer(kFakeFinger);
            x.scan_success();
            x.answer(kSuccess, f.id);
        });
    };
}

Handler data_sink() {
    return [](Exchange& x) {
        if (x.size() > kMaxData) return x.answer(kUnsupported);
        // This first answer precedes the packets; the second, with count and sum, follows only if
        // they all arrived well.
        x.answer(kSuccess);
        x.receive_data_packets(x.size(), [](Exchange& x, bool ok, Bytes& data) {
            if (!ok) return;
            x.module().last_data() = data;
            x.answer(kSuccess, static_cast<std::uint32_t>(data.size()), wire::sum32(data));
        });
    };
}

Handler data_source(Bytes data) {
    // The handler owns its copy of the bytes, so it does not depend on the caller's buffer.
    return [data = std::move(data)](Exchange& x) {
        x.answer(kSuccess, 0, static_cast<std::uint32_t>(data.size()));
        x.send_data_packets(data, x.size(), [](Exchange&, bool) {});
    };
}

Handler raw_sink() {
    return [](Exchange& x) {
        if (x.size() > kMaxData) return x.answer(kUnsupported);
        // Unlike data_sink(), nothing is answered before the block, and a failed block gets its
        // own error answer.
        x.receive_raw_block(x.size(), [](Exchange& x, RawStatus st, Bytes& data) {
            if (st == RawStatus::Timeout) return x.answer(kTimeOut);
            if (st == RawStatus::BadEnd) return x.answer(kDataError);
            x.module().last_data() = data;
            x.answer(kSuccess, static_cast<std::uint32_t>(data.size()), wire::sum32(data));
        });
    };
}

Handler raw_source(Bytes data) {
    return [data = std::move(data)](Exchange& x) {
        x.answer(kSuccess, 0, static_cast<std::uint32_t>(data.size()));
        x.send_raw_block(data);
    };
}

Handler answer_with(std::uint8_t result, std::uint32_t param, std::uint32_t size) {
    return [=](Exchange& x) { x.answer(result, param, size); };
}

Bytes pattern(std::size_t n) {
    Bytes b(n);
    // The low 8 bits wrap: byte 36 is 253, byte 37 is 260 - 256 = 4. As 7 is odd, the pattern
    // repeats only after 256 bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(7 * i + 1);
    return b;
}

bool parse_finger_list(const std::string& text, std::vector<std::uint32_t>& out) {
    out.clear();
    std::size_t pos = 0;
    // `<=` lets the empty item after a last comma be seen, so "1,2," is refused, as is an empty
    // text. On failure `out` may hold the items before the bad one.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        // strtoul() would accept a minus sign and wrap the value round, so it is refused first.
        if (item.empty() || item[0] == '-') return false;
        char* end = nullptr;
        errno = 0;
        // Base 0 takes C notation: "0x10" is 16 and "010" is 8.
        const unsigned long v = std::strtoul(item.c_str(), &end, 0);
        if (errno || *end || v > 0xFFFFFFFFul) return false;
        out.push_back(static_cast<std::uint32_t>(v));
        pos = comma + 1;
    }
    return !out.empty();
}

}  // namespace fpmsim::aids
