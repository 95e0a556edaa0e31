// SPDX-License-Identifier: Apache-2.0
// Packet framing: the 13-byte standard and 15-byte network packets, checksum, accessors, observers.
#include <cstring>
#include <mutex>

#include "fpm/link.h"

namespace fpm {
namespace {

// Builds fixed-length command packets, sends them, and reads packets back with their framing
// checked. Both formats share one send path and one receive path; they differ in start code, in
// length and in the two module ID bytes that shift the later fields of the network form. The
// accessors then pick fields out of a buffer by position, and the error mapping turns a result
// flag into a library code. Two process-wide observers see packets that were fully written or
// accepted.
constexpr uint8_t kStandardStart = 0x40;
constexpr uint8_t kNetworkStart = 0x41;
constexpr uint8_t kEndCode = 0x0A;

std::atomic<FPM_PacketCallback> g_sendObserver{nullptr};
std::atomic<FPM_PacketCallback> g_receiveObserver{nullptr};

// Keeps the low 8 bits of the sum: 0x40, 0xF0 and 0x61 add up to 0x191, which gives 0x91.
uint8_t checksum(const uint8_t* p, size_t n) { return static_cast<uint8_t>(byteSum(p, n)); }

// Held while a packet goes out and its observer runs: a cancel sent from a second thread while a command
// waits then follows the command's own report, so the observer sees packets in the order of the line.
std::mutex g_sendMutex;

int sendFrame(const uint8_t* packet, int length, int timeout) {
    std::lock_guard lock(g_sendMutex);
    int n = FPM_WriteData(packet, length, timeout);
    if (n < 0) return writeFailureCode();
    if (n < length) return writeIncompleteCode();
    if (auto cb = g_sendObserver.load()) cb(packet);
    return FPM_OK;
}

// Skips bytes up to the start code, reads the body, checks checksum and end code. The start code must come
// within the time-out: skipped bytes do not prolong the wait, so bytes that never form a packet cannot hold
// the read for ever. The body then has the time-out of its own.
int receiveFrame(uint8_t* packet, int length, uint8_t startCode, int timeout) {
    const uint32_t start = tickMs();
    int n = FPM_ReadData(packet, 1, timeout);
    while (n == 1 && packet[0] != startCode) {
        const int left = msLeft(start, timeout);
        if (left == 0) return readFailureCode();
        n = FPM_ReadData(packet, 1, left);
    }
    if (n < 0) return readFailureCode();
    const int body = length - 1;
    n = FPM_ReadData(packet + 1, body, timeout);
    if (n < 0) return readFailureCode();
    if (n < body) return readIncompleteCode();
    // With 13 bytes, the sum covers indexes 0 to 10 and is compared with index 11, and index 12
    // must be the end code. Rejected bytes stay in the caller's buffer, so its content counts only
    // after FPM_OK.
    if (checksum(packet, static_cast<size_t>(length - 2)) != packet[length - 2] || packet[length - 1] != kEndCode)
        return FPM_ERR_PACKET;
    if (auto cb = g_receiveObserver.load()) cb(packet);
    return FPM_OK;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_SendPacket(int command, uint32_t param, uint32_t size, int flag, int timeout) {
    uint8_t p[FPM_PACKET_SIZE];
    p[0] = kStandardStart;
    p[1] = static_cast<uint8_t>(command);
    putLE32(p + 2, param);
    putLE32(p + 6, size);
    p[10] = static_cast<uint8_t>(flag);
    // Must follow the assignments above, because it sums bytes 0 to 10, start code included.
    p[11] = checksum(p, 11);
    p[12] = kEndCode;
    return sendFrame(p, FPM_PACKET_SIZE, timeout);
}

FPM_API int FPM_SendNetworkPacket(int command, int moduleID, uint32_t param, uint32_t size, int flag, int timeout) {
    uint8_t p[FPM_NETWORK_PACKET_SIZE];
    p[0] = kNetworkStart;
    p[1] = static_cast<uint8_t>(moduleID);
    p[2] = static_cast<uint8_t>(moduleID >> 8);
    p[3] = static_cast<uint8_t>(command);
    putLE32(p + 4, param);
    putLE32(p + 8, size);
    p[12] = static_cast<uint8_t>(flag);
    p[13] = checksum(p, 13);
    p[14] = kEndCode;
    return sendFrame(p, FPM_NETWORK_PACKET_SIZE, timeout);
}

FPM_API int FPM_ReceivePacket(uint8_t* packet, int timeout) {
    if (packet == nullptr) return FPM_ERR_INVALID_PARAM;
    return receiveFrame(packet, FPM_PACKET_SIZE, kStandardStart, timeout);
}

FPM_API int FPM_ReceiveNetworkPacket(uint8_t* packet, int timeout) {
    if (packet == nullptr) return FPM_ERR_INVALID_PARAM;
    return receiveFrame(packet, FPM_NETWORK_PACKET_SIZE, kNetworkStart, timeout);
}

FPM_API uint32_t FPM_GetPacketValue(int type, const uint8_t* packet) {
    // This 0 looks the same as a field that holds 0. The accessors do not check the framing
    // either, so the buffer should be one that a receive call accepted.
    if (packet == nullptr) return 0;
    switch (type) {
    case FPM_FIELD_COMMAND: return packet[1];
    case FPM_FIELD_PARAM: return getLE32(packet + 2);
    case FPM_FIELD_SIZE: return getLE32(packet + 6);
    case FPM_FIELD_FLAG: return packet[10];
    case FPM_FIELD_CHECKSUM: return packet[11];
    default: return 0;  // the module ID and unknown fields
    }
}

FPM_API uint32_t FPM_GetNetworkPacketValue(int type, const uint8_t* packet) {
    if (packet == nullptr) return 0;
    switch (type) {
    case FPM_FIELD_COMMAND: return packet[3];
    case FPM_FIELD_MODULE_ID: return static_cast<uint32_t>(packet[1]) | static_cast<uint32_t>(packet[2]) << 8;
    case FPM_FIELD_PARAM: return getLE32(packet + 4);
    case FPM_FIELD_SIZE: return getLE32(packet + 8);
    case FPM_FIELD_FLAG: return packet[12];
    case FPM_FIELD_CHECKSUM: return packet[13];
    default: return 0;
    }
}

// Meant for failures: success and scan success have no case here and would become FPM_ERR_UNKNOWN,
// so a caller has to test for them first.
FPM_API int FPM_GetErrorCode(int result) {
    switch (result) {
    case FPM_RESULT_SCAN_FAIL: return FPM_ERR_SCAN_FAIL;
    case FPM_RESULT_NOT_FOUND: return FPM_ERR_NOT_FOUND;
    case FPM_RESULT_NOT_MATCH: return FPM_ERR_NOT_MATCH;
    case FPM_RESULT_TRY_AGAIN: return FPM_ERR_TRY_AGAIN;
    case FPM_RESULT_TIME_OUT: return FPM_ERR_TIME_OUT;
    case FPM_RESULT_MEMORY_FULL: return FPM_ERR_MEMORY_FULL;
    case FPM_RESULT_EXIST_ID: return FPM_ERR_EXIST_ID;
    case FPM_RESULT_FINGER_LIMIT: return FPM_ERR_FINGER_LIMIT;
    case FPM_RESULT_UNSUPPORTED: return FPM_ERR_UNSUPPORTED;
    case FPM_RESULT_INVALID_ID: return FPM_ERR_INVALID_ID;
    case FPM_RESULT_TIMEOUT_MATCH: return FPM_ERR_TIMEOUT_MATCH;
    case FPM_RESULT_BUSY: return FPM_ERR_BUSY;
    case FPM_RESULT_CANCELED: return FPM_ERR_CANCELED;
    case FPM_RESULT_DATA_ERROR: return FPM_ERR_DATA_ERROR;
    case FPM_RESULT_EXIST_FINGER: return FPM_ERR_EXIST_FINGER;
    case FPM_RESULT_REJECTED_ID: return FPM_ERR_REJECTED_ID;
    case FPM_RESULT_DURESS_FINGER: return FPM_ERR_DURESS_FINGER;
    case FPM_RESULT_PROHIBITED: return FPM_ERR_PROHIBITED;
    case FPM_RESULT_ENTRANCE_LIMIT: return FPM_ERR_ENTRANCE_LIMIT;
    case FPM_RESULT_CARD_ERROR: return FPM_ERR_CARD_ERROR;
    case FPM_RESULT_LOCKED: return FPM_ERR_LOCKED;
    case FPM_RESULT_FAKE_FINGER: return FPM_ERR_FAKE_FINGER;
    default: return FPM_ERR_UNKNOWN;
    }
}

// Null turns the observer off. Standard and network packets report to the same one.
FPM_API void FPM_SetSendPacketCallback(FPM_PacketCallback callback) { g_sendObserver.store(callback); }
FPM_API void FPM_SetReceivePacketCallback(FPM_PacketCallback callback) { g_receiveObserver.store(callback); }

}  // extern "C"
