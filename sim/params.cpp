// SPDX-License-Identifier: Apache-2.0
// System parameters: the table of identifiers and accepted values, and the commands that read (0x03),
// write (0x01) and save (0x02) them.
#include "sim/params.h"

#include <algorithm>

namespace fpmsim::params {

const std::array<std::uint8_t, 40> kIds{0x62, 0x65, 0x66, 0x67, 0x68, 0x6C, 0x6D, 0x6E, 0x6F, 0x71,
                                        0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x80, 0x81, 0x82, 0x83,
                                        0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x64, 0x78, 0x90,
                                        0x91, 0x92, 0x93, 0x94, 0x96, 0x97, 0x98, 0x9A, 0x9B, 0x9C};

const char* name(std::uint8_t id) {
    switch (id) {
    case 0x62: return "Timeout";
    case 0x64: return "Template Size";
    case 0x65: return "Enroll Mode";
    case 0x66: return "Security Level";
    case 0x67: return "Encryption";
    case 0x68: return "Sensor Type";
    case 0x6C: return "Image Format";
    case 0x6D: return "Module ID";
    case 0x6E: return "Firmware";
    case 0x6F: return "Serial No.";
    case 0x71: return "Baudrate";
    case 0x72: return "Aux. Baudrate";
    case 0x73: return "Enrolled Templates";
    case 0x74: return "Free Templates";
    case 0x75: return "Send Scan Success";
    case 0x76: return "AscII Packet";
    case 0x77: return "Rotate Image";
    case 0x78: return "Rotation";
    case 0x80: return "Sensitivity";
    case 0x81: return "Image Quality";
    case 0x82: return "Auto Response";
    case 0x83: return "Network Mode";
    case 0x84: return "Free Scan";
    case 0x85: return "Provisional Enroll";
    case 0x86: return "Pass When Empty";
    case 0x87: return "Response Delay";
    case 0x88: return "Matching Timeout";
    case 0x89: return "Build Number";
    case 0x8A: return "Enroll Displacement";
    case 0x90: return "Lighting Condition";
    case 0x91: return "Free Scan Delay";
    case 0x92: return "Reserved";
    case 0x93: return "Fast Mode";
    case 0x94: return "Watchdog";
    case 0x96: return "Template Type";
    case 0x97: return "Enhanced Privacy";
    case 0x98: return "Fake Detection";
    case 0x9A: return "Check Latent";
    case 0x9B: return "Voltage Warning";
    case 0x9C: return "PowerOff Timeout";
    default: return "";
    }
}

namespace {

constexpr std::array<int, 5> kBauds{9600, 19200, 38400, 57600, 115200};

// Accepted values of the parameters that hold a choice "0x30 + index": the highest index.
int highest_choice(std::uint8_t id) {
    switch (id) {
    case 0x62: return 20;  // time-out: infinite, 1 to 20 s
    case 0x67: return 1;
    case 0x68: return 12;  // sensor codes 0 to 12
    case 0x6C: return 2;
    case 0x75:
    case 0x76:
    case 0x77: return 1;
    case 0x80: return 7;
    case 0x81: return 7;
    case 0x82: return 3;
    case 0x83: return 2;
    case 0x84:
    case 0x85:
    case 0x86: return 1;
    case 0x87: return 10;  // 0 to 200 ms in steps of 20
    case 0x88: return 20;
    case 0x8A: return 10;
    case 0x90: return 1;
    case 0x91: return 10;
    case 0x93: return 6;
    case 0x94: return 1;
    case 0x96: return 2;
    case 0x97: return 1;
    case 0x98: return 3;
    case 0x9A: return 2;
    default: return -1;
    }
}

// Sensor code of parameter 0x68 for the sensor the firmware characters name. The codes of the
// families are those the host's sensor list uses (FC 1, OP 3, TC 4, OD 8, OL 9, TS4 12); the kinds
// without a family of their own get a plausible neighbour.
std::uint32_t sensor_code(int sensor_type) {
    switch (sensor_type) {
    case 0: return 0;   // FL
    case 1: return 1;   // FC
    case 2: return 3;   // OP
    case 3: return 5;   // OC
    case 4: return 4;   // TC
    case 5: return 5;   // OC
    case 6: return 12;  // TS4
    case 7: return 9;   // OL
    case 8: return 8;   // OH
    default: return 3;
    }
}

}  // namespace

bool known(std::uint8_t id) { return std::find(kIds.begin(), kIds.end(), id) != kIds.end(); }

bool read_only(std::uint8_t id) { return id == kFirmware || id == kSerialNumber || id == kFree || id == kBuildNumber; }

bool valid(std::uint8_t id, std::uint32_t v) {
    switch (id) {
    case kTemplateSize: return v == 256 || v == 288 || v == 320 || v == 352 || v == 384 || v == 1016;
    case 0x65: return v == 0x30 || v == 0x31 || v == 0x32 || v == 0x41 || v == 0x42;
    case 0x66: return (v >= 0x30 && v <= 0x37) || (v >= 0x40 && v <= 0x46) || (v >= 0x50 && v <= 0x52);
    case kModuleId: return v <= 0xFFFF;
    case kHostBaud:
    case kAuxBaud: return v >= 0x31 && v <= 0x35;
    case 0x78: return v >= 0x31 && v <= 0x36;
    case kEnrolled: return true;  // acknowledged and ignored: the count belongs to the template store
    case 0x92: return true;       // no meaning to the module; kept as written
    case 0x9B: return v == 0 || (v >= 4000 && v <= 6000 && v % 200 == 0);
    case 0x9C:
        return v == 0 || v == 1 || v == 3000 || v == 5000 || v == 10000 || v == 15000 || v == 20000 || v == 30000;
    default: {
        const int hi = highest_choice(id);
        return hi >= 0 && v >= 0x30 && v <= 0x30u + static_cast<unsigned>(hi);
    }
    }
}

int baud_of(std::uint32_t value) {
    if (value < 0x31 || value > 0x35) return 0;
    return kBauds[value - 0x31];
}

std::optional<std::uint32_t> baud_value(int baud) {
    for (std::size_t i = 0; i < kBauds.size(); ++i)
        if (kBauds[i] == baud) return static_cast<std::uint32_t>(0x31 + i);
    return std::nullopt;
}

std::map<std::uint8_t, std::uint32_t> defaults(const ModuleConfig& c) {
    const std::uint32_t fw = firmware_value(c.firmware).value_or(0x41323343);
    const FirmwareInfo info = decode_firmware(fw);
    std::map<std::uint8_t, std::uint32_t> p{
        {0x62, 0x3A},  // 10 s
        {0x64, 384},
        {0x65, 0x41},  // 2 templates I
        {0x66, 0x50},  // automatic 1/10,000
        {0x67, 0x30},
        {0x68, 0x30 + sensor_code(info.sensor_type)},
        {0x6C, 0x31},  // binary
        {0x6D, c.module_id},
        {0x6E, fw},
        {0x6F, c.serial_number ? c.serial_number : 10000u + c.module_id},
        {0x71, baud_value(c.baud).value_or(0x35)},
        {0x72, 0x35},
        {0x73, 0},
        {0x74, 2000},  // free template places of an empty store
        {0x75, 0x31},
        {0x76, c.ascii ? 0x31u : 0x30u},
        {0x77, 0x30},
        {0x78, 0x32},  // 30 degrees
        {0x80, 0x37},
        {0x81, 0x31},
        {0x82, 0x30},
        {0x83, 0x30u + static_cast<std::uint32_t>(std::clamp(c.network_mode, 0, 2))},
        {0x84, 0x30},
        {0x85, 0x30},
        {0x86, 0x30},
        {0x87, 0x30},
        {0x88, 0x33},  // 3 s
        {0x89, c.build_number},
        {0x8A, 0x30},
        {0x90, 0x30},
        {0x91, 0x31},
        {0x92, 0x30},
        {0x93, 0x36},  // automatic
        {0x94, 0x31},
        {0x96, 0x30},
        {0x97, 0x30},
        {0x98, 0x30},
        {0x9A, 0x30},
        {0x9B, 0},
        {0x9C, 0},
    };
    for (const auto& [id, v] : c.parameters)
        if (known(id)) p[id] = v;
    return p;
}

std::set<std::uint8_t> default_unsupported(const ModuleConfig& c) {
    if (c.unsupported) return *c.unsupported;
    const FirmwareInfo info = decode_firmware(firmware_value(c.firmware).value_or(0));
    // The auxiliary serial port exists on every family but the first one.
    if (info.module_type == 0) return {kAuxBaud};
    return {};
}

}  // namespace fpmsim::params

