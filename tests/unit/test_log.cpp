// SPDX-License-Identifier: Apache-2.0
// The log and the clock against a scripted module: the clock words in local time (with and without
// daylight saving), years the words cannot carry, the record reads and their room, the newest records,
// deleting, the custom field's groups and the log cache in data packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint8_t kSetTime = 0x3A, kGetTime = 0x3B, kCount = 0x3C, kRead = 0x3D, kDelete = 0x3E, kCustom = 0x3F,
                       kClearCache = 0xEB, kReadCache = 0xEC;

// Runs a test in a time zone of its own and gives the process's zone back afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

constexpr const char* kUtc = "UTC0";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";  // no zone files needed

class LogTest : public TcpServiceTest {};

Bytes record(std::uint8_t event, std::uint8_t source, std::uint32_t user, std::uint32_t custom) {
    return Bytes{event, source, 24, 5, 17, 9, 30, 15} + le32(user) + le32(custom);
}

}  // namespace

// The module's clock words: bytes from bit 0 up, year - 2000, month, day, 0 and hour,
// minute, second, 0; in the host's local time, daylight saving included.
struct ClockCase {
    const char* name;
    const char* zone;
    std::uint32_t time;   // seconds since 1970 UTC
    std::uint32_t date;   // date word
    std::uint32_t clock;  // time word
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class ClockWordsTest : public LogTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockWordsTest, SetSendsTheLocalWordsAndGetGivesTheSameTimeBack) {
    const ClockCase c = GetParam();
    ZoneScope zone(c.zone);
    peer.expect(packet(kSetTime, c.date, c.clock)).reply(packet(kSetTime, 0, 0, 0x61));
    peer.expect(packet(kGetTime)).reply(packet(kGetTime, c.date, c.clock, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetTime(c.time));
    std::uint32_t back = 0;
    ASSERT_EQ(FPM_OK, FPM_GetTime(&back));
    EXPECT_EQ(c.time, back);
    peer.finish();
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockWordsTest,
                         ::testing::Values(
                             // 2099-12-31 23:59:58: bytes 99, 12, 31, 0 and 23, 59, 58, 0.
                             ClockCase{"LastSecondsOf2099", kUtc, 4102444798u, 0x001F0C63u, 0x003A3B17u},
                             // 2024-07-01 12:00:00 UTC is 14:00 summer time in central Europe.
                             ClockCase{"SummerTime", kCentralEurope, 1719835200u, 0x00010718u, 0x0000000Eu},
                             // 2024-01-15 12:00:00 UTC is 13:00 winter time.
                             ClockCase{"WinterTime", kCentralEurope, 1705320000u, 0x000F0118u, 0x0000000Du},
                             // 2000-01-01 00:00:00 local, the first second the words can carry.
                             ClockCase{"FirstSecondOf2000", kUtc, 946684800u, 0x00010100u, 0u},
                             // 2024-02-29 12:00:00: a leap day is a day of its month.
                             ClockCase{"LeapDay", kUtc, 1709208000u, 0x001D0218u, 0x0000000Cu},
                             // Past 2038: the calendar time is unsigned.
                             ClockCase{"After2038", kUtc, 4000000000u, 0x00020A60u, 0x00280607u}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, TimeZeroSendsZeroWords) {
    peer.expect(packet(kSetTime, 0, 0)).reply(packet(kSetTime, 0, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_SetTime(0));
    peer.finish();
}

// 1999-12-31 23:59:59 has no year offset the date word can carry; nothing is sent.
TEST_F(LogTest, YearBefore2000IsRefusedUnsent) {
    ZoneScope zone(kUtc);
    open();
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SetTime(946684799u));
    peer.finish();
}

// Clock words the library cannot turn into a 32-bit calendar time leave the caller's value alone.
TEST_F(LogTest, ClockWordsWithoutACalendarTimeAreRefused) {
    ZoneScope zone(kUtc);
    const std::pair<std::uint32_t, std::uint32_t> words[] = {
        {0x00010DFFu, 0},           // month 13
        {0x00000118u, 0},           // day 0
        {0x00010118u, 0x00000018},  // hour 24
        {0x001F0218u, 0},           // 31 February 2024 (mktime would make it 2 March)
        {0x001D0217u, 0},           // 29 February 2023, no leap year
        {0x001D0264u, 0},           // 29 February 2100, no leap year either
        {0x001F0418u, 0},           // 31 April
        {0x000101FFu, 0},           // 2255: past what 32 bits of seconds hold
    };
    for (const auto& [date, clock] : words) peer.expect(packet(kGetTime)).reply(packet(kGetTime, date, clock, 0x61));
    open();
    for (const auto& [date, clock] : words) {
        SCOPED_TRACE(date);
        std::uint32_t t = 7;
        EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetTime(&t));
        EXPECT_EQ(7u, t);
    }
    peer.finish();
}

TEST_F(LogTest, ReadGivesWhatTheModuleSent) {
    const Bytes records = record(23, 1, 5, 0xAABBCCDD) + record(55, 4, 6, 1);
    peer.expect(packet(kRead, 8, 5)).reply(packet(kRead, 8, 2, 0x61) + rawBlock(records));
    open();
    LogRecord out[5];
    std::memset(out, 0xEE, sizeof out);
    int n = -1;
    ASSERT_EQ(FPM_OK, FPM_ReadLog(8, 5, out, &n));
    EXPECT_EQ(2, n);
    EXPECT_EQ(0, std::memcmp(out, records.data(), records.size()));
    EXPECT_EQ(0xAABBCCDDu, out[0].customField);
    EXPECT_EQ(6u, out[1].userID);
    EXPECT_EQ(0xEE, reinterpret_cast<const std::uint8_t*>(out)[records.size()]) << "past the records sent";
    peer.finish();
}

// An answer announcing more records than the caller has room for is refused before a byte is read.
TEST_F(LogTest, ReadRefusesMoreRecordsThanAskedFor) {
    peer.expect(packet(kRead, 0, 2)).reply(packet(kRead, 0, 3, 0x61));
    open();
    LogRecord out[2];
    std::memset(out, 0xEE, sizeof out);
    int n = -1;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadLog(0, 2, out, &n));
    EXPECT_EQ(-1, n);
    EXPECT_EQ(0xEE, reinterpret_cast<const std::uint8_t*>(out)[0]);
    peer.finish();
}

