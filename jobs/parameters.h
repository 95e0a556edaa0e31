/* SPDX-License-Identifier: Apache-2.0 */
// The module's system parameters as lists, in plain C++ on top of libfpm: every parameter the
// library knows (with whether the module takes a write of it), the System view's list (which
// parameters it reads and which it writes back), and the procedures that read and write such a
// list. The windowed tool runs them on its module session; fpmctl runs the same ones.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/module_settings.h"

namespace fpmjobs {

// One system parameter: its identifier (FPM_PARAM_*) and whether the module refuses writes of it.
struct ParameterSpec {
    int id;
    bool readOnly;
};

// Every parameter the library knows, in the library's order (the order of the configuration
// file's parameter block and of FPM_GetMultiSysParameter() over all of them).
inline constexpr std::array<ParameterSpec, FPM_PARAM_COUNT> kKnownParameters = {{
    {FPM_PARAM_TIMEOUT, false},
    {FPM_PARAM_ENROLL_MODE, false},
    {FPM_PARAM_SECURITY_LEVEL, false},
    {FPM_PARAM_ENCRYPTION, false},
    {FPM_PARAM_SENSOR_TYPE, true},
    {FPM_PARAM_IMAGE_FORMAT, false},
    {FPM_PARAM_MODULE_ID, false},
    {FPM_PARAM_FIRMWARE_VERSION, true},
    {FPM_PARAM_SERIAL_NUMBER, true},
    {FPM_PARAM_BAUDRATE, false},
    {FPM_PARAM_AUX_BAUDRATE, false},
    {FPM_PARAM_ENROLLED_TEMPLATES, true},
    {FPM_PARAM_AVAILABLE_TEMPLATES, true},
    {FPM_PARAM_SEND_SCAN_SUCCESS, false},
    {FPM_PARAM_ASCII_PACKET, false},
    {FPM_PARAM_ROTATE_IMAGE, false},
    {FPM_PARAM_SENSITIVITY, false},
    {FPM_PARAM_IMAGE_QUALITY, false},
    {FPM_PARAM_AUTO_RESPONSE, false},
    {FPM_PARAM_NETWORK_MODE, false},
    {FPM_PARAM_FREE_SCAN, false},
    {FPM_PARAM_PROVISIONAL_ENROLL, false},
    {FPM_PARAM_PASS_WHEN_EMPTY, false},
    {FPM_PARAM_RESPONSE_DELAY, false},
    {FPM_PARAM_MATCHING_TIMEOUT, false},
    {FPM_PARAM_BUILD_NUMBER, true},
    {FPM_PARAM_ENROLL_DISPLACEMENT, false},
    {FPM_PARAM_TEMPLATE_SIZE, false},
    {FPM_PARAM_ROTATION, false},
    {FPM_PARAM_LIGHTING_CONDITION, false},
    {FPM_PARAM_FREE_SCAN_DELAY, false},
    {FPM_PARAM_RESERVED_92, false},
    {FPM_PARAM_FAST_MODE, false},
    {FPM_PARAM_WATCHDOG, false},
    {FPM_PARAM_TEMPLATE_TYPE, false},
    {FPM_PARAM_ENHANCED_PRIVACY, false},
    {FPM_PARAM_FAKE_DETECTION, false},
    {FPM_PARAM_CHECK_LATENT, false},
    {FPM_PARAM_VOLTAGE_WARNING, false},
    {FPM_PARAM_POWEROFF_TIMEOUT, false},
}};

// The entry of parameter `id`, or nullptr for an identifier the library does not know.
const ParameterSpec* findParameter(int id);

// The System view's list, in the order of its value array: it reads all of them and writes back
// the first kSystemViewWritableCount (the last three are read-only).
inline constexpr int kSystemViewParameterCount = 37;
inline constexpr int kSystemViewWritableCount = 34;
inline constexpr std::array<int, kSystemViewParameterCount> kSystemViewParameters = {
    FPM_PARAM_SENSOR_TYPE,      FPM_PARAM_ASCII_PACKET,      FPM_PARAM_AUTO_RESPONSE,       FPM_PARAM_AUX_BAUDRATE,
    FPM_PARAM_BAUDRATE,         FPM_PARAM_RESPONSE_DELAY,    FPM_PARAM_ENROLL_DISPLACEMENT, FPM_PARAM_ENCRYPTION,
    FPM_PARAM_ENROLL_MODE,      FPM_PARAM_FAST_MODE,         FPM_PARAM_FREE_SCAN,           FPM_PARAM_FREE_SCAN_DELAY,
    FPM_PARAM_IMAGE_FORMAT,     FPM_PARAM_IMAGE_QUALITY,     FPM_PARAM_LIGHTING_CONDITION,  FPM_PARAM_MATCHING_TIMEOUT,
    FPM_PARAM_NETWORK_MODE,     FPM_PARAM_PASS_WHEN_EMPTY,   FPM_PARAM_PROVISIONAL_ENROLL,  FPM_PARAM_ROTATE_IMAGE,
    FPM_PARAM_ROTATION,         FPM_PARAM_SEND_SCAN_SUCCESS, FPM_PARAM_SECURITY_LEVEL,      FPM_PARAM_SENSITIVITY,
    FPM_PARAM_TEMPLATE_SIZE,    FPM_PARAM_TIMEOUT,           FPM_PARAM_MODULE_ID,           FPM_PARAM_WATCHDOG,
    FPM_PARAM_TEMPLATE_TYPE,    FPM_PARAM_ENHANCED_PRIVACY,  FPM_PARAM_FAKE_DETECTION,      FPM_PARAM_CHECK_LATENT,
    FPM_PARAM_VOLTAGE_WARNING,
    FPM_PARAM_POWEROFF_TIMEOUT,  // the read-only ones, not written back:
    FPM_PARAM_FIRMWARE_VERSION, FPM_PARAM_SERIAL_NUMBER,     FPM_PARAM_BUILD_NUMBER,
};

// The position of parameter `id` in the System view's list, or -1.
constexpr int systemViewIndex(int id) {
    for (int i = 0; i < kSystemViewParameterCount; ++i)
        if (kSystemViewParameters[static_cast<std::size_t>(i)] == id) return i;
    return -1;
}

// What readParameters() got: rc as readSystemParameters() returns it, and one value per
// identifier asked for (FPM_PARAM_UNSUPPORTED for one the module lacks; the values from the one
// that failed on are not read).
struct ParameterValues {
    int rc = 0;
    std::vector<std::uint32_t> values;
};

// Reads the parameters `ids`, one at a time, between checks for a stop (readSystemParameters()).
// With `afresh` the library's cache is emptied first (without a module exchange), so every value
// comes from the module.
ParameterValues readParameters(const std::vector<int>& ids, bool afresh, const Steps& steps = {});
// The System view's list, read the same way (values in the order of kSystemViewParameters).
ParameterValues readSystemViewParameters(bool afresh, const Steps& steps = {});

// What writeParameters() did: the write as writeSystemParameters() reports it, and the save's
// return code (0 when none was asked for or the write failed).
struct ParameterListWrite {
    ParameterWriteResult write;
    int saveRc = 0;
    // The first failure (the write's, else the save's); 0 when all went well.
    int rc() const { return write.rc != 0 ? write.rc : saveRc; }
};

// Writes `entries` in order (writeSystemParameters(), the host baud rate FPM_PARAM_BAUDRATE
// watched for a change), then, with `andSave` and when all were written, saves them in the module
// (FPM_Save()). A new host baud rate takes effect on the module only once saved.
ParameterListWrite writeParameters(const std::vector<ParameterWrite>& entries, bool andSave, const Steps& steps = {});

// The library's host link as the connection settings hold it (no module exchange): after a
// configuration file changed the module's link parameters, the host follows them.
struct HostLink {
    int protocol = 0;  // FPM_PROTOCOL_*
    int moduleId = 0;
};
HostLink hostLink();

}  // namespace fpmjobs
