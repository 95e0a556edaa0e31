// SPDX-License-Identifier: Apache-2.0
#include "jobs/firmware.h"

#include <cstdint>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "jobs/files.h"

namespace fpmjobs {
namespace {

using Clock = std::chrono::steady_clock;

// ---- upgrade command -------------------------------------------------------------------------

// The send-data-packet observer is a plain function: it reaches the running job through this.
std::atomic<const Reporter*> g_upgradeReport{nullptr};

// The index counts from 0, so index + 1 packets are done: index 4 of 10 gives 50 percent. 1LL
// makes the product 64-bit, so a large index cannot overflow it. A count of zero or less is
// ignored, which also keeps the division defined.
int reportDataPacket(int index, int count) {
    const Reporter* r = g_upgradeReport.load();
    if (r == nullptr || count <= 0) return 0;
    if (r->progress) r->progress(static_cast<int>((index + 1LL) * 100 / count));
    if (r->status) {
        // With the last packet gone there is nothing left to count, so index 9 of 10 gives the
        // waiting text and not "Written 10/10".
        if (index + 1 >= count) {
            r->status(Status::literal("Waiting for reply"));
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Written %d/%d data packets", index + 1, count);
            r->status(Status::literal(text));
        }
    }
    return 0;
}

void say(const Reporter& r, const Status& s) {
    if (r.status) r.status(s);
}

// High latency means more delay, a longer time-out and smaller packets. The packet size matters
// twice: runUpgradeCommand() reads the default back and hands it to FPM_Upgrade().
void applyUpgradeLinkSettings(bool highLatency) {
    FPM_SetNetworkDelay(highLatency ? 80 : 40);
    FPM_SetGenericCommandTimeout(highLatency ? 10000 : 2500);
    FPM_SetDefaultPacketSize(highLatency ? 1024 : 16384);
}

// Overrides the three values of applyUpgradeLinkSettings(), so on a beacon link the high-latency
// choice has no effect on them.
void applyBeaconRow() {
    FPM_SetNetworkDelay(80);
    FPM_SetGenericCommandTimeout(3000);
    FPM_SetDefaultPacketSize(256);
}

// The result is that of the opening alone. The beacon values are set even when the socket did not
// open, and a serial link ignores useBeacon.
int reopen(const LinkSettings& link) {
    if (link.channel == LinkSettings::Channel::Tcp) {
        const int rc = FPM_InitSocket(link.address.c_str(), link.tcpPort, link.ascii ? 1 : 0);
        if (link.useBeacon) applyBeaconRow();
        return rc;
    }
    return FPM_InitCommPort(link.port.c_str(), link.baudRate, link.ascii ? 1 : 0);
}

// ---- bootloader ------------------------------------------------------------------------------

constexpr int kBootBaud = 115200;
// Upper limit of one write, and so also the distance between two progress reports.
constexpr std::size_t kPiece = 4096;
constexpr std::uint8_t kGreeting = '1';
constexpr std::uint8_t kDownload = 'u';

// The serial port of the job, closed on every path.
class BootPort {
public:
    // Opens at kBootBaud whatever baud rate the link settings hold, and never in ASCII mode.
    explicit BootPort(const std::string& port) : ok_(FPM_InitCommPort(port.c_str(), kBootBaud, 0) == FPM_OK) {
        if (!ok_) FPM_CloseCommPort();  // opened but not set up
    }
    ~BootPort() { FPM_CloseCommPort(); }
    // A copy would close the port a second time, under the object still using it.
    BootPort(const BootPort&) = delete;
    BootPort& operator=(const BootPort&) = delete;
    bool ok() const { return ok_; }

