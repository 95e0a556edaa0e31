// SPDX-License-Identifier: Apache-2.0
#include "support/scripted_peer.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace fpmtest {

namespace {

constexpr int kGraceMs = 200;      // how long a waiting step still waits once the test has finished
constexpr int kFinalDrainMs = 30;  // last look for stray bytes after the script

// The Error text is taken from errno, so it fits only on the thread that made the failed call and
// before another call changes errno.
const char* ioName(Io io) {
    switch (io) {
    case Io::Ok: return "ok";
    case Io::Timeout: return "time-out";
    case Io::Woken: return "the test finished";
    case Io::Closed: return "closed";
    case Io::Error: return std::strerror(errno);
    }
    return "?";
}

std::string byteOf(unsigned v) { return hex(Bytes{static_cast<std::uint8_t>(v)}); }

// Names only the fields the match sets: a network match with just module id 2 gives "network
// packet id 2".
std::string describe(const PacketMatch& m) {
    std::ostringstream s;
    s << (m.network ? "network packet" : "packet");
    if (m.moduleId) s << " id " << *m.moduleId;
    if (m.command) s << " cmd " << byteOf(*m.command);
    if (m.param) s << " param " << *m.param;
    if (m.size) s << " size " << *m.size;
    if (m.flag) s << " flag " << byteOf(*m.flag);
    return s.str();
}

}  // namespace

// ---- Script ----

Script& Script::expectThat(std::size_t n, std::string what, Check check, int timeoutMs) {
    // A time-out of 0 or less is replaced by the peer's step time-out when the step runs, so
    // setStepTimeout() also applies to steps already added.
    steps_.push_back({Step::Kind::Expect, n, {}, std::move(check), timeoutMs, std::move(what)});
    return *this;
}

Script& Script::expect(Bytes bytes, int timeoutMs) {
    // The size and the text are taken first because the lambda's capture moves the bytes away.
    const std::size_t n = bytes.size();
    std::string what = "expect " + hex(bytes, 16);
    return expectThat(
        n, std::move(what),
        [want = std::move(bytes)](const Bytes& got) -> std::optional<std::string> {
            if (got == want) return std::nullopt;
            return describeMismatch(want, got);
        },
        timeoutMs);
}

Script& Script::expectAny(std::size_t n, int timeoutMs) {
    // Without a check, any bytes pass as long as n of them arrive.
    return expectThat(n, "expect any " + std::to_string(n) + " bytes", nullptr, timeoutMs);
}

Script& Script::expectPacket(std::uint8_t command, int timeoutMs) {
    // Fields left unset accept any value; start code and framing are still checked.
    PacketMatch m;
    m.command = command;
    return expectPacket(m, timeoutMs);
}

Script& Script::expectNetworkPacket(std::uint16_t moduleId, std::uint8_t command, int timeoutMs) {
    PacketMatch m;
    m.network = true;
    m.moduleId = moduleId;
    m.command = command;
    return expectPacket(m, timeoutMs);
}

Script& Script::expectPacket(const PacketMatch& match, int timeoutMs) {
    const std::size_t n = match.network ? kNetworkPacketSize : kPacketSize;
    return expectThat(
        n, "expect " + describe(match),
        [match](const Bytes& got) -> std::optional<std::string> {
            const std::uint8_t start = match.network ? kNetworkStartCode : kStartCode;
            if (got[0] != start)
                return "start code " + byteOf(got[0]) + " instead of " + byteOf(start) + ": " + hex(got);
            if (auto problem = framingProblem(got)) return *problem + ": " + hex(got);
            const PacketFields f = parsePacket(got);
            std::string bad;
            auto field = [&bad](const char* name, auto want, auto have, bool asByte) {
                if (want && *want != have) {
                    bad += std::string(" ") + name + " " +
                           (asByte ? byteOf(have) + " instead of " + byteOf(*want)
                                   : std::to_string(have) + " instead of " + std::to_string(*want));
                }
            };
            field("id", match.moduleId, f.moduleId, false);
            field("cmd", match.command, f.command, true);
            field("param", match.param, f.param, false);
            field("size", match.size, f.size, false);
            field("flag", match.flag, f.flag, true);
            if (bad.empty()) return std::nullopt;
            return "packet" + bad + ": " + hex(got);
        },
        timeoutMs);
}

