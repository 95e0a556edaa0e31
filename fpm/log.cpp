// SPDX-License-Identifier: Apache-2.0
// The module's event log (counters, reads by range and the newest records, deletion from the oldest end,
// the log cache, the custom field of each source group) and its real-time clock in host local time.
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr uint32_t kRecordBytes = FPM_LOG_RECORD_SIZE;
constexpr uint8_t kCustomSet = 1;
constexpr int kFirstYear = 2000;
constexpr int kLastYear = kFirstYear + 255;

// Source code given by the caller to the group number of the custom-field command.
int customGroup(int source) {
    switch (source) {
    case FPM_LOG_SOURCE_OTHERS: return 0;
    case FPM_LOG_SOURCE_INPUT0: return 1;
    case FPM_LOG_SOURCE_INPUT1: return 2;
    case FPM_LOG_SOURCE_INPUT2: return 3;
    default: return -1;
    }
}

// The two clock words of the set-time and get-time commands, in local time. Bits 24 to 31 stay 0.
// Returns false for a year the date word cannot carry.
bool encodeClock(const std::tm& t, uint32_t& date, uint32_t& time) {
    const int year = t.tm_year + 1900;
    if (year < kFirstYear || year > kLastYear) return false;
    date = static_cast<uint32_t>(t.tm_mday) << 16 | static_cast<uint32_t>(t.tm_mon + 1) << 8 |
           static_cast<uint32_t>(year - kFirstYear);
    time = static_cast<uint32_t>(t.tm_sec) << 16 | static_cast<uint32_t>(t.tm_min) << 8 |
           static_cast<uint32_t>(t.tm_hour);
    return true;
}

// Days of month (0 = January) in year; a day past them would roll over into the next month.
int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : days[month];
}

