/* SPDX-License-Identifier: Apache-2.0 */
// The link test of the communication test, as plain C++ on top of libfpm: echo exchanges (command
// 0x91) with data blocks whose bytes and checksum the module checks, run in the protocol the link
// uses, and the library's link given back as it was when the test ends. For the windowed tool and
// the command line alike.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jobs/link.h"

namespace fpmjobs {

// The echo command and the largest data block of one try (the module takes n + 4 bytes).
inline constexpr int kEchoCommand = 0x91;
inline constexpr int kMaxEchoData = 65536;

// The data block of try `t` with `n` data bytes: n bytes of t modulo 255, then their sum as an
// unsigned 32-bit little-endian value. `n` is limited to 0 .. kMaxEchoData.
std::vector<std::uint8_t> echoBlock(int t, int n);

// One try's outcome: the exchange's return code and the answer's fields.
struct EchoOutcome {
    int rc = 0;
    std::uint8_t flag = 0;
    std::uint32_t param = 0, size = 0;
};
// Whether a try counts as an error: a failed exchange, missing data or a checksum error.
bool echoFailed(const EchoOutcome& o);
// Try `t` with `n` data bytes (0: the command alone).
EchoOutcome echoTry(int t, int n);

// The library's link before the test, and what the test set up.
struct CommTestLink {
    int protocol = 0;  // the library's protocol, module ID and answer time-out before the test
    int moduleId = 0;
    int genericTimeout = 0;
    int linkProtocol = 0;  // FPM_PROTOCOL_SINGLE or FPM_PROTOCOL_NETWORK: the protocol the test runs in
    bool ownLink = false;  // the test opened the link itself (the tool was not connected)
    int openRc = 0;        // when it had to open it: the library's code (0: opened)
};

// The answer time-out of every exchange of the test.
inline constexpr int kCommTestTimeout = 4000;

// Remembers the link's protocol, module ID and answer time-out and sets the test's time-out. With
// `open` (the tool is not connected) opens the link `s` describes first, with the tool's packet
// size and network delay, and marks it as the test's own.
CommTestLink beginCommTest(bool open, const LinkSettings& s);

struct CommTestCount {
    int tries = 0;
    int errors = 0;
};
// Runs `tries` tries of `packetSize` data bytes in the link's protocol: in the network protocol
// addressed to `readerId`, in the single protocol as it is (no module is addressed). `tried` (may be
// empty) gets each try's outcome; `stop` (may be empty) is asked after each try, which ends the test.
CommTestCount runCommTest(const CommTestLink& link, int tries, int packetSize, std::uint16_t readerId,
                          const std::function<void(int t, const EchoOutcome&)>& tried,
                          const std::function<bool()>& stop);

// Gives the library back the protocol, module ID and time-out it had before the test, and closes a
// link the test opened itself.
void endCommTest(const CommTestLink& link);

}  // namespace fpmjobs
