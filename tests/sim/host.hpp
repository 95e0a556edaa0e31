// SPDX-License-Identifier: Apache-2.0
// The host end of the wire for the simulator's own tests: a tiny packet builder of its own, a pty
// and a TCP connection with deadline reads, and a runner for fpm-sim as a child process.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/bytes.hpp"
#include "sim/simulator.h"

extern char** environ;

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// The byte helpers every suite shares (little-endian words, sums, slices).
using fpmtest::appendLe32;
using fpmtest::le32;
using fpmtest::le32At;
using fpmtest::slice;
using fpmtest::sum32;

inline std::uint8_t sum8(const Bytes& b, std::size_t n) {
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i) s += b[i];
    return static_cast<std::uint8_t>(s);
}

// A request from its head (start code, module ID, command): head param(4) size(4) flag sum 0A.
inline Bytes framed(Bytes b, std::uint32_t param, std::uint32_t size, std::uint8_t flag) {
    appendLe32(b, param);
    appendLe32(b, size);
    b.push_back(flag);
    b.push_back(sum8(b, b.size()));
    b.push_back(0x0A);
    return b;
}

// 13-byte request: 40 cmd param(4) size(4) flag sum 0A.
inline Bytes packet(std::uint8_t cmd, std::uint32_t param = 0, std::uint32_t size = 0, std::uint8_t flag = 0) {
    return framed({0x40, cmd}, param, size, flag);
}

// 15-byte request: 41 id(2) cmd param(4) size(4) flag sum 0A.
inline Bytes npacket(std::uint16_t id, std::uint8_t cmd, std::uint32_t param = 0, std::uint32_t size = 0,
                     std::uint8_t flag = 0) {
    return framed({0x41, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), cmd}, param, size, flag);
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes hex(const Bytes& b) {
    static const char* d = "0123456789ABCDEF";
    Bytes out;
    for (auto x : b) {
        out.push_back(static_cast<std::uint8_t>(d[x >> 4]));
        out.push_back(static_cast<std::uint8_t>(d[x & 15]));
    }
    return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string str(const Bytes& b) {
    std::string s;
    char t[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof t, "%02X", b[i]);
        if (i) s += ' ';
        s += t;
    }
    return s;
}

struct Answer {
    std::uint16_t id = 0;
    std::uint8_t cmd = 0;
    std::uint32_t param = 0;
    std::uint32_t size = 0;
    std::uint8_t flag = 0;
};

inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

inline std::optional<Answer> parse(const Bytes& b, bool network) {
    const std::size_t n = network ? 15 : 13;
    if (b.size() != n || b[0] != (network ? 0x41 : 0x40) || b[n - 1] != 0x0A || b[n - 2] != sum8(b, n - 2))
        return std::nullopt;
    Answer a;
    std::size_t i = 1;
    if (network) {
        a.id = static_cast<std::uint16_t>(b[1] | b[2] << 8);
        i = 3;
    }
    a.cmd = b[i];
    a.param = get32(b, i + 1);
    a.size = get32(b, i + 5);
    a.flag = b[i + 9];
    return a;
}

// A simulator of one module, served over TCP and, with `pty`, over a pseudo-terminal too.
inline fpmsim::SimulatorOptions one(fpmsim::ModuleConfig c = {}, bool pty = false) {
    fpmsim::SimulatorOptions o;
    o.modules = {c};
    o.pty = pty;
    return o;
}

// Input n of module 0 goes active and back, driven from the control channel.
inline void pulse_input(fpmsim::Simulator& sim, unsigned n) {
    EXPECT_EQ("ok\n", sim.control("input 0 " + std::to_string(n) + " on"));
    EXPECT_EQ("ok\n", sim.control("input 0 " + std::to_string(n) + " off"));
}

// One host end of the line (pty slave or TCP socket).
class Link {
public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    virtual ~Link() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

    void write(const Bytes& b) {
        std::size_t off = 0;
        while (off < b.size()) {
            const ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            ASSERT_GT(n, 0) << "write failed: " << std::strerror(errno);
            off += static_cast<std::size_t>(n);
        }
    }