// The local calendar fields of the clock words; false when a field is out of its range (a day the month
// does not have included).
bool decodeClock(uint32_t date, uint32_t time, std::tm& t) {
    t = {};
    t.tm_year = kFirstYear + static_cast<int>(date & 0xFF) - 1900;
    t.tm_mon = static_cast<int>(date >> 8 & 0xFF) - 1;
    t.tm_mday = static_cast<int>(date >> 16 & 0xFF);
    t.tm_hour = static_cast<int>(time & 0xFF);
    t.tm_min = static_cast<int>(time >> 8 & 0xFF);
    t.tm_sec = static_cast<int>(time >> 16 & 0xFF);
    t.tm_isdst = -1;  // the platform decides whether daylight saving time applies
    return t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 1 && t.tm_mday <= daysInMonth(t.tm_year + 1900, t.tm_mon) &&
           t.tm_hour < 24 && t.tm_min < 60 && t.tm_sec <= 60;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_GetNumOfLog(int* count, int* capacity) {
    uint32_t param = 0, size = 0;
    int rc = serviceCommand(FPM_CMD_GET_NUM_OF_LOG_RECORD, &param, &size);
    if (rc != FPM_OK) return rc;
    if (count) *count = static_cast<int>(param);
    if (capacity) *capacity = static_cast<int>(size);
    return FPM_OK;
}

FPM_API int FPM_ReadLog(int start, int count, LogRecord* records, int* numRead) {
    if (start < 0 || count < 0 || count > INT_MAX / static_cast<int>(kRecordBytes) || (count > 0 && records == nullptr))
        return FPM_ERR_INVALID_PARAM;
    uint32_t param = static_cast<uint32_t>(start), size = static_cast<uint32_t>(count);
    int rc = serviceCommand(FPM_CMD_READ_LOG_RECORD, &param, &size);
    if (rc != FPM_OK) return rc;
    // The caller has room for the records asked for, no more.
    if (size > static_cast<uint32_t>(count)) return FPM_ERR_DATA_ERROR;
    const int bytes = static_cast<int>(size * kRecordBytes);
    if (size > 0) {
        rc = FPM_ReceiveRawData(reinterpret_cast<uint8_t*>(records), bytes, transferTimeout(bytes), 1);
        if (rc != FPM_OK) return rc;
    }
    if (numRead) *numRead = static_cast<int>(size);
    return FPM_OK;
}

FPM_API int FPM_ReadLatestLog(int count, LogRecord* records, int* numRead) {
    if (count < 0) return FPM_ERR_INVALID_PARAM;
    int stored = 0;
    int rc = FPM_GetNumOfLog(&stored, nullptr);
    if (rc != FPM_OK) return rc;
    if (stored < 0) return FPM_ERR_DATA_ERROR;
    const int start = stored >= count ? stored - count : 0;
    const int n = stored >= count ? count : stored;
    if (n == 0) {
        if (numRead) *numRead = 0;
        return FPM_OK;
    }
    return FPM_ReadLog(start, n, records, numRead);
}

FPM_API int FPM_DeleteOldestLog(int count, int* numDeleted) {
    if (count < 0) return FPM_ERR_INVALID_PARAM;
    uint32_t param = static_cast<uint32_t>(count);
    int rc = serviceCommand(FPM_CMD_DELETE_LOG_RECORD, &param);
    if (rc != FPM_OK) return rc;
    if (numDeleted) *numDeleted = static_cast<int>(param);
    return FPM_OK;
}

FPM_API int FPM_DeleteAllLog(void) {
    int stored = 0;
    int rc = FPM_GetNumOfLog(&stored, nullptr);
    if (rc != FPM_OK) return rc;
    // A count the module cannot have (negative as an int) goes back as it came.
    uint32_t param = static_cast<uint32_t>(stored);
    return serviceCommand(FPM_CMD_DELETE_LOG_RECORD, &param);
}

FPM_API int FPM_ClearLogCache(void) { return serviceCommand(FPM_CMD_CLEAR_LOG_CACHE); }

FPM_API int FPM_ReadLogCache(int packetSize, int* numRecords, LogRecord* records) {
    if (packetSize < 0 || records == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = static_cast<uint32_t>(packetSize);
    int rc = serviceCommand(FPM_CMD_READ_LOG_CACHE, &param, &size);
    if (rc != FPM_OK) return rc;
    if (param == 0) {
        if (numRecords) *numRecords = 0;
        return FPM_OK;
    }
    // The records must lie within the bytes that follow, and those within the caller's room.
    constexpr uint32_t room = FPM_MAX_LOG_CACHE_RECORDS * kRecordBytes;
    if (param > FPM_MAX_LOG_CACHE_RECORDS || size > room || param * kRecordBytes > size) return FPM_ERR_DATA_ERROR;
    rc = receiveDataPacketsWhole(FPM_CMD_READ_LOG_CACHE, reinterpret_cast<uint8_t*>(records), size);
    if (rc != FPM_OK) return rc;
    if (numRecords) *numRecords = static_cast<int>(param);
    return FPM_OK;
}

FPM_API int FPM_SetCustomLogField(int source, uint32_t value) {
    const int group = customGroup(source);
    if (group < 0) return FPM_ERR_UNSUPPORTED;
    uint32_t param = value, size = static_cast<uint32_t>(group);
    return serviceCommand(FPM_CMD_GET_SET_CUSTOM_LOG_FIELD, &param, &size, kCustomSet);
}

FPM_API int FPM_GetCustomLogField(int source, uint32_t* value) {
    const int group = customGroup(source);
    if (group < 0) return FPM_ERR_UNSUPPORTED;
    uint32_t param = 0, size = static_cast<uint32_t>(group);
    int rc = serviceCommand(FPM_CMD_GET_SET_CUSTOM_LOG_FIELD, &param, &size);
    if (rc != FPM_OK) return rc;
    if (value) *value = param;
    return FPM_OK;
}

FPM_API int FPM_SetTime(uint32_t time) {
    uint32_t date = 0, clock = 0;
    if (time != 0) {
        const std::time_t t = static_cast<std::time_t>(time);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr || !encodeClock(local, date, clock)) return FPM_ERR_INVALID_PARAM;
    }
    return serviceCommand(FPM_CMD_SET_TIME, &date, &clock);
}

FPM_API int FPM_GetTime(uint32_t* time) {
    uint32_t date = 0, clock = 0;
    int rc = serviceCommand(FPM_CMD_GET_TIME, &date, &clock);
    if (rc != FPM_OK) return rc;
    std::tm local{};
    if (!decodeClock(date, clock, local)) return FPM_ERR_DATA_ERROR;
    const std::time_t t = mktime(&local);
    // Years the 32-bit count cannot hold (from 2106 on) are refused, not wrapped.
    if (t < 0 || static_cast<unsigned long long>(t) > UINT32_MAX) return FPM_ERR_DATA_ERROR;
    if (time) *time = static_cast<uint32_t>(t);
    return FPM_OK;
}

}  // extern "C"
