/* SPDX-License-Identifier: Apache-2.0 */
// The two firmware jobs of the upgrade view, as plain C++ on top of libfpm: the upgrade command on the
// library's link, and the module's bootloader driven over the serial port while the module is switched
// on. They run on the caller's thread (the view's worker) and report what they do through a Reporter;
// the view turns the reports into its status line and the frame's progress indicator. Nothing here
// touches a window, so the jobs run headless in tests and from the command line as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/link.h"

namespace fpmjobs {

// One report for the status line: a literal text, a text of the string table by number, or a library
// return code, which the view shows as the text its shared mapping gives.
struct Status {
    enum class Kind { Text, Message, Error };
    Kind kind = Kind::Text;
    std::string text;  // Kind::Text
    int number = 0;    // Kind::Message: string-table number; Kind::Error: return code
    static Status literal(std::string t) { return {Kind::Text, std::move(t), 0}; }
    static Status message(int n) { return {Kind::Message, {}, n}; }
    static Status error(int rc) { return {Kind::Error, {}, rc}; }
};

struct Reporter {
    std::function<void(const Status&)> status;
    std::function<void(int percent)> progress;  // 0 to 100, for the frame's progress indicator
};

inline constexpr int kUpgradeSuccessMessage = 58010;  // "Upgrade Success"

// Upgrade command job: closes the library's links, applies the link settings of the upgrade (network
// delay, generic time-out, data-packet size; high-latency and beacon rows), reopens the link from
// `link` (a failure is reported, the link is left closed and the job goes on), reports every data
// packet ("Written %d/%d data packets", then "Waiting for reply"), runs FPM_Upgrade() and reports 58010
// or its error. Afterwards
// `restoreObserver` is the send-data-packet observer again. The link stays open with the upgrade's
// settings. Returns FPM_Upgrade()'s result; *reopened (may be null) tells whether the link opened again.
int runUpgradeCommand(const std::string& firmwarePath, bool highLatency, const LinkSettings& link,
                      const Reporter& report, FPM_DataPacketCallback restoreObserver, bool* reopened = nullptr);

// How long the bootloader job waits at each step (the module's own timing; tests may shorten them).
struct BootloaderTiming {
    std::chrono::milliseconds greeting{5000};  // for the module to echo '1' after it is switched on
    std::chrono::milliseconds prompt{1000};    // for the text with "download" after 'u'
    std::chrono::milliseconds reply{12000};    // for "Started" after the image
    std::chrono::milliseconds settle{1000};    // between "Upgrade Succeed" and the advice to reconnect
};

enum class BootloaderResult {
    Started,      // the module answered "Started"
    NotSerial,    // a TCP link is configured: nothing was done
    PortError,    // the port could not be opened (reported as return code -1)
    FileError,    // the firmware file could not be opened or read, is no regular file, or is empty (-202)
    MemoryError,  // no memory for the image (-200)
    NoGreeting,   // no '1' came back
    NoPrompt,     // no "download" after 'u'
    WriteFailed,  // the image could not be written
    NoReply,      // no "Started" after the image
};

// The bootloader image of a firmware file of L bytes: L + 6 (4 bytes, little-endian), the file, the
// sum of its bytes modulo 65536 (2 bytes, little-endian).
std::vector<std::uint8_t> bootloaderImage(const std::vector<std::uint8_t>& firmware);

// The bootloader's replies as the job collects them: the newest 63 bytes in a 64-byte text, always
// terminated; zero bytes are left out so that the text search sees every byte that came.
class BootloaderReply {
public:
    static constexpr std::size_t kRoom = 64;
    void clear();
    void add(std::uint8_t b);
    bool contains(const char* word) const;
    const char* text() const { return text_; }

private:
    char text_[kRoom] = {};
    std::size_t used_ = 0;
};

// Bootloader job (serial links only): closes the library's links, opens the serial port of `link` at
// 115200 8N1, greets the module with '1' until it echoes, asks for the download with 'u', writes the
// image in pieces of at most 4096 bytes (reporting the percentage and "Written %d/%d bytes" after
// each), and waits for "Started". Every ending closes the port; the library's link stays closed.
BootloaderResult runBootloader(const std::string& firmwarePath, const LinkSettings& link, const Reporter& report,
                               const BootloaderTiming& timing = {});

}  // namespace fpmjobs
