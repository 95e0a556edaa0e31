/* SPDX-License-Identifier: Apache-2.0 */
// The module's log, as plain C++ on top of libfpm: its counters, records read in blocks between
// checks for a stop, deletes followed by the counters, and the clock and custom fields the records
// carry. The Log view runs these on the module session; the command line can run them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/module_settings.h"

namespace fpmjobs {

// Records per read command, and the most one read keeps (more than any log holds, whatever count
// the module announces).
inline constexpr int kLogReadBlock = 256;
inline constexpr std::size_t kMaxLogRecords = std::size_t{1} << 20;

// The log's counters as the module answered them (rc 0), or the code of the failed exchange.
struct LogCount {
    int rc = 0;
    int count = 0;
    int capacity = 0;
    bool deleted = false;  // a delete before the count succeeded
};
LogCount readLogCount();

// Reads up to `wanted` records from index `start` on, in blocks of kLogReadBlock, appending them to
// `out` as they arrive (a range past the newest record ends early; at most kMaxLogRecords);
// `expected` of them move the progress. FPM_ERR_CANCELED when stopped between two blocks; on any
// failure `out` is left as it was.
int readLogRecords(long long start, unsigned long long wanted, unsigned long long expected, std::vector<LogRecord>& out,
                   const Steps& steps = {});

// The counters, then records: what an upload got. When count.rc is not 0 nothing else was read.
struct LogRead {
    LogCount count;
    int rc = 0;
    std::vector<LogRecord> records;
};
// The records first to first+n-1 (fewer when the log holds fewer).
LogRead readLogRange(std::uint32_t first, unsigned long long n, const Steps& steps = {});
// The newest `wanted` records (all when fewer are stored; UINT32_MAX: all); a negative count gives
// rc `negative`.
LogRead readNewestLog(std::uint32_t wanted, int negative, const Steps& steps = {});

// Deletes the oldest `n` records, or all of them, then reads the counters (deleted set). A failed
// delete is the result's rc (nothing read after it).
LogCount deleteOldestLog(int n);
LogCount deleteAllLog();

// The module's clock (seconds since 1970) and the custom log fields (FPM_LOG_SOURCE_*).
int readClock(std::uint32_t* time);
int setClock(std::uint32_t time);
int readCustomLogField(int source, std::uint32_t* value);
int setCustomLogField(int source, std::uint32_t value);

}  // namespace fpmjobs
