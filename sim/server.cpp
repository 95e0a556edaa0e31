// SPDX-License-Identifier: Apache-2.0
#include "sim/server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace fpmsim {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void set_nonblocking(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) fail("fcntl");
}

int baud_of_speed(speed_t s) {
    switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return -1;  // an unusual rate: matches no module
    }
}

speed_t speed_of_baud(int baud) {
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

// A loopback listener; returns the descriptor and the port it got.
Fd listen_loopback(std::uint16_t port, std::uint16_t& bound) {
    Fd s(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) fail("socket");
    const int one = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) fail("bind 127.0.0.1:" + std::to_string(port));
    if (listen(s.get(), 8) < 0) fail("listen");
    socklen_t len = sizeof a;
    if (getsockname(s.get(), reinterpret_cast<sockaddr*>(&a), &len) < 0) fail("getsockname");
    bound = ntohs(a.sin_port);
    return s;
}

// What is left until t, for ppoll: to the nanosecond, at most a minute.
timespec wait_until(TimePoint t, TimePoint now) {
    using namespace std::chrono;
    const auto left = t <= now ? nanoseconds(0)
                               : std::min<nanoseconds>(duration_cast<nanoseconds>(t - now), minutes(1));
    const auto secs = duration_cast<seconds>(left);
    return timespec{static_cast<time_t>(secs.count()), static_cast<long>((left - secs).count())};
}

// Ten bits a byte: the time n bytes take at baud, in nanoseconds, rounded up (a byte never crosses early).
constexpr std::uint64_t kByteNsTimesBaud = 10'000'000'000ull;
std::chrono::nanoseconds wire_time(std::uint64_t n, int baud) {
    const auto b = static_cast<std::uint64_t>(baud);
    return std::chrono::nanoseconds((n * kByteNsTimesBaud + b - 1) / b);
}

constexpr std::size_t kMaxQueued = 8u << 20;
constexpr std::size_t kMaxControlLine = 64 * 1024;
// A control client's input is taken in rounds of at most this many bytes, so that the module ports are
// served between rounds however much a client sends; while more than this many reply bytes wait for the
// client to read them, its input is not taken at all.
constexpr std::size_t kControlRound = 64 * 1024;
// Reply bytes a control client may leave unread; a client past it is dropped.
constexpr std::size_t kMaxControlOutput = 1024 * 1024;

}  // namespace

// ---- Fd, OutQueue ----------------------------------------------------------------------------

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// ---- WireClock --------------------------------------------------------------------------------

TimePoint WireClock::at(std::uint64_t count) const { return baud_ > 0 ? start_ + wire_time(count, baud_) : start_; }

void WireClock::append(std::size_t n, TimePoint earliest, int baud) {
    if (taken_ == total_ && (baud != baud_ || total_ == 0 || at(total_) < earliest)) {
        // The line is idle by then: a new burst.
        start_ = earliest;
        total_ = taken_ = 0;
        baud_ = baud;
    }
    total_ += n;
}

std::uint64_t WireClock::ready(TimePoint now) const {
    if (total_ == taken_ || now <= start_) return 0;
    const auto ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count());
    // Bytes crossed by now: the largest k with wire_time(k) <= ns. (ns * baud stays far below 2^64 for any
    // burst shorter than a few days.)
    const std::uint64_t crossed = std::min<std::uint64_t>(total_,
                                                          ns * static_cast<std::uint64_t>(baud_) / kByteNsTimesBaud);
    return crossed > taken_ ? crossed - taken_ : 0;
}

std::optional<TimePoint> WireClock::next_wake() const {
    if (total_ == taken_) return std::nullopt;
    // About a millisecond of bytes per wake-up (at least one byte): each still crosses no earlier than its
    // time, and the loop does not wake for every byte.
    const std::uint64_t slice = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(baud_) / 10'000);
    return at(std::min(total_, taken_ + slice));
}

void WireClock::restart_at(TimePoint now) {
    if (total_ == taken_) return;
    start_ = now - wire_time(taken_, baud_);
}

// ---- OutQueue, InQueue -------------------------------------------------------------------------

void OutQueue::push(Bytes bytes, TimePoint not_before, int pace_baud) {
    if (bytes.empty()) return;
    queued_ += bytes.size();
    items_.push_back(Item{std::move(bytes), 0, not_before, pace_baud, false, false});
    // Nobody reads (no host on the pty): the oldest output is lost, as on a real line.
    while (queued_ > kMaxQueued && items_.size() > 1 && !items_.front().close) {
        queued_ -= items_.front().bytes.size() - items_.front().off;
        if (items_.front().on_line) wire_.reset();
        items_.pop_front();
    }
}

