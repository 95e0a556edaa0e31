// SPDX-License-Identifier: Apache-2.0
// The command engine: one request, an optional raw block, answers until the final one.
// Also owns the link settings every command shares.
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr uint8_t kEndByte = 0x0A;

std::atomic<int> g_protocol{0};  // 0 single (13-byte packets), 1 network (15-byte packets)
std::atomic<int> g_moduleID{0};
std::atomic<int> g_genericTimeout{30000};
std::atomic<int> g_inputTimeout{30000};
std::atomic<int> g_networkDelay{80};
std::atomic<FPM_ProgressCallback> g_sendRawObserver{nullptr};
std::atomic<FPM_ProgressCallback> g_receiveRawObserver{nullptr};

}  // namespace

bool networkProtocol() { return g_protocol.load() == 1; }

int sendFramed(int command, int moduleID, uint32_t param, uint32_t size, int flag, int delayMs) {
    if (networkProtocol()) {
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return FPM_SendNetworkPacket(command, moduleID, param, size, flag, g_genericTimeout.load());
    }
    return FPM_SendPacket(command, param, size, flag, g_genericTimeout.load());
}

int receiveFramed(Answer& a, int timeout) {
    uint8_t p[FPM_NETWORK_PACKET_SIZE];
    if (networkProtocol()) {
        int rc = FPM_ReceiveNetworkPacket(p, timeout);
        if (rc != FPM_OK) return rc;
        a.command = FPM_GetNetworkPacketValue(FPM_FIELD_COMMAND, p);
        a.moduleID = FPM_GetNetworkPacketValue(FPM_FIELD_MODULE_ID, p);
        a.param = FPM_GetNetworkPacketValue(FPM_FIELD_PARAM, p);
        a.size = FPM_GetNetworkPacketValue(FPM_FIELD_SIZE, p);
        a.flag = static_cast<uint8_t>(FPM_GetNetworkPacketValue(FPM_FIELD_FLAG, p));
    } else {
        int rc = FPM_ReceivePacket(p, timeout);
        if (rc != FPM_OK) return rc;
        a.command = FPM_GetPacketValue(FPM_FIELD_COMMAND, p);
        a.moduleID = 0;
        a.param = FPM_GetPacketValue(FPM_FIELD_PARAM, p);
        a.size = FPM_GetPacketValue(FPM_FIELD_SIZE, p);
        a.flag = static_cast<uint8_t>(FPM_GetPacketValue(FPM_FIELD_FLAG, p));
    }
    return FPM_OK;
}

int serviceCommand(int command, uint32_t* param, uint32_t* size, int flag) {
    uint32_t p = param ? *param : 0, s = size ? *size : 0;
    uint8_t f = static_cast<uint8_t>(flag);
    int rc = FPM_Command(command, &p, &s, &f);
    if (rc != FPM_OK) return rc;
    if (param) *param = p;
    if (size) *size = s;
    return judge(f);
}

int serviceSendData(int command, uint32_t* param, uint32_t* size, int flag, const uint8_t* data, int count) {
    uint32_t p = param ? *param : 0, s = size ? *size : 0;
    uint8_t f = static_cast<uint8_t>(flag);
    int rc = FPM_CommandSendData(command, &p, &s, &f, data, count);
    if (rc != FPM_OK) return rc;
    if (param) *param = p;
    if (size) *size = s;
    return judge(f);
}

// A command that waits for a finger or a card, and whose answer did not come within the host's time-out,
// goes on running on the module: its answer would come later and the next command would take it for its
// own. So the command is cancelled on the module, and what it still sends is read and dropped, up to the
// cancel's own answer. The clean-up is bounded by half the generic time-out; a link that has failed for
// good ends it at once.
void abandonCommand() {
    if (sendFramed(FPM_CMD_CANCEL, g_moduleID.load(), 0, 0, 0, g_networkDelay.load()) != FPM_OK) return;
    const uint32_t start = tickMs();
    const int limit = g_genericTimeout.load() / 2;
    Answer a;
    for (;;) {
        const long left = static_cast<long>(limit) - static_cast<long>(tickMs() - start);
        if (left <= 0) return;
        int rc = receiveFramed(a, static_cast<int>(left));
        if (rc == FPM_ERR_PACKET) continue;  // a damaged packet: look for the next one
        if (rc != FPM_OK || a.command == FPM_CMD_CANCEL) return;
    }
}

