// SPDX-License-Identifier: Apache-2.0
#include "support/loop_peer.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/wire.hpp"

namespace fpmtest {

// Lives on the heap because the thread holds a pointer to it: a LoopPeer can be moved while its
// thread runs.
struct LoopPeer::Impl {
    PeerLine line;
    Mode mode;
    std::size_t blockSize;
    Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::thread thread;
    std::atomic<std::uint64_t> served{0};

    Impl(PeerLine l, Mode m, std::size_t b) : line(std::move(l)), mode(m), blockSize(b) {}

    static constexpr auto kForever = Clock::time_point::max();

    // A read may end in the middle of a request, so in keeps the unfinished tail. With 20 bytes of
    // 13-byte requests, the first is answered, at becomes 13 and the last 7 bytes wait for the
    // next read.
    void answer() {
        std::vector<std::uint8_t> in;
        std::uint8_t buf[4096];
        for (;;) {
            std::size_t got = 0;
            if (line.readSome(buf, sizeof buf, got, kForever, wake.get()) != Io::Ok) return;
            in.insert(in.end(), buf, buf + got);
            std::size_t at = 0;
            Bytes out;
            while (at < in.size()) {
                const std::uint8_t start = in[at];
                if (start != kStartCode && start != kNetworkStartCode) {
                    ++at;  // not a request: skip
                    continue;
                }
                const std::size_t len = start == kStartCode ? kPacketSize : kNetworkPacketSize;
                if (in.size() - at < len) break;
                const PacketFields f = parsePacket(Bytes(in.begin() + static_cast<std::ptrdiff_t>(at),
                                                         in.begin() + static_cast<std::ptrdiff_t>(at + len)));
                // Answers to all complete requests of one read are gathered here and go out in a
                // single write.
                out = out + (start == kStartCode ? packet(f.command, f.param, f.size, 0x61)
                                                 : networkPacket(f.moduleId, f.command, f.param, f.size, 0x61));
                // Relaxed order is enough, since no other data is published through the counter.
                // It rises when the answer is queued, before the write.
                served.fetch_add(1, std::memory_order_relaxed);
                at += len;
            }
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
            std::size_t written = 0;
            if (!out.empty() && line.writeAll(out.data(), out.size(), written, 10000, wake.get()) != Io::Ok) return;
        }
    }

    void sink() {
        std::vector<std::uint8_t> buf(1 << 16);
        for (;;) {
            std::size_t got = 0;
            if (line.readSome(buf.data(), buf.size(), got, kForever, wake.get()) != Io::Ok) return;
            served.fetch_add(got, std::memory_order_relaxed);
        }
    }

    void source() {
        // Built once, so the loop spends its time on writing and not on making the pattern.
        const Bytes block = rawBlock(testPattern(blockSize));
        for (;;) {
            std::size_t written = 0;
            // The reader may pause between iterations for as long as it likes.
            if (line.writeAll(block.data(), block.size(), written, 600000, wake.get()) != Io::Ok) return;
            served.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void run() {
        if (line.accept(kForever, wake.get()) != Io::Ok) return;
        switch (mode) {
        case Mode::Answer: answer(); break;
        case Mode::Sink: sink(); break;
        case Mode::Source: source(); break;
        }
    }
};

LoopPeer::LoopPeer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoopPeer::LoopPeer(LoopPeer&&) noexcept = default;
LoopPeer& LoopPeer::operator=(LoopPeer&&) noexcept = default;
LoopPeer::~LoopPeer() {
    // A moved-from peer has no Impl and nothing to stop.
    if (impl_) stop();
}

LoopPeer LoopPeer::on(PeerLine::Kind kind, Mode mode, std::size_t blockSize) {
    return LoopPeer(
        std::make_unique<Impl>(kind == PeerLine::Kind::Tcp ? PeerLine::tcp() : PeerLine::pty(), mode, blockSize));
}

bool LoopPeer::isTcp() const { return impl_->line.kind() == PeerLine::Kind::Tcp; }
std::uint16_t LoopPeer::port() const { return impl_->line.port(); }
const std::string& LoopPeer::slavePath() const { return impl_->line.slavePath(); }

void LoopPeer::start() {
    // A thread that has ended by itself stays joinable until stop(), so a further start() does
    // nothing until then.
    if (!impl_->thread.joinable()) impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

void LoopPeer::stop() {
    if (!impl_->thread.joinable()) return;
    const std::uint64_t one = 1;
    // Nothing reads the eventfd, so it stays readable and also ends a wait that begins after this
    // write. Without it the join could block for good on a wait with no deadline.
    [[maybe_unused]] auto w = ::write(impl_->wake.get(), &one, sizeof one);
    impl_->thread.join();
}

std::uint64_t LoopPeer::served() const { return impl_->served.load(); }

}  // namespace fpmtest
