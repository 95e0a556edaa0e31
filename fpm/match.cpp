// SPDX-License-Identifier: Apache-2.0
// Identification (1:N) and verification (1:1) of a finger on the sensor, a host template or a host image,
// and verification of a live finger against templates the host sends.
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "fpm/services.h"

namespace fpm {
namespace {

std::atomic<FPM_ResultCallback> g_identifyCallback{nullptr};
std::atomic<FPM_ResultCallback> g_verifyCallback{nullptr};

// Scan success is reported to the callback and the wait goes on; anything else is final.
int identifyFilter(int result) {
    if (result != FPM_RESULT_SCAN_SUCCESS) return 1;
    if (auto cb = g_identifyCallback.load()) cb(result);
    return 0;
}

int verifyFilter(int result) {
    if (result != FPM_RESULT_SCAN_SUCCESS) return 1;
    if (auto cb = g_verifyCallback.load()) cb(result);
    return 0;
}

// Where the outputs of a final success go: identification stores the user ID and the sub-ID, verification
// the sub-ID only.
struct Outputs {
    uint32_t* userID;
    uint8_t* subID;
};

int finish(uint8_t result, uint32_t param, uint32_t size, Outputs out) {
    if (result != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(result);
    if (out.userID) *out.userID = param;
    if (out.subID) *out.subID = static_cast<uint8_t>(size);
    return FPM_OK;
}

int liveScan(int command, uint32_t userID, FPM_MessageCallback filter, Outputs out) {
    uint32_t param = userID, size = 0;
    uint8_t flag = 0;
    int rc = FPM_CommandEx(command, &param, &size, &flag, filter);
    if (rc != FPM_OK) return rc;
    return finish(flag, param, size, out);
}

// A request with param and size, one raw block of bytes, answers through filter.
int rawMatch(int command, uint32_t param, uint32_t size, const uint8_t* data, uint32_t bytes,
             FPM_MessageCallback filter, int waitForInput, Outputs out) {
    uint8_t flag = 0;
    int rc = FPM_CommandSendDataEx(command, &param, &size, &flag, data, static_cast<int>(bytes), filter, waitForInput);
    if (rc != FPM_OK) return rc;
    return finish(flag, param, size, out);
}

bool templateArgsOk(uint32_t templateSize, const uint8_t* data) {
    return templateSize > 0 && data != nullptr && fitsRawBlock(templateSize);
}

// The image commands: data packets on a current module, one raw block on a module that answers
// "Unsupported" to the data-packet command.
int imageMatch(int command, int olderCommand, uint32_t userID, uint32_t imageSize, const uint8_t* pixels,
               FPM_MessageCallback filter, int waitForInput, Outputs out) {
    if ((imageSize > 0 && pixels == nullptr) || !fitsRawBlock(imageSize)) return FPM_ERR_INVALID_PARAM;
    uint32_t param = userID, size = imageSize;
    uint8_t flag = 0;
    int rc = FPM_Command(command, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag == FPM_RESULT_UNSUPPORTED)
        return rawMatch(olderCommand, userID, imageSize, pixels, imageSize, filter, waitForInput, out);
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    rc = FPM_SendDataPacket(command, pixels, imageSize, static_cast<uint32_t>(FPM_GetDefaultPacketSize()));
    if (rc != FPM_OK) return rc;
    Answer a;
    rc = readPastScanSuccess(a, FPM_GetInputCommandTimeout());
    if (rc != FPM_OK) {
        abandonCommand();
        return rc;
    }
    return finish(a.flag, a.param, a.size, out);
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API FPM_ResultCallback FPM_SetIdentifyCallback(FPM_ResultCallback callback) {
    g_identifyCallback.store(callback);
    return callback;
}

FPM_API FPM_ResultCallback FPM_SetVerifyCallback(FPM_ResultCallback callback) {
    g_verifyCallback.store(callback);
    return callback;
}

FPM_API int FPM_Identify(uint32_t* userID, uint8_t* subID) {
    return liveScan(FPM_CMD_IDENTIFY, 0, identifyFilter, {userID, subID});
}

FPM_API int FPM_IdentifyTemplate(uint32_t templateSize, const uint8_t* templateData, uint32_t* userID, uint8_t* subID) {
    if (!templateArgsOk(templateSize, templateData)) return FPM_ERR_INVALID_PARAM;
    return rawMatch(FPM_CMD_IDENTIFY_TEMPLATE, 0, templateSize, templateData, templateSize, identifyFilter, 1,
                    {userID, subID});
}

FPM_API int FPM_IdentifyImage(uint32_t imageSize, const uint8_t* pixels, uint32_t* userID, uint8_t* subID) {
    return imageMatch(FPM_CMD_II_WITH_EXTENDED_DATA_PROTOCOL, FPM_CMD_IDENTIFY_IMAGE, 0, imageSize, pixels,
                      identifyFilter, 1, {userID, subID});
}

FPM_API int FPM_Verify(uint32_t userID, uint8_t* subID) {
    return liveScan(FPM_CMD_VERIFY, userID, verifyFilter, {nullptr, subID});
}

FPM_API int FPM_VerifyTemplate(uint32_t templateSize, const uint8_t* templateData, uint32_t userID, uint8_t* subID) {
    if (!templateArgsOk(templateSize, templateData)) return FPM_ERR_INVALID_PARAM;
    return rawMatch(FPM_CMD_VERIFY_TEMPLATE, userID, templateSize, templateData, templateSize, verifyFilter, 0,
                    {nullptr, subID});
}

FPM_API int FPM_VerifyHostTemplate(uint32_t count, uint32_t templateSize, const uint8_t* templates) {
    if (count == 0 || templateSize == 0 || templates == nullptr) return FPM_ERR_INVALID_PARAM;
    // Each template followed by 0x0A; the block goes out without its last separator, whose place the end
    // byte of the raw block takes.
    const uint64_t staged = (static_cast<uint64_t>(templateSize) + 1) * count;
    if (!fitsRawBlock(staged - 1)) return FPM_ERR_INVALID_PARAM;
    std::vector<uint8_t> block;
    try {
        block.resize(static_cast<size_t>(staged));
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* from = templates + static_cast<size_t>(k) * templateSize;
        uint8_t* to = block.data() + static_cast<size_t>(k) * (templateSize + 1);
        std::copy(from, from + templateSize, to);
        to[templateSize] = 0x0A;
    }
    return rawMatch(FPM_CMD_VERIFY_HOST_TEMPLATE, count, templateSize, block.data(), static_cast<uint32_t>(staged - 1),
                    verifyFilter, 1, {nullptr, nullptr});
}

FPM_API int FPM_VerifyImage(uint32_t imageSize, const uint8_t* pixels, uint32_t userID, uint8_t* subID) {
    return imageMatch(FPM_CMD_VI_WITH_EXTENDED_DATA_PROTOCOL, FPM_CMD_VERIFY_IMAGE, userID, imageSize, pixels,
                      verifyFilter, 0, {nullptr, subID});
}

}  // extern "C"
