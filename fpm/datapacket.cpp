// SPDX-License-Identifier: Apache-2.0
// Numbered data packets: a block split into chunks, each announced by a packet, followed by a 4-byte
// byte-sum and acknowledged by the receiver.
#include <algorithm>
#include <climits>
#include <vector>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr int kMaxChunks = 65535;
constexpr int kChecksumBytes = 4;

std::atomic<int> g_packetSize{4096};
std::atomic<FPM_DataPacketCallback> g_sendObserver{nullptr};
std::atomic<FPM_DataPacketCallback> g_receiveObserver{nullptr};

int writeAll(const uint8_t* p, int n) {
    int w = FPM_WriteData(p, n, transferTimeout(n));
    if (w < 0) return writeFailureCode();
    if (w < n) return writeIncompleteCode();
    return FPM_OK;
}


// Answers a chunk; in network protocol the acknowledgement goes to the module that sent it.
void acknowledge(int command, const Answer& a, bool ok) {
    sendFramed(command, static_cast<int>(a.moduleID), 0, 0, ok ? FPM_RESULT_DATA_OK : FPM_RESULT_DATA_ERROR,
               FPM_GetNetworkDelay());
}

}  // namespace

namespace {

// The receive loop. place(at, len) gives where a checked chunk of len bytes at offset at goes (null: no room
// can be had); chunks longer than maxChunk are refused before anything is allocated for them.
template <class Place>
int receiveChunks(int command, uint32_t expectedTotal, uint32_t maxChunk, uint32_t& received, Place place) {
    received = 0;
    if (expectedTotal == 0) return FPM_OK;
    std::vector<uint8_t> chunk;
    uint32_t count = 0;  // the number of chunks the first packet announced
    for (uint32_t expectedIndex = 0;; ++expectedIndex) {
        Answer a;
        int rc = receiveFramed(a, FPM_GetGenericCommandTimeout());
        if (rc != FPM_OK) return rc;
        const uint32_t n = a.param & 0xFFFF;
        const uint32_t k = a.param >> 16;
        if (expectedIndex == 0) count = n;
        const bool last = k + 1 >= n;
        // A chunk that would not fit what is left of the caller's buffer is refused before it is read. So is
        // one out of sequence, one that changes the announced count, or an empty one that is not the last:
        // a transfer that never moves on would otherwise never end.
        if (a.size > expectedTotal - received || a.size > maxChunk || a.size > static_cast<uint32_t>(INT_MAX - 4) ||
            k != expectedIndex || n != count || (a.size == 0 && !last)) {
            acknowledge(command, a, false);
            return FPM_ERR_DATA_ERROR;
        }
        const int len = static_cast<int>(a.size);
        chunk.resize(static_cast<size_t>(len) + kChecksumBytes);
        rc = FPM_ReceiveRawData(chunk.data(), len + kChecksumBytes, transferTimeout(len + kChecksumBytes), 0);
        if (rc != FPM_OK) return rc;
        const bool ok = byteSum(chunk.data(), static_cast<size_t>(len)) == getLE32(chunk.data() + len);
        acknowledge(command, a, ok);
        if (!ok) return FPM_ERR_DATA_ERROR;
        if (len > 0) std::copy(chunk.begin(), chunk.begin() + len, place(received, a.size));
        received += a.size;
        if (auto cb = g_receiveObserver.load()) cb(static_cast<int>(k), static_cast<int>(n));
        if (last || received >= expectedTotal) return FPM_OK;
    }
}

}  // namespace

int receiveDataPackets(int command, uint8_t* buffer, uint32_t expectedTotal, uint32_t& received) {
    received = 0;
    if (expectedTotal == 0) return FPM_OK;
    if (buffer == nullptr) return FPM_ERR_INVALID_PARAM;
    return receiveChunks(command, expectedTotal, UINT32_MAX, received,
                         [buffer](uint32_t at, uint32_t) { return buffer + at; });
}

int receiveDataPacketsWhole(int command, uint8_t* buffer, uint32_t total) {
    uint32_t received = 0;
    int rc = receiveDataPackets(command, buffer, total, received);
    if (rc != FPM_OK) return rc;
    // The module marked the transfer finished before the announced size arrived.
    return received == total ? FPM_OK : FPM_ERR_DATA_ERROR;
}

int receiveDataPacketsGrowing(int command, std::vector<uint8_t>& out, uint32_t total) {
    out.clear();
    // The chunk size asked for, or what a transfer of total bytes in at most kMaxChunks chunks needs.
    const uint32_t requested = static_cast<uint32_t>(FPM_GetDefaultPacketSize());
    const uint32_t spread = total / kMaxChunks + 1;
    uint32_t received = 0;
    int rc = receiveChunks(command, total, std::max(requested, spread), received, [&out](uint32_t at, uint32_t len) {
        out.resize(static_cast<size_t>(at) + len);
        return out.data() + at;
    });
    if (rc != FPM_OK) return rc;
    return received == total ? FPM_OK : FPM_ERR_DATA_ERROR;
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_SendDataPacket(int command, const uint8_t* data, uint32_t totalSize, uint32_t packetSize) {
    if (totalSize == 0) return FPM_OK;
    // A chunk size of 0 would send nothing and still report success.
    if (packetSize == 0 || data == nullptr || totalSize > static_cast<uint32_t>(INT_MAX)) return FPM_ERR_INVALID_PARAM;
    const uint32_t chunks = totalSize / packetSize + (totalSize % packetSize ? 1 : 0);
    if (chunks > kMaxChunks) return FPM_ERR_INVALID_PARAM;
    const int n = static_cast<int>(chunks);
    for (int k = 0; k < n; ++k) {
        const uint32_t offset = static_cast<uint32_t>(k) * packetSize;
        const int len = static_cast<int>(totalSize - offset < packetSize ? totalSize - offset : packetSize);
        FPM_ClearWriteBuffer();
        FPM_ClearReadBuffer();
        const uint32_t param = static_cast<uint32_t>(k) << 16 | static_cast<uint32_t>(n);
        int rc = sendFramed(command, FPM_GetModuleID(), param, static_cast<uint32_t>(len), 0, FPM_GetNetworkDelay());
        if (rc != FPM_OK) return rc;
        if ((rc = writeAll(data + offset, len)) != FPM_OK) return rc;
        uint8_t cs[kChecksumBytes];
        putLE32(cs, byteSum(data + offset, static_cast<size_t>(len)));
        if ((rc = writeAll(cs, kChecksumBytes)) != FPM_OK) return rc;
        Answer ack;
        if ((rc = receiveFramed(ack, FPM_GetGenericCommandTimeout())) != FPM_OK) return rc;
        if (ack.flag != FPM_RESULT_DATA_OK) return FPM_GetErrorCode(ack.flag);
        if (auto cb = g_sendObserver.load()) cb(k, n);
    }
    return FPM_OK;
}

FPM_API int FPM_ReceiveDataPacket(int command, uint8_t* buffer, uint32_t expectedTotal) {
    uint32_t received = 0;
    return receiveDataPackets(command, buffer, expectedTotal, received);
}

FPM_API void FPM_SetDefaultPacketSize(int bytes) {
    if (bytes > 0) g_packetSize.store(bytes);
}
FPM_API int FPM_GetDefaultPacketSize(void) { return g_packetSize.load(); }
FPM_API void FPM_SetSendDataPacketCallback(FPM_DataPacketCallback callback) { g_sendObserver.store(callback); }
FPM_API void FPM_SetReceiveDataPacketCallback(FPM_DataPacketCallback callback) { g_receiveObserver.store(callback); }

}  // extern "C"
