// SPDX-License-Identifier: Apache-2.0
// The serial transport over a real pseudo-terminal: opening, exclusive use, reads and writes with time-outs,
// ASCII-hex encoding, purging.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

extern char** environ;

using namespace fpmtest;

namespace {

// A copy of this program started with FPM_UNIT_OPEN_PORT=<path> only tries to open that port, before any test
// runs, and exits with the negated return code of FPM_InitCommPort.
[[maybe_unused]] const int g_openPortChild = [] {
    if (const char* path = std::getenv("FPM_UNIT_OPEN_PORT")) {
        const int rc = FPM_InitCommPort(path, 115200, 0);
        FPM_CloseCommPort();
        std::_Exit(-rc);
    }
    return 0;
}();

// Runs the child above; returns FPM_InitCommPort's result in the other process.
int openInAnotherProcess(const std::string& path) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("FPM_UNIT_OPEN_PORT=" + path);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
    return -WEXITSTATUS(status);
}

class SerialTest : public LinkTest {
protected:
    ScriptedPeer peer = ScriptedPeer::pty();
    int open(int ascii = 0) { return FPM_InitCommPort(peer.slavePath().c_str(), 115200, ascii); }
};

}  // namespace

TEST_F(SerialTest, SecondOpenIsRefusedAndTheFirstPortStaysUsable) {
    ScriptedPeer other = ScriptedPeer::pty();
    peer.expect(packet(0x04)).reply(packet(0x04, 5, 6, 0x61));
    ASSERT_EQ(FPM_OK, open());
    peer.start();
    const int fd = FPM_GetCommHandle();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(FPM_ERR_PORT, open());
    EXPECT_EQ(FPM_ERR_PORT, FPM_InitCommPort(other.slavePath().c_str(), 115200, 0));
    EXPECT_EQ(fd, FPM_GetCommHandle());
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &param, &size, &flag));
    EXPECT_EQ(5u, param);
    EXPECT_EQ(0x61, flag);
    peer.finish();
}

TEST_F(SerialTest, APortInUseCannotBeOpenedByAnotherProcess) {
    EXPECT_EQ(FPM_OK, openInAnotherProcess(peer.slavePath())) << "while nobody holds the port";
    ASSERT_EQ(FPM_OK, open());
    EXPECT_EQ(FPM_ERR_PORT, openInAnotherProcess(peer.slavePath())) << "while this process holds it";
    FPM_CloseCommPort();
    EXPECT_EQ(FPM_OK, openInAnotherProcess(peer.slavePath())) << "after this process released it";
    EXPECT_EQ(FPM_OK, open()) << "reopening in this process";
}

TEST_F(SerialTest, PortNames) {
    // An absolute path is used as it is; the pty's slave path is one (the other tests open it too).
    ASSERT_EQ('/', peer.slavePath()[0]);
    EXPECT_EQ(FPM_ERR_PORT, FPM_InitCommPort("/dev/no-such-port", 115200, 0));
    EXPECT_EQ(-1, FPM_GetCommHandle());
    EXPECT_EQ(FPM_ERR_PORT, FPM_InitCommPort("", 115200, 0));
    // Any other plain name is looked up under /dev: "ptmx" is /dev/ptmx, a terminal that always exists.
    EXPECT_NE(FPM_ERR_PORT, FPM_InitCommPort("ptmx", 115200, 0));
    EXPECT_GE(FPM_GetCommHandle(), 0);
    EXPECT_EQ(FPM_OK, FPM_CloseCommPort());
    EXPECT_EQ(-1, FPM_GetCommHandle());
}

TEST_F(SerialTest, ClosedPortRefusesEverything) {
    ASSERT_EQ(FPM_OK, open());  // leaves the channel type at serial
    EXPECT_EQ(FPM_OK, FPM_CloseCommPort());
    EXPECT_EQ(FPM_OK, FPM_CloseCommPort()) << "closing twice";
    std::uint8_t buf[4] = {1, 2, 3, 4};
    EXPECT_EQ(-1, FPM_ReadSerial(buf, 4, 50));
    EXPECT_EQ(-1, FPM_WriteSerial(buf, 4, 50));
    EXPECT_EQ(-1, FPM_ReadData(buf, 4, 50));
    EXPECT_EQ(-1, FPM_WriteData(buf, 4, 50));
    EXPECT_EQ(FPM_ERR_PORT, FPM_ClearReadBuffer());
    EXPECT_EQ(FPM_ERR_PORT, FPM_ClearWriteBuffer());
    EXPECT_EQ(FPM_ERR_PORT_SETUP, FPM_SetBaudrate(9600));
    EXPECT_EQ(-1, FPM_GetCommHandle());
}