void OutQueue::push_close() { items_.push_back(Item{{}, 0, {}, 0, true, false}); }

void OutQueue::clear() {
    items_.clear();
    queued_ = 0;
    wire_.reset();
    blocked_ = false;
}

void InQueue::push(std::span<const std::uint8_t> bytes, TimePoint now, int baud) {
    if (bytes.empty()) return;
    wire_.append(bytes.size(), now, baud);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

Bytes InQueue::take(TimePoint now, TimePoint& arrived) {
    const std::uint64_t n = wire_.ready(now);
    Bytes out(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
    wire_.take(n);
    arrived = wire_.taken_at();
    return out;
}

Bytes InQueue::take_all() {
    Bytes out(bytes_.begin(), bytes_.end());
    clear();
    return out;
}

std::optional<TimePoint> InQueue::next() const { return wire_.next_wake(); }

void InQueue::clear() {
    bytes_.clear();
    wire_.reset();
}

OutQueue::Result OutQueue::flush(TimePoint now,
                                 const std::function<long(const std::uint8_t*, std::size_t)>& write_some) {
    Result r;
    while (!items_.empty()) {
        Item& it = items_.front();
        if (it.close) {
            clear();
            r.close = true;
            return r;
        }
        if (now < it.not_before) {
            r.next = it.not_before;
            return r;
        }
        std::size_t want = it.bytes.size() - it.off;
        const bool paced = it.pace_baud > 0;
        if (paced) {
            if (!it.on_line) {
                wire_.append(want, it.not_before, it.pace_baud);
                it.on_line = true;
            }
            if (blocked_) wire_.restart_at(now);  // what the host did not take leaves from now on
            blocked_ = false;
            const std::uint64_t ready = wire_.ready(now);
            if (ready == 0) {
                r.next = wire_.next_wake();
                return r;
            }
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, ready));
        }
        const long n = write_some(it.bytes.data() + it.off, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked_ = paced;
                r.want_write = true;
                return r;
            }
            r.failed = true;
            return r;
        }
        if (n == 0) {
            blocked_ = paced;
            r.want_write = true;
            return r;
        }
        it.off += static_cast<std::size_t>(n);
        queued_ -= static_cast<std::size_t>(n);
        if (paced) wire_.take(static_cast<std::uint64_t>(n));
        if (it.off == it.bytes.size()) items_.pop_front();
    }
    return r;
}

// ---- ports -----------------------------------------------------------------------------------

// The pseudo-terminal. The host opens the slave path like a serial port. The simulator keeps a slave
// descriptor of its own open, so the master never sees a hang-up when the host closes; the host's
// line settings (its baud rate) are read from that descriptor whenever bytes come or go.
class Server::PtyPort final : public Port {
public:
    PtyPort() {
        master_.reset(posix_openpt(O_RDWR | O_NOCTTY));
        if (!master_) fail("posix_openpt");
        if (fcntl(master_.get(), F_SETFD, FD_CLOEXEC) < 0) fail("fcntl");
        set_nonblocking(master_.get());
        if (grantpt(master_.get()) < 0 || unlockpt(master_.get()) < 0) fail("grantpt/unlockpt");
        char name[128];
        if (ptsname_r(master_.get(), name, sizeof name) != 0) fail("ptsname_r");
        path_ = name;
        slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave_) fail("open " + path_);
    }

    void set_raw(int baud) {
        termios t{};
        if (tcgetattr(slave_.get(), &t) < 0) fail("tcgetattr");
        cfmakeraw(&t);
        cfsetspeed(&t, speed_of_baud(baud));
        if (tcsetattr(slave_.get(), TCSANOW, &t) < 0) fail("tcsetattr");
    }

    int line_baud() const override {
        termios t{};
        if (tcgetattr(slave_.get(), &t) < 0) return -1;
        const speed_t in = cfgetispeed(&t);
        return baud_of_speed(in != B0 ? in : cfgetospeed(&t));
    }

    void send(Bytes bytes, TimePoint not_before, int pace_baud) override {
        out.push(std::move(bytes), not_before, pace_baud);
    }

    // A serial line cannot be hung up from the module's end: the module just stops sending.
    void hang_up() override {}

    // The host may have made the port exclusive (TIOCEXCL). Because the simulator's own slave
    // descriptor keeps the terminal alive, the flag would outlive the host's close and refuse its next
    // open, so the simulator clears it whenever it sees the host at work or going.
    void allow_reopen() const { ioctl(slave_.get(), TIOCNXCL); }

    int master() const { return master_.get(); }
    const std::string& path() const { return path_; }

    OutQueue out;