TEST_F(LogTest, ModuleRefusalWritesNothing) {
    peer.expect(packet(kRead, 0, 2)).reply(packet(kRead, 0, 2, 0x69));
    peer.expect(packet(kCount)).reply(packet(kCount, 0, 0, 0x75));
    open();
    LogRecord out[2];
    int n = -1, count = -1, capacity = -1;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_ReadLog(0, 2, out, &n));
    EXPECT_EQ(-1, n);
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetNumOfLog(&count, &capacity));
    EXPECT_EQ(-1, count);
    peer.finish();
}

// More wanted than stored: all of them, from index 0.
TEST_F(LogTest, LatestReadsAllWhenFewerAreStored) {
    const Bytes records = record(23, 1, 1, 0) + record(24, 1, 2, 0) + record(71, 1, 3, 0);
    peer.expect(packet(kCount)).reply(packet(kCount, 3, 1000, 0x61));
    peer.expect(packet(kRead, 0, 3)).reply(packet(kRead, 0, 3, 0x61) + rawBlock(records));
    peer.expect(packet(kCount)).reply(packet(kCount, 3, 1000, 0x61));
    peer.expect(packet(kRead, 1, 2)).reply(packet(kRead, 1, 2, 0x61) + rawBlock(slice(records, 16, 32)));
    open();
    LogRecord out[10];
    int n = 0;
    ASSERT_EQ(FPM_OK, FPM_ReadLatestLog(10, out, &n));
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, std::memcmp(out, records.data(), records.size()));
    ASSERT_EQ(FPM_OK, FPM_ReadLatestLog(2, out, &n));
    EXPECT_EQ(2, n);
    EXPECT_EQ(2u, out[0].userID);
    peer.finish();
}

// An empty log, or 0 records wanted: only the count goes out.
TEST_F(LogTest, LatestOfNothingSendsOnlyTheCount) {
    peer.expect(packet(kCount)).reply(packet(kCount, 0, 1000, 0x61));
    peer.expect(packet(kCount)).reply(packet(kCount, 5, 1000, 0x61));
    open();
    int n = -1;
    EXPECT_EQ(FPM_OK, FPM_ReadLatestLog(4, nullptr, &n));
    EXPECT_EQ(0, n);
    n = -1;
    EXPECT_EQ(FPM_OK, FPM_ReadLatestLog(0, nullptr, &n));
    EXPECT_EQ(0, n);
    peer.finish();
}