Script& Script::expectSilence(int ms) {
    steps_.push_back({Step::Kind::Silence, 0, {}, nullptr, ms, "silence for " + std::to_string(ms) + " ms"});
    return *this;
}

Script& Script::expectClose(int timeoutMs) {
    steps_.push_back(
        {Step::Kind::ExpectClose, 0, {}, nullptr, timeoutMs, "expect the library to close the connection"});
    return *this;
}

Script& Script::reply(Bytes bytes) {
    // The text is made before the bytes are moved into the step.
    std::string what = "reply " + hex(bytes, 16);
    steps_.push_back({Step::Kind::Reply, 0, std::move(bytes), nullptr, 0, std::move(what)});
    return *this;
}

Script& Script::pause(int ms) {
    steps_.push_back({Step::Kind::Pause, 0, {}, nullptr, ms, "pause " + std::to_string(ms) + " ms"});
    return *this;
}

Script& Script::close() {
    steps_.push_back({Step::Kind::Close, 0, {}, nullptr, 0, "close"});
    return *this;
}

Script& Script::accept() {
    steps_.push_back({Step::Kind::Accept, 0, {}, nullptr, 0, "accept the next connection"});
    return *this;
}

Script& Script::stall() {
    steps_.push_back({Step::Kind::Stall, 0, {}, nullptr, 0, "stall the line"});
    return *this;
}

Script& Script::resume() {
    steps_.push_back({Step::Kind::Resume, 0, {}, nullptr, 0, "resume the line"});
    return *this;
}

Script& Script::notify(std::string tag) {
    // For this kind, what is the tag that waitFor() looks up, not just text for a report.
    steps_.push_back({Step::Kind::Notify, 0, {}, nullptr, 0, std::move(tag)});
    return *this;
}

Script& Script::append(const Script& other) {
    // The steps are copied, so later changes to other have no effect here.
    steps_.insert(steps_.end(), other.steps_.begin(), other.steps_.end());
    return *this;
}

// ---- ScriptedPeer ----

struct ScriptedPeer::Impl {
    // The Impl stays at one address while its ScriptedPeer may be moved, so the thread can keep a
    // pointer to it.
    PeerLine line;
    Script script;
    int stepTimeoutMs = 5000;
    Fd wake;  // eventfd, readable once finish() was called

    std::thread thread;
    // started and finished belong to the test's side; the peer's thread does not touch them, so
    // they need no lock.
    bool started = false;
    bool finished = false;

    // Guards the members from received to failed. It is not recursive: record() and problem() take
    // it themselves and must be called without it.
    mutable std::mutex mu;
    std::condition_variable cv;
    Bytes received;
    Bytes trailing;
    std::vector<std::string> problems;
    std::set<std::string> tags;
    // Set when the steps are over, by success or failure. failed tells which, and is set under the
    // same lock.
    bool scriptDone = false;
    bool failed = false;

    // Seen only by the peer's thread.
    bool finishing = false;
    // Set once and shared by all remaining steps.
    Clock::time_point finishDeadline{};

    explicit Impl(PeerLine l) : line(std::move(l)), wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    std::string name() const {
        return line.kind() == PeerLine::Kind::Tcp ? "peer (tcp port " + std::to_string(line.port()) + ")"
                                                  : "peer (pty " + line.slavePath() + ")";
    }

    void problem(std::string text) {
        std::lock_guard lock(mu);
        problems.push_back(std::move(text));
    }

    // The eventfd is never read and stays readable after finish(). Were it still passed on, each
    // later wait would return Woken at once and the loops would spin.
    int wakeFd() const { return finishing ? -1 : wake.get(); }