private:
    Fd master_;
    Fd slave_;
    std::string path_;
};

class Server::TcpPort final : public Port {
public:
    explicit TcpPort(Fd fd) : fd_(std::move(fd)) {}
    int line_baud() const override { return 0; }
    void send(Bytes bytes, TimePoint not_before, int pace_baud) override {
        out.push(std::move(bytes), not_before, pace_baud);
    }
    void hang_up() override { out.push_close(); }
    int fd() const { return fd_.get(); }
    OutQueue out;

private:
    Fd fd_;
};

// ---- server ----------------------------------------------------------------------------------

Server::Server(Line& line, std::mutex& mu, const ServerOptions& options, ControlFn control)
    : line_(line), mu_(mu), options_(options), control_(std::move(control)) {
    wake_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_) fail("eventfd");
    if (options_.pty) open_pty();
    if (options_.tcp) open_tcp();
    open_control();
}

Server::~Server() {
    if (!options_.pty_link.empty()) {
        char target[256];
        const ssize_t n = readlink(options_.pty_link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == pty_path_) ::unlink(options_.pty_link.c_str());
    }
}

void Server::open_pty() {
    pty_ = std::make_unique<PtyPort>();
    pty_path_ = pty_->path();
    pty_->set_raw(line_.size() ? line_.module(0).line_baud() : 115200);
    inotify_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify_ && inotify_add_watch(inotify_.get(), pty_path_.c_str(), IN_OPEN | IN_CLOSE) < 0) inotify_.reset();
    if (!options_.pty_link.empty()) {
        struct stat st {};
        if (lstat(options_.pty_link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode))
                throw std::runtime_error(options_.pty_link + " exists and is not a symbolic link");
            ::unlink(options_.pty_link.c_str());
        }
        if (symlink(pty_path_.c_str(), options_.pty_link.c_str()) < 0) fail("symlink " + options_.pty_link);
    }
}

void Server::open_tcp() { tcp_listener_ = listen_loopback(options_.tcp_port, tcp_port_); }

void Server::open_control() {
    if (options_.control_tcp) control_listener_ = listen_loopback(options_.control_port, control_port_);
    if (options_.control_stdin) {
        stdin_client_ = std::make_unique<ControlClient>();
        set_nonblocking(STDIN_FILENO);
    }
}

void Server::stop() {
    stop_ = true;
    wake();
}

void Server::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
}

std::optional<TimePoint> Server::flush_ports(TimePoint now, bool& pty_wants_out, bool& tcp_wants_out) {
    std::optional<TimePoint> next;
    auto earliest = [&](const std::optional<TimePoint>& t) {
        if (t && (!next || *t < *next)) next = t;
    };
    if (pty_) {
        const int fd = pty_->master();
        const auto r = pty_->out.flush(now, [this, fd](const std::uint8_t* p, std::size_t n) {
            const long w = static_cast<long>(::write(fd, p, n));
            if (w > 0) traffic_.to_host += static_cast<std::uint64_t>(w);
            return w;
        });
        pty_wants_out = r.want_write;
        earliest(r.next);
        if (r.failed) pty_->out.clear();
    }
    if (client_) {
        const int fd = client_->fd();
        const auto r = client_->out.flush(now, [this, fd](const std::uint8_t* p, std::size_t n) {
            const long w = static_cast<long>(::send(fd, p, n, MSG_NOSIGNAL));
            if (w > 0) traffic_.to_host += static_cast<std::uint64_t>(w);
            return w;
        });
        if (r.close || r.failed) {
            close_client();
        } else {
            tcp_wants_out = r.want_write;
            earliest(r.next);
        }
    }
    return next;
}

