// SPDX-License-Identifier: Apache-2.0
// Enrolment: a finger scanned on the sensor, templates held by the host, or an image held by the host.
#include <atomic>

#include "fpm/services.h"

namespace fpm {
namespace {

std::atomic<FPM_EnrollCallback> g_enrollCallback{nullptr};
// The enrol mode of the running command and the intermediate successes seen so far. Set by the functions
// that start an enrolment; FPM_EnrollContinue carries on with what the call before it left.
std::atomic<int> g_enrollMode{FPM_ENROLL_MODE_ONE_TIME};
std::atomic<int> g_successCount{0};

void report(int result) {
    if (auto cb = g_enrollCallback.load()) cb(result, g_enrollMode.load(), g_successCount.load());
}

bool oneScanPerCommand(int mode) {
    return mode == FPM_ENROLL_MODE_ONE_TIME || mode == FPM_ENROLL_MODE_TWO_TIMES_II ||
           mode == FPM_ENROLL_MODE_TWO_TEMPLATES_II;
}

// Message callback of the live-scan enrolments and of the raw-block fallbacks.
int enrollFilter(int result) {
    switch (result) {
    case FPM_RESULT_SCAN_SUCCESS: report(result); return 0;
    case FPM_RESULT_SUCCESS:
        if (oneScanPerCommand(g_enrollMode.load())) return 1;
        // The second success ends the command. A count already past 2 (a continue sent in a mode that scans
        // twice within one command) ends it too instead of waiting for a third success that never comes.
        if (++g_successCount >= 2) return 1;
        report(result);  // first of two scans accepted; the module waits for the second
        return 0;
    case FPM_RESULT_CONTINUE:
        report(result);  // the administrator's finger was verified
        return 0;
    default: return 1;
    }
}

void store(uint32_t* out, uint32_t value) {
    if (out) *out = value;
}

// The final answer of an enrolment: the enrolled ID in param, the image quality in size.
int enrolled(uint8_t flag, uint32_t param, uint32_t size, uint32_t* enrolledID, uint32_t* imageQuality) {
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    store(enrolledID, param);
    store(imageQuality, size);
    return FPM_OK;
}

// The final answer after data packets, read past any scan successes with the generic time-out.
int finalDataEnrollAnswer(uint32_t* enrolledID, uint32_t* imageQuality) {
    Answer a;
    int rc = readPastScanSuccess(a, FPM_GetGenericCommandTimeout());
    if (rc != FPM_OK) return rc;
    return enrolled(a.flag, a.param, a.size, enrolledID, imageQuality);
}

// One live-scan request through the enrol filter, waiting with the input time-out.
int scanEnroll(int command, uint32_t userID, int flag, uint32_t* enrolledID, uint32_t* imageQuality) {
    uint32_t param = userID, size = 0;
    uint8_t f = static_cast<uint8_t>(flag);
    int rc = FPM_CommandEx(command, &param, &size, &f, enrollFilter);
    if (rc != FPM_OK) return rc;
    return enrolled(f, param, size, enrolledID, imageQuality);
}

int startScanEnroll(int command, uint32_t userID, uint8_t option, uint32_t* enrolledID, uint32_t* imageQuality) {
    uint32_t mode = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_ENROLL_MODE, &mode);
    if (rc != FPM_OK) return rc;
    g_enrollMode = static_cast<int>(mode);
    g_successCount = 0;
    return scanEnroll(command, userID, option, enrolledID, imageQuality);
}

// The older raw-block enrolment commands: request, block, answers through the enrol filter; the wait is
// twice the generic time-out on a serial link and the generic time-out in network protocol.
int rawEnroll(int command, uint32_t userID, uint8_t option, uint32_t size, const uint8_t* data, uint32_t* enrolledID,
              uint32_t* imageQuality) {
    uint32_t param = userID, s = size;
    uint8_t f = option;
    int rc = FPM_CommandSendDataEx(command, &param, &s, &f, data, static_cast<int>(size), enrollFilter, 0);
    if (rc != FPM_OK) return rc;
    return enrolled(f, param, s, enrolledID, imageQuality);
}

// Data-packet template enrolment with a prepared size field.
int enrollTemplates(uint32_t userID, uint8_t option, uint32_t sizeField, uint32_t count, uint32_t templateSize,
                    const uint8_t* templates, uint32_t* enrolledID) {
    if (count == 0 || count > 255 || templateSize == 0 || templateSize > 0xFFFF || templates == nullptr)
        return FPM_ERR_INVALID_PARAM;
    g_enrollMode = FPM_ENROLL_MODE_ONE_TIME;
    uint32_t param = userID, size = sizeField;
    int rc = serviceCommand(FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL, &param, &size, option);
    if (rc != FPM_OK) return rc;
    // Each template travels in a data packet of its own.
    rc = FPM_SendDataPacket(FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL, templates, count * templateSize, templateSize);
    if (rc != FPM_OK) return rc;
    return finalDataEnrollAnswer(enrolledID, nullptr);
}

}  // namespace

