// SPDX-License-Identifier: Apache-2.0
// The link core's speed: the round trip of one command against a module that answers at once, and the
// throughput of a 1 MiB raw block each way, over a pty and over TCP loopback.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fpm/fpm.h"
#include "support/loop_peer.hpp"
#include "support/wire.hpp"

using namespace fpmtest;

namespace {

// 1 << 20 = 1,048,576 bytes, which fits the int length the raw-data calls are given.
constexpr std::size_t kBlock = 1 << 20;

// Opens the library's link to the peer and closes it again.
class Link {
public:
    // Starts the peer before the library opens its end. A failed open doesn't throw: it marks the
    // run as skipped, and the caller must test ok() before its loop.
    Link(LoopPeer& peer, benchmark::State& state) {
        peer.start();
        rc_ = peer.isTcp() ? FPM_InitSocket("127.0.0.1", peer.port(), 0)
                           : FPM_InitCommPort(peer.slavePath().c_str(), 115200, 0);
        if (rc_ != FPM_OK) state.SkipWithError("cannot open the link");
        FPM_SetProtocol(0, 0);
        FPM_SetGenericCommandTimeout(5000);
    }
    // Closes both kinds of link, whichever one was opened.
    ~Link() {
        FPM_CloseSocket();
        FPM_CloseCommPort();
    }
    bool ok() const { return rc_ == FPM_OK; }

private:
    int rc_;
};

void CommandRoundTrip(benchmark::State& state, PeerLine::Kind kind) {
    LoopPeer peer = LoopPeer::on(kind, LoopPeer::Mode::Answer);
    // Declared after the peer and so destroyed before it: the library closes its end while the
    // peer still exists.
    Link link(peer, state);
    if (!link.ok()) return;
    std::uint32_t n = 0;
    for (auto _ : state) {
        // Set afresh in each pass, since the call gets pointers to them; param starts at 1, 2, 3
        // and so on.
        std::uint32_t param = ++n, size = 0;
        std::uint8_t flag = 0;
        if (FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag) != FPM_OK || flag != FPM_RESULT_SUCCESS) {
            // SkipWithError() doesn't leave the loop body by itself, hence the break.
            state.SkipWithError("command failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void SendRawBlock(benchmark::State& state, PeerLine::Kind kind) {
    LoopPeer peer = LoopPeer::on(kind, LoopPeer::Mode::Sink);
    Link link(peer, state);
    if (!link.ok()) return;
    // Built outside the loop, so that its cost isn't timed.
    const Bytes data = testPattern(kBlock);
    for (auto _ : state) {
        if (FPM_SendRawData(data.data(), static_cast<int>(data.size()), 60000) != FPM_OK) {
            state.SkipWithError("send failed");
            break;
        }
    }
    // Yields the bytes per second: 3 passes count as 3 x 1,048,576 = 3,145,728 bytes.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}

void ReceiveRawBlock(benchmark::State& state, PeerLine::Kind kind) {
    LoopPeer peer = LoopPeer::on(kind, LoopPeer::Mode::Source, kBlock);
    Link link(peer, state);
    if (!link.ok()) return;
    // Allocated once, outside the timing; each pass receives into it from the start, and the
    // contents aren't compared.
    std::vector<std::uint8_t> buf(kBlock);
    for (auto _ : state) {
        if (FPM_ReceiveRawData(buf.data(), static_cast<int>(buf.size()), 60000, 1) != FPM_OK) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
}

}  // namespace

// Rates use wall-clock time, because CPU time would leave out the waits for the peer.
BENCHMARK_CAPTURE(CommandRoundTrip, pty, PeerLine::Kind::Pty)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CommandRoundTrip, tcp, PeerLine::Kind::Tcp)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SendRawBlock, pty, PeerLine::Kind::Pty)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SendRawBlock, tcp, PeerLine::Kind::Tcp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReceiveRawBlock, pty, PeerLine::Kind::Pty)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReceiveRawBlock, tcp, PeerLine::Kind::Tcp)->UseRealTime()->Unit(benchmark::kMillisecond);

// Defines main(), so it may stand only once in an executable.
BENCHMARK_MAIN();