namespace fpmsim {
namespace {

using namespace wire::result;

// 0x03: flag = parameter ID; the value goes back in the size field.
void read_parameter(Exchange& x) {
    const std::uint8_t id = x.flag();
    const auto value = x.module().parameter(id);
    if (!value) return x.answer(kNotFound);
    x.answer(kSuccess, 0, *value);
}

// 0x01: flag = parameter ID, size = new value. The answer goes out in the framing in force when the
// request came; a change of framing (0x83, 0x6D, 0x76) applies to the next request.
void write_parameter(Exchange& x) {
    const std::uint8_t id = x.flag();
    const std::uint32_t value = x.size();
    Module& m = x.module();
    if (!m.supports(id)) return x.answer(kNotFound);
    if (params::read_only(id) || !params::valid(id, value)) return x.answer(kUnsupported);
    x.answer(kSuccess, 0, value);
    if (id != params::kEnrolled) m.set_parameter(id, value);
}

// 0x02: keeps the current parameters across a power cycle. A new host baud rate (0x71) takes effect
// here, after the acknowledgement has left at the old rate.
void save(Exchange& x) {
    x.answer(kSuccess);
    x.module().save_parameters();
}

}  // namespace

void add_parameter_commands(Registry& r) {
    r.add(wire::cmd::kReadParameter, read_parameter, /*allowed_when_locked=*/true);
    r.add(wire::cmd::kWriteParameter, write_parameter);
    r.add(wire::cmd::kSave, save);
}

}  // namespace fpmsim
