/* SPDX-License-Identifier: Apache-2.0 */
// Process-wide link state shared by the transports, the packet layer and the command engine.
// Private to the library.
#pragma once

#include <string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fpm/fpm.h"

namespace fpm {

enum ChannelType : int { kChannelSerial = 0, kChannelSocket = 1, kChannelMemory = 2 };

// 0 = serial, 1 = socket, 2 = a memory line. Set by the transports when they open.
extern std::atomic<int> g_channelType;

// A line held in memory: while one is in use, FPM_ReadData and FPM_WriteData go to its two functions (with
// the transports' conventions: bytes moved, -1 for a failure or nothing at all) and the failure codes are
// the serial ones. It lets programs linked with the library's objects (the fuzz targets) play the module
// without a descriptor; it is not exported from the shared library.
struct MemoryLine {
    int (*read)(uint8_t* buffer, int count, int timeout);
    int (*write)(const uint8_t* data, int count, int timeout);
};
// Puts line in use (it must outlive its use); null leaves the memory line for no link at all.
void useMemoryLine(const MemoryLine* line);
// The serial rate last applied (9600 until a port is set up); the transfer time-out of data blocks is
// derived from it, on a TCP link as well.
extern std::atomic<int> g_baudRate;

// Progress observers of the transports, (bytes so far, bytes requested) as counted on the line.
// The command engine installs the raw-data observers here for the length of one block.
extern std::atomic<FPM_ProgressCallback> g_readProgress;
extern std::atomic<FPM_ProgressCallback> g_writeProgress;

inline void reportReadProgress(int sofar, int total) {
    if (auto cb = g_readProgress.load()) cb(sofar, total);
}
inline void reportWriteProgress(int sofar, int total) {
    if (auto cb = g_writeProgress.load()) cb(sofar, total);
}

// Sum of the bytes, each taken unsigned, as a 32-bit total. The checksums of the protocol and of the
// files keep its low 8, 16 or all 32 bits.
inline uint32_t byteSum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += data[i];
    return sum;
}

// A fixed buffer for a secret (a password, a site key, the blocks that carry them): wiped with a store
// the compiler may not drop when it goes out of scope, on every path out of the call that filled it.
template <size_t N>
struct WipedBytes {
    uint8_t bytes[N] = {};
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { explicit_bzero(bytes, N); }
};

inline uint32_t getLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void putLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t getLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void putLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Monotonic millisecond tick; differences are taken unsigned, so wrap-around is harmless.
uint32_t tickMs();

// ASCII-hex line encoding: each byte as two uppercase hex characters, high nibble first.
std::vector<uint8_t> hexEncode(const uint8_t* data, size_t count);
// Decodes pairs of characters into out (pair k fills byte k); an odd last character is ignored.
// Characters are not validated: at or above 'A' a character is worth its code minus 55, else minus 48.
size_t hexDecode(const uint8_t* chars, size_t charCount, uint8_t* out);

// What a write puts on the line: the caller's bytes, or their ASCII-hex encoding (twice as many). The
// encoded copy is wiped when the write is over (it may hold site keys).
class LineOut {
public:
    LineOut(const uint8_t* data, int count, bool ascii) : ascii_(ascii) {
        if (ascii_) chars_ = hexEncode(data, static_cast<size_t>(count));
        data_ = ascii_ ? chars_.data() : data;
        size_ = ascii_ ? 2 * count : count;
    }
    ~LineOut() {
        if (!chars_.empty()) explicit_bzero(chars_.data(), chars_.size());
    }
    LineOut(const LineOut&) = delete;
    LineOut& operator=(const LineOut&) = delete;
    const uint8_t* data() const { return data_; }
    int size() const { return size_; }
    // Characters moved to data bytes moved (an odd last character does not count).
    int dataBytes(int total) const { return ascii_ ? total / 2 : total; }

private:
    bool ascii_;
    std::vector<uint8_t> chars_;
    const uint8_t* data_;
    int size_;
};

// Where a read collects the line's bytes: the caller's buffer, or a zero-filled buffer of characters
// that finish() decodes into the caller's buffer.
class LineIn {
public:
    LineIn(uint8_t* buffer, int count, bool ascii) : buffer_(buffer), ascii_(ascii) {
        if (ascii_) chars_.assign(2 * static_cast<size_t>(count), 0);
        size_ = ascii_ ? 2 * count : count;
    }
    uint8_t* data() { return ascii_ ? chars_.data() : buffer_; }
    int size() const { return size_; }
    // The data bytes read, after decoding what arrived in ASCII mode.
    int finish(int total) {
        if (!ascii_) return total;
        return static_cast<int>(hexDecode(chars_.data(), static_cast<size_t>(total), buffer_));
    }

private:
    uint8_t* buffer_;
    bool ascii_;
    std::vector<uint8_t> chars_;
    int size_ = 0;
};

// Switches the ASCII-hex encoding of the open TCP connection (FPM_InitSocket sets it for a new one).
void setSocketAscii(int mode);