void Server::from_host(Port& port, InQueue& in, std::span<const std::uint8_t> bytes, TimePoint now) {
    traffic_.from_host += bytes.size();
    // On a pty the host's bytes cross at the rate the host set; over TCP at the line's own.
    const int baud = line_.line_rate ? (port.line_baud() > 0 ? port.line_baud() : line_.pace_baud()) : 0;
    if (baud > 0) {
        in.push(bytes, now, baud);
        return;
    }
    if (!in.empty()) {
        const Bytes earlier = in.take_all();
        line_.feed(port, earlier, now);
    }
    line_.feed(port, bytes, now);
}

std::optional<TimePoint> Server::deliver_arrived(TimePoint now) {
    std::optional<TimePoint> next;
    auto deliver = [&](Port& port, InQueue& in) {
        TimePoint arrived;
        const Bytes b = in.take(now, arrived);
        if (!b.empty()) line_.feed(port, b, arrived);
        const auto t = in.next();
        if (t && (!next || *t < *next)) next = t;
    };
    if (pty_) deliver(*pty_, pty_in_);
    if (client_) deliver(*client_, tcp_in_);
    return next;
}

void Server::on_inotify() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // Whoever opened or closed the slave (the host, or any other process), the module's output
            // stays queued: a module never takes back bytes it has sent. A host that opens the port
            // drops what is stale in its own input buffer.
            if (e->mask & (IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) pty_->allow_reopen();
            if (e->mask & IN_IGNORED) inotify_.reset();
            p += sizeof(inotify_event) + e->len;
        }
        if (!inotify_) break;
    }
}

void Server::on_pty_input() {
    std::uint8_t buf[4096];
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::read(pty_->master(), buf, sizeof buf);
        if (n <= 0) break;
        pty_->allow_reopen();
        from_host(*pty_, pty_in_, std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), Clock::now());
    }
}

