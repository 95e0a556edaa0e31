// SPDX-License-Identifier: Apache-2.0
// The event log and the clock: counters, records by range as a raw block, deletion from the oldest
// end, the custom value of each source group, the log cache in data packets, and the clock words.
//
// 0x3D answers the records that exist in the range asked for (none past the newest). A clock write
// with both words 0 sets 2000-01-01 00:00:00; words that are no valid date and time get 0x75.
#include <algorithm>

#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;

constexpr std::uint8_t kLogCount = 0x3C;
constexpr std::uint8_t kLogRead = 0x3D;
constexpr std::uint8_t kLogDelete = 0x3E;
constexpr std::uint8_t kCustomField = 0x3F;
constexpr std::uint8_t kSetTime = 0x3A;
constexpr std::uint8_t kGetTime = 0x3B;
constexpr std::uint8_t kClearCache = 0xEB;
constexpr std::uint8_t kReadCache = 0xEC;

template <class Records>
Bytes record_bytes(const Records& records, std::size_t from, std::size_t n) {
    Bytes b;
    b.reserve(16 * n);
    for (std::size_t i = from; i < from + n; ++i) {
        const Bytes r = records[i].bytes();
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

void count(Exchange& x) {
    const EventLog& log = x.module().peripherals().log;
    x.answer(kSuccess, static_cast<std::uint32_t>(log.size()), static_cast<std::uint32_t>(log.capacity()));
}

// param = first index, size = records wanted; answers the number sent in size, then the records.
void read(Exchange& x) {
    const EventLog& log = x.module().peripherals().log;
    const std::size_t from = std::min<std::size_t>(x.param(), log.size());
    const std::size_t n = std::min<std::size_t>(x.size(), log.size() - from);
    x.answer(kSuccess, x.param(), static_cast<std::uint32_t>(n));
    if (n > 0) x.send_raw_block(record_bytes(log.records(), from, n));
}

void remove(Exchange& x) {
    const std::size_t n = x.module().peripherals().log.remove_oldest(x.param());
    x.answer(kSuccess, static_cast<std::uint32_t>(n));
}

// flag 1: set group size to param; flag 0: answer its value in param.
void custom_field(Exchange& x) {
    if (x.size() > 3) return x.answer(kUnsupported, x.param(), x.size());
    EventLog& log = x.module().peripherals().log;
    const unsigned group = x.size();
    if (x.flag() == 1) {
        log.set_custom(group, x.param());
        return x.answer(kSuccess, x.param(), x.size());
    }
    x.answer(kSuccess, log.custom(group), x.size());
}

void set_time(Exchange& x) {
    Module& m = x.module();
    std::optional<CalendarTime> t = CalendarTime{};
    if (x.param() != 0 || x.size() != 0) t = ModuleClock::from_words(x.param(), x.size());
    if (!t) return x.answer(kUnsupported, x.param(), x.size());
    m.peripherals().clock.set(*t, m.now());
    x.answer(kSuccess, x.param(), x.size());
}

void get_time(Exchange& x) {
    Module& m = x.module();
    const CalendarTime t = m.peripherals().clock.now(m.now());
    x.answer(kSuccess, ModuleClock::date_word(t), ModuleClock::time_word(t));
}

void clear_cache(Exchange& x) {
    x.module().peripherals().log.clear_cache();
    x.answer(kSuccess);
}

// size = chunk size. Answers the number of records in param and of bytes in size, then the records in
// data packets. The cache keeps them until the host clears it.
void read_cache(Exchange& x) {
    const auto& cache = x.module().peripherals().log.cache();
    Bytes data = record_bytes(cache, 0, cache.size());
    const std::size_t chunk = fp::chunk_size(x.size(), data.size());
    x.answer(kSuccess, static_cast<std::uint32_t>(cache.size()), static_cast<std::uint32_t>(data.size()));
    x.send_data_packets(std::move(data), chunk, [](Exchange&, bool) {});
}

}  // namespace

void add_log_commands(Registry& r) {
    r.add(kLogCount, count);
    r.add(kLogRead, read);
    r.add(kLogDelete, remove);
    r.add(kCustomField, custom_field);
    r.add(kSetTime, set_time);
    r.add(kGetTime, get_time);
    r.add(kClearCache, clear_cache);
    r.add(kReadCache, read_cache);
}

}  // namespace fpmsim
