// SPDX-License-Identifier: Apache-2.0
// A scripted module for the library's tests. The test states the bytes it expects from the library and the
// bytes the module answers, with pauses, closes and stalls where a case needs them:
//
//   ScriptedPeer peer = ScriptedPeer::tcp();          // or ScriptedPeer::pty(); peer.slavePath()
//   peer.expect(packet(0x05)).reply(packet(0x05, 1, 0, 0x61)).pause(100).close();
//   FPM_InitSocket("127.0.0.1", peer.port(), 0);     // open the link first: a serial open purges input
//   peer.start();
//   ... library calls ...
//   peer.finish();      // joins; mismatches, missing and unexpected bytes become one gtest failure
//
// The peer runs the script on its own thread with poll(); it records everything it received. A step that
// waits for bytes fails when no byte arrives for its time-out (the wait restarts with every byte). Once
// finish() is called, steps still waiting for bytes get a short grace time, pauses end at once, and bytes
// that arrive after the last step are reported as unexpected.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "support/peer_line.hpp"
#include "support/wire.hpp"

namespace fpmtest {

// What an expected packet must look like; unset fields may hold anything. The framing (length by start
// code, checksum, end code) is always checked.
struct PacketMatch {
    bool network = false;
    std::optional<std::uint16_t> moduleId;
    std::optional<std::uint8_t> command;
    std::optional<std::uint32_t> param;
    std::optional<std::uint32_t> size;
    std::optional<std::uint8_t> flag;
};

class Script {
public:
    // A check of received bytes: nullopt when they are right, else what is wrong.
    using Check = std::function<std::optional<std::string>(const Bytes&)>;

    // Exactly these bytes. timeoutMs 0 means the peer's step time-out.
    Script& expect(Bytes bytes, int timeoutMs = 0);
    // n bytes, whatever they are.
    Script& expectAny(std::size_t n, int timeoutMs = 0);
    // n bytes that pass check; what describes them in messages.
    Script& expectThat(std::size_t n, std::string what, Check check, int timeoutMs = 0);
    // A well-formed 13-byte packet with this command.
    Script& expectPacket(std::uint8_t command, int timeoutMs = 0);
    // A well-formed 15-byte packet for this module with this command.
    Script& expectNetworkPacket(std::uint16_t moduleId, std::uint8_t command, int timeoutMs = 0);
    Script& expectPacket(const PacketMatch& match, int timeoutMs = 0);
    // No byte at all for ms.
    Script& expectSilence(int ms);
    // TCP: the library closes the connection (no byte before). timeoutMs 0 means the step time-out.
    Script& expectClose(int timeoutMs = 0);
    Script& reply(Bytes bytes);
    Script& pause(int ms);
    // TCP: closes the connection. Pty: closes the master (hang-up).
    Script& close();
    // TCP: waits for the library's next connection.
    Script& accept();
    // Pty: stops / restarts the line's output, so the library's writes stall.
    Script& stall();
    Script& resume();
    // Marks a point of the script; ScriptedPeer::waitFor(tag) returns once the script got there.
    Script& notify(std::string tag);

    Script& append(const Script& other);

    struct Step {
        enum class Kind { Expect, Silence, ExpectClose, Reply, Pause, Close, Accept, Stall, Resume, Notify } kind;
        std::size_t count = 0;  // Expect: bytes to read
        Bytes bytes;            // Reply
        Check check;            // Expect (may be empty)
        int ms = 0;             // time-out, silence or pause
        std::string what;       // description for messages; Notify: the tag
    };
    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

class ScriptedPeer {
public:
    static ScriptedPeer tcp();
    static ScriptedPeer pty();
    static ScriptedPeer on(PeerLine::Kind kind);

    ScriptedPeer(ScriptedPeer&&) noexcept;
    ScriptedPeer& operator=(ScriptedPeer&&) noexcept;
    ~ScriptedPeer();  // finishes (and reports) if started and not finished yet

    PeerLine::Kind kind() const;
    bool isTcp() const { return kind() == PeerLine::Kind::Tcp; }
    std::uint16_t port() const;
    const std::string& slavePath() const;

    // The script; steps may be added until start().
    Script& script();
    Script& expect(Bytes bytes, int timeoutMs = 0) { return script().expect(std::move(bytes), timeoutMs); }
    Script& expectAny(std::size_t n, int timeoutMs = 0) { return script().expectAny(n, timeoutMs); }
    Script& expectPacket(std::uint8_t command, int timeoutMs = 0) { return script().expectPacket(command, timeoutMs); }
    Script& expectNetworkPacket(std::uint16_t id, std::uint8_t command, int timeoutMs = 0) {
        return script().expectNetworkPacket(id, command, timeoutMs);
    }
    Script& expectPacket(const PacketMatch& m, int timeoutMs = 0) { return script().expectPacket(m, timeoutMs); }
    Script& expectSilence(int ms) { return script().expectSilence(ms); }
    Script& expectClose(int timeoutMs = 0) { return script().expectClose(timeoutMs); }
    Script& reply(Bytes bytes) { return script().reply(std::move(bytes)); }
    Script& pause(int ms) { return script().pause(ms); }
    Script& close() { return script().close(); }
    Script& notify(std::string tag) { return script().notify(std::move(tag)); }
    ScriptedPeer& run(const Script& s) {
        script().append(s);
        return *this;
    }

    // Default time-out of the steps that wait for bytes (5000 ms).
    void setStepTimeout(int ms);

    void start();
    // Waits until the script passed notify(tag); false on time-out or when the script failed before.
    bool waitFor(const std::string& tag, int timeoutMs = 5000);
    // Waits until the script ran to its end (or failed).
    bool waitDone(int timeoutMs = 10000);
    // Stops the peer and reports every problem as one gtest failure at the caller's line.
    bool finish(std::source_location where = std::source_location::current());
    // Stops the peer and returns the problems instead of reporting them.
    std::vector<std::string> finishAndCollect();

    // Everything received from the library so far, in order.
    Bytes received() const;

    // Pty: stops / restarts the line's output at once (from any thread, e.g. a packet observer).
    bool stall();
    bool resume();

private:
    struct Impl;
    explicit ScriptedPeer(PeerLine line);
    std::unique_ptr<Impl> impl_;
};

}  // namespace fpmtest
