// SPDX-License-Identifier: Apache-2.0
// Configuration files (.cfg): a signed header with a comment, then typed, checksummed blocks.
#include <cstring>
#include <new>
#include <vector>

#include "fpm/blocks.h"
#include "fpm/config.h"
#include "fpm/fileio.h"
#include "fpm/link.h"

namespace fpm {
namespace {

constexpr uint32_t kSignature = FPM_CFG_SIGNATURE;
constexpr size_t kHeaderSize = FPM_CFG_HEADER_SIZE;
constexpr size_t kCommentRoom = FPM_CFG_COMMENT_SIZE;
constexpr size_t kBlockHeaderSize = FPM_CFG_BLOCK_HEADER_SIZE;

// Parameters that describe the module rather than configure it; they stay out of the parameter block.
bool describesModule(int id) {
    return id == FPM_PARAM_SENSOR_TYPE || id == FPM_PARAM_FIRMWARE_VERSION || id == FPM_PARAM_SERIAL_NUMBER ||
           id == FPM_PARAM_AVAILABLE_TEMPLATES || id == FPM_PARAM_BUILD_NUMBER;
}

bool knownParameter(int id) {
    for (int known : parameterIds())
        if (known == id) return true;
    return false;
}

// A parameter block: a count, then that many (identifier, value) pairs of parameters the library knows.
int checkParameters(const uint8_t* data, uint32_t length) {
    if (length < 4) return FPM_ERR_FILE_FORMAT;
    const uint32_t n = getLE32(data);
    if (n > (length - 4) / 8) return FPM_ERR_FILE_FORMAT;
    for (uint32_t k = 0; k < n; ++k)
        if (!knownParameter(static_cast<int>(getLE32(data + 4 + 8 * k)))) return FPM_ERR_FILE_FORMAT;
    return FPM_OK;
}

int applyParameters(const uint8_t* data, uint32_t) {
    const uint32_t n = getLE32(data);
    FPM_InitSysParameter();
    for (uint32_t k = 0; k < n; ++k) {
        const int id = static_cast<int>(getLE32(data + 4 + 8 * k));
        const uint32_t value = getLE32(data + 8 + 8 * k);
        // The module the file was made from lacked this parameter: there is no value to write, and
        // writing the mark itself would make a module that has the parameter refuse the whole load.
        if (value == FPM_PARAM_UNSUPPORTED) continue;
        int rc = FPM_SetSysParameter(id, value);
        if (rc == FPM_OK || rc == FPM_ERR_NOT_FOUND) continue;
        if (rc == FPM_ERR_UNSUPPORTED &&
            (id == FPM_PARAM_ENCRYPTION || id == FPM_PARAM_TEMPLATE_TYPE || id == FPM_PARAM_ENHANCED_PRIVACY))
            continue;
        return rc;
    }
    return FPM_OK;
}

bool wantedType(uint32_t type, int typeCount, const int* types) {
    for (int i = 0; i < typeCount; ++i)
        if (static_cast<uint32_t>(types[i]) == type) return true;
    return false;
}

struct WantedBlock {
    uint32_t type;
    std::vector<uint8_t> data;
};

// The first pass: reads the whole file, keeps the wanted blocks and checks each of them. Sends nothing.
int readWantedBlocks(const char* path, int typeCount, const int* types, std::vector<WantedBlock>& wanted) {
    InputFile file(path);
    uint8_t head[kHeaderSize];
    if (!file.ok() || !file.read(head, kHeaderSize)) return FPM_ERR_FILE;
    if (getLE32(head) != kSignature) return FPM_ERR_FILE_FORMAT;
    const uint32_t blocks = getLE32(head + 4);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t bh[kBlockHeaderSize];
        if (!file.read(bh, sizeof bh)) return FPM_ERR_FILE;
        const uint32_t type = getLE32(bh);
        const uint32_t length = getLE32(bh + 4);
        // A length the rest of the file cannot hold is a truncated or damaged file: refuse it before
        // allocating anything for it.
        if (length > static_cast<uint64_t>(file.remaining())) return FPM_ERR_FILE;
        if (!wantedType(type, typeCount, types)) {
            if (!file.skip(static_cast<long>(length))) return FPM_ERR_FILE;
            continue;
        }
        WantedBlock block{type, {}};
        try {
            block.data.resize(length);
        } catch (const std::bad_alloc&) {
            return FPM_ERR_MEMORY;
        }
        if (!file.read(block.data.data(), length)) return FPM_ERR_FILE;
        if (byteSum(block.data.data(), length) != getLE32(bh + 8)) return FPM_ERR_PACKET;
        int rc = checkConfigurationBlock(type, block.data.data(), length);
        if (rc != FPM_OK) return rc;
        wanted.push_back(std::move(block));
    }
    return FPM_OK;
}

}  // namespace

int checkConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length) {
    switch (type) {
    case FPM_CFG_PARAMETERS: return checkParameters(data, length);
    case FPM_CFG_GPIO: return checkGPIOBlock(data, length);
    case FPM_CFG_IO: return checkIOBlock(data, length);
    case FPM_CFG_WIEGAND: return checkWiegandBlock(data, length);
    default: return FPM_ERR_UNKNOWN;
    }
}

int applyConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length) {
    switch (type) {
    case FPM_CFG_PARAMETERS: return applyParameters(data, length);
    case FPM_CFG_GPIO: return applyGPIOBlock(data, length);
    case FPM_CFG_IO: return applyIOBlock(data, length);
    case FPM_CFG_WIEGAND: return applyWiegandBlock(data, length);
    default: return FPM_ERR_UNKNOWN;
    }
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_MakeParameterConfiguration(ConfigBlockHeader* header, uint8_t* block) {
    if (header == nullptr || block == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t n = 0;
    for (int id : parameterIds()) {
        if (describesModule(id)) continue;
        uint32_t value = 0;
        int rc = FPM_GetSysParameter(id, &value);
        if (rc == FPM_ERR_NOT_FOUND) value = 0xFFFFFFFFu;
        else if (rc != FPM_OK) return rc;
        putLE32(block + 4 + 8 * n, static_cast<uint32_t>(id));
        putLE32(block + 8 + 8 * n, value);
        ++n;
    }
    putLE32(block, n);
    header->type = FPM_CFG_PARAMETERS;
    header->length = 4 + 8 * n;
    header->checksum = byteSum(block, header->length);
    return FPM_OK;
}

FPM_API int FPM_SaveConfiguration(const char* path, const char* comment, int count, const ConfigBlockHeader* headers,
                                  const uint8_t* const* blocks) {
    if (count < 0 || (count > 0 && (headers == nullptr || blocks == nullptr))) return FPM_ERR_INVALID_PARAM;
    for (int i = 0; i < count; ++i)
        if (headers[i].length > 0 && blocks[i] == nullptr) return FPM_ERR_INVALID_PARAM;
    uint8_t head[kHeaderSize] = {};
    putLE32(head + 4, static_cast<uint32_t>(count));
    if (comment != nullptr) {
        size_t len = strnlen(comment, kCommentRoom - 1);
        memcpy(head + 8, comment, len);
    }
    AtomicFile file(path);
    // The signature goes in last, so that a file whose writing stopped half way is refused on loading.
    bool ok = file.write(head, kHeaderSize);
    for (int i = 0; ok && i < count; ++i) {
        uint8_t bh[kBlockHeaderSize];
        putLE32(bh, headers[i].type);
        putLE32(bh + 4, headers[i].length);
        putLE32(bh + 8, headers[i].checksum);
        ok = file.write(bh, sizeof bh) && file.write(blocks[i], headers[i].length);
    }
    putLE32(head, kSignature);
    ok = ok && file.writeAt(0, head, 4) && file.commit();
    return ok ? FPM_OK : FPM_ERR_FILE;
}

FPM_API int FPM_ReadConfigurationHeader(const char* path, ConfigFileHeader* header) {
    if (header == nullptr) return FPM_ERR_INVALID_PARAM;
    InputFile file(path);
    uint8_t head[kHeaderSize];
    if (!file.ok() || !file.read(head, kHeaderSize)) return FPM_ERR_FILE;
    if (getLE32(head) != kSignature) return FPM_ERR_FILE_FORMAT;
    head[kHeaderSize - 1] = 0;  // the comment is always terminated, whatever the file holds
    memcpy(header, head, kHeaderSize);
    return FPM_OK;
}

FPM_API int FPM_LoadConfiguration(const char* path, int typeCount, const int* types) {
    if (typeCount > 0 && types == nullptr) return FPM_ERR_INVALID_PARAM;
    try {
        std::vector<WantedBlock> wanted;
        int rc = readWantedBlocks(path, typeCount, types, wanted);
        if (rc != FPM_OK) return rc;
        // The second pass: the checked blocks, in file order.
        for (const WantedBlock& block : wanted) {
            rc = applyConfigurationBlock(block.type, block.data.data(), static_cast<uint32_t>(block.data.size()));
            if (rc != FPM_OK) return rc;
        }
        return FPM_OK;
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
}

}  // extern "C"