    void enterFinishing() {
        // Only the first call sets the deadline; otherwise each step could start a new grace
        // period.
        if (finishing) return;
        finishing = true;
        finishDeadline = Clock::now() + std::chrono::milliseconds(kGraceMs);
    }

    // Never lengthens a wait. With 5000 ms left on a step and 200 ms of grace, the step gets 200
    // ms; with 50 ms left it keeps 50.
    Clock::time_point clamp(Clock::time_point d) const { return finishing ? std::min(d, finishDeadline) : d; }

    void record(const std::uint8_t* data, std::size_t n) {
        std::lock_guard lock(mu);
        received.insert(received.end(), data, data + n);
    }

    // Reads exactly n bytes into out; the wait restarts whenever bytes arrive. Returns an error text or "".
    std::string readExactly(std::size_t n, int timeoutMs, Bytes& out) {
        out.clear();
        out.reserve(n);
        std::vector<std::uint8_t> buf(std::min<std::size_t>(n, 65536));
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            std::size_t got = 0;
            const Io io = line.readSome(buf.data(), std::min(buf.size(), n - out.size()), got, clamp(deadline),
                                        wakeFd());
            if (io == Io::Ok) {
                record(buf.data(), got);
                out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
                deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
                continue;
            }
            if (io == Io::Woken) {
                enterFinishing();
                continue;
            }
            std::string why = io == Io::Timeout
                                  ? (finishing ? "the test finished first"
                                               : "nothing more within " + std::to_string(timeoutMs) + " ms")
                              : io == Io::Closed ? "the connection was closed"
                                                 : "read error";
            return "got " + std::to_string(out.size()) + " of " + std::to_string(n) + " bytes (" + why +
                   "): " + hex(out);
        }
        return {};
    }

    // Waits for the library's connection. A connection the library made just before the test finished may
    // still be on its way into the accept queue, so once finishing it is waited for a little longer.
    Io acceptConnection(Clock::time_point deadline) {
        for (;;) {
            const Io io = line.accept(clamp(deadline), wakeFd());
            if (io != Io::Woken) return io;
            enterFinishing();
        }
    }

    std::string runStep(const Script::Step& step) {
        using K = Script::Step::Kind;
        switch (step.kind) {
        case K::Expect: {
            Bytes got;
            std::string err = readExactly(step.count, step.ms > 0 ? step.ms : stepTimeoutMs, got);
            if (!err.empty()) return err;
            if (step.check) {
                if (auto bad = step.check(got)) return *bad;
            }
            return {};
        }
        case K::Silence: {
            const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
            std::uint8_t buf[4096];
            for (;;) {
                std::size_t got = 0;
                const Io io = line.readSome(buf, sizeof buf, got, clamp(deadline), wakeFd());
                if (io == Io::Woken) {
                    enterFinishing();
                    continue;
                }
                if (io == Io::Ok) {
                    record(buf, got);
                    return "unexpected bytes: " + hex(Bytes(buf, buf + got));
                }
                return {};  // time-out, or the connection went away: silent either way
            }
        }
        case K::ExpectClose: {
            if (line.kind() != PeerLine::Kind::Tcp) return "a pty cannot tell when the library closes it";
            const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms > 0 ? step.ms : stepTimeoutMs);
            std::uint8_t buf[4096];
            for (;;) {
                std::size_t got = 0;
                const Io io = line.readSome(buf, sizeof buf, got, clamp(deadline), wakeFd());
                if (io == Io::Woken) {
                    enterFinishing();
                    continue;
                }
                if (io == Io::Ok) {
                    record(buf, got);
                    return "unexpected bytes: " + hex(Bytes(buf, buf + got));
                }
                if (io == Io::Closed) {
                    line.close();
                    return {};
                }
                return finishing ? "the connection was still open when the test finished"
                                 : "the connection stayed open";
            }
        }
        case K::Reply: {
            std::size_t written = 0;
            const Io io = line.writeAll(step.bytes.data(), step.bytes.size(), written, stepTimeoutMs, -1);
            if (io == Io::Ok) return {};
            if (io == Io::Closed && finishing) return {};
            return "wrote " + std::to_string(written) + " of " + std::to_string(step.bytes.size()) + " bytes (" +
                   (io == Io::Closed    ? "connection closed"
                    : io == Io::Timeout ? "the library stopped reading"
                                        : "write error") +
                   ")";
        }
        case K::Pause: {
            if (finishing) return {};
            pollfd p{wake.get(), POLLIN, 0};
            const auto deadline = Clock::now() + std::chrono::milliseconds(step.ms);
            int rc;
            while ((rc = ::poll(&p, 1, remainingMs(deadline))) < 0 && errno == EINTR) {}
            if (rc > 0) enterFinishing();
            return {};
        }
        case K::Close: line.close(); return {};
        case K::Accept: {
            const Io io = acceptConnection(Clock::now() + std::chrono::milliseconds(stepTimeoutMs));
            return io == Io::Ok ? std::string() : std::string("the library did not connect (") + ioName(io) + ")";
        }
        case K::Stall: return line.stall() ? std::string() : "cannot stall the line";
        case K::Resume: return line.resume() ? std::string() : "cannot resume the line";
        case K::Notify: {
            std::lock_guard lock(mu);
            tags.insert(step.what);
            cv.notify_all();
            return {};
        }
        }
        return "unknown step";
    }

    void run() {
        const auto& steps = script.steps();
        std::size_t i = 0;
        std::string err;
        if (line.kind() == PeerLine::Kind::Tcp) {
            // The first connection; without steps wait for it until the test finishes.
            const auto deadline = steps.empty() ? Clock::time_point::max()
                                                : Clock::now() + std::chrono::milliseconds(stepTimeoutMs);
            const Io io = acceptConnection(deadline);
            // A script without steps does not require a connection. With steps, a missing
            // connection is reported against step 1, as i is still 0.
            if (io != Io::Ok && !steps.empty()) err = std::string("the library did not connect (") + ioName(io) + ")";
        }
        for (; err.empty() && i < steps.size(); ++i) {
            err = runStep(steps[i]);
            // Leaves before i is raised, so i is the index of the failed step in the report below.
            if (!err.empty()) break;
        }
        if (!err.empty()) {
            std::ostringstream s;
            s << name() << ": step " << (i + 1) << " of " << steps.size();
            if (i < steps.size()) s << " (" << steps[i].what << ")";
            s << ": " << err;
            // Lists the steps after the failed one, so the report shows how far the exchange got.
            if (i + 1 < steps.size()) {
                s << "\n  not run:";
                for (std::size_t k = i + 1; k < steps.size(); ++k) s << "\n    " << steps[k].what;
            }
            problem(s.str());
        }
        {
            std::lock_guard lock(mu);
            scriptDone = true;
            failed = !err.empty();
            // Wakes waitDone(), and also waitFor() callers whose tag can no longer come.
            cv.notify_all();
        }
        // After the script: anything the library still sends is unexpected.
        std::uint8_t buf[4096];
        for (;;) {
            if (!line.connected()) break;
            // Until the test finishes this waits without limit. Afterwards each pass gets a fresh
            // 30 ms, so reading ends 30 ms after the last bytes arrived.
            const auto deadline = finishing ? Clock::now() + std::chrono::milliseconds(kFinalDrainMs)
                                            : Clock::time_point::max();
            std::size_t got = 0;
            const Io io = line.readSome(buf, sizeof buf, got, deadline, wakeFd());
            if (io == Io::Woken) {
                enterFinishing();
                continue;
            }
            if (io != Io::Ok) break;
            record(buf, got);
            // Locked only after record() has returned, because record() locks mu too and would
            // otherwise deadlock.
            std::lock_guard lock(mu);
            trailing.insert(trailing.end(), buf, buf + got);
        }
    }
};

