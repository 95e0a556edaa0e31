// Process-wide link state shared by the transports, the packet layer and the command engine.
// Private to the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fpm/fpm.h"

namespace fpm {

enum ChannelType : int { kChannelSerial = 0, kChannelSocket = 1 };

// 0 = serial, 1 = socket. Set by the transports when they open.
extern std::atomic<int> g_channelType;
// The serial rate last applied; the transfer time-out of data blocks is derived from it, on TCP too.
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

// Monotonic millisecond tick; differences are taken unsigned, so wrap-around is harmless.
uint32_t tickMs();

// ASCII-hex line encoding: each byte as two uppercase hex characters, high nibble first.
std::vector<uint8_t> hexEncode(const uint8_t* data, size_t count);
// Decodes pairs of characters into out (pair k fills byte k); an odd last character is ignored.
// Characters are not validated: at or above 'A' a character is worth its code minus 55, else minus 48.
size_t hexDecode(const uint8_t* chars, size_t charCount, uint8_t* out);

// What a write puts on the line: the caller's bytes, or their ASCII-hex encoding (twice as many).
class LineOut {
public:
    LineOut(const uint8_t* data, int count, bool ascii) : ascii_(ascii) {
        if (ascii_) chars_ = hexEncode(data, static_cast<size_t>(count));
        data_ = ascii_ ? chars_.data() : data;
        size_ = ascii_ ? 2 * count : count;
    }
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

// Return codes of the active transport, chosen by the channel type at the moment of failure.
int readFailureCode();
int readIncompleteCode();
int writeFailureCode();
int writeIncompleteCode();

// Time-out in ms for moving a block of n bytes: n * 2000 / (baud / 8) + generic command time-out.
int transferTimeout(long long n);

// Module result byte to return code for a service: 0x61 gives 0, anything else FPM_GetErrorCode.
inline int judge(uint8_t result) {
    return result == FPM_RESULT_SUCCESS ? FPM_OK : FPM_GetErrorCode(result);
}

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

// The system parameters the library knows, in the order of its cache.
std::vector<int> parameterIds();

// Sets the generic command time-out for the length of one scope and restores the caller's on every path.
class ScopedGenericTimeout {
public:
    explicit ScopedGenericTimeout(int ms) : saved_(FPM_GetGenericCommandTimeout()) {
        FPM_SetGenericCommandTimeout(ms);
    }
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
