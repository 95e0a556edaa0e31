/* SPDX-License-Identifier: Apache-2.0 */
// The service loop of a simulator: a pseudo-terminal and a TCP listener on loopback carry the line to
// the host; a control channel (loopback TCP and/or standard input) steers it. One thread, poll(),
// no busy waiting. Everything the loop does to the line happens under the caller's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/line.h"

struct pollfd;

namespace fpmsim {

// A file descriptor owned by exactly one object.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The timing of a serial line at baud / 10 bytes per second (a start bit, eight data bits, a stop bit).
// Bytes cross in bursts, back to back; byte k of a burst that began at `start` has crossed at
// start + (k + 1) * 10 s / baud. Every time is computed from the burst's start, in nanoseconds, so the
// lateness of a wake-up never adds up over a transfer.
class WireClock {
public:
    // Places n more bytes on the line at `earliest`: they join the burst still crossing then (at its
    // rate), or start a new burst at `earliest`.
    void append(std::size_t n, TimePoint earliest, int baud);
    // Bytes placed that have crossed by `now` and are not taken yet.
    std::uint64_t ready(TimePoint now) const;
    void take(std::uint64_t n) { taken_ += n; }
    // When the last byte taken had crossed.
    TimePoint taken_at() const { return at(taken_); }
    // When a wake-up is next worth it (about a millisecond of bytes on), or nothing when all are taken.
    std::optional<TimePoint> next_wake() const;
    // The line could not hand bytes on for a while: the rest of the burst crosses from `now` on.
    void restart_at(TimePoint now);
    void reset() { *this = WireClock{}; }

private:
    TimePoint at(std::uint64_t count) const;  // when `count` bytes of the burst have crossed
    TimePoint start_{};
    std::uint64_t total_ = 0;  // bytes placed in the burst
    std::uint64_t taken_ = 0;  // of them, handed on
    int baud_ = 0;
};

// Bytes waiting to leave for the host, in order, with their earliest time and line pacing.
class OutQueue {
public:
    void push(Bytes bytes, TimePoint not_before, int pace_baud);
    void push_close();
    void clear();
    bool empty() const { return items_.empty(); }

    struct Result {
        bool want_write = false;        // blocked: wait until the descriptor is writable
        std::optional<TimePoint> next;  // more to do at this time
        bool close = false;             // a hang-up was reached
        bool failed = false;            // the descriptor is gone
    };
    // Writes what is due with `write_some` (returns bytes written, or -1 with errno).
    Result flush(TimePoint now, const std::function<long(const std::uint8_t*, std::size_t)>& write_some);

private:
    struct Item {
        Bytes bytes;
        std::size_t off = 0;
        TimePoint not_before{};
        int pace_baud = 0;
        bool close = false;
        bool on_line = false;  // paced: its bytes have their places in the wire's burst
    };
    std::deque<Item> items_;
    std::size_t queued_ = 0;
    WireClock wire_;        // paced output
    bool blocked_ = false;  // the host's side could not take what was due
};

// Bytes from the host that are still on their way across a line at true line rate. They are handed to
// the line once they have crossed, with the time the last of them arrived.
class InQueue {
public:
    void push(std::span<const std::uint8_t> bytes, TimePoint now, int baud);
    // The bytes that have crossed by `now`, and when the last of them did.
    Bytes take(TimePoint now, TimePoint& arrived);
    Bytes take_all();  // the line is no longer paced: whatever is on its way arrives now
    bool empty() const { return bytes_.empty(); }
    std::optional<TimePoint> next() const;
    void clear();

private:
    std::deque<std::uint8_t> bytes_;
    WireClock wire_;
};

struct ServerOptions {
    bool pty = true;
    std::string pty_link;  // symbolic link to the pty's slave (replaced if it is a link already)
    bool tcp = true;
    std::uint16_t tcp_port = 0;
    bool control_tcp = false;
    std::uint16_t control_port = 0;
    bool control_stdin = false;
};

class Server {
public:
    // `control` runs one control-channel line (the caller's mutex is held) and returns the reply.
    using ControlFn = std::function<std::string(const std::string&)>;
    Server(Line& line, std::mutex& mu, const ServerOptions& options, ControlFn control);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void run();   // serves until stop()
    void stop();  // from any thread
    void wake();  // from any thread: the line changed, look at it again

    const std::string& pty_path() const { return pty_path_; }
    const std::string& pty_link() const { return options_.pty_link; }
    std::uint16_t tcp_port() const { return tcp_port_; }
    std::uint16_t control_port() const { return control_port_; }
    // Call with the caller's mutex held.
    Traffic traffic() const { return traffic_; }

private:
    class PtyPort;
    class TcpPort;
    struct ControlClient {
        Fd fd;  // -1 for standard input (replies go to standard output)
        std::string in;
        std::string out;
        bool input_closed = false;
        bool discarding = false;  // the rest of a line that was too long, up to its newline
    };

    enum Kind { kWake, kInotify, kPty, kListener, kClient, kControlListener, kControl, kStdin };
    struct Slot {
        Kind kind;
        ControlClient* client = nullptr;
    };
    void serve(const std::vector<pollfd>& pf, const std::vector<Slot>& slots);
    void open_pty();
    void open_tcp();
    void open_control();
    void on_inotify();
    void on_pty_input();
    void on_tcp_accept();
    void on_tcp_input();
    void close_client();
    void on_control_accept();
    void on_control_input(ControlClient& c, int fd);
    void flush_control(ControlClient& c);
    void drop_control(ControlClient& c);
    std::optional<TimePoint> flush_ports(TimePoint now, bool& pty_wants_out, bool& tcp_wants_out);
    // Host bytes: straight to the line, or through the port's InQueue at true line rate.
    void from_host(Port& port, InQueue& in, std::span<const std::uint8_t> bytes, TimePoint now);
    std::optional<TimePoint> deliver_arrived(TimePoint now);

    Line& line_;
    std::mutex& mu_;
    ServerOptions options_;
    ControlFn control_;
    std::atomic<bool> stop_{false};
    Fd wake_;
    std::unique_ptr<PtyPort> pty_;
    std::string pty_path_;
    Fd inotify_;
    Fd tcp_listener_;
    std::unique_ptr<TcpPort> client_;
    Traffic traffic_;
    InQueue pty_in_;
    InQueue tcp_in_;
    std::uint16_t tcp_port_ = 0;
    Fd control_listener_;
    std::uint16_t control_port_ = 0;
    std::vector<std::unique_ptr<ControlClient>> control_clients_;
    std::unique_ptr<ControlClient> stdin_client_;
};

}  // namespace fpmsim
