// TCP transport: one non-blocking connection per process; every wait is a readiness wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr int kConnectTimeoutMs = 3000;

std::atomic<int> g_sock{-1};
std::atomic<int> g_sockAscii{0};

// >0 ready, 0 time-out, <0 failure.
int waitReady(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    const uint32_t start = tickMs();
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            long left = static_cast<long>(ms) - static_cast<long>(tickMs() - start);
            ms = left > 0 ? static_cast<int>(left) : 0;
            continue;
        }
        return r;
    }
}

int remaining(uint32_t start, int timeout) {
    long left = static_cast<long>(timeout) - static_cast<long>(tickMs() - start);
    return left > 0 ? static_cast<int>(left) : 0;
}

void closeHeld() {
    int fd = g_sock.exchange(-1);
    if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_InitSocket(const char* address, int port, int asciiMode) {
    // A connection still held would be lost track of; release it before making the new one.
    closeHeld();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (address == nullptr || port < 0 || port > 65535 || inet_pton(AF_INET, address, &peer.sin_addr) != 1)
        return FPM_ERR_SOCKET_CONNECT;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FPM_ERR_SOCKET_CREATE;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return FPM_ERR_SOCKET_CREATE;
    }
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected && errno == EINPROGRESS && waitReady(fd, POLLOUT, kConnectTimeoutMs) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!connected) {
        ::close(fd);
        return FPM_ERR_SOCKET_CONNECT;
    }
    g_sock.store(fd);
    g_sockAscii.store(asciiMode);
    g_channelType.store(kChannelSocket);
    return FPM_OK;
}

FPM_API int FPM_CloseSocket(void) {
    closeHeld();
    return FPM_OK;
}

FPM_API int FPM_ReadSocket(uint8_t* buffer, int count, int timeout) {
    int fd = g_sock.load();
    if (fd < 0 || count < 0 || (count > 0 && buffer == nullptr)) return -1;
    const bool ascii = g_sockAscii.load() != 0;
    if (ascii && count > INT_MAX / 2) return -1;
    LineIn line(buffer, count, ascii);
    const int target = line.size();
    uint8_t* dst = line.data();
    const uint32_t start = tickMs();
    int total = 0;
    bool closed = false;
    while (total < target) {
        if (static_cast<int64_t>(tickMs() - start) >= timeout) break;
        if (closed) {
            // The module has closed the connection: nothing more can come. The call still lasts its
            // time-out, as callers expect, but waits without spinning on the end-of-stream.
            poll(nullptr, 0, remaining(start, timeout));
            continue;
        }
        ssize_t n = ::recv(fd, dst + total, static_cast<size_t>(target - total), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (waitReady(fd, POLLIN, remaining(start, timeout)) <= 0) return -1;
            continue;
        }
        if (n == 0) closed = true;
        total += static_cast<int>(n);
        reportReadProgress(total, target);
    }
    return line.finish(total);
}

FPM_API int FPM_WriteSocket(const uint8_t* data, int count, int timeout) {
    int fd = g_sock.load();
    if (fd < 0 || count < 0 || (count > 0 && data == nullptr)) return -1;
    const bool ascii = g_sockAscii.load() != 0;
    if (ascii && count > INT_MAX / 2) return -1;
    const LineOut line(data, count, ascii);
    const uint8_t* src = line.data();
    const int target = line.size();
    const uint32_t start = tickMs();
    int total = 0;
    do {
        if (total >= target) break;
        ssize_t n = ::send(fd, src + total, static_cast<size_t>(target - total), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (waitReady(fd, POLLOUT, remaining(start, timeout)) <= 0) return -1;
            continue;
        }
        total += static_cast<int>(n);
        reportWriteProgress(total, target);
    } while (total < target && static_cast<int64_t>(tickMs() - start) < timeout);
    return line.dataBytes(total);
}

}  // extern "C"