    // One byte if one has arrived; nothing is waited for.
    bool readByte(std::uint8_t& b) { return FPM_ReadSerial(&b, 1, 0) == 1; }
    bool write(const std::uint8_t* p, std::size_t n) {
        const int count = static_cast<int>(n);
        // The third argument grows with the block: 4106 for a full piece of 4096 bytes. A partial
        // write counts as a failure.
        return FPM_WriteSerial(p, count, count + 10) == count;
    }
    // Drops bytes still queued in either direction, such as the rest of the prompt after the word
    // that ended awaitWord().
    void purge() {
        FPM_ClearWriteBuffer();
        FPM_ClearReadBuffer();
    }

private:
    bool ok_;
};

// The loop looks at the clock again after each sleep, so waking early does not shorten the pause.
// If the time runs out between the two clock readings, the duration is negative and sleep_for()
// returns at once.
void pauseAtLeastOneMs() {
    const auto until = Clock::now() + std::chrono::milliseconds(1);
    while (Clock::now() < until) std::this_thread::sleep_for(until - Clock::now());
}

// Reads single bytes into `text` until it contains `word` or `wait` has passed.
bool awaitWord(BootPort& port, BootloaderReply& text, const char* word, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    // Text of an earlier wait must not satisfy this one; the job uses the same object for both
    // words.
    text.clear();
    while (Clock::now() < until) {
        std::uint8_t b = 0;
        // The pause comes only when no byte is there, so bytes that have already arrived are taken
        // without delay.
        if (!port.readByte(b)) {
            pauseAtLeastOneMs();
            continue;
        }
        text.add(b);
        // Tested after every byte, so reading stops right behind the word and later bytes stay in
        // the port's buffer.
        if (text.contains(word)) return true;
    }
    return false;
}

// The firmware file: a regular file (a FIFO or a device is refused without blocking) with at least one
// byte; an empty file holds no firmware to send.
bool readFile(const std::string& path, std::vector<std::uint8_t>& data, BootloaderResult& failure) {
    const int rc = readRegularFile(path, data, SIZE_MAX);
    if (rc == FPM_ERR_MEMORY) {
        failure = BootloaderResult::MemoryError;
        return false;
    }
    if (rc != FPM_OK || data.empty()) {
        failure = BootloaderResult::FileError;
        return false;
    }
    return true;
}

// Serves the failures that come before the first byte is sent; whatever is neither port nor memory
// counts as a file error.
int codeOf(BootloaderResult r) {
    switch (r) {
    case BootloaderResult::PortError: return FPM_ERR_PORT;
    case BootloaderResult::MemoryError: return FPM_ERR_MEMORY;
    default: return FPM_ERR_FILE;
    }
}

}  // namespace

void BootloaderReply::clear() {
    used_ = 0;
    std::memset(text_, 0, sizeof text_);
}

// Keeps used_ at 63 or less and text_[used_] at zero. When full, 62 bytes move down, the new one
// goes to position 62 and the terminator to 63.
void BootloaderReply::add(std::uint8_t b) {
    if (b == 0) return;
    if (used_ == kRoom - 1) {
        // Full: the oldest byte goes, so a word that arrives late is still found.
        std::memmove(text_, text_ + 1, kRoom - 2);
        --used_;
    }
    text_[used_++] = static_cast<char>(b);
    text_[used_] = 0;
}

// strstr() relies on the terminator that clear() and add() maintain.
bool BootloaderReply::contains(const char* word) const { return std::strstr(text_, word) != nullptr; }

int runUpgradeCommand(const std::string& firmwarePath, bool highLatency, const LinkSettings& link,
                      const Reporter& report, FPM_DataPacketCallback restoreObserver, bool* reopened) {
    FPM_CloseCommPort();
    FPM_CloseSocket();
    applyUpgradeLinkSettings(highLatency);
    const int opened = reopen(link);
    // The return value comes from FPM_Upgrade() alone, so this flag is how the caller tells a
    // failed opening from a failed upgrade.
    if (reopened) *reopened = opened == FPM_OK;
    if (opened != FPM_OK) {
        say(report, Status::error(opened));
        // A port that opened but refused the line stays open: release it, as a failed connect does, so
        // that the upgrade fails on its first command and the next connect can open the port again.
        FPM_CloseCommPort();
        FPM_CloseSocket();
    }
    FPM_Reconnect();
    // The pointer is set before the observer goes in and cleared after it comes out, so the
    // observer has a Reporter for the whole transfer. It refers to the caller's object, which
    // outlives this call.
    g_upgradeReport.store(&report);
    FPM_SetSendDataPacketCallback(reportDataPacket);
    const int rc = FPM_Upgrade(firmwarePath.c_str(), FPM_GetDefaultPacketSize());
    FPM_SetSendDataPacketCallback(restoreObserver);
    g_upgradeReport.store(nullptr);
    say(report, rc == FPM_OK ? Status::message(kUpgradeSuccessMessage) : Status::error(rc));
    return rc;
}

// For the file 01 02 FF the length is 9 and the sum 0x102, giving 09 00 00 00, 01 02 FF, 02 01.
std::vector<std::uint8_t> bootloaderImage(const std::vector<std::uint8_t>& firmware) {
    const std::uint32_t total = static_cast<std::uint32_t>(firmware.size() + 6);
    std::vector<std::uint8_t> image;
    image.reserve(firmware.size() + 6);
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
    image.insert(image.end(), firmware.begin(), firmware.end());
    std::uint32_t sum = 0;
    // Wrapping at 32 bits does no harm, because the low 16 bits stay right.
    for (std::uint8_t b : firmware) sum += b;
    image.push_back(static_cast<std::uint8_t>(sum));
    image.push_back(static_cast<std::uint8_t>(sum >> 8));
    return image;
}

BootloaderResult runBootloader(const std::string& firmwarePath, const LinkSettings& link, const Reporter& report,
                               const BootloaderTiming& timing) {
    // Tested before anything is closed, so a TCP link stays up; this ending sends no report.
    if (link.channel == LinkSettings::Channel::Tcp) return BootloaderResult::NotSerial;
    FPM_CloseCommPort();
    FPM_CloseSocket();
    BootPort port(link.port);
    if (!port.ok()) {
        say(report, Status::error(codeOf(BootloaderResult::PortError)));
        return BootloaderResult::PortError;
    }
    std::vector<std::uint8_t> firmware, image;
    BootloaderResult failure = BootloaderResult::FileError;
    // The port is opened first, so when both port and file are bad the port error is the one
    // reported.
    if (!readFile(firmwarePath, firmware, failure)) {
        say(report, Status::error(codeOf(failure)));
        return failure;
    }
    try {
        image = bootloaderImage(firmware);
    } catch (const std::bad_alloc&) {
        say(report, Status::error(FPM_ERR_MEMORY));
        return BootloaderResult::MemoryError;
    }
    firmware = {};

    say(report, Status::literal("Turn on the module"));
    bool greeted = false;
    // The module may be switched on at any moment, so a greeting goes out on every turn, with at
    // least a millisecond between turns. The echo decides, not the result of the write.
    for (const auto until = Clock::now() + timing.greeting; !greeted && Clock::now() < until;) {
        std::uint8_t b = kGreeting;
        port.write(&b, 1);
        // The read must come first: `b` still holds the '1' just sent, so comparing it without a
        // received byte would pass as an echo.
        greeted = port.readByte(b) && b == kGreeting;
        if (!greeted) pauseAtLeastOneMs();
    }
    if (!greeted) {
        say(report, Status::literal("Cannot start upgrade. Please try again"));
        return BootloaderResult::NoGreeting;
    }
    const std::uint8_t download = kDownload;
    port.write(&download, 1);
    BootloaderReply text;
    if (!awaitWord(port, text, "download", timing.prompt)) {
        say(report, Status::literal("Cannot start upgrade. Please try again"));
        return BootloaderResult::NoPrompt;
    }

    port.purge();
    say(report, Status::literal("Upgrade is started"));
    const std::size_t total = image.size();
    for (std::size_t at = 0; at < total;) {
        // An image of 10000 bytes goes out as 4096, 4096 and 1808 bytes, reported as 40, 81 and
        // 100 percent. The 6 framing bytes keep `total` above zero for the division.
        const std::size_t n = std::min(kPiece, total - at);
        if (!port.write(image.data() + at, n)) {
            say(report, Status::literal("Cannot write firmware. Please try again"));
            return BootloaderResult::WriteFailed;
        }
        at += n;
        if (report.progress) report.progress(static_cast<int>(at * 100 / total));
        char line[64];
        std::snprintf(line, sizeof line, "Written %zu/%zu bytes", at, total);
        say(report, Status::literal(line));
    }

    say(report, Status::literal("Waiting for reply"));
    if (!awaitWord(port, text, "Started", timing.reply)) {
        say(report, Status::literal("Upgrade is failed. Please try again"));
        return BootloaderResult::NoReply;
    }
    say(report, Status::literal("Upgrade Succeed"));
    // The port is still open during this pause; it closes when the function returns, after the
    // last report.
    std::this_thread::sleep_for(timing.settle);
    say(report, Status::literal("Reset the module and Reconnect"));
    return BootloaderResult::Started;
}

}  // namespace fpmjobs