int readPastScanSuccess(Answer& final, int timeout) {
    for (int intermediate = 0;; ++intermediate) {
        if (intermediate > kMaxIntermediateAnswers) return readFailureCode();
        int rc = receiveFramed(final, timeout);
        if (rc != FPM_OK) return rc;
        if (final.flag != FPM_RESULT_SCAN_SUCCESS) return FPM_OK;
    }
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API FPM_EnrollCallback FPM_SetEnrollCallback(FPM_EnrollCallback callback) {
    g_enrollCallback.store(callback);
    return callback;
}

FPM_API int FPM_Enroll(uint32_t userID, uint8_t option, uint32_t* enrolledID, uint32_t* imageQuality) {
    return startScanEnroll(FPM_CMD_ENROLL, userID, option, enrolledID, imageQuality);
}

FPM_API int FPM_EnrollContinue(uint32_t userID, uint32_t* enrolledID, uint32_t* imageQuality) {
    // Second scan of a two-command enrolment: the mode and the count stay as the first command left them.
    return scanEnroll(FPM_CMD_ENROLL, userID, FPM_ENROLL_OPTION_CONTINUE, enrolledID, imageQuality);
}

FPM_API int FPM_EnrollAfterVerification(uint32_t userID, uint8_t option, uint32_t* enrolledID, uint32_t* imageQuality) {
    return startScanEnroll(FPM_CMD_ES_WITH_ADMINS_VERIFICATION, userID, option, enrolledID, imageQuality);
}

FPM_API int FPM_EnrollMultipleTemplates(uint32_t userID, uint8_t option, uint32_t count, uint32_t templateSize,
                                        const uint8_t* templates, uint32_t* enrolledID) {
    const uint32_t sizeField = count >= 2 ? count << 24 | templateSize : templateSize;
    return enrollTemplates(userID, option, sizeField, count, templateSize, templates, enrolledID);
}

FPM_API int FPM_EnrollMultipleTemplatesEx(uint32_t userID, uint8_t option, uint32_t count, uint32_t secondaryCount,
                                          uint32_t templateSize, const uint8_t* templates, uint32_t* enrolledID) {
    if (secondaryCount > 255) return FPM_ERR_INVALID_PARAM;
    const uint32_t sizeField = count << 24 | secondaryCount << 16 | templateSize;
    return enrollTemplates(userID, option, sizeField, count, templateSize, templates, enrolledID);
}

FPM_API int FPM_EnrollTemplate(uint32_t userID, uint8_t option, uint32_t templateSize, const uint8_t* templateData,
                               uint32_t* enrolledID) {
    g_enrollMode = FPM_ENROLL_MODE_ONE_TIME;
    int rc = FPM_EnrollMultipleTemplates(userID, option, 1, templateSize, templateData, enrolledID);
    if (rc != FPM_ERR_UNSUPPORTED) return rc;
    // A module without data packets for templates takes the template as one raw block.
    return rawEnroll(FPM_CMD_ENROLL_TEMPLATE, userID, option, templateSize, templateData, enrolledID, nullptr);
}

FPM_API int FPM_EnrollImage(uint32_t userID, uint8_t option, uint32_t imageSize, const uint8_t* pixels,
                            uint32_t* enrolledID, uint32_t* imageQuality) {
    if ((imageSize > 0 && pixels == nullptr) || !fitsRawBlock(imageSize)) return FPM_ERR_INVALID_PARAM;
    g_enrollMode = FPM_ENROLL_MODE_ONE_TIME;
    uint32_t param = userID, size = imageSize;
    uint8_t flag = option;
    int rc = FPM_Command(FPM_CMD_EI_WITH_EXTENDED_DATA_PROTOCOL, &param, &size, &flag);
    if (rc != FPM_OK) return rc;
    if (flag == FPM_RESULT_UNSUPPORTED)
        return rawEnroll(FPM_CMD_ENROLL_IMAGE, userID, option, imageSize, pixels, enrolledID, imageQuality);
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    rc = FPM_SendDataPacket(FPM_CMD_EI_WITH_EXTENDED_DATA_PROTOCOL, pixels, imageSize,
                            static_cast<uint32_t>(FPM_GetDefaultPacketSize()));
    if (rc != FPM_OK) return rc;
    return finalDataEnrollAnswer(enrolledID, imageQuality);
}

}  // extern "C"
