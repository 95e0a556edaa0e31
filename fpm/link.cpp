// SPDX-License-Identifier: Apache-2.0
// Shared link state, the line encoding and the ReadData / WriteData dispatch.
#include "fpm/link.h"

#include <chrono>
#include <climits>

namespace fpm {

// Keeps the link state that the whole process shares and routes FPM_ReadData and FPM_WriteData to
// the transport named by g_channelType at the moment of the call. The same value selects the error
// codes and the rate used for time-outs, so it must be set before data moves. The hex functions
// here convert between bytes and the characters of the ASCII line mode.
std::atomic<int> g_channelType{kChannelSerial};
std::atomic<int> g_baudRate{9600};
std::atomic<FPM_ProgressCallback> g_readProgress{nullptr};
std::atomic<FPM_ProgressCallback> g_writeProgress{nullptr};

namespace {
std::atomic<const MemoryLine*> g_memoryLine{nullptr};
}  // namespace

void useMemoryLine(const MemoryLine* line) {
    // The pointer is stored before the channel type, so a reader that sees the new memory channel
    // also finds its line. On removal a reader may briefly meet a null line, which the dispatch
    // answers with -1.
    g_memoryLine.store(line);
    g_channelType.store(line != nullptr ? kChannelMemory : kChannelSerial);
}

uint32_t tickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::vector<uint8_t> hexEncode(const uint8_t* data, size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(digits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<uint8_t>(digits[data[i] & 0x0F]);
    }
    return out;
}

static unsigned nibbleValue(uint8_t c) {
    return c >= 'A' ? static_cast<unsigned>(c) - 55u : static_cast<unsigned>(c) - 48u;
}

size_t hexDecode(const uint8_t* chars, size_t charCount, uint8_t* out) {
    size_t pairs = charCount / 2;
    // The characters "3F" give 3 * 16 + 15 = 63. The out buffer needs room for charCount / 2
    // bytes.
    for (size_t k = 0; k < pairs; ++k)
        out[k] = static_cast<uint8_t>(nibbleValue(chars[2 * k]) * 16u + nibbleValue(chars[2 * k + 1]));
    return pairs;
}

int readFailureCode() { return g_channelType.load() == kChannelSocket ? FPM_ERR_SOCKET_READ : FPM_ERR_SERIAL_READ; }
int readIncompleteCode() {
    return g_channelType.load() == kChannelSocket ? FPM_ERR_SOCKET_READ_INCOMPLETE : FPM_ERR_SERIAL_READ_INCOMPLETE;
}
int writeFailureCode() { return g_channelType.load() == kChannelSocket ? FPM_ERR_SOCKET_WRITE : FPM_ERR_SERIAL_WRITE; }
int writeIncompleteCode() {
    return g_channelType.load() == kChannelSocket ? FPM_ERR_SOCKET_WRITE_INCOMPLETE : FPM_ERR_SERIAL_WRITE_INCOMPLETE;
}

int transferTimeout(long long n) {
    // A TCP link has no line rate of its own: it is reckoned at the serial rate last applied, which is the
    // rate of the module's line behind a serial-to-network gateway. The time-out stays bounded by the size.
    const int baud = g_baudRate.load();
    long long perSecond = baud / 8;
    if (perSecond <= 0) perSecond = 1;  // never divide by zero, whatever rate was recorded
    if (n < 0) n = 0;
    long long t = n * 2000 / perSecond + FPM_GetGenericCommandTimeout();
    return t > INT_MAX ? INT_MAX : static_cast<int>(t);
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_ReadData(uint8_t* buffer, int count, int timeout) {
    switch (g_channelType.load()) {
    case kChannelSerial: return FPM_ReadSerial(buffer, count, timeout);
    case kChannelSocket: return FPM_ReadSocket(buffer, count, timeout);
    case kChannelMemory: {
        // The pointer is loaded once, so the null check and the call use the same line even if
        // useMemoryLine runs in between.
        const MemoryLine* line = g_memoryLine.load();
        return line != nullptr ? line->read(buffer, count, timeout) : -1;
    }
    default: return -1;
    }
}

FPM_API int FPM_WriteData(const uint8_t* data, int count, int timeout) {
    switch (g_channelType.load()) {
    case kChannelSerial: return FPM_WriteSerial(data, count, timeout);
    case kChannelSocket: return FPM_WriteSocket(data, count, timeout);
    case kChannelMemory: {
        const MemoryLine* line = g_memoryLine.load();
        return line != nullptr ? line->write(data, count, timeout) : -1;
    }
    default: return -1;
    }
}

}  // extern "C"