TEST_F(SerialTest, OpenPortBasics) {
    ASSERT_EQ(FPM_OK, open());
    std::uint8_t buf[4] = {};
    EXPECT_EQ(-1, FPM_ReadSerial(buf, 0, 50)) << "a read of 0 bytes";
    EXPECT_EQ(-1, FPM_WriteSerial(buf, 0, 50)) << "a write of 0 bytes";
    EXPECT_EQ(FPM_OK, FPM_ClearReadBuffer());
    EXPECT_EQ(FPM_OK, FPM_ClearWriteBuffer());
    EXPECT_EQ(FPM_OK, FPM_SetBaudrate(9600));
    EXPECT_EQ(FPM_OK, FPM_SetBaudrate(115200));
}

// A pseudo-terminal has no RS-485 mode: the driver refuses TIOCSRS485, so the port gets RTS held on, at
// every set-up; with no port open, and after a refused first set-up, there is none to report.
TEST_F(SerialTest, PseudoTerminalFallsBackToRtsHeldOn) {
    EXPECT_EQ(0, FPM_GetRTSControl()) << "no port open";
    ASSERT_EQ(FPM_OK, open());
    EXPECT_EQ(FPM_RTS_CONTROL_ENABLE, FPM_GetRTSControl());
    ASSERT_EQ(FPM_OK, FPM_SetBaudrate(9600));
    EXPECT_EQ(FPM_RTS_CONTROL_ENABLE, FPM_GetRTSControl());
    EXPECT_EQ(FPM_ERR_PORT_SETUP, FPM_SetBaudrate(12345));
    EXPECT_EQ(FPM_RTS_CONTROL_ENABLE, FPM_GetRTSControl()) << "the line keeps its last settings";
    ASSERT_EQ(FPM_OK, FPM_CloseCommPort());
    EXPECT_EQ(0, FPM_GetRTSControl());
    ASSERT_EQ(FPM_ERR_PORT_SETUP, FPM_InitCommPort(peer.slavePath().c_str(), 12345, 0));
    EXPECT_EQ(0, FPM_GetRTSControl()) << "opened, but never set up";
    ASSERT_EQ(FPM_OK, FPM_CloseCommPort());
}

// A refused line set-up keeps the port, so that another rate can be tried or the port released.
TEST_F(SerialTest, RefusedSetupKeepsThePortOpen) {
    peer.expect(packet(0x04)).reply(packet(0x04, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, open());  // the channel type is serial from here on
    peer.start();
    FPM_CloseCommPort();
    ASSERT_EQ(FPM_ERR_PORT_SETUP, FPM_InitCommPort(peer.slavePath().c_str(), -1, 0));
    EXPECT_GE(FPM_GetCommHandle(), 0);
    EXPECT_EQ(FPM_ERR_PORT, open()) << "the port is still held";
    EXPECT_EQ(FPM_ERR_PORT_SETUP, FPM_SetBaudrate(-1));
    ASSERT_EQ(FPM_OK, FPM_SetBaudrate(115200));
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &param, &size, &flag));
    peer.finish();
}