// Return codes of the active transport, chosen by the channel type at the moment of failure.
int readFailureCode();
int readIncompleteCode();
int writeFailureCode();
int writeIncompleteCode();

// Time-out in ms for moving a block of n bytes: n * 2000 / (baud / 8) + generic command time-out, with the
// serial rate last applied, on a serial and a TCP link alike. Callers check n against the
// room of the call before they ask, so the module's announcement alone never makes a long wait.
int transferTimeout(long long n);

// Intermediate answers ("scan success", "continue"), or answers to other commands, that one call takes
// before it gives up on its final answer. A sound module sends a handful per command; each one restarts the
// wait, so without a bound a module that kept sending them would hold the call for ever.
constexpr int kMaxIntermediateAnswers = 64;

// Milliseconds left of a wait of timeout ms that began at start (never negative).
inline int msLeft(uint32_t start, int timeout) {
    const long long left = static_cast<long long>(timeout) -
                           static_cast<long long>(static_cast<uint32_t>(tickMs() - start));
    return left > 0 ? static_cast<int>(left) : 0;
}

// Module result byte to return code for a service: 0x61 gives 0, anything else FPM_GetErrorCode.
inline int judge(uint8_t result) { return result == FPM_RESULT_SUCCESS ? FPM_OK : FPM_GetErrorCode(result); }

// One answer packet of either framing.
struct Answer {
    uint32_t command = 0;
    uint32_t moduleID = 0;
    uint32_t param = 0;
    uint32_t size = 0;
    uint8_t flag = 0;
};

bool networkProtocol();
// Sends a packet in the framing of the current protocol with the generic command time-out. In network
// protocol it first sleeps delayMs and addresses moduleID; in single protocol neither applies.
int sendFramed(int command, int moduleID, uint32_t param, uint32_t size, int flag, int delayMs);
// Reads one packet in the framing of the current protocol.
int receiveFramed(Answer& answer, int timeout);

// Receives data packets of command into buffer (room: total bytes) until the chunk the module marks as last
// or total bytes; received tells how many arrived. Chunks must come in sequence, carry data unless last and
// fit the room left; anything else is answered with data error and gives FPM_ERR_DATA_ERROR.
int receiveDataPackets(int command, uint8_t* buffer, uint32_t total, uint32_t& received);
// As receiveDataPackets, and a transfer that ends before total bytes arrived is FPM_ERR_DATA_ERROR.
int receiveDataPacketsWhole(int command, uint8_t* buffer, uint32_t total);
// As receiveDataPacketsWhole into out, which grows with the chunks that arrive: an announcement alone never
// makes the host allocate more than one chunk. For transfers the library asked for in chunks of the default
// packet size: a chunk larger than that (or than total spread over the most chunks a transfer may have) is
// refused. May throw std::bad_alloc.
int receiveDataPacketsGrowing(int command, std::vector<uint8_t>& out, uint32_t total);
// Cancels, after a failed read, a command that may still be running on the module (one waiting for a
// finger, a card or a long verdict), and reads and drops what it still sends up to the cancel's own
// answer, for at most half the generic command time-out.
void abandonCommand();

// The system parameters the library knows, in the order of its cache.
std::vector<int> parameterIds();
// Reads a system parameter from the module whatever value the cache holds, and caches what it reads (one
// marked unsupported stays so, unasked). For counts that change under the cache: stored and free templates.
int readSysParameterAfresh(int id, uint32_t* value);

// Sets the generic command time-out for the length of one scope and restores the caller's on every path.
class ScopedGenericTimeout {
public:
    explicit ScopedGenericTimeout(int ms) : saved_(FPM_GetGenericCommandTimeout()) { FPM_SetGenericCommandTimeout(ms); }
    ~ScopedGenericTimeout() { FPM_SetGenericCommandTimeout(saved_); }
    ScopedGenericTimeout(const ScopedGenericTimeout&) = delete;
    ScopedGenericTimeout& operator=(const ScopedGenericTimeout&) = delete;

private:
    int saved_;
};

// Service rule: an engine error is returned unchanged, result 0x61 gives 0, any other result byte
// FPM_GetErrorCode of it. param and size carry the request in and the final answer out (null: zero in).
int serviceCommand(int command, uint32_t* param = nullptr, uint32_t* size = nullptr, int flag = 0);
int serviceSendData(int command, uint32_t* param, uint32_t* size, int flag, const uint8_t* data, int count);

// Installs an observer into a transport slot for the length of one scope; removes it on every path.
class ScopedProgress {
public:
    ScopedProgress(std::atomic<FPM_ProgressCallback>& slot, FPM_ProgressCallback cb)
        : slot_(slot), installed_(cb != nullptr) {
        if (installed_) slot_.store(cb);
    }
    ~ScopedProgress() {
        if (installed_) slot_.store(nullptr);
    }
    ScopedProgress(const ScopedProgress&) = delete;
    ScopedProgress& operator=(const ScopedProgress&) = delete;

private:
    std::atomic<FPM_ProgressCallback>& slot_;
    bool installed_;
};

}  // namespace fpm
