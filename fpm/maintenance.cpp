// SPDX-License-Identifier: Apache-2.0
// Commands that act on the module as a whole: calibration, reset, power-off, lock, password, challenge code.
#include <cstring>

#include "fpm/link.h"

namespace fpm {
namespace {

// Turns module-wide commands into service calls and hands their results back. Reset, power-off,
// lock and calibration send a bare command, while unlocking, changing the password and writing the
// challenge code first build a checksummed block on the stack and send it along. Reading the
// challenge code runs the other way: command, block, checksum comparison, and only then the copy
// to the caller.
constexpr int kPasswordBytes = 16;
constexpr int kChallengeBytes = 32;

// A block followed by the low 16 bits of its byte sum, low byte first.
void appendWithChecksum(uint8_t* out, const uint8_t* data, int n) {
    const uint32_t sum = byteSum(data, static_cast<size_t>(n));
    memcpy(out, data, static_cast<size_t>(n));
    // Sixteen bytes of 0xFF sum to 4080, or 0x0FF0, so 0xF0 is stored first and 0x0F after it; out
    // needs room for n + 2 bytes.
    out[n] = static_cast<uint8_t>(sum);
    out[n + 1] = static_cast<uint8_t>(sum >> 8);
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_CalibrateSensor(void) {
    // Has to be a named local, which lasts until the return; an unnamed temporary would be gone
    // before the command ran.
    ScopedGenericTimeout longer(8000);
    return serviceCommand(FPM_CMD_CALIBRATE_SENSOR);
}

FPM_API int FPM_Reset(void) { return serviceCommand(FPM_CMD_RESET); }
FPM_API int FPM_PowerOff(void) { return serviceCommand(FPM_CMD_POWER_OFF); }
FPM_API int FPM_Lock(void) { return serviceCommand(FPM_CMD_LOCK); }

// The password blocks are wiped before the call returns, whatever it returns.
FPM_API int FPM_Unlock(const uint8_t* password) {
    if (password == nullptr) return FPM_ERR_INVALID_PARAM;
    WipedBytes<kPasswordBytes + 2> block;
    appendWithChecksum(block.bytes, password, kPasswordBytes);
    uint32_t param = 0, size = sizeof block.bytes;
    return serviceSendData(FPM_CMD_UNLOCK, &param, &size, 0, block.bytes, sizeof block.bytes);
}

FPM_API int FPM_ChangePassword(const uint8_t* first, const uint8_t* second) {
    if (first == nullptr || second == nullptr) return FPM_ERR_INVALID_PARAM;
    WipedBytes<2 * (kPasswordBytes + 2)> block;
    appendWithChecksum(block.bytes, second, kPasswordBytes);
    appendWithChecksum(block.bytes + kPasswordBytes + 2, first, kPasswordBytes);
    uint32_t param = 0, size = sizeof block.bytes;
    return serviceSendData(FPM_CMD_CHANGE_PASSWORD, &param, &size, 0, block.bytes, sizeof block.bytes);
}

FPM_API int FPM_ReadChallengeCode(uint8_t* code) {
    if (code == nullptr) return FPM_ERR_INVALID_PARAM;
    int rc = serviceCommand(FPM_CMD_READ_CHALLENGE_CODE);
    if (rc != FPM_OK) return rc;
    uint8_t block[kChallengeBytes + 2];
    rc = FPM_ReceiveRawData(block, sizeof block, transferTimeout(sizeof block), 1);
    if (rc != FPM_OK) return rc;
    uint8_t expected[kChallengeBytes + 2];
    appendWithChecksum(expected, block, kChallengeBytes);
    if (expected[kChallengeBytes] != block[kChallengeBytes] ||
        expected[kChallengeBytes + 1] != block[kChallengeBytes + 1])
        return FPM_ERR_PACKET;
    memcpy(code, block, kChallengeBytes);
    return FPM_OK;
}

FPM_API int FPM_WriteChallengeCode(const uint8_t* code) {
    if (code == nullptr) return FPM_ERR_INVALID_PARAM;
    uint8_t block[kChallengeBytes + 2];
    appendWithChecksum(block, code, kChallengeBytes);
    uint32_t param = 0, size = sizeof block;
    return serviceSendData(FPM_CMD_WRITE_CHALLENGE_CODE, &param, &size, 0, block, sizeof block);
}

}  // extern "C"
