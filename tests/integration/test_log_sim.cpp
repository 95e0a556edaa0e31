// SPDX-License-Identifier: Apache-2.0
// The log and the clock against the module simulator, over TCP and the pty: the module records what it
// did (enrolments, identifications, deletions, inputs) with its clock and the custom value of the source; records
// read by range and the newest ones appended to an earlier read; deleting the oldest; the log cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;
using fpmsim::Simulator;

namespace {

class LogSim : public FingerprintSimTest {
protected:
    void SetUp() override {
        FingerprintSimTest::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        FingerprintSimTest::TearDown();
    }

    // The whole log as the module holds it.
    static std::vector<LogRecord> readAll() {
        int count = 0, capacity = 0;
        EXPECT_EQ(FPM_OK, FPM_GetNumOfLog(&count, &capacity));
        std::vector<LogRecord> out(static_cast<std::size_t>(count) + 1);
        int n = -1;
        EXPECT_EQ(FPM_OK, FPM_ReadLog(0, count, out.data(), &n));
        out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
        return out;
    }
    // A module of the I/O-terminal kind, whose three inputs raise events. Input 0 identifies by default,
    // which would keep the module waiting for a finger: here it only raises its event.
    std::unique_ptr<Simulator> start() {
        fpmsim::ModuleConfig c;
        c.io = fpmsim::IoHardware{true, 0};
        auto sim = FingerprintSimTest::start({c});
        EXPECT_EQ(FPM_OK, FPM_SetInputFunction(0, FPM_INPUT_NO_ACTION, 100));
        return sim;
    }
    // Input `port` (0 or 1; input 2 is the tamper switch by default, which logs both ways) goes active
    // (logged) and back.
    static void input(Simulator& sim, unsigned port) {
        const std::string n = std::to_string(port);
        EXPECT_EQ("ok\n", sim.control("input 0 " + n + " on"));
        EXPECT_EQ("ok\n", sim.control("input 0 " + n + " off"));
    }
};
INSTANTIATE_TEST_SUITE_P(Lines, LogSim, bothLines(), lineName);

bool sameRecord(const LogRecord& a, const LogRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST_P(LogSim, RecordsWhatTheModuleDidWithItsClockAndCustomValues) {
    auto sim = start();
    // 2031-05-06 07:08:09 UTC.
    const std::uint32_t t = 1936076889u;
    ASSERT_EQ(FPM_OK, FPM_SetTime(t));
    ASSERT_EQ(FPM_OK, FPM_SetCustomLogField(FPM_LOG_SOURCE_INPUT1, 0xCAFE0001u));
    ASSERT_EQ(FPM_OK, FPM_SetCustomLogField(FPM_LOG_SOURCE_OTHERS, 0x0000BEEFu));
    {
        FingerFeeder feeder(*sim, {104, 104});  // two scans in the default enrol mode
        std::uint32_t id = 0, quality = 0;
        ASSERT_EQ(FPM_OK, FPM_Enroll(4, FPM_ENROLL_OPTION_NONE, &id, &quality));
    }
    {
        FingerFeeder feeder(*sim, {104});
        std::uint32_t user = 0;
        std::uint8_t sub = 0;
        ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
        EXPECT_EQ(4u, user);
    }
    input(*sim, 1);
    ASSERT_EQ(FPM_OK, FPM_Delete(4));

    int count = 0, capacity = 0;
    ASSERT_EQ(FPM_OK, FPM_GetNumOfLog(&count, &capacity));
    EXPECT_EQ(4, count);
    EXPECT_EQ(5000, capacity);
    const auto log = readAll();
    ASSERT_EQ(4u, log.size());
    const struct {
        int event, source;
        std::uint32_t user, custom;
    } want[] = {
        {FPM_EVENT_ENROLL_SUCCESS, FPM_LOG_SOURCE_HOST, 4, 0xBEEF},
        {FPM_EVENT_IDENTIFY_SUCCESS, FPM_LOG_SOURCE_HOST, 4, 0xBEEF},
        {FPM_EVENT_DETECT_INPUT1, FPM_LOG_SOURCE_INPUT1, 0, 0xCAFE0001u},
        {FPM_EVENT_DELETE_SUCCESS, FPM_LOG_SOURCE_HOST, 4, 0xBEEF},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].event, log[i].event);
        EXPECT_EQ(want[i].source, log[i].source);
        EXPECT_EQ(want[i].user, log[i].userID);
        EXPECT_EQ(want[i].custom, log[i].customField);
        // The clock runs from the time set; the records lie within seconds of it.
        std::tm tm{};
        tm.tm_year = 100 + log[i].year;
        tm.tm_mon = log[i].month - 1;
        tm.tm_mday = log[i].day;
        tm.tm_hour = log[i].hour;
        tm.tm_min = log[i].minute;
        tm.tm_sec = log[i].second;
        const long long at = static_cast<long long>(timegm(&tm));
        EXPECT_LE(t, at);
        EXPECT_LE(at, t + 5ll);
    }
    std::uint32_t now = 0;
    ASSERT_EQ(FPM_OK, FPM_GetTime(&now));
    EXPECT_LE(t, now);
    EXPECT_LE(now, t + 5);
    std::uint32_t custom = 0;
    ASSERT_EQ(FPM_OK, FPM_GetCustomLogField(FPM_LOG_SOURCE_INPUT1, &custom));
    EXPECT_EQ(0xCAFE0001u, custom);
}

