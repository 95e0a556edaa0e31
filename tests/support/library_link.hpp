// SPDX-License-Identifier: Apache-2.0
// Opening the library's one process-wide link to a scripted peer, and a gtest base that puts the library's
// settings to known values before a test and closes the link after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "support/scripted_peer.hpp"

namespace fpmtest {

using Line = PeerLine::Kind;

// The transport-dependent return codes of a line.
struct LineCodes {
    int readFail;
    int readIncomplete;
    int writeFail;
    int writeIncomplete;
};
LineCodes codesFor(Line line);

// FPM_InitSocket("127.0.0.1", port, ascii) or FPM_InitCommPort(slave path, baud, ascii).
// Open the link before peer.start(): opening a serial port purges its input, so a script whose first
// step is a reply would otherwise race the library's open and lose that reply.
int openLink(const ScriptedPeer& peer, int asciiMode = 0, int baud = 115200);
// Closes the socket and the serial port.
void closeLink();
// Single protocol, module 0, the given time-outs, no network delay, serial ASCII mode off, no observers.
void resetLibrary(int genericMs = 1000, int inputMs = 1000);

// Recorders for the library's plain-function observers; resetLibrary() empties them.
// FPM_SetSendPacketCallback(recordSentPacket) etc.
int recordSentPacket(const std::uint8_t* packet);  // 13 or 15 bytes by the start code
int recordReceivedPacket(const std::uint8_t* packet);
int recordSendProgress(int sofar, int total);
int recordReceiveProgress(int sofar, int total);
struct Progress {
    int sofar;
    int total;
};
std::vector<Bytes> sentPackets();
std::vector<Bytes> receivedPackets();
std::vector<Progress> sendProgress();
std::vector<Progress> receiveProgress();
void clearRecorded();

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override { resetLibrary(); }
    void TearDown() override {
        closeLink();
        resetLibrary();
    }
};

template <class Param>
class LinkTestWithParam : public LinkTest, public ::testing::WithParamInterface<Param> {};

// A scripted peer on the line of the test's parameter (TCP or pty), and that line's return codes.
class LineTest : public LinkTestWithParam<Line> {
protected:
    ScriptedPeer peer = ScriptedPeer::on(GetParam());
    LineCodes codes = codesFor(GetParam());
};

// Base (a LinkTest) that also empties the library's parameter cache before and after each test.
template <class Base = LinkTest>
class EmptyCacheTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        FPM_InitSysParameter();
    }
    void TearDown() override {
        Base::TearDown();
        FPM_InitSysParameter();
    }
};

// For INSTANTIATE_TEST_SUITE_P over the two lines.
inline std::string lineName(const ::testing::TestParamInfo<Line>& info) {
    return info.param == Line::Tcp ? "Tcp" : "Pty";
}
inline auto bothLines() { return ::testing::Values(Line::Tcp, Line::Pty); }

}  // namespace fpmtest
