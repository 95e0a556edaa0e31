// SPDX-License-Identifier: Apache-2.0
#include "support/library_link.hpp"

#include "fpm/fpm.h"

#include <mutex>

namespace fpmtest {

namespace {

std::mutex g_recorded;
std::vector<Bytes> g_sent, g_received;
std::vector<Progress> g_sendProgress, g_receiveProgress;

// The observer gets a bare pointer without a length, so the first byte decides how much is copied:
// 15 bytes after the network start code, 13 after any other value.
Bytes packetAt(const std::uint8_t* p) {
    const std::size_t n = p[0] == kNetworkStartCode ? kNetworkPacketSize : kPacketSize;
    return Bytes(p, p + n);
}

}  // namespace

int recordSentPacket(const std::uint8_t* packet) {
    std::lock_guard lock(g_recorded);
    g_sent.push_back(packetAt(packet));
    return 0;
}

int recordReceivedPacket(const std::uint8_t* packet) {
    std::lock_guard lock(g_recorded);
    g_received.push_back(packetAt(packet));
    return 0;
}

int recordSendProgress(int sofar, int total) {
    std::lock_guard lock(g_recorded);
    g_sendProgress.push_back({sofar, total});
    return 0;
}

int recordReceiveProgress(int sofar, int total) {
    std::lock_guard lock(g_recorded);
    g_receiveProgress.push_back({sofar, total});
    return 0;
}

std::vector<Bytes> sentPackets() {
    std::lock_guard lock(g_recorded);
    return g_sent;
}

std::vector<Bytes> receivedPackets() {
    std::lock_guard lock(g_recorded);
    return g_received;
}

std::vector<Progress> sendProgress() {
    std::lock_guard lock(g_recorded);
    return g_sendProgress;
}

std::vector<Progress> receiveProgress() {
    std::lock_guard lock(g_recorded);
    return g_receiveProgress;
}

void clearRecorded() {
    std::lock_guard lock(g_recorded);
    g_sent.clear();
    g_received.clear();
    g_sendProgress.clear();
    g_receiveProgress.clear();
}

LineCodes codesFor(Line line) {
    if (line == Line::Tcp) {
        return {FPM_ERR_SOCKET_READ, FPM_ERR_SOCKET_READ_INCOMPLETE, FPM_ERR_SOCKET_WRITE,
                FPM_ERR_SOCKET_WRITE_INCOMPLETE};
    }
    return {FPM_ERR_SERIAL_READ, FPM_ERR_SERIAL_READ_INCOMPLETE, FPM_ERR_SERIAL_WRITE, FPM_ERR_SERIAL_WRITE_INCOMPLETE};
}

int openLink(const ScriptedPeer& peer, int asciiMode, int baud) {
    if (peer.isTcp()) return FPM_InitSocket("127.0.0.1", peer.port(), asciiMode);
    return FPM_InitCommPort(peer.slavePath().c_str(), baud, asciiMode);
}

void closeLink() {
    FPM_CloseSocket();
    FPM_CloseCommPort();
}

void resetLibrary(int genericMs, int inputMs) {
    FPM_SetProtocol(0, 0);
    FPM_SetGenericCommandTimeout(genericMs);
    FPM_SetInputCommandTimeout(inputMs);
    FPM_SetNetworkDelay(0);
    FPM_SetAsciiMode(0);
    // Observers are removed before the lists are emptied, so library calls made after the reset
    // add nothing to them.
    FPM_SetSendPacketCallback(nullptr);
    FPM_SetReceivePacketCallback(nullptr);
    FPM_SetSendRawDataCallback(nullptr);
    FPM_SetReceiveRawDataCallback(nullptr);
    clearRecorded();
}

}  // namespace fpmtest
