// SPDX-License-Identifier: Apache-2.0
// A module that serves in a loop until stopped, for benchmarks: it checks nothing and never waits longer
// than the library makes it.
//   Answer: reads request packets (13 or 15 bytes, by start code) and answers each at once in the same
//           framing, echoing command, param and size, with result byte 0x61.
//   Sink:   reads and discards everything.
//   Source: writes raw blocks (blockSize pattern bytes, then 0x0A) back to back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/peer_line.hpp"

namespace fpmtest {

class LoopPeer {
public:
    enum class Mode { Answer, Sink, Source };

    static LoopPeer on(PeerLine::Kind kind, Mode mode, std::size_t blockSize = 0);

    LoopPeer(LoopPeer&&) noexcept;
    LoopPeer& operator=(LoopPeer&&) noexcept;
    ~LoopPeer();  // stops

    bool isTcp() const;
    std::uint16_t port() const;
    const std::string& slavePath() const;

    void start();
    void stop();
    // Answers sent (Answer), bytes read (Sink) or blocks written (Source).
    std::uint64_t served() const;

private:
    struct Impl;
    explicit LoopPeer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace fpmtest