TEST_F(LogTest, DeleteAllOfAnEmptyLogSendsTheDeleteWithZero) {
    peer.expect(packet(kCount)).reply(packet(kCount, 0, 1000, 0x61));
    peer.expect(packet(kDelete, 0)).reply(packet(kDelete, 0, 0, 0x61));
    peer.expect(packet(kDelete, 3)).reply(packet(kDelete, 2, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_DeleteAllLog());
    int deleted = -1;
    EXPECT_EQ(FPM_OK, FPM_DeleteOldestLog(3, &deleted));
    EXPECT_EQ(2, deleted);
    peer.finish();
}

// Source codes to group numbers; any other source is refused without a byte on the line.
TEST_F(LogTest, CustomFieldAddressesTheGroupOfItsSource) {
    const std::pair<int, std::uint32_t> groups[] = {{15, 0}, {4, 1}, {5, 2}, {6, 3}};
    for (const auto& [source, group] : groups) {
        peer.expect(packet(kCustom, 0x1000u + group, group, 1)).reply(packet(kCustom, 0, 0, 0x61));
        peer.expect(packet(kCustom, 0, group, 0)).reply(packet(kCustom, 0x2000u + group, group, 0x61));
    }
    open();
    for (const auto& [source, group] : groups) {
        SCOPED_TRACE(source);
        EXPECT_EQ(FPM_OK, FPM_SetCustomLogField(source, 0x1000u + group));
        std::uint32_t v = 0;
        EXPECT_EQ(FPM_OK, FPM_GetCustomLogField(source, &v));
        EXPECT_EQ(0x2000u + group, v);
    }
    for (int source : {0, 1, 3, 7, 8, 14, 16, -1}) {
        SCOPED_TRACE(source);
        std::uint32_t v = 9;
        EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_SetCustomLogField(source, 1));
        EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_GetCustomLogField(source, &v));
        EXPECT_EQ(9u, v);
    }
    peer.finish();
}

TEST_F(LogTest, CacheComesInDataPacketsOfTheSizeAsked) {
    const Bytes records = record(84, 4, 0, 7) + record(85, 5, 0, 8) + record(39, 1, 12, 0);
    peer.expect(packet(kClearCache)).reply(packet(kClearCache, 0, 0, 0x61));
    peer.expect(packet(kReadCache, 0, 32)).reply(packet(kReadCache, 3, 48, 0x61));
    giveDataPackets(peer.script(), false, kReadCache, records, 32);
    peer.expect(packet(kReadCache, 0, 32)).reply(packet(kReadCache, 0, 0, 0x61));
    open();
    EXPECT_EQ(FPM_OK, FPM_ClearLogCache());
    static LogRecord out[FPM_MAX_LOG_CACHE_RECORDS];
    int n = 0;
    ASSERT_EQ(FPM_OK, FPM_ReadLogCache(32, &n, out));
    EXPECT_EQ(3, n);
    EXPECT_EQ(0, std::memcmp(out, records.data(), records.size()));
    ASSERT_EQ(FPM_OK, FPM_ReadLogCache(32, &n, out));
    EXPECT_EQ(0, n);
    peer.finish();
}

// A cache larger than the documented room, or records beyond the bytes announced, are refused unread.
TEST_F(LogTest, CacheBeyondTheRoomIsRefused) {
    const std::pair<std::uint32_t, std::uint32_t> answers[] = {
        {FPM_MAX_LOG_CACHE_RECORDS + 1, (FPM_MAX_LOG_CACHE_RECORDS + 1) * 16},
        {2, (FPM_MAX_LOG_CACHE_RECORDS + 1) * 16},
        {3, 32},
    };
    for (const auto& [records, bytes] : answers)
        peer.expect(packet(kReadCache, 0, 4096)).reply(packet(kReadCache, records, bytes, 0x61));
    open();
    static LogRecord out[FPM_MAX_LOG_CACHE_RECORDS];
    for (const auto& [records, bytes] : answers) {
        SCOPED_TRACE(records);
        int n = -1;
        EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadLogCache(4096, &n, out));
        EXPECT_EQ(-1, n);
    }
    peer.finish();
}