    // Up to n bytes, whatever arrived before the deadline. `eof` tells whether the peer closed.
    Bytes read(std::size_t n, int timeout_ms, bool* eof = nullptr) {
        Bytes out;
        if (eof) *eof = false;
        const auto end = SteadyClock::now() + Ms(timeout_ms);
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<Ms>(end - SteadyClock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            std::uint8_t buf[4096];
            const ssize_t k = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (k < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (k <= 0) {
                if (eof) *eof = true;
                break;
            }
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }

    // Exactly one answer packet of the given framing (ASCII-hex when `ascii`).
    Answer expect(bool network, bool ascii = false, int timeout_ms = 3000) {
        const std::size_t n = (network ? 15 : 13) * (ascii ? 2 : 1);
        Bytes b = read(n, timeout_ms);
        if (ascii) b = unhex(b);
        auto a = parse(b, network);
        if (!a) {
            ADD_FAILURE() << "no valid " << (network ? "network" : "single") << " answer; got [" << str(b) << "]";
            return Answer{};
        }
        return *a;
    }

    // Sends a request and reads its answer.
    Answer ask(const Bytes& request, bool network = false, bool ascii = false) {
        write(ascii ? hex(request) : request);
        return expect(network, ascii);
    }

    // True when nothing arrives for `ms`.
    bool silent(int ms = 250) {
        const Bytes b = read(1, ms);
        if (!b.empty()) ADD_FAILURE() << "unexpected byte " << str(b);
        return b.empty();
    }

    static Bytes unhex(const Bytes& chars) {
        Bytes out;
        for (std::size_t i = 0; i + 1 < chars.size(); i += 2) {
            auto v = [](std::uint8_t c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
            out.push_back(static_cast<std::uint8_t>(v(chars[i]) << 4 | v(chars[i + 1])));
        }
        return out;
    }

protected:
    int fd_ = -1;
};

inline speed_t speed_of(int baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// The host side of the pty, opened and set up like a serial port.
class PtyLink : public Link {
public:
    PtyLink(const std::string& path, int baud) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) {
            ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
            return;
        }
        ioctl(fd_, TIOCEXCL);
        set_baud(baud);
    }
    void set_baud(int baud) {
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, speed_of(baud));
        EXPECT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);
        tcflush(fd_, TCIOFLUSH);
    }
};

class TcpLink : public Link {
public:
    explicit TcpLink(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
            ADD_FAILURE() << "connect 127.0.0.1:" << port << ": " << std::strerror(errno);
        const int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
};

// A line-oriented client of the control channel.
class ControlLink : public TcpLink {
public:
    using TcpLink::TcpLink;
    // Sends one command and returns the reply up to and including its final "ok"/"error" line.
    std::string command(const std::string& c) {
        write(text(c + "\n"));
        std::string reply;
        const auto end = SteadyClock::now() + Ms(3000);
        while (SteadyClock::now() < end) {
            const Bytes b = read(1, 3000);
            if (b.empty()) break;
            reply += static_cast<char>(b[0]);
            if (b[0] == '\n') {
                const auto start = reply.rfind('\n', reply.size() - 2);
                const std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
                if (last.rfind("ok", 0) == 0 || last.rfind("error", 0) == 0) break;
            }
        }
        return reply;
    }
};

// fpm-sim started as a child process with its standard output (and optionally input) on pipes.
class SimProcess {
public:
    // with_stderr: standard error joins standard output on the same pipe.
    explicit SimProcess(const std::vector<std::string>& args, bool with_stdin = false, bool with_stderr = false) {
        int out[2], in[2] = {-1, -1};
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        if (with_stdin) {
            EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        if (with_stderr) posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
        if (with_stdin) posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        std::vector<std::string> all{FPM_SIM_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, FPM_SIM_EXE, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0) << "spawn " << FPM_SIM_EXE;
        ::close(out[1]);
        out_ = out[0];
        if (with_stdin) {
            ::close(in[0]);
            in_ = in[1];
        }
        if (rc != 0) pid_ = -1;
    }
    ~SimProcess() {
        if (pid_ > 0) stop();
        if (out_ >= 0) ::close(out_);
        if (in_ >= 0) ::close(in_);
    }

    // One line of standard output without its newline; nullopt at end of output or after the wait.
    std::optional<std::string> line(int timeout_ms = 5000) {
        const auto end = SteadyClock::now() + Ms(timeout_ms);
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<Ms>(end - SteadyClock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            char b[512];
            const ssize_t n = ::read(out_, b, sizeof b);
            if (n <= 0) return std::nullopt;
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }

    // Reads the start-up lines up to "ready" into "key: value" pairs.
    std::map<std::string, std::string> startup() {
        std::map<std::string, std::string> m;
        while (auto l = line()) {
            if (*l == "ready") return m;
            const auto colon = l->find(": ");
            if (colon != std::string::npos) m[l->substr(0, colon)] = l->substr(colon + 2);
        }
        ADD_FAILURE() << "fpm-sim did not get ready";
        return m;
    }

    void write_stdin(const std::string& s) {
        ASSERT_EQ(::write(in_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }

    // SIGTERM by its own pid, then the exit status (-1 if it did not exit normally).
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        return wait();
    }
    int wait() {
        int st = 0;
        const pid_t p = pid_;
        pid_ = -1;
        if (::waitpid(p, &st, 0) != p) return -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buf_;
};

}  // namespace simtest
