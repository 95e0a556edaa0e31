// SPDX-License-Identifier: Apache-2.0
// The module's template store: deleting, counting, checking users, reading templates out, scanning a
// template without storing it, and fixing provisional templates.
#include <atomic>

#include "fpm/fileio.h"
#include "fpm/services.h"

namespace fpm {
namespace {

// What the read request asks for in the low 16 bits of its size field.
constexpr uint32_t kRequestedTemplateSize = FPM_DEFAULT_TEMPLATE_SIZE;
// Applied in FPM_DeleteAll in place of the generic time-out, for that one command.
constexpr int kDeleteAllTimeoutMs = 10000;

std::atomic<FPM_ResultCallback> g_deleteCallback{nullptr};
std::atomic<FPM_ResultCallback> g_scanCallback{nullptr};

// Scan success and "administrator verified" go to the delete callback and the wait goes on.
int deleteFilter(int result) {
    // A return of 1 makes the result final and ends the wait; 0 keeps waiting for the next answer.
    if (result != FPM_RESULT_SCAN_SUCCESS && result != FPM_RESULT_CONTINUE) return 1;
    // Loaded once into a local, so a callback cleared by another thread between the test and the
    // call cannot lead to a null call.
    if (auto cb = g_deleteCallback.load()) cb(result);
    return 0;
}

// Sizes come from the module's answer, so each is checked here before it decides how much is
// written into a caller's buffer.
bool fitsTemplateRoom(uint32_t templateSize) { return templateSize <= FPM_MAX_TEMPLATE_SIZE; }

// The older read: every template as one raw block of the size the first answer names, announced by an
// answer of its own (0x74 while more follow, 0x61 for the last).
int readTemplatesRaw(uint32_t userID, uint8_t* templates, uint32_t& count, uint32_t& bytes) {
    uint32_t param = userID, size = 0;
    uint8_t flag = 0;
    int rc = FPM_Command(FPM_CMD_READ_TEMPLATE, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS && flag != FPM_RESULT_CONTINUE) return FPM_GetErrorCode(flag);
    // The size is fixed by the first answer; those that follow are read only for their flag. The
    // offsets below rely on one size for all templates.
    const uint32_t templateSize = size;
    if (!fitsTemplateRoom(templateSize)) return FPM_ERR_DATA_ERROR;
    const int n = static_cast<int>(templateSize);
    uint32_t read = 0;
    for (;;) {
        // The caller's room ends after the tenth template.
        if (read == FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_DATA_ERROR;
        // Templates lie back to back at the stated size, not at FPM_MAX_TEMPLATE_SIZE steps: with
        // 384 bytes each, the third starts at offset 768.
        rc = FPM_ReceiveRawData(templates + read * templateSize, n, transferTimeout(n), 1);
        if (rc != FPM_OK) return rc;
        ++read;
        // The flag belongs to the block just received, so it is tested after the block and before
        // another answer is awaited. Flags 0x74, 0x74, 0x61 give three blocks, with two answers
        // read inside the loop.
        if (flag == FPM_RESULT_SUCCESS) break;
        Answer a;
        rc = receiveFramed(a, FPM_GetGenericCommandTimeout());
        if (rc != FPM_OK) return rc;
        flag = a.flag;
        if (flag != FPM_RESULT_SUCCESS && flag != FPM_RESULT_CONTINUE) return FPM_GetErrorCode(flag);
    }
    // Set only once all blocks are in. After an error the counts are unchanged, though templates
    // may already hold some blocks.
    count = read;
    bytes = templateSize;
    return FPM_OK;
}

}  // namespace

// Tries the packet transfer first and turns to readTemplatesRaw only when the module answers that
// the command is unsupported. Any other refusal is returned as its error code.
int readTemplates(uint32_t userID, uint8_t* templates, uint32_t& count, uint32_t& templateSize) {
    if (templates == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = userID, size = kRequestedTemplateSize;
    uint8_t flag = 0;
    int rc = FPM_Command(FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag == FPM_RESULT_UNSUPPORTED) return readTemplatesRaw(userID, templates, count, templateSize);
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    // The answer packs the number of templates into the high 16 bits and their size into the low
    // 16: 0x00020180 means two templates of 384 bytes.
    const uint32_t n = size >> 16;
    const uint32_t bytes = size & 0xFFFF;
    // Both limits are needed, since the transfer below writes n * bytes into room for the two
    // maxima multiplied.
    if (n > FPM_MAX_TEMPLATES_PER_USER || !fitsTemplateRoom(bytes)) return FPM_ERR_DATA_ERROR;
    rc = receiveDataPacketsWhole(FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL, templates, n * bytes);
    if (rc != FPM_OK) return rc;
    count = n;
    templateSize = bytes;
    return FPM_OK;
}

int scanFilter(int result) {
    if (result != FPM_RESULT_SCAN_SUCCESS) return 1;
    // Without a callback the scan success is swallowed, and the wait goes on just the same.
    if (auto cb = g_scanCallback.load()) cb(result);
    return 0;
}

int storeCapacity(bool afresh, uint64_t& capacity, uint32_t* partial) {
    auto read = afresh ? readSysParameterAfresh : FPM_GetSysParameter;
    uint32_t available = 0, stored = 0;
    int rc = read(FPM_PARAM_AVAILABLE_TEMPLATES, &available);
    if (rc != FPM_OK) return rc;
    if (partial) *partial = available;
    rc = read(FPM_PARAM_ENROLLED_TEMPLATES, &stored);
    if (rc != FPM_OK) return rc;
    capacity = static_cast<uint64_t>(available) + stored;
    return FPM_OK;
}

}  // namespace fpm

using namespace fpm;

extern "C" {

// Hands back the new callback, not the previous one; a null callback turns the reports off.
FPM_API FPM_ResultCallback FPM_SetDeleteCallback(FPM_ResultCallback callback) {
    g_deleteCallback.store(callback);
    return callback;
}

FPM_API FPM_ResultCallback FPM_SetScanCallback(FPM_ResultCallback callback) {
    g_scanCallback.store(callback);
    return callback;
}

FPM_API int FPM_Delete(uint32_t userID) {
    uint32_t param = userID;
    return serviceCommand(FPM_CMD_DELETE_TEMPLATE, &param);
}

FPM_API int FPM_DeleteOneTemplate(uint32_t userID, uint8_t subID) {
    uint32_t param = userID, size = subID;
    // Flag 0x70 goes with the sub-ID in the size field, which narrows the deletion to one
    // template; FPM_Delete sends neither.
    return serviceCommand(FPM_CMD_DELETE_TEMPLATE, &param, &size, 0x70);
}

FPM_API int FPM_DeleteMultipleTemplates(uint32_t firstID, uint32_t lastID, uint32_t* deletedCount) {
    uint32_t param = firstID, size = lastID;
    // Flag 0x71 turns param and size into the first and last ID of a range. The answer reuses size
    // for the number deleted, so lastID is gone from it afterwards.
    int rc = serviceCommand(FPM_CMD_DELETE_TEMPLATE, &param, &size, 0x71);
    if (rc == FPM_OK && deletedCount) *deletedCount = size;
    return rc;
}

FPM_API int FPM_DeleteAll(void) {
    // A local object, so the longer time-out spans the whole exchange below it.
    ScopedGenericTimeout longer(kDeleteAllTimeoutMs);
    return serviceCommand(FPM_CMD_DELETE_ALL);
}

FPM_API int FPM_DeleteAllAfterVerification(void) {
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    // One request brings several answers. deleteFilter passes the intermediate ones to the
    // callback, and flag ends up with the first result that is neither of them.
    int rc = FPM_CommandEx(FPM_CMD_DA_WITH_ADMINS_VERIFICATION, &param, &size, &flag, deleteFilter);
    if (rc != FPM_OK) return rc;
    return judge(flag);
}

FPM_API int FPM_GetNumOfTemplate(uint32_t* count) {
    uint32_t stored = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_ENROLLED_TEMPLATES, &stored);
    if (rc == FPM_OK && count) *count = stored;
    return rc;
}

FPM_API int FPM_GetMaxNumOfTemplate(uint32_t* count) {
    uint64_t capacity = 0;
    int rc = storeCapacity(false, capacity, count);
    if (rc != FPM_OK) return rc;
    // Counts beyond 32 bits (no store holds that many) give the largest value, never a small wrapped one.
    if (count) *count = capacity > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(capacity);
    return FPM_OK;
}

FPM_API int FPM_CheckTemplate(uint32_t userID, uint32_t* count) {
    uint32_t param = userID, size = 0;
    uint8_t flag = 0;
    int rc = FPM_Command(FPM_CMD_CHECK_USER, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    // A known user is answered with "Exist ID"; anything else, success included, is a failure.
    if (flag != FPM_RESULT_EXIST_ID) return FPM_GetErrorCode(flag);
    // For a known user the answer's size field holds the number of templates.
    if (count) *count = size;
    return FPM_OK;
}

// The buffer must have the full room readTemplates asks for, whatever number the user has. The
// size of each template is not passed on.
FPM_API int FPM_ReadTemplate(uint32_t userID, uint8_t* templates, uint32_t* count) {
    uint32_t n = 0, templateSize = 0;
    int rc = readTemplates(userID, templates, n, templateSize);
    if (rc == FPM_OK && count) *count = n;
    return rc;
}

FPM_API int FPM_ReadTemplateSized(uint32_t userID, uint8_t* templates, uint32_t* count, uint32_t* templateSize) {
    uint32_t n = 0, size = 0;
    const int rc = readTemplates(userID, templates, n, size);
    if (rc == FPM_OK && count) *count = n;
    if (rc == FPM_OK && templateSize) *templateSize = size;
    return rc;
}

FPM_API int FPM_ReadOneTemplate(uint32_t userID, uint8_t subID, uint8_t* templateData) {
    if (templateData == nullptr) return FPM_ERR_INVALID_PARAM;
    // The sub-ID goes above the requested size: sub-ID 3 with a size of 0x180 gives 0x00030180.
    uint32_t param = userID, size = static_cast<uint32_t>(subID) << 16 | kRequestedTemplateSize;
    // Flag 1 asks for the one template named by the sub-ID, where readTemplates sends 0 to get
    // them all.
    uint8_t flag = 1;
    int rc = FPM_Command(FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    const uint32_t templateSize = size & 0xFFFF;
    if (!fitsTemplateRoom(templateSize)) return FPM_ERR_DATA_ERROR;
    return receiveDataPacketsWhole(FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL, templateData, templateSize);
}

FPM_API int FPM_ScanTemplate(uint8_t* templateData, uint32_t* templateSize, uint32_t* imageQuality) {
    if (templateData == nullptr) return FPM_ERR_INVALID_PARAM;
    // The version is fetched before the scan, because template data follows the scan's answer
    // directly and its ending depends on the firmware.
    uint32_t version = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &version);
    if (rc != FPM_OK) return rc;
    uint32_t param = 0, size = 0;
    uint8_t flag = 0x70;
    rc = FPM_CommandEx(FPM_CMD_SCAN_TEMPLATE, &param, &size, &flag, scanFilter);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    const uint32_t bytes = size;
    // A size of 0 means no data follows, so nothing is received and the call still succeeds with a
    // size of 0.
    if (bytes > 0) {
        if (!fitsTemplateRoom(bytes)) return FPM_ERR_DATA_ERROR;
        const int n = static_cast<int>(bytes);
        // Firmware 1.0x to 1.4x sends the bare template; later firmware adds a 4-byte sum before the end byte.
        if (olderTemplateFirmware(version)) {
            rc = FPM_ReceiveRawData(templateData, n, transferTimeout(n), 1);
            if (rc != FPM_OK) return rc;
        } else {
            // The last argument is 0 because the sum still follows; the end byte is taken with the
            // sum by the next call.
            rc = FPM_ReceiveRawData(templateData, n, transferTimeout(n), 0);
            if (rc != FPM_OK) return rc;
            uint8_t sum[4];
            rc = FPM_ReceiveRawData(sum, 4, transferTimeout(4), 1);
            if (rc != FPM_OK) return rc;
            // The template is already in the caller's buffer when the sums differ, so its content
            // counts only if the call returns FPM_OK.
            if (getLE32(sum) != byteSum(templateData, bytes)) return FPM_ERR_DATA_ERROR;
        }
    }
    if (templateSize) *templateSize = bytes;
    // The scan's answer carries the image quality in its param field.
    if (imageQuality) *imageQuality = param;
    return FPM_OK;
}

FPM_API int FPM_FixProvisionalTemplate(void) { return serviceCommand(FPM_CMD_FIX_PROVISIONAL_TEMPLATES); }

}  // extern "C"