namespace {

bool network() { return networkProtocol(); }

// A request in the framing of the current protocol; in network protocol after the stored delay (on TCP too).
int sendRequest(int command, uint32_t param, uint32_t size, int flag) {
    return sendFramed(command, g_moduleID.load(), param, size, flag, g_networkDelay.load());
}

int receiveAnswer(Answer& a, int timeout) { return receiveFramed(a, timeout); }

void copyOut(const Answer& a, uint32_t* param, uint32_t* size, uint8_t* flag) {
    if (param) *param = a.param;
    if (size) *size = a.size;
    if (flag) *flag = a.flag;
}

uint32_t in(const uint32_t* v) { return v ? *v : 0; }
int in(const uint8_t* v) { return v ? *v : 0; }

// Clears both directions, then sends the request.
int startCommand(int command, const uint32_t* param, const uint32_t* size, const uint8_t* flag) {
    FPM_ClearWriteBuffer();
    FPM_ClearReadBuffer();
    return sendRequest(command, in(param), in(size), in(flag));
}

// Reads answers until the callback calls one final (without a callback, the first is final).
// A module that keeps sending intermediate answers is given up on like one that sends nothing.
int readUntilFinal(FPM_MessageCallback callback, int timeout, uint32_t* param, uint32_t* size, uint8_t* flag) {
    Answer a;
    for (int intermediate = 0;; ++intermediate) {
        if (intermediate > kMaxIntermediateAnswers) return readFailureCode();
        int rc = receiveAnswer(a, timeout);
        if (rc != FPM_OK) return rc;
        if (callback == nullptr || callback(a.flag) != 0) break;
    }
    copyOut(a, param, size, flag);
    return FPM_OK;
}

// readUntilFinal for a command that waits for the user: a failed read leaves no command running behind.
int readUntilFinalOrAbandon(FPM_MessageCallback callback, int timeout, uint32_t* param, uint32_t* size, uint8_t* flag) {
    int rc = readUntilFinal(callback, timeout, param, size, flag);
    if (rc != FPM_OK) abandonCommand();
    return rc;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API void FPM_SetProtocol(int protocol, int moduleID) {
    if (protocol == 0 || protocol == 1) g_protocol.store(protocol);
    g_moduleID.store(moduleID);
}
FPM_API int FPM_GetProtocol(void) { return g_protocol.load(); }
FPM_API int FPM_GetModuleID(void) { return g_moduleID.load(); }

FPM_API void FPM_SetGenericCommandTimeout(int ms) { g_genericTimeout.store(ms); }
FPM_API int FPM_GetGenericCommandTimeout(void) { return g_genericTimeout.load(); }
FPM_API void FPM_SetInputCommandTimeout(int ms) { g_inputTimeout.store(ms); }
FPM_API int FPM_GetInputCommandTimeout(void) { return g_inputTimeout.load(); }
FPM_API void FPM_SetNetworkDelay(int ms) { g_networkDelay.store(ms < 0 ? 0 : ms); }
FPM_API int FPM_GetNetworkDelay(void) { return g_channelType.load() == kChannelSocket ? 0 : g_networkDelay.load(); }

FPM_API int FPM_Command(int command, uint32_t* param, uint32_t* size, uint8_t* flag) {
    int rc = startCommand(command, param, size, flag);
    if (rc != FPM_OK) return rc;
    Answer a;
    // A packet for another command (a late answer to an earlier request) is skipped, and starts a new wait;
    // a module that never stops sending them is given up on like one that sends nothing: after 64 of them,
    // or at the call's one overall deadline, twice the time-out after the request, whichever comes first
    // (answers that each come just inside the time-out cannot hold the call for 64 time-outs).
    const int timeout = g_genericTimeout.load();
    const int deadline = timeout > INT_MAX / 2 ? INT_MAX : 2 * timeout;
    const uint32_t start = tickMs();
    for (int skipped = 0;; ++skipped) {
        if (skipped > kMaxIntermediateAnswers) return readFailureCode();
        int wait = timeout;
        if (skipped > 0) {
            wait = std::min(timeout, msLeft(start, deadline));
            if (wait <= 0) return readFailureCode();
        }
        rc = receiveAnswer(a, wait);
        // A wait the deadline cut short may end inside a packet: the call gave up on its deadline.
        if (rc != FPM_OK) return wait < timeout ? readFailureCode() : rc;
        copyOut(a, param, size, flag);
        if (a.command == static_cast<uint8_t>(command)) return FPM_OK;
    }
}

FPM_API int FPM_CommandEx(int command, uint32_t* param, uint32_t* size, uint8_t* flag, FPM_MessageCallback callback) {
    int rc = startCommand(command, param, size, flag);
    if (rc != FPM_OK) return rc;
    return readUntilFinalOrAbandon(callback, g_inputTimeout.load(), param, size, flag);
}

FPM_API int FPM_CommandSendData(int command, uint32_t* param, uint32_t* size, uint8_t* flag, const uint8_t* data,
                                int dataSize) {
    if (dataSize > 0 && data == nullptr) return FPM_ERR_INVALID_PARAM;
    int rc = startCommand(command, param, size, flag);
    if (rc != FPM_OK) return rc;
    if (dataSize > 0) {
        rc = FPM_SendRawData(data, dataSize, transferTimeout(dataSize));
        if (rc != FPM_OK) return rc;
    }
    return readUntilFinal(nullptr, g_genericTimeout.load(), param, size, flag);
}

FPM_API int FPM_CommandSendDataEx(int command, uint32_t* param, uint32_t* size, uint8_t* flag, const uint8_t* data,
                                  int dataSize, FPM_MessageCallback callback, int waitForInput) {
    if (dataSize > 0 && data == nullptr) return FPM_ERR_INVALID_PARAM;
    int rc = startCommand(command, param, size, flag);
    if (rc != FPM_OK) return rc;
    rc = FPM_SendRawData(data, dataSize, transferTimeout(dataSize));
    if (rc != FPM_OK) return rc;
    if (waitForInput) return readUntilFinalOrAbandon(callback, g_inputTimeout.load(), param, size, flag);
    const int timeout = network() ? g_genericTimeout.load() : 2 * g_genericTimeout.load();
    return readUntilFinal(callback, timeout, param, size, flag);
}

FPM_API int FPM_Cancel(int wait) {
    // No buffers are cleared: the cancel goes out while another command is waiting for its answer.
    int rc = sendRequest(FPM_CMD_CANCEL, 0, 0, 0);
    if (rc != FPM_OK) return rc;
    if (!wait) return FPM_OK;
    const int half = g_genericTimeout.load() / 2;
    Answer a;
    rc = receiveAnswer(a, half);
    if (rc != FPM_OK) return rc;
    if (a.command != FPM_CMD_CANCEL) {
        // That was the final answer of the cancelled command; the cancel's own answer follows.
        rc = receiveAnswer(a, half);
        if (rc != FPM_OK) return rc;
    }
    return judge(a.flag);
}

FPM_API int FPM_SendRawData(const uint8_t* data, int count, int timeout) {
    int n;
    {
        ScopedProgress observe(g_writeProgress, g_sendRawObserver.load());
        n = FPM_WriteData(data, count, timeout);
    }
    if (n < 0) return writeFailureCode();
    if (n < count) return writeIncompleteCode();
    const uint8_t end = kEndByte;
    n = FPM_WriteData(&end, 1, timeout);
    if (n < 0) return writeFailureCode();
    if (n == 0) return writeIncompleteCode();
    return FPM_OK;
}

FPM_API int FPM_ReceiveRawData(uint8_t* buffer, int count, int timeout, int endByte) {
    int n;
    {
        ScopedProgress observe(g_readProgress, endByte ? g_receiveRawObserver.load() : nullptr);
        n = FPM_ReadData(buffer, count, timeout);
    }
    if (n < 0) return readFailureCode();
    if (n < count) return readIncompleteCode();
    if (!endByte) return FPM_OK;
    uint8_t end = 0;
    n = FPM_ReadData(&end, 1, timeout);
    if (n < 0) return readFailureCode();
    if (n < 1) return readIncompleteCode();
    return end == kEndByte ? FPM_OK : FPM_ERR_DATA_ERROR;
}

FPM_API void FPM_SetSendRawDataCallback(FPM_ProgressCallback callback) { g_sendRawObserver.store(callback); }
FPM_API void FPM_SetReceiveRawDataCallback(FPM_ProgressCallback callback) { g_receiveRawObserver.store(callback); }

FPM_API int FPM_Reconnect(void) {
    // Forgets what is cached about the connected module; nothing is sent.
    FPM_InitSysParameter();
    FPM_InitIO();
    return FPM_OK;
}

}  // extern "C"
