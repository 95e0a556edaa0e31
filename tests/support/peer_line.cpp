// SPDX-License-Identifier: Apache-2.0
#include "support/peer_line.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fpmtest {

namespace {

// The text comes from errno, so call this directly after the system call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("peer line: " + what + ": " + std::strerror(errno));
}

// Waits until fd reports events, the deadline passes or wakeFd becomes readable.
Io waitReady(int fd, short events, Clock::time_point deadline, int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        // poll gets only the first entry when there is no wake descriptor.
        const int count = wakeFd >= 0 ? 2 : 1;
        const int rc = ::poll(fds, count, remainingMs(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            return Io::Error;
        }
        // The wake descriptor is looked at first, so a wake wins when both are ready.
        if (count == 2 && (fds[1].revents & POLLIN)) return Io::Woken;
        // A hang-up or error counts as ready too. The caller's next system call then finds out
        // which it was.
        if (fds[0].revents) return Io::Ok;
        // remainingMs() caps long waits, so poll can return 0 before the deadline; the loop then
        // goes on waiting.
        if (rc == 0 && Clock::now() >= deadline) return Io::Timeout;
    }
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) fail("getsockname");
    return ntohs(a.sin_port);
}

Fd boundSocket() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) fail("socket");
    // Port 0 lets the system choose a free port, which boundPort() reads back.
    sockaddr_in a = loopback(0);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind");
    return fd;
}

}  // namespace

int remainingMs(Clock::time_point deadline) {
    // A negative time-out makes poll wait without limit.
    if (deadline == Clock::time_point::max()) return -1;
    // Rounding up keeps the last fraction of a millisecond from becoming 0, which would make
    // waitReady() spin: 0.3 ms left gives 1, and only a deadline that is reached gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

PeerLine PeerLine::tcp() {
    PeerLine line;
    line.kind_ = Kind::Tcp;
    line.listen_ = boundSocket();
    if (::listen(line.listen_.get(), 4) != 0) fail("listen");
    // accept() tries accept4 before it polls, so the listener must not block.
    if (::fcntl(line.listen_.get(), F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
    line.port_ = boundPort(line.listen_.get());
    return line;
}

PeerLine PeerLine::pty() {
    PeerLine line;
    line.kind_ = Kind::Pty;
    line.data_ = Fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line.data_) fail("posix_openpt");
    if (::grantpt(line.data_.get()) != 0 || ::unlockpt(line.data_.get()) != 0) fail("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(line.data_.get(), name, sizeof name) != 0) fail("ptsname_r");
    line.slavePath_ = name;
    if (::fcntl(line.data_.get(), F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
    // The slave can be opened only after unlockpt. O_NOCTTY keeps the terminal from becoming the
    // process's controlling terminal.
    line.slave_ = Fd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.slave_) fail(std::string("open ") + name);
    // Raw mode stops the terminal from echoing, translating or line-buffering bytes, which would
    // alter binary packets.
    termios t{};
    if (::tcgetattr(line.slave_.get(), &t) != 0) fail("tcgetattr");
    ::cfmakeraw(&t);
    if (::tcsetattr(line.slave_.get(), TCSANOW, &t) != 0) fail("tcsetattr");
    return line;
}

Io PeerLine::accept(Clock::time_point deadline, int wakeFd) {
    if (kind_ == Kind::Pty) return data_ ? Io::Ok : Io::Closed;
    for (;;) {
        int fd = ::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            // Turning Nagle's algorithm off lets short replies leave at once.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            data_ = Fd(fd);
            return Io::Ok;
        }
        // A connection that was dropped while still queued is no failure of the listener; the next
        // one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::Error;
        const Io w = waitReady(listen_.get(), POLLIN, deadline, wakeFd);
        if (w != Io::Ok) return w;
    }
}

Io PeerLine::readSome(std::uint8_t* buffer, std::size_t room, std::size_t& n, Clock::time_point deadline, int wakeFd) {
    n = 0;
    if (!data_) return Io::Closed;
    for (;;) {
        const ssize_t r = kind_ == Kind::Tcp ? ::recv(data_.get(), buffer, room, 0) : ::read(data_.get(), buffer, room);
        if (r > 0) {
            n = static_cast<std::size_t>(r);
            return Io::Ok;
        }
        if (r == 0) return Io::Closed;
        if (errno == EINTR) continue;
        if (errno == EIO || errno == ECONNRESET) return Io::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::Error;
        const Io w = waitReady(data_.get(), POLLIN, deadline, wakeFd);
        if (w != Io::Ok) return w;
    }
}

Io PeerLine::writeAll(const std::uint8_t* data, std::size_t count, std::size_t& written, int idleMs, int wakeFd) {
    written = 0;
    if (!data_) return Io::Closed;
    while (written < count) {
        const std::size_t left = count - written;
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that
        // would end the test process.
        const ssize_t r = kind_ == Kind::Tcp ? ::send(data_.get(), data + written, left, MSG_NOSIGNAL)
                                             : ::write(data_.get(), data + written, left);
        if (r > 0) {
            written += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EPIPE || errno == ECONNRESET || errno == EIO)) return Io::Closed;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Io::Error;
        // The deadline is set anew for each wait, so a slow reader that keeps taking bytes never
        // runs into it. On failure, written holds what had gone out by then.
        const Io w = waitReady(data_.get(), POLLOUT, Clock::now() + std::chrono::milliseconds(idleMs), wakeFd);
        if (w != Io::Ok) return w;
    }
    return Io::Ok;
}

void PeerLine::close() { data_.reset(); }

// Output flow belongs to the terminal and not to one descriptor, so stopping it here also holds
// writes made through the library's own descriptor.
bool PeerLine::stall() { return kind_ == Kind::Pty && ::tcflow(slave_.get(), TCOOFF) == 0; }

bool PeerLine::resume() { return kind_ == Kind::Pty && ::tcflow(slave_.get(), TCOON) == 0; }

// fd_ is declared before port_, so the socket is bound by the time its port is read.
RefusingPort::RefusingPort() : fd_(boundSocket()), port_(boundPort(fd_.get())) {}

UnansweredPort::UnansweredPort() {
    listen_ = boundSocket();
    if (::listen(listen_.get(), 0) != 0) fail("listen");
    port_ = boundPort(listen_.get());
    const sockaddr_in a = loopback(port_);
    // Connect until one attempt stays unanswered: from then on the accept queue is full.
    for (auto& f : fillers_) {
        f = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!f) fail("socket");
        // Attempts that connect keep their place in the queue, as fillers_ holds them open and
        // nothing accepts them.
        if (::connect(f.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
        if (errno != EINPROGRESS) fail("connect");
        // 200 ms without an answer is taken as a full queue. If all eight attempts are answered,
        // ready_ stays false.
        if (waitReady(f.get(), POLLOUT, Clock::now() + std::chrono::milliseconds(200), -1) == Io::Timeout) {
            ready_ = true;
            return;
        }
    }
}

}  // namespace fpmtest