TEST_F(SerialTest, ReadTimeouts) {
    struct Row {
        const char* what;
        Bytes wire;
        int count, timeout;
        int result;
        long long atLeastMs, belowMs;
    };
    const Row rows[] = {
        {"silent line", {}, 13, 300, -1, 280, 1500},
        {"part of the data, then silence", {1, 2, 3, 4, 5}, 13, 300, 5, 280, 1500},
        // The read ends as soon as the bytes are there, not at its time-out.
        {"all of the data", testPattern(13), 13, 10000, 13, 0, 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::pty();
        if (!r.wire.empty()) p.pause(50).reply(r.wire);
        ASSERT_EQ(FPM_OK, FPM_InitCommPort(p.slavePath().c_str(), 115200, 0));
        p.start();
        std::uint8_t buf[16] = {};
        Stopwatch sw;
        EXPECT_EQ(r.result, FPM_ReadSerial(buf, r.count, r.timeout));
        EXPECT_GE(sw.ms(), r.atLeastMs);
        EXPECT_LT(sw.ms(), r.belowMs);
        if (r.result > 0) {
            EXPECT_PRED_FORMAT2(SameBytes, r.wire, Bytes(buf, buf + r.result));
        }
        p.finish();
        FPM_CloseCommPort();
    }
}

// The module side hung up (an adapter pulled out looks the same): the driver error ends a read at once,
// without spinning through the time-out.
TEST_F(SerialTest, AHungUpLineEndsReadsEarly) {
    ASSERT_EQ(FPM_OK, open());
    peer.close();
    peer.start();
    ASSERT_TRUE(peer.waitDone());
    std::uint8_t buf[13];
    Stopwatch sw;
    CpuStopwatch cpu;
    EXPECT_EQ(-1, FPM_ReadSerial(buf, 13, 10000));
    EXPECT_LT(sw.ms(), 5000);
    EXPECT_LT(cpu.ms(), 500) << "the read spun for " << sw.ms() << " ms";
    sw.restart();
    EXPECT_EQ(FPM_ERR_SERIAL_READ, FPM_ReceivePacket(buf, 10000));
    EXPECT_LT(sw.ms(), 5000);
    peer.finish();
}

TEST_F(SerialTest, AsciiModeCarriesEachByteAsTwoHexCharacters) {
    struct Row {
        Bytes data;
        Bytes line;
    };
    const Row rows[] = {
        {{0x4A}, {0x34, 0x41}},
        {{0x0A, 0xFF}, {0x30, 0x41, 0x46, 0x46}},
        {{0x00, 0x9C, 0xE5}, {'0', '0', '9', 'C', 'E', '5'}},
    };
    for (const Row& r : rows) peer.expect(r.line);
    for (const Row& r : rows) peer.reply(r.line);
    peer.reply({'0', 'A', 'F'});  // an odd last character is not counted
    ASSERT_EQ(FPM_OK, open(1));
    peer.start();
    for (const Row& r : rows) {
        EXPECT_EQ(static_cast<int>(r.data.size()),
                  FPM_WriteSerial(r.data.data(), static_cast<int>(r.data.size()), 1000));
    }
    for (const Row& r : rows) {
        std::uint8_t buf[8] = {};
        EXPECT_EQ(static_cast<int>(r.data.size()), FPM_ReadSerial(buf, static_cast<int>(r.data.size()), 2000));
        EXPECT_PRED_FORMAT2(SameBytes, r.data, Bytes(buf, buf + r.data.size()));
    }
    std::uint8_t buf[2] = {};
    EXPECT_EQ(1, FPM_ReadSerial(buf, 2, 300));
    EXPECT_EQ(0x0A, buf[0]);
    peer.finish();
}

TEST_F(SerialTest, SetAsciiModeSwitchesTheEncodingOfTheNextTransfer) {
    peer.expect(packet(0x04)).expect(asciiHex(packet(0x04))).expect(packet(0x04));
    ASSERT_EQ(FPM_OK, open(0));
    peer.start();
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    FPM_SetAsciiMode(1);
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    FPM_SetAsciiMode(0);
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    peer.finish();
}

// FPM_Command clears the read buffer first, so an old answer waiting in it is not taken for the new one.
TEST_F(SerialTest, CommandDiscardsAnAnswerWaitingBeforeTheRequest) {
    peer.reply(packet(0x04, 111, 0, 0x61)).notify("stale").expect(packet(0x04)).reply(packet(0x04, 222, 0, 0x61));
    ASSERT_EQ(FPM_OK, open());
    peer.start();
    ASSERT_TRUE(peer.waitFor("stale"));
    pollfd p{FPM_GetCommHandle(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 2000)) << "the old answer reaches the port";
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    ASSERT_EQ(FPM_OK, FPM_Command(0x04, &param, &size, &flag));
    EXPECT_EQ(222u, param);
    peer.finish();
}

TEST_F(SerialTest, NetworkDelayIsReportedOnSerial) {
    ASSERT_EQ(FPM_OK, open());
    FPM_SetNetworkDelay(250);
    EXPECT_EQ(250, FPM_GetNetworkDelay());
}
