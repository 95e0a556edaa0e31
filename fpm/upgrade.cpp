// SPDX-License-Identifier: Apache-2.0
// Firmware upgrade of a running module: the whole firmware file in data packets of the upgrade command,
// then the module's verdict once it has written the image.
#include <chrono>
#include <climits>
#include <new>
#include <thread>
#include <vector>

#include "fpm/fileio.h"
#include "fpm/link.h"

namespace fpm {
namespace {

// The module writes the image to its flash before it answers.
constexpr auto kFlashPause = std::chrono::milliseconds(3000);
constexpr int kVerdictTimeouts = 4;  // generic command time-outs

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_Upgrade(const char* path, int packetSize) {
    if (packetSize <= 0) return FPM_ERR_INVALID_PARAM;
    InputFile file(path);
    // An empty file holds no firmware: nothing is sent.
    if (!file.ok() || file.size() == 0) return FPM_ERR_FILE;
    if (file.size() > INT_MAX) return FPM_ERR_MEMORY;
    std::vector<uint8_t> image;
    try {
        image.resize(static_cast<size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    if (!file.read(image.data(), image.size())) return FPM_ERR_FILE;
    const auto length = static_cast<uint32_t>(image.size());
    uint32_t param = 0, size = length;
    int rc = serviceCommand(FPM_CMD_UPGRADE_FIRMWARE, &param, &size);
    if (rc != FPM_OK) return rc;
    rc = FPM_SendDataPacket(FPM_CMD_UPGRADE_FIRMWARE, image.data(), length, static_cast<uint32_t>(packetSize));
    if (rc != FPM_OK) return rc;
    std::this_thread::sleep_for(kFlashPause);
    Answer verdict;
    const long long wait = static_cast<long long>(kVerdictTimeouts) * FPM_GetGenericCommandTimeout();
    rc = receiveFramed(verdict, wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
    return rc != FPM_OK ? rc : judge(verdict.flag);
}

}  // extern "C"
