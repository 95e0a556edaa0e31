// SPDX-License-Identifier: Apache-2.0
// fpmctl log and time: the module's event log and its clock, through the Log view's jobs.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <sstream>

#include "fpm/fpm.h"
#include "jobs/log.h"
#include "texts/log_names.hpp"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

std::string local_time_text(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

int log_clear(Context& ctx, const Args& a) {
    need_args(a, 0, 1, "");
    if (!ctx.confirm(a.has("yes"), "every record of the module's event log will be deleted")) return kExitFailed;
    NEED_LINK(ctx);
    // The counters read after the delete are not needed here: a delete that went through is reported.
    const fpmjobs::LogCount c = fpmjobs::deleteAllLog();
    if (!c.deleted) return ctx.fail(c.rc);
    ctx.result(Json{{"cleared", true}}, "The event log is cleared");
    return kExitOk;
}

int log_show(Context& ctx, const Args& a) {
    need_args(a, 0, 1, "");
    if (a.has("latest") && (a.has("start") || a.has("count")))
        throw UsageError("give either --latest or --start/--count");
    const long long latest = a.number("latest", -1, 0, 1 << 20);
    const long long start = a.number("start", 0, 0, 1 << 30);
    long long count = a.number("count", -1, 0, 1 << 20);
    NEED_LINK(ctx);
    const fpmjobs::LogCount counters = fpmjobs::readLogCount();
    if (counters.rc != FPM_OK) return ctx.fail(counters.rc);
    const int stored = counters.count, capacity = counters.capacity;
    // Counts no real log reaches are the module's data error; nothing is sized by them.
    if (stored < 0 || stored > FPM_MAX_LOG_RECORDS || capacity < 0 || capacity > FPM_MAX_LOG_RECORDS)
        return ctx.fail(FPM_ERR_DATA_ERROR);
    // Without a range: all of it, newest last.
    long long first = start;
    if (latest >= 0) first = std::max<long long>(0, stored - latest), count = stored - first;
    if (count < 0) count = std::max<long long>(0, stored - first);
    // The Log view's read: in blocks, the list growing with the records that come, not with the count
    // announced.
    std::vector<LogRecord> records;
    int rc;
    try {
        Progress bar("Reading", Progress::kTransfers);
        const auto wanted = static_cast<unsigned long long>(count);
        rc = fpmjobs::readLogRecords(first, wanted, wanted, records);
    } catch (const std::bad_alloc&) {
        rc = FPM_ERR_MEMORY;
    }
    if (rc != FPM_OK) return ctx.fail(rc);
    const int n = static_cast<int>(records.size());
    Json list = Json::array();
    std::ostringstream t;
    char line[160];
    for (int i = 0; i < n; ++i) {
        const LogRecord& r = records[static_cast<std::size_t>(i)];
        char when[32];
        std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", 2000 + r.year, r.month, r.day, r.hour,
                      r.minute, r.second);
        list.push_back({{"index", first + i},
                        {"time", when},
                        {"event", r.event},
                        {"event_name", orv::event_name(r.event)},
                        {"source", r.source},
                        {"source_name", orv::source_name(r.source)},
                        {"user_id", r.userID},
                        {"custom", r.customField}});
        std::snprintf(line, sizeof line, "%6lld  %s  %-22s  %-9s  %10u  %u\n", first + i, when,
                      orv::event_name(r.event), orv::source_name(r.source).c_str(), r.userID, r.customField);
        t << line;
    }
    t << stored << " of " << capacity << " records\n";
    ctx.result(Json{{"stored", stored}, {"capacity", capacity}, {"records", list}}, t.str());
    return kExitOk;
}

int time_get(Context& ctx, const Args& a) {
    need_args(a, 1, 1, "");
    NEED_LINK(ctx);
    uint32_t t = 0;
    const int rc = fpmjobs::readClock(&t);
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"time", t}, {"local", local_time_text(static_cast<std::time_t>(t))}},
               local_time_text(static_cast<std::time_t>(t)));
    return kExitOk;
}

int time_set(Context& ctx, const Args& a) {
    need_args(a, 1, 2, "");
    // The host's clock, or a local time "YYYY-MM-DD HH:MM:SS".
    std::time_t when = std::time(nullptr);
    if (a.positional().size() == 2 && a.positional()[1] != "now") {
        std::tm tm{};
        const char* end = strptime(a.positional()[1].c_str(), "%Y-%m-%d %H:%M:%S", &tm);
        if (end == nullptr || *end != '\0')
            throw UsageError("bad time '" + a.positional()[1] + "' (YYYY-MM-DD HH:MM:SS, or now)");
        tm.tm_isdst = -1;
        when = std::mktime(&tm);
        if (when < 0) throw UsageError("bad time '" + a.positional()[1] + "'");
    }
    if (when < 0 || static_cast<unsigned long long>(when) > 0xFFFFFFFFull)
        throw UsageError("the time does not fit the module's clock");
    NEED_LINK(ctx);
    const int rc = fpmjobs::setClock(static_cast<uint32_t>(when));
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"time", static_cast<uint32_t>(when)}, {"local", local_time_text(when)}},
               "The module's clock is set to " + local_time_text(when));
    return kExitOk;
}

}  // namespace

int cmd_log(Context& ctx, const Args& a) {
    if (a.positional().empty()) return log_show(ctx, a);
    return run_subcommand(ctx, a, "log", {{"show", log_show}, {"clear", log_clear}});
}

int cmd_time(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "time", {{"get", time_get}, {"set", time_set}});
}

}  // namespace fpmctl
