// SPDX-License-Identifier: Apache-2.0
// The module side of a test link: a TCP listener on 127.0.0.1 (port 0) or a pseudo-terminal whose slave
// path the library opens like a serial port. Used by the scripted peer and the loop peer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace fpmtest {

using Clock = std::chrono::steady_clock;

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Outcome of waiting on the line.
enum class Io { Ok, Timeout, Woken, Closed, Error };

class PeerLine {
public:
    enum class Kind { Tcp, Pty };

    // Listens on 127.0.0.1, port chosen by the system.
    static PeerLine tcp();
    // A new pseudo-terminal in raw mode. The peer keeps a slave descriptor of its own open, so the master
    // never reads EIO while the library closes and reopens the slave.
    static PeerLine pty();

    Kind kind() const { return kind_; }
    const char* kindName() const { return kind_ == Kind::Tcp ? "tcp" : "pty"; }
    std::uint16_t port() const { return port_; }
    const std::string& slavePath() const { return slavePath_; }
    bool connected() const { return static_cast<bool>(data_); }

    // TCP: accepts the library's connection (a second one replaces the first). The pty is always connected.
    // wakeFd (or -1) ends the wait early when it becomes readable.
    Io accept(Clock::time_point deadline, int wakeFd);
    // Reads what is there (at most room bytes), waiting for readability until deadline. n gets the count.
    Io readSome(std::uint8_t* buffer, std::size_t room, std::size_t& n, Clock::time_point deadline, int wakeFd);
    // Writes all bytes; each wait for writability lasts at most idleMs. written gets the count.
    Io writeAll(const std::uint8_t* data, std::size_t count, std::size_t& written, int idleMs, int wakeFd);
    // TCP: closes the connection (the listener stays). Pty: closes the master, which hangs the line up.
    void close();

    // Pty only: stops and restarts the line's output, so the library's writes stall (tcflow TCOOFF/TCOON on the
    // peer's own slave descriptor). Safe to call from any thread.
    bool stall();
    bool resume();

private:
    Kind kind_ = Kind::Tcp;
    Fd listen_;  // TCP listener
    Fd data_;    // TCP connection or pty master
    Fd slave_;   // pty: the peer's own slave descriptor
    std::uint16_t port_ = 0;
    std::string slavePath_;
};

// A TCP port on 127.0.0.1 where nothing listens: a socket is bound to it but never listens, so connecting is
// refused and no other test can take the port while this object lives.
class RefusingPort {
public:
    RefusingPort();
    std::uint16_t port() const { return port_; }

private:
    Fd fd_;
    std::uint16_t port_ = 0;
};

// A listener on 127.0.0.1 whose accept queue is full and never served: a new connection attempt stays
// unanswered (its SYNs are dropped), so a bounded connect runs into its time-out.
class UnansweredPort {
public:
    UnansweredPort();
    std::uint16_t port() const { return port_; }
    bool ready() const { return ready_; }

private:
    Fd listen_;
    Fd fillers_[8];
    std::uint16_t port_ = 0;
    bool ready_ = false;
};

int remainingMs(Clock::time_point deadline);

// gtest prints a line parameter by its name.
inline void PrintTo(PeerLine::Kind kind, std::ostream* os) { *os << (kind == PeerLine::Kind::Tcp ? "tcp" : "pty"); }

}  // namespace fpmtest