ScriptedPeer::ScriptedPeer(PeerLine line) : impl_(std::make_unique<Impl>(std::move(line))) {}
ScriptedPeer::ScriptedPeer(ScriptedPeer&&) noexcept = default;
ScriptedPeer& ScriptedPeer::operator=(ScriptedPeer&&) noexcept = default;

ScriptedPeer ScriptedPeer::tcp() { return ScriptedPeer(PeerLine::tcp()); }
ScriptedPeer ScriptedPeer::pty() { return ScriptedPeer(PeerLine::pty()); }
ScriptedPeer ScriptedPeer::on(PeerLine::Kind kind) { return kind == PeerLine::Kind::Tcp ? tcp() : pty(); }

ScriptedPeer::~ScriptedPeer() {
    // The thread must be joined before its std::thread is destroyed, or the program would be
    // terminated. Problems of a peer that was never finished explicitly are reported here. A
    // moved-from peer has no Impl and is skipped.
    if (impl_ && impl_->started && !impl_->finished) finish();
}

PeerLine::Kind ScriptedPeer::kind() const { return impl_->line.kind(); }
std::uint16_t ScriptedPeer::port() const { return impl_->line.port(); }
const std::string& ScriptedPeer::slavePath() const { return impl_->line.slavePath(); }
Script& ScriptedPeer::script() { return impl_->script; }
void ScriptedPeer::setStepTimeout(int ms) { impl_->stepTimeoutMs = ms; }

