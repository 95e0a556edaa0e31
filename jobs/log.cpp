// SPDX-License-Identifier: Apache-2.0
#include "jobs/log.h"

#include <algorithm>
#include <climits>

namespace fpmjobs {
namespace {

// After a delete that returned `rc`: the counters read again when it succeeded.
LogCount countAfterDelete(int rc) {
    if (rc != 0) return LogCount{rc};
    LogCount c = readLogCount();
    c.deleted = true;
    return c;
}

}  // namespace

LogCount readLogCount() {
    LogCount c;
    c.rc = FPM_GetNumOfLog(&c.count, &c.capacity);
    return c;
}

int readLogRecords(long long start, unsigned long long wanted, unsigned long long expected, std::vector<LogRecord>& out,
                   const Steps& steps) {
    // The records are kept as they arrive, never more than a log can hold.
    const std::size_t first = out.size();
    unsigned long long got = 0;
    while (got < wanted) {
        if (steps.stop()) {
            out.resize(first);
            return FPM_ERR_CANCELED;
        }
        const int ask = static_cast<int>(std::min<unsigned long long>(wanted - got, kLogReadBlock));
        const long long at = start + static_cast<long long>(got);
        // A start past what the library takes is refused by it (as a negative one).
        const int from = at > INT_MAX ? -1 : static_cast<int>(at);
        const std::size_t before = out.size();
        out.resize(before + static_cast<std::size_t>(ask));
        int n = 0;
        const int rc = FPM_ReadLog(from, ask, out.data() + before, &n);
        if (rc != 0) {
            out.resize(first);
            return rc;
        }
        n = std::clamp(n, 0, ask);  // the library sends no more than asked for
        out.resize(before + static_cast<std::size_t>(n));
        got += static_cast<unsigned long long>(n);
        if (expected > 0 && steps.progress)
            steps.progress(static_cast<int>(std::min<unsigned long long>(got * 100 / expected, 100)));
        // Fewer than asked: the range ran past the newest record.
        if (n < ask) break;
        if (out.size() - first >= kMaxLogRecords) break;
    }
    return 0;
}

LogRead readLogRange(std::uint32_t first, unsigned long long n, const Steps& steps) {
    LogRead r;
    r.count = readLogCount();
    if (r.count.rc != 0) return r;
    const unsigned long long stored = r.count.count > 0 ? static_cast<unsigned long long>(r.count.count) : 0;
    const unsigned long long expected = stored > first ? std::min(n, stored - first) : 0;
    r.rc = readLogRecords(first, n, expected, r.records, steps);
    return r;
}

LogRead readNewestLog(std::uint32_t wanted, int negative, const Steps& steps) {
    LogRead r;
    r.count = readLogCount();
    if (r.count.rc != 0) return r;
    if (r.count.count < 0) {
        r.rc = negative;
        return r;
    }
    const auto stored = static_cast<unsigned long long>(r.count.count);
    const unsigned long long n = std::min<unsigned long long>(wanted, stored);
    r.rc = readLogRecords(static_cast<long long>(stored - n), n, n, r.records, steps);
    return r;
}

LogCount deleteOldestLog(int n) {
    int deleted = 0;
    return countAfterDelete(FPM_DeleteOldestLog(n, &deleted));
}

LogCount deleteAllLog() { return countAfterDelete(FPM_DeleteAllLog()); }

int readClock(std::uint32_t* time) { return FPM_GetTime(time); }
int setClock(std::uint32_t time) { return FPM_SetTime(time); }
int readCustomLogField(int source, std::uint32_t* value) { return FPM_GetCustomLogField(source, value); }
int setCustomLogField(int source, std::uint32_t value) { return FPM_SetCustomLogField(source, value); }

}  // namespace fpmjobs
