// SPDX-License-Identifier: Apache-2.0
#include "sim/peripherals.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "sim/io.h"

namespace fpmsim {

namespace {

// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // lets one formula give the day of the year. For 2000-01-01: y = 1999, era 4, yoe 399, doy
    // 306, doe 146037, result 10957.
    y -= m <= 2;
    // The shift by 399 makes the division round down for negative years, so yoe stays within 0 to
    // 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year that days_from_civil moved them out of.
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

const long long kEpoch2000 = days_from_civil(2000, 1, 1);

long long seconds_of(const CalendarTime& t) {
    return (days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kEpoch2000) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

CalendarTime calendar_of(long long s) {
    CalendarTime t;
    long long days = s / 86400, rest = s % 86400;
    // Division truncates toward zero, so a time before 2000 needs a borrow: s = -1 becomes day -1,
    // second 86399, which is 1999-12-31 23:59:59.
    if (rest < 0) rest += 86400, --days;
    civil_from_days(days + kEpoch2000, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // m must be 1 to 12, since it indexes the table; from_words checks the month first.
    return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

// ---- clock -----------------------------------------------------------------------------------

ModuleClock::ModuleClock() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_sec can be 60 in a leap second, hence the limit of 59.
    base_ = seconds_of({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        std::min(local.tm_sec, 59)});
    // This clock is steady, so later changes to the host's wall clock do not move the module's
    // time.
    set_at_ = Clock::now();
}

CalendarTime ModuleClock::now(TimePoint at) const {
    const auto run = std::chrono::duration_cast<std::chrono::seconds>(at - set_at_).count();
    // A point before the clock was set yields the set time itself, not an earlier one.
    return calendar_of(base_ + std::max<long long>(run, 0));
}

void ModuleClock::set(const CalendarTime& t, TimePoint at) {
    base_ = seconds_of(t);
    set_at_ = at;
}

std::uint32_t ModuleClock::date_word(const CalendarTime& t) {
    // 2024-03-15 packs to 0x000F0318: day 15, month 3, year 24.
    return static_cast<std::uint32_t>(t.day) << 16 | static_cast<std::uint32_t>(t.month) << 8 |
           static_cast<std::uint32_t>(t.year - 2000);
}

std::uint32_t ModuleClock::time_word(const CalendarTime& t) {
    return static_cast<std::uint32_t>(t.second) << 16 | static_cast<std::uint32_t>(t.minute) << 8 |
           static_cast<std::uint32_t>(t.hour);
}

std::optional<CalendarTime> ModuleClock::from_words(std::uint32_t date, std::uint32_t time) {
    if (date >> 24 || time >> 24) return std::nullopt;
    CalendarTime t{2000 + static_cast<int>(date & 0xFF), static_cast<int>(date >> 8 & 0xFF),
                   static_cast<int>(date >> 16),         static_cast<int>(time & 0xFF),
                   static_cast<int>(time >> 8 & 0xFF),   static_cast<int>(time >> 16)};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

// ---- log -------------------------------------------------------------------------------------

Bytes LogRecord::bytes() const {
    Bytes b{event,
            source,
            static_cast<std::uint8_t>(time.year - 2000),
            static_cast<std::uint8_t>(time.month),
            static_cast<std::uint8_t>(time.day),
            static_cast<std::uint8_t>(time.hour),
            static_cast<std::uint8_t>(time.minute),
            static_cast<std::uint8_t>(time.second)};
    wire::put_le32(b, user);
    wire::put_le32(b, custom);
    return b;
}

std::optional<unsigned> EventLog::group_of_source(std::uint8_t source) {
    if (source >= io::kSourceInput0 && source < io::kSourceInput0 + 3) return source - io::kSourceInput0 + 1u;
    // The result always holds a value from 0 to 3, so record() can dereference it and index
    // custom_ without a check.
    return 0u;
}

void EventLog::record(std::uint8_t event, std::uint8_t source, std::uint32_t user, const CalendarTime& at) {
    // The custom value is copied now; a later set_custom leaves existing records as they were.
    const LogRecord r{event, source, at, user, custom_[*group_of_source(source)]};
    // A zero capacity must leave before pop_front, which is undefined on an empty deque. It also
    // keeps the event out of the cache.
    if (capacity_ == 0) return;
    if (records_.size() >= capacity_) records_.pop_front();
    records_.push_back(r);
    if (cache_capacity_ == 0) return;
    if (cache_.size() >= cache_capacity_) cache_.pop_front();
    cache_.push_back(r);
}

std::size_t EventLog::remove_oldest(std::size_t n) {
    // Asking for more than there is empties the log, and the return value tells how many really
    // went. The cache is not touched.
    n = std::min(n, records_.size());
    records_.erase(records_.begin(), records_.begin() + static_cast<long>(n));
    return n;
}

// ---- cards -----------------------------------------------------------------------------------

Bytes VirtualCard::data() const {
    Bytes b;
    wire::put_le32(b, user);
    wire::put_le32(b, static_cast<std::uint32_t>(serial));
    wire::put_le32(b, static_cast<std::uint32_t>(serial >> 32));
    b.push_back(0);
    b.push_back(0);
    b.push_back(security_and_limit);
    b.push_back(static_cast<std::uint8_t>(templates.size()));
    // Both template slots are written even when empty, as zeros, so the header stays at 22 bytes:
    // 16 before this loop and 3 per slot.
    for (std::size_t i = 0; i < 2; ++i) {
        const bool has = i < templates.size();
        b.push_back(has && templates[i].duress ? 1 : 0);
        wire::put_le16(b, has ? static_cast<std::uint16_t>(templates[i].data.size()) : 0);
    }
    for (const auto& t : templates) b.insert(b.end(), t.data.begin(), t.data.end());
    return b;
}

// Key and serial survive, so the card still opens with the key it had.
void VirtualCard::blank() {
    user = 0;
    security_and_limit = 0;
    templates.clear();
    groups.fill(0xFF);
}

bool CardReader::card_opens() {
    if (!card) return false;
    if (card->key == active_key()) return true;
    const SiteKey& other = key_options & 1 ? primary : secondary;
    if ((key_options & 2) && card->key == other) {
        // Rewriting the card's key makes this query change state: the next call matches at the
        // first comparison, even with auto update switched off.
        card->key = active_key();
        return true;
    }
    return false;
}

// ---- bootloader ------------------------------------------------------------------------------

namespace {
constexpr std::uint8_t kHello = '1';
constexpr std::uint8_t kUpload = 'u';
constexpr std::size_t kMaxImage = (16u << 20) + 6;
constexpr auto kByteTimeout = std::chrono::milliseconds(2000);

Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }
}  // namespace

// Timeouts are tested only on entry, so an expired state lasts until the next call. The handshake
// itself has no time limit.
std::size_t Bootloader::take(Port& port, std::span<const std::uint8_t> bytes, TimePoint now, const Send& send,
                             const std::function<void(Bytes)>& installed) {
    if (state_ == State::Armed && now > until_) state_ = State::Off;
    if (state_ == State::Receiving && now - last_ > kByteTimeout) state_ = State::Off;  // the host gave up
    std::size_t i = 0;
    for (; i < bytes.size() && state_ != State::Off; ++i) {
        const std::uint8_t b = bytes[i];
        last_ = now;
        switch (state_) {
        case State::Armed:
            // Anything but the greeting is the running firmware's business.
            if (b != kHello) {
                state_ = State::Off;
                // Armed only ever sees the first byte of a call, so this returns 0 and the
                // greeting check consumes nothing.
                return i;
            }
            state_ = State::Handshake;
            send(port, {kHello});
            break;
        case State::Handshake:
            // A repeated greeting is echoed again; other bytes except the upload request are
            // ignored.
            if (b == kHello) send(port, {kHello});
            if (b == kUpload) {
                state_ = State::Receiving;
                buf_.clear();
                send(port, text("\r\nReady to download the image\r\n"));
            }
            break;
        case State::Receiving: {
            buf_.push_back(b);
            if (buf_.size() < 4) break;
            const std::uint32_t total = wire::get_le32(buf_.data());
            // Checked as soon as the length field is in, so a bad length is refused without
            // waiting for data. The lower bound also keeps total - 6 from wrapping below zero.
            if (total < 6 || total > kMaxImage) {
                send(port, text("\r\nLength error\r\n"));
                state_ = State::Off;
                break;
            }
            if (buf_.size() < total) break;
            // The total counts the 4 length bytes and the 2 sum bytes. For a 3-byte image it is 9,
            // with the data at offset 4 and the sum at offset 7.
            const std::span<const std::uint8_t> image(buf_.data() + 4, total - 6);
            const std::uint16_t sum = wire::sum16(image);
            if (sum != wire::get_le16(buf_.data() + total - 2)) {
                send(port, text("\r\nChecksum error\r\n"));
            } else {
                // The callback gets its own copy because buf_ is cleared before this call returns.
                installed(Bytes(image.begin(), image.end()));
                send(port, text("\r\nWritten. Started\r\n"));
            }
            // Ends the loop after counting the current byte; whatever follows the image is left to
            // the caller.
            state_ = State::Off;
            break;
        }
        case State::Off: break;
        }
    }
    // Also drops a partial image when the timeout on entry switched the state off.
    if (state_ == State::Off) buf_.clear();
    return i;
}

}  // namespace fpmsim