TEST_P(LogSim, RangePastTheNewestGivesFewerRecords) {
    auto sim = start();
    for (unsigned i = 0; i < 5; ++i) input(*sim, i % 2);
    LogRecord out[4];
    int n = -1;
    ASSERT_EQ(FPM_OK, FPM_ReadLog(3, 4, out, &n));
    EXPECT_EQ(2, n);
    EXPECT_EQ(FPM_EVENT_DETECT_INPUT1, out[0].event);
    EXPECT_EQ(FPM_EVENT_DETECT_INPUT0, out[1].event);
    ASSERT_EQ(FPM_OK, FPM_ReadLog(5, 4, out, &n));
    EXPECT_EQ(0, n);
}

// The log view's upload: the newest records read later, appended to an earlier read, give the log.
TEST_P(LogSim, LatestRecordsAppendToAnEarlierRead) {
    auto sim = start();
    for (unsigned i = 0; i < 5; ++i) input(*sim, i % 2);
    std::vector<LogRecord> merged(2);
    int n = 0;
    ASSERT_EQ(FPM_OK, FPM_ReadLatestLog(2, merged.data(), &n));
    ASSERT_EQ(2, n);
    ASSERT_EQ(FPM_OK, FPM_SetCustomLogField(FPM_LOG_SOURCE_INPUT1, 77));
    for (unsigned i = 0; i < 3; ++i) input(*sim, 1);
    LogRecord fresh[3];
    ASSERT_EQ(FPM_OK, FPM_ReadLatestLog(3, fresh, &n));
    ASSERT_EQ(3, n);
    merged.insert(merged.end(), fresh, fresh + 3);
    const auto all = readAll();
    ASSERT_EQ(8u, all.size());
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_TRUE(sameRecord(all[3 + i], merged[i])) << i;
    EXPECT_EQ(77u, all.back().customField);
    LogRecord everything[20];
    ASSERT_EQ(FPM_OK, FPM_ReadLatestLog(20, everything, &n));
    EXPECT_EQ(8, n) << "more wanted than stored: all of them";
}

TEST_P(LogSim, DeletesFromTheOldestEnd) {
    auto sim = start();
    for (unsigned i = 0; i < 5; ++i) input(*sim, i % 2);
    const auto before = readAll();
    int deleted = 0;
    ASSERT_EQ(FPM_OK, FPM_DeleteOldestLog(2, &deleted));
    EXPECT_EQ(2, deleted);
    const auto after = readAll();
    ASSERT_EQ(3u, after.size());
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(sameRecord(before[2 + i], after[i])) << i;
    ASSERT_EQ(FPM_OK, FPM_DeleteOldestLog(10, &deleted));
    EXPECT_EQ(3, deleted);
    input(*sim, 0);
    ASSERT_EQ(FPM_OK, FPM_DeleteAllLog());
    int count = -1, capacity = 0;
    ASSERT_EQ(FPM_OK, FPM_GetNumOfLog(&count, &capacity));
    EXPECT_EQ(0, count);
}

TEST_P(LogSim, CacheHoldsTheRecordsUntilCleared) {
    auto sim = start();
    for (unsigned i = 0; i < 40; ++i) input(*sim, i % 2);
    static LogRecord cache[FPM_MAX_LOG_CACHE_RECORDS];
    int n = 0;
    ASSERT_EQ(FPM_OK, FPM_ReadLogCache(256, &n, cache));
    ASSERT_EQ(40, n);
    const auto log = readAll();
    for (int i = 0; i < n; ++i) EXPECT_TRUE(sameRecord(log[static_cast<std::size_t>(i)], cache[i])) << i;
    ASSERT_EQ(FPM_OK, FPM_ClearLogCache());
    ASSERT_EQ(FPM_OK, FPM_ReadLogCache(256, &n, cache));
    EXPECT_EQ(0, n);
    EXPECT_EQ(40u, readAll().size()) << "clearing the cache leaves the log";
}
