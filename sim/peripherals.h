/* SPDX-License-Identifier: Apache-2.0 */
// The module's parts beyond the fingerprint store: the event log with its real-time clock and log
// cache, the smart-card reader with its virtual card and site keys, the user memory, the firmware the
// module was last given, and the bootloader that listens on the serial line after a power-on.
//
// Not thread-safe; owned by one Module.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/wire.h"

namespace fpmsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
class Port;

// The module's clock: a calendar in the host's local time (the module knows no time zone), running
// from the moment it was last set.
struct CalendarTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class ModuleClock {
public:
    // Starts at the host's local time of now.
    ModuleClock();
    CalendarTime now(TimePoint at) const;
    void set(const CalendarTime& t, TimePoint at);

    // Date word: year - 2000, month << 8, day << 16; time word: hour, minute << 8, second << 16.
    static std::uint32_t date_word(const CalendarTime& t);
    static std::uint32_t time_word(const CalendarTime& t);
    // nullopt for fields out of range (month 1 to 12, the day within its month, 0-23, 0-59, 0-59).
    static std::optional<CalendarTime> from_words(std::uint32_t date, std::uint32_t time);

private:
    long long base_ = 0;  // seconds since 2000-01-01 00:00:00 when set
    TimePoint set_at_{};
};

// One 16-byte record as the module keeps and sends it.
struct LogRecord {
    std::uint8_t event = 0;
    std::uint8_t source = 0;
    CalendarTime time;
    std::uint32_t user = 0;
    std::uint32_t custom = 0;
    Bytes bytes() const;
};

// Source of the events of host commands (the other sources are the I/O side's, io.h).
namespace logsrc {
inline constexpr std::uint8_t kHost = 1;
}  // namespace logsrc

namespace event {
inline constexpr std::uint8_t kEnrollSuccess = 23;
inline constexpr std::uint8_t kEnrollFail = 24;
inline constexpr std::uint8_t kVerifySuccess = 39;
inline constexpr std::uint8_t kVerifyFail = 40;
inline constexpr std::uint8_t kIdentifySuccess = 55;
inline constexpr std::uint8_t kIdentifyFail = 56;
inline constexpr std::uint8_t kDeleteSuccess = 71;
inline constexpr std::uint8_t kDeleteFail = 72;
inline constexpr std::uint8_t kVerifyDuress = 98;
inline constexpr std::uint8_t kIdentifyDuress = 99;
inline constexpr std::uint8_t kIdentifyProhibited = 109;
inline constexpr std::uint8_t kVerifyProhibited = 110;
}  // namespace event

// The event log: records oldest first, the oldest dropped when it is full; every record also goes
// to the log cache (bounded the same way) until the host clears it. Four custom values, one per
// source group (0 all other sources, 1 to 3 inputs 0 to 2), go into the records of their sources.
class EventLog {
public:
    explicit EventLog(std::size_t capacity = 5000, std::size_t cache_capacity = 512)
        : capacity_(capacity), cache_capacity_(cache_capacity) {}

    void record(std::uint8_t event, std::uint8_t source, std::uint32_t user, const CalendarTime& at);
    std::size_t size() const { return records_.size(); }
    std::size_t capacity() const { return capacity_; }
    const std::deque<LogRecord>& records() const { return records_; }
    std::size_t remove_oldest(std::size_t n);
    void clear() { records_.clear(); }

    const std::deque<LogRecord>& cache() const { return cache_; }
    void clear_cache() { cache_.clear(); }

    static std::optional<unsigned> group_of_source(std::uint8_t source);
    std::uint32_t custom(unsigned group) const { return custom_.at(group); }
    void set_custom(unsigned group, std::uint32_t v) { custom_.at(group) = v; }

private:
    std::size_t capacity_;
    std::size_t cache_capacity_;
    std::deque<LogRecord> records_;
    std::deque<LogRecord> cache_;
    std::array<std::uint32_t, 4> custom_{};
};

using SiteKey = std::array<std::uint8_t, 6>;

// A card as the reader sees it: the key it was formatted or last written with, a header, up to two
// templates and four access-group entries (0xFF empty).
struct VirtualCard {
    struct Template {
        Bytes data;
        bool duress = false;
    };
    SiteKey key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint32_t user = 0;
    std::uint64_t serial = 0x0000'0001'2345'6789ull;
    std::uint8_t security_and_limit = 0;
    std::vector<Template> templates;
    std::array<std::uint8_t, 4> groups{0xFF, 0xFF, 0xFF, 0xFF};

    // Header (22 bytes), then the templates.
    Bytes data() const;
    void blank();
};

struct CardReader {
    std::optional<VirtualCard> card = VirtualCard{};  // nullopt: no card on the reader
    SiteKey primary{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    SiteKey secondary{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t key_options = 0;  // bit 0 use the secondary key, bit 1 auto update
    std::uint8_t mode = 0;
    std::array<std::uint8_t, 7> layout{0x5E, 0x01, 1, 2, 22, 24, 22};  // 350-byte templates

    const SiteKey& active_key() const { return key_options & 1 ? secondary : primary; }
    // Whether the card on the reader opens with the module's key (with auto update, a card of the
    // other key is accepted and moved to the active one).
    bool card_opens();
};

// The serial-line bootloader a module runs right after a power-on: '1' is echoed, 'u' answered with
// a text containing "download", then the image (4-byte length L + 6, L bytes, their 16-bit sum) is
// received and checked, and "Started" (or the reason of the refusal) sent back.
class Bootloader {
public:
    using Send = std::function<void(Port&, Bytes)>;

    void arm(TimePoint until) { state_ = State::Armed, until_ = until, buf_.clear(); }
    void disarm() { state_ = State::Off, buf_.clear(); }
    bool active() const { return state_ == State::Handshake || state_ == State::Receiving; }
    // Takes the bytes meant for the bootloader; returns how many it took (0 when it is not listening).
    // A complete image good or bad ends the bootloader; `installed` gets a good one.
    std::size_t take(Port& port, std::span<const std::uint8_t> bytes, TimePoint now, const Send& send,
                     const std::function<void(Bytes)>& installed);

private:
    enum class State { Off, Armed, Handshake, Receiving };
    State state_ = State::Off;
    TimePoint until_{};
    TimePoint last_{};
    Bytes buf_;
};

struct Peripherals {
    static constexpr std::size_t kUserMemory = 256;

    ModuleClock clock;
    EventLog log;
    CardReader cards;
    Bytes user_memory = Bytes(kUserMemory, 0);
    Bytes firmware_image;  // the last image the module accepted (upgrade command or bootloader)
    unsigned firmware_installs = 0;
    Bootloader bootloader;
};

}  // namespace fpmsim