void Server::on_tcp_accept() {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    Fd c(accept4(tcp_listener_.get(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!c) return;
    // A host that closed its connection and connected again at once: its old connection's end may not
    // have been read yet. Read it now, so that the new connection is not taken for a second host.
    if (client_) on_tcp_input();
    if (client_) {
        // The module serves one host at a time: a second one is told at once, by a closed connection,
        // instead of waiting for answers that never come.
        std::fprintf(stderr, "fpm-sim: refused a second TCP host (port %u): one host at a time is served\n",
                     static_cast<unsigned>(ntohs(from.sin_port)));
        std::fflush(stderr);
        return;
    }
    const int one = 1;
    setsockopt(c.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    client_ = std::make_unique<TcpPort>(std::move(c));
    tcp_in_.clear();
}

void Server::on_tcp_input() {
    std::uint8_t buf[4096];
    for (int round = 0; round < 16 && client_; ++round) {
        const ssize_t n = ::recv(client_->fd(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (n <= 0) {
            close_client();
            break;
        }
        from_host(*client_, tcp_in_, std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)), Clock::now());
    }
}

void Server::close_client() {
    if (!client_) return;
    line_.port_closed(*client_);
    client_.reset();
    tcp_in_.clear();
}

void Server::on_control_accept() {
    Fd c(accept4(control_listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!c) return;
    auto cc = std::make_unique<ControlClient>();
    cc->fd = std::move(c);
    control_clients_.push_back(std::move(cc));
}

void Server::on_control_input(ControlClient& c, int fd) {
    char buf[4096];
    std::size_t taken = 0;
    while (taken < kControlRound) {
        const ssize_t n = fd == STDIN_FILENO ? ::read(fd, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        if (n <= 0) {
            c.input_closed = true;
            break;
        }
        c.in.append(buf, static_cast<std::size_t>(n));
        taken += static_cast<std::size_t>(n);
    }
    // The lines are taken from the front in one pass; what is left of a line waits for the next round.
    std::size_t start = 0, nl;
    while ((nl = c.in.find('\n', start)) != std::string::npos) {
        std::string cmd = c.in.substr(start, nl - start);
        start = nl + 1;
        // The end of a line already answered as too long is no command of its own.
        if (c.discarding) {
            c.discarding = false;
            continue;
        }
        if (!cmd.empty() && cmd.back() == '\r') cmd.pop_back();
        c.out += control_(cmd);
        if (c.out.size() > kMaxControlOutput) {
            drop_control(c);
            return;
        }
    }
    c.in.erase(0, start);
    if (c.in.size() > kMaxControlLine) {
        c.in.clear();
        if (!c.discarding) c.out += "error: line too long\n";
        c.discarding = true;
    }
    flush_control(c);
}

void Server::drop_control(ControlClient& c) {
    c.in.clear();
    c.out.clear();
    c.input_closed = true;
    // A TCP client goes at once; standard input is no longer read.
    c.fd.reset();
}

void Server::flush_control(ControlClient& c) {
    while (!c.out.empty()) {
        ssize_t n;
        if (c.fd) n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL);
        else n = ::write(STDOUT_FILENO, c.out.data(), c.out.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            c.out.clear();
            c.input_closed = true;
            return;
        }
        c.out.erase(0, static_cast<std::size_t>(n));
    }
}

void Server::serve(const std::vector<pollfd>& pf, const std::vector<Slot>& slots) {
    for (std::size_t i = 0; i < pf.size(); ++i) {
        const short ev = pf[i].revents;
        if (!ev) continue;
        switch (slots[i].kind) {
        case kWake: {
            std::uint64_t v;
            [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &v, sizeof v);
            break;
        }
        case kInotify:
            if (inotify_) on_inotify();
            break;
        case kPty:
            if (ev & (POLLIN | POLLHUP | POLLERR)) on_pty_input();
            break;
        case kListener: on_tcp_accept(); break;
        case kClient:
            if (client_ && client_->fd() == pf[i].fd && (ev & (POLLIN | POLLHUP | POLLERR))) on_tcp_input();
            break;
        case kControlListener: on_control_accept(); break;
        case kControl:
            if (ev & (POLLIN | POLLHUP | POLLERR) && !slots[i].client->input_closed)
                on_control_input(*slots[i].client, slots[i].client->fd.get());
            if (ev & POLLOUT && slots[i].client->fd) flush_control(*slots[i].client);
            if (ev & POLLERR) slots[i].client->out.clear();
            break;
        case kStdin: on_control_input(*stdin_client_, STDIN_FILENO); break;
        }
    }
    std::erase_if(control_clients_, [](const auto& c) { return c->input_closed && c->out.empty(); });
}

void Server::run() {
    while (!stop_) {
        std::vector<pollfd> pf;
        std::vector<Slot> slots;
        auto add = [&](int fd, short events, Kind k, ControlClient* c = nullptr) {
            pf.push_back(pollfd{fd, events, 0});
            slots.push_back(Slot{k, c});
        };
        timespec timeout_ts{};
        const timespec* timeout = nullptr;  // none: until something happens
        {
            std::lock_guard lock(mu_);
            const TimePoint now = Clock::now();
            std::optional<TimePoint> arriving;
            try {
                arriving = deliver_arrived(now);
                line_.tick(now);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "fpm-sim: %s\n", e.what());
            }
            bool pty_out = false, tcp_out = false;
            auto next = flush_ports(now, pty_out, tcp_out);
            for (const auto& d : {line_.deadline(), arriving})
                if (d && (!next || *d < *next)) next = d;
            if (next) {
                timeout_ts = wait_until(*next, now);
                timeout = &timeout_ts;
            }
            add(wake_.get(), POLLIN, kWake);
            if (inotify_) add(inotify_.get(), POLLIN, kInotify);
            if (pty_) add(pty_->master(), static_cast<short>(POLLIN | (pty_out ? POLLOUT : 0)), kPty);
            if (tcp_listener_) add(tcp_listener_.get(), POLLIN, kListener);
            if (client_) add(client_->fd(), static_cast<short>(POLLIN | (tcp_out ? POLLOUT : 0)), kClient);
            if (control_listener_) add(control_listener_.get(), POLLIN, kControlListener);
            for (auto& c : control_clients_) {
                const bool takeInput = !c->input_closed && c->out.size() < kControlRound;
                add(c->fd.get(), static_cast<short>((takeInput ? POLLIN : 0) | (c->out.empty() ? 0 : POLLOUT)),
                    kControl, c.get());
            }
            if (stdin_client_ && !stdin_client_->input_closed) add(STDIN_FILENO, POLLIN, kStdin, stdin_client_.get());
        }
        // ppoll: sub-millisecond waits, so that paced bytes leave on time.
        const int r = ::ppoll(pf.data(), pf.size(), timeout, nullptr);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "fpm-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        std::lock_guard lock(mu_);
        try {
            serve(pf, slots);
        } catch (const std::exception& e) {
            // A handler that throws ends its own command only; the line goes on.
            std::fprintf(stderr, "fpm-sim: %s\n", e.what());
        }
    }
}

}  // namespace fpmsim