void ScriptedPeer::start() {
    // Later calls do nothing, even after finish(): a peer plays its script once.
    if (impl_->started) return;
    impl_->started = true;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

bool ScriptedPeer::waitFor(const std::string& tag, int timeoutMs) {
    std::unique_lock lock(impl_->mu);
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return impl_->tags.count(tag) > 0 || impl_->scriptDone;
    }) && impl_->tags.count(tag) > 0;
}

bool ScriptedPeer::waitDone(int timeoutMs) {
    std::unique_lock lock(impl_->mu);
    // False for both a time-out and a script that ended with an error; finish() gives the details.
    return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->scriptDone; }) &&
           !impl_->failed;
}

std::vector<std::string> ScriptedPeer::finishAndCollect() {
    Impl& s = *impl_;
    // Problems are handed out once; a second call returns an empty list.
    if (s.finished) return {};
    s.finished = true;
    if (!s.started) {
        if (!s.script.steps().empty()) return {s.name() + ": the script was never started"};
        return {};
    }
    // Comes before the wake, so bytes held back by a stalled pty can still reach the peer during
    // its short last reads. On TCP the call has no effect.
    s.line.resume();
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(s.wake.get(), &one, sizeof one);
    // From here on the thread is gone, and its problems and stray bytes are final.
    s.thread.join();
    std::lock_guard lock(s.mu);
    std::vector<std::string> out = s.problems;
    // After a failed step the rest of the exchange is bound to be left over, so stray bytes are
    // reported only when the script itself succeeded.
    if (!s.trailing.empty() && !s.failed) {
        out.push_back(s.name() + ": unexpected bytes after the script: " + hex(s.trailing));
    }
    return out;
}

bool ScriptedPeer::finish(std::source_location where) {
    const auto problems = finishAndCollect();
    if (problems.empty()) return true;
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "\n") + p;
    // All problems go into one failure, placed at the caller's source position so that it points
    // into the test.
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text;
    return false;
}

Bytes ScriptedPeer::received() const {
    // Returns a copy made under the lock, so it may be called while the script is still running.
    std::lock_guard lock(impl_->mu);
    return impl_->received;
}

// Acts at once from the calling thread, unlike the script step of the same name. It uses the slave
// descriptor, which the peer's thread does not replace or close.
bool ScriptedPeer::stall() { return impl_->line.stall(); }
bool ScriptedPeer::resume() { return impl_->line.resume(); }

}  // namespace fpmtest
