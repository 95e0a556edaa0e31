// SPDX-License-Identifier: Apache-2.0
// User memory: a small block of the module's memory that the host fills with data of its own. The
// module reports its size; the library moves at most FPM_MAX_USER_MEMORY bytes.
#include "fpm/link.h"

namespace fpm {
namespace {

// The size the module reports, refused when larger than the caller's room.
int userMemorySize(uint32_t& size) {
    uint32_t param = 0;
    int rc = serviceCommand(FPM_CMD_GET_SIZE_OF_USER_MEMORY, &param);
    if (rc != FPM_OK) return rc;
    if (param > FPM_MAX_USER_MEMORY) return FPM_ERR_DATA_ERROR;
    size = param;
    return FPM_OK;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_ReadUserMemory(uint8_t* buffer) {
    if (buffer == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t memory = 0;
    int rc = userMemorySize(memory);
    if (rc != FPM_OK) return rc;
    uint32_t size = memory;
    rc = serviceCommand(FPM_CMD_READ_USER_MEMORY, nullptr, &size);
    if (rc != FPM_OK) return rc;
    if (size > memory) return FPM_ERR_DATA_ERROR;
    if (size == 0) return FPM_OK;
    const int n = static_cast<int>(size);
    return FPM_ReceiveRawData(buffer, n, transferTimeout(n), 1);
}

FPM_API int FPM_WriteUserMemory(const uint8_t* buffer) {
    if (buffer == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t memory = 0;
    int rc = userMemorySize(memory);
    if (rc != FPM_OK) return rc;
    uint32_t param = 0, size = memory;
    return serviceSendData(FPM_CMD_WRITE_USER_MEMORY, &param, &size, 0, buffer, static_cast<int>(memory));
}

}  // extern "C"
