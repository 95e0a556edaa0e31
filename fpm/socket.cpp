// SPDX-License-Identifier: Apache-2.0
// TCP transport: one non-blocking connection per process; every wait is a readiness wait.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fpm/link.h"

namespace fpm {
namespace {

constexpr int kConnectTimeoutMs = 3000;

std::atomic<int> g_sock{-1};
std::atomic<int> g_sockAscii{0};
// Set once a read has seen the module close the connection; cleared when a connection is opened or
// closed. Nothing more can come or go on such a connection, so reads and writes end at once.
std::atomic<bool> g_peerClosed{false};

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
    g_peerClosed.store(false);
    if (fd >= 0) ::close(fd);
}

// A name look-up on a thread of its own, so that a slow resolver cannot stretch the connect past its
// bound. The caller waits for it at most the time left and then cancels it and joins it: no look-up
// outlives the call. The resolver's waits for a name server are cancellation points, so the cancel takes
// effect at once there; the thread turns cancellation off before it touches the shared result.
struct LookUp {
    std::string name, service;
    std::mutex mu;
    std::condition_variable done;
    bool finished = false;
    std::vector<sockaddr_storage> v4, v6;
};

void* lookUp(void* arg) {
    auto* job = static_cast<LookUp*>(arg);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(job->name.c_str(), job->service.c_str(), &hints, &list);
    int old = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    std::vector<sockaddr_storage> v4, v6;
    if (rc == 0) {
        try {
            for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
                if ((ai->ai_family != AF_INET && ai->ai_family != AF_INET6) ||
                    ai->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                sockaddr_storage one{};
                std::memcpy(&one, ai->ai_addr, ai->ai_addrlen);
                (ai->ai_family == AF_INET ? v4 : v6).push_back(one);
            }
        } catch (const std::bad_alloc&) {
            v4.clear();
            v6.clear();
        }
        freeaddrinfo(list);
    }
    std::lock_guard lock(job->mu);
    job->v4 = std::move(v4);
    job->v6 = std::move(v6);
    job->finished = true;
    job->done.notify_all();
    return nullptr;
}

// The addresses of a host name or of numeric text, IPv4 ones first; none when the look-up fails or does
// not end within waitMs.
std::vector<sockaddr_storage> resolve(const char* host, int port, int waitMs) {
    sockaddr_in numeric{};
    numeric.sin_family = AF_INET;
    numeric.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host, &numeric.sin_addr) == 1) {  // dotted text needs no look-up
        sockaddr_storage one{};
        std::memcpy(&one, &numeric, sizeof numeric);
        return {one};
    }
    LookUp job;
    job.name = host;
    job.service = std::to_string(port);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, lookUp, &job) != 0) return {};  // the name cannot be resolved now
    bool finished = false;
    {
        std::unique_lock lock(job.mu);
        finished = job.done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return job.finished; });
    }
    if (!finished) pthread_cancel(thread);
    pthread_join(thread, nullptr);
    if (!finished) return {};
    std::vector<sockaddr_storage> out = std::move(job.v4);
    out.insert(out.end(), job.v6.begin(), job.v6.end());
    return out;
}

// One non-blocking connect, bounded by what is left of the overall connect time.
// Returns the connected descriptor, -1 when this address did not answer, or -2 when no socket could be made.
int connectOne(const sockaddr_storage& peer, uint32_t start) {
    int fd = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return -2;
    }
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const socklen_t len = peer.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), len) == 0;
    if (!connected && errno == EINPROGRESS && waitReady(fd, POLLOUT, remaining(start, kConnectTimeoutMs)) > 0) {
        int err = 0;
        socklen_t errLen = sizeof err;
        connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

void setSocketAscii(int mode) { g_sockAscii.store(mode); }

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_InitSocket(const char* address, int port, int asciiMode) {
    // A connection still held would be lost track of; release it before making the new one.
    closeHeld();
    if (address == nullptr) return FPM_ERR_INVALID_PARAM;
    const uint32_t start = tickMs();  // the connect bound covers the name look-up and every address tried
    if (port < 0 || port > 65535) return FPM_ERR_SOCKET_CONNECT;
    int fd = -1;
    bool tried = false, created = false;
    for (const sockaddr_storage& peer : resolve(address, port, kConnectTimeoutMs)) {
        if (remaining(start, kConnectTimeoutMs) == 0) break;
        tried = true;
        fd = connectOne(peer, start);
        if (fd >= 0) break;
        created = created || fd == -1;
    }
    if (fd < 0) return tried && !created ? FPM_ERR_SOCKET_CREATE : FPM_ERR_SOCKET_CONNECT;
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
    // Once the module has closed the connection nothing more can come: the read ends at once with what
    // it has (0 for a later read), instead of waiting out its time-out. A short count means only that;
    // the time-out passing (also while an observer ran) is a failure, whatever came before it, so that a
    // module still holding the connection open is never taken for one that closed it.
    while (total < target && !g_peerClosed.load()) {
        if (static_cast<int64_t>(tickMs() - start) >= timeout) return -1;
        ssize_t n = ::recv(fd, dst + total, static_cast<size_t>(target - total), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (waitReady(fd, POLLIN, remaining(start, timeout)) <= 0) return -1;
            continue;
        }
        if (n == 0) {
            g_peerClosed.store(true);
            break;
        }
        total += static_cast<int>(n);
        reportReadProgress(total, target);
    }
    return line.finish(total);
}

FPM_API int FPM_WriteSocket(const uint8_t* data, int count, int timeout) {
    int fd = g_sock.load();
    if (fd < 0 || count < 0 || (count > 0 && data == nullptr)) return -1;
    if (g_peerClosed.load()) return -1;  // the module has closed the connection: nothing can reach it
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
