// SPDX-License-Identifier: Apache-2.0
// Discovery: the system check (0x04), the module-ID search (0x85) and the firmware characters that
// tell the host what kind of module this is.
#include <algorithm>

#include "sim/module.h"

namespace fpmsim {

FirmwareInfo decode_firmware(std::uint32_t v) {
    const char c3 = static_cast<char>(v >> 24), c2 = static_cast<char>(v >> 16);
    const char c1 = static_cast<char>(v >> 8), c0 = static_cast<char>(v);
    FirmwareInfo f;
    switch (c3) {
    case 'A': f.module_type = 0; break;
    case 'B': f.module_type = 1; break;
    case 'S': f.module_type = 2; break;
    case 'P': f.module_type = 3; break;
    case 'C': f.module_type = 6; break;
    case 'D': f.module_type = 7; break;
    default: f.module_type = -1; break;
    }
    f.version = c2 == '2' ? (c1 - 0x30) + 10 : c1 - 0x30;
    switch (c0) {
    case 'A': f.sensor_type = 0; break;
    case 'B': f.sensor_type = 1; break;
    case 'C':
    case 'H':
    case 'Z': f.sensor_type = 2; break;
    case 'F': f.sensor_type = 4; break;
    case 'D': f.sensor_type = 5; break;
    case 'G': f.sensor_type = 6; break;
    case 'E': f.sensor_type = 7; break;
    case 'X': f.sensor_type = 8; break;
    case 'L': f.sensor_type = 1, f.module_type = 4; break;
    case 'T': f.sensor_type = 1, f.module_type = 5; break;
    default: f.sensor_type = -1; break;
    }
    return f;
}

std::optional<std::uint32_t> firmware_value(const std::string& text) {
    if (text.size() != 4) return std::nullopt;
    std::uint32_t v = 0;
    for (char ch : text) {
        if (ch < 0x21 || ch > 0x7E) return std::nullopt;
        v = v << 8 | static_cast<std::uint8_t>(ch);
    }
    return v;
}

std::string firmware_text(std::uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>(v >> shift);
        s += (ch >= 0x20 && ch <= 0x7E) ? ch : '?';
    }
    return s;
}

namespace {

// 0x04: the module is there and working.
void check_system(Exchange& x) { x.answer(wire::result::kSuccess); }

// 0x85: the 4-byte ID answer instead of a packet. Every module on the line hears the search, whatever
// module ID the request names. param is the byte count of an ID list that follows as a raw block
// (16-bit IDs, low byte first); with a list only the modules whose ID is in it answer, so a host can
// ask a subset of a crowded line (that meaning of the list is this module's choice). size is the
// host's answer window in ms; the module answers at once, and the modules of one line answer in
// their order on it.
constexpr std::uint32_t kMaxIdList = 2 * 0xFFFF;

void get_module_id(Exchange& x) {
    if (x.param() == 0) return x.send_id_answer();
    if (x.param() > kMaxIdList) return;  // not a search this module takes part in
    x.receive_raw_block(x.param(), [](Exchange& x, RawStatus st, Bytes& list) {
        if (st != RawStatus::Ok) return;
        const std::uint16_t me = x.module().module_id();
        for (std::size_t i = 0; i + 1 < list.size(); i += 2)
            if (wire::get_le16(&list[i]) == me) return x.send_id_answer();
    });
}

}  // namespace

void add_discovery_commands(Registry& r) {
    r.add(wire::cmd::kCheckSystem, check_system, /*allowed_when_locked=*/true);
    r.add(wire::cmd::kGetModuleId, get_module_id, /*allowed_when_locked=*/true);
}

}  // namespace fpmsim
