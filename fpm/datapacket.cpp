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

}  // namespace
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
        int rc = sendFramed(command, FPM_GetModuleID(), param, static_cast<uint32_t>(len), 0,
                            FPM_GetNetworkDelay());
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
    if (expectedTotal == 0) return FPM_OK;
    if (buffer == nullptr) return FPM_ERR_INVALID_PARAM;
    std::vector<uint8_t> chunk;
    uint32_t received = 0;
    for (;;) {
        Answer a;
        int rc = receiveFramed(a, FPM_GetGenericCommandTimeout());
        if (rc != FPM_OK) return rc;
        const uint32_t n = a.param & 0xFFFF;
        const uint32_t k = a.param >> 16;
        // A chunk that would not fit what is left of the caller's buffer is refused before it is read.
        if (a.size > expectedTotal - received || a.size > static_cast<uint32_t>(INT_MAX - 4)) {
            sendFramed(command, static_cast<int>(a.moduleID), 0, 0, FPM_RESULT_DATA_ERROR, FPM_GetNetworkDelay());
            return FPM_ERR_DATA_ERROR;
        }
        const int len = static_cast<int>(a.size);
        chunk.resize(static_cast<size_t>(len) + kChecksumBytes);
        rc = FPM_ReceiveRawData(chunk.data(), len + kChecksumBytes, transferTimeout(len + kChecksumBytes), 0);
        if (rc != FPM_OK) return rc;
        const bool ok = byteSum(chunk.data(), static_cast<size_t>(len)) == getLE32(chunk.data() + len);
        // In network protocol the acknowledgement goes to the module that sent the chunk.
        sendFramed(command, static_cast<int>(a.moduleID), 0, 0, ok ? FPM_RESULT_DATA_OK : FPM_RESULT_DATA_ERROR,
                   FPM_GetNetworkDelay());
        if (!ok) return FPM_ERR_DATA_ERROR;
        std::copy(chunk.begin(), chunk.begin() + len, buffer + received);
        received += a.size;
        if (auto cb = g_receiveObserver.load()) cb(static_cast<int>(k), static_cast<int>(n));
        if (k + 1 >= n || received >= expectedTotal) return FPM_OK;
    }
}

FPM_API void FPM_SetDefaultPacketSize(int bytes) {
    if (bytes > 0) g_packetSize.store(bytes);
}
FPM_API int FPM_GetDefaultPacketSize(void) { return g_packetSize.load(); }
FPM_API void FPM_SetSendDataPacketCallback(FPM_DataPacketCallback callback) { g_sendObserver.store(callback); }
FPM_API void FPM_SetReceiveDataPacketCallback(FPM_DataPacketCallback callback) { g_receiveObserver.store(callback); }

}  // extern "C"
