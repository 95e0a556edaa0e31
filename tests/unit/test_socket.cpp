// SPDX-License-Identifier: Apache-2.0
// The TCP transport against a loopback peer: connecting, reads and writes with time-outs, the socket's own
// ASCII mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/files.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

class SocketTest : public LinkTest {
protected:
    ScriptedPeer peer = ScriptedPeer::tcp();
    int connect(int ascii = 0) { return FPM_InitSocket("127.0.0.1", peer.port(), ascii); }
};

}  // namespace

TEST_F(SocketTest, RefusedConnectionFailsQuickly) {
    RefusingPort refusing;
    Stopwatch sw;
    EXPECT_EQ(FPM_ERR_SOCKET_CONNECT, FPM_InitSocket("127.0.0.1", refusing.port(), 0));
    EXPECT_LT(sw.ms(), 2000);
}

TEST_F(SocketTest, UnansweredConnectionFailsAfterAboutThreeSeconds) {
    UnansweredPort silent;
    if (!silent.ready()) GTEST_SKIP() << "could not fill the listener's accept queue";
    Stopwatch sw;
    EXPECT_EQ(FPM_ERR_SOCKET_CONNECT, FPM_InitSocket("127.0.0.1", silent.port(), 0));
    EXPECT_GE(sw.ms(), 2900);
    EXPECT_LT(sw.ms(), 6000);
}

TEST_F(SocketTest, ReadTimeouts) {
    struct Row {
        const char* what;
        Bytes wire;
        bool closeAfter;
        int count, timeout;
        int result;
        long long atLeastMs, belowMs;
    };
    const Row rows[] = {
        {"a read of 0 bytes returns at once", {}, false, 0, 5000, 0, 0, 2000},
        {"silent module", {}, false, 13, 300, -1, 280, 2000},
        // Part of the data followed by silence is not returned.
        {"part of the data, then silence", {1, 2, 3, 4, 5}, false, 13, 300, -1, 280, 2000},
        // A connection the module has closed ends the read at once with what came.
        {"closed connection", {}, true, 13, 5000, 0, 0, 2500},
        {"part of the data, then closed", {1, 2, 3, 4, 5}, true, 13, 5000, 5, 0, 2500},
        {"all of the data", testPattern(13), false, 13, 10000, 13, 0, 5000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        if (!r.wire.empty()) p.pause(50).reply(r.wire);
        if (r.closeAfter) p.close();
        ASSERT_EQ(FPM_OK, FPM_InitSocket("127.0.0.1", p.port(), 0));
        p.start();
        std::uint8_t buf[16] = {};
        Stopwatch sw;
        EXPECT_EQ(r.result, FPM_ReadSocket(buf, r.count, r.timeout));
        EXPECT_GE(sw.ms(), r.atLeastMs);
        EXPECT_LT(sw.ms(), r.belowMs);
        if (r.result > 0) {
            EXPECT_PRED_FORMAT2(SameBytes, Bytes(r.wire.begin(), r.wire.begin() + r.result),
                                Bytes(buf, buf + r.result));
        }
        p.finish();
        FPM_CloseSocket();
    }
}

// A read whose time-out passes while the data observer runs fails as a time-out: the bytes that came before
// do not make it look like a module that closed the connection after them (which it still holds open).
TEST_F(SocketTest, ATimeOutInTheObserverIsNoClosedConnection) {
    peer.reply({1, 2, 3, 4, 5}).notify("sent");
    ASSERT_EQ(FPM_OK, connect());
    peer.start();
    ASSERT_TRUE(peer.waitFor("sent"));
    FPM_SetReceiveRawDataCallback([](int, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return 0;
    });
    std::uint8_t buf[13] = {};
    EXPECT_EQ(FPM_ERR_SOCKET_READ, FPM_ReceiveRawData(buf, 13, 100, 1));
    FPM_SetReceiveRawDataCallback(nullptr);
    peer.finish();
}

TEST_F(SocketTest, AsciiModeIsTheSocketsOwn) {
    const Bytes p = packet(0x04, 0x80000000u, 7, 0x01);
    peer.expect(asciiHex(p)).expect(asciiHex(p)).reply(asciiHex(p) + Bytes{'0', 'A', 'F'}).close();
    peer.start();
    ASSERT_EQ(FPM_OK, connect(1));
    EXPECT_EQ(13, FPM_WriteSocket(p.data(), 13, 1000)) << "a 13-byte packet goes out as 26 characters";
    FPM_SetAsciiMode(0);  // the serial setting leaves the socket alone
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0x80000000u, 7, 0x01, 1000));
    std::uint8_t buf[16] = {};
    EXPECT_EQ(13, FPM_ReadSocket(buf, 13, 1000));
    EXPECT_PRED_FORMAT2(SameBytes, p, Bytes(buf, buf + 13));
    // Three characters, then the module hangs up: the read returns what came, an odd last character not counted.
    EXPECT_EQ(1, FPM_ReadSocket(buf, 2, 300));
    EXPECT_EQ(0x0A, buf[0]);
    peer.finish();
}

TEST_F(SocketTest, SerialAsciiModeDoesNotChangeABinarySocket) {
    peer.expect(packet(0x04)).expect(packet(0x05));
    peer.start();
    ASSERT_EQ(FPM_OK, connect(0));
    FPM_SetAsciiMode(1);
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    const Bytes p = packet(0x05);
    EXPECT_EQ(13, FPM_WriteSocket(p.data(), 13, 1000));
    peer.finish();
}

// The buffer clearing is a serial matter: on a socket it succeeds and drains nothing.
TEST_F(SocketTest, ClearingBuffersLeavesTheSocketAlone) {
    peer.reply({1, 2, 3}).notify("sent");
    peer.start();
    ASSERT_EQ(FPM_OK, connect());
    ASSERT_TRUE(peer.waitFor("sent"));
    EXPECT_EQ(-1, FPM_GetCommHandle()) << "no serial port is open";
    EXPECT_EQ(FPM_OK, FPM_ClearReadBuffer());
    EXPECT_EQ(FPM_OK, FPM_ClearWriteBuffer());
    std::uint8_t buf[3] = {};
    EXPECT_EQ(3, FPM_ReadSocket(buf, 3, 1000));
    EXPECT_PRED_FORMAT2(SameBytes, (Bytes{1, 2, 3}), Bytes(buf, buf + 3));
    peer.finish();
}

TEST_F(SocketTest, ReadDataAndWriteDataGoToTheSocket) {
    peer.expect({9, 8, 7}).reply({6, 5});
    peer.start();
    ASSERT_EQ(FPM_OK, connect());
    const std::uint8_t out[] = {9, 8, 7};
    EXPECT_EQ(3, FPM_WriteData(out, 3, 1000));
    std::uint8_t in[2] = {};
    EXPECT_EQ(2, FPM_ReadData(in, 2, 1000));
    EXPECT_EQ(6, in[0]);
    EXPECT_EQ(5, in[1]);
    peer.finish();
}

TEST_F(SocketTest, NetworkDelayReadsZeroOnTcp) {
    ASSERT_EQ(FPM_OK, connect());
    FPM_SetNetworkDelay(250);
    EXPECT_EQ(0, FPM_GetNetworkDelay());
}

TEST_F(SocketTest, CloseReleasesTheConnection) {
    peer.expectClose();
    peer.start();
    ASSERT_EQ(FPM_OK, connect());
    EXPECT_EQ(FPM_OK, FPM_CloseSocket());
    peer.finish();
}

// A connection still held when connecting again is released, not leaked.
TEST_F(SocketTest, ConnectingAgainReleasesTheHeldConnection) {
    ScriptedPeer second = ScriptedPeer::tcp();
    peer.expectClose();
    second.expect(packet(0x04));
    peer.start();
    second.start();
    ASSERT_EQ(FPM_OK, connect());
    ASSERT_EQ(FPM_OK, FPM_InitSocket("127.0.0.1", second.port(), 0));
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    peer.finish();
    second.finish();
}

TEST_F(SocketTest, CloseForgetsTheSocket) {
    peer.start();
    ASSERT_EQ(FPM_OK, connect());
    EXPECT_EQ(FPM_OK, FPM_CloseSocket());
    EXPECT_EQ(FPM_OK, FPM_CloseSocket());
    std::uint8_t buf[1] = {0};
    EXPECT_EQ(-1, FPM_WriteSocket(buf, 1, 100));
    EXPECT_EQ(-1, FPM_ReadSocket(buf, 1, 100));
    peer.finish();
}

// Once a read has seen the module close the connection, later reads give 0 and writes -1 at once, so every
// later command fails at once with the same code; a new connection starts afresh.
TEST_F(SocketTest, AClosedConnectionFailsAtOnceUntilReopened) {
    peer.expect(packet(0x04)).close().accept().expect(packet(0x04)).reply(packet(0x04, 0, 0, 0x61));
    FPM_SetGenericCommandTimeout(5000);
    ASSERT_EQ(FPM_OK, connect());
    peer.start();
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    Stopwatch sw;
    EXPECT_EQ(FPM_ERR_SOCKET_READ_INCOMPLETE, FPM_Command(0x04, &param, &size, &flag));
    EXPECT_LT(sw.ms(), 2500) << "the closed connection is noticed at once, not after the 5 s time-out";
    for (int i = 0; i < 2; ++i) {
        Stopwatch later;
        EXPECT_EQ(FPM_ERR_SOCKET_WRITE, FPM_Command(0x04, &param, &size, &flag));
        EXPECT_LT(later.ms(), 2500);
    }
    std::uint8_t buf[4] = {};
    EXPECT_EQ(0, FPM_ReadSocket(buf, 4, 5000));
    EXPECT_EQ(-1, FPM_WriteSocket(buf, 4, 5000));
    ASSERT_EQ(FPM_OK, connect());
    EXPECT_EQ(FPM_OK, FPM_Command(0x04, &param, &size, &flag));
    EXPECT_EQ(0x61, flag);
    peer.finish();
}

// Host names are resolved (IPv4); a null address is an invalid argument, an unknown name cannot connect.
TEST_F(SocketTest, ConnectsByHostName) {
    peer.expect(packet(0x04));
    peer.start();
    ASSERT_EQ(FPM_OK, FPM_InitSocket("localhost", peer.port(), 0));
    EXPECT_EQ(FPM_OK, FPM_SendPacket(0x04, 0, 0, 0, 1000));
    peer.finish();
    FPM_CloseSocket();
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_InitSocket(nullptr, peer.port(), 0));
    Stopwatch sw;
    EXPECT_EQ(FPM_ERR_SOCKET_CONNECT, FPM_InitSocket("no-such-host.invalid", peer.port(), 0));
    EXPECT_LT(sw.ms(), 4000);
}

namespace {

int threadsOfThisProcess() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// What the child of the slow-resolver test found; 0 is all well.
enum SlowResolverResult {
    kAllWell = 0,
    kNotRefused = 1,        // the connect did not fail with FPM_ERR_SOCKET_CONNECT
    kThreadLeftBehind = 2,  // the look-up thread still ran after the call returned
    kOverTheBound = 3,      // the call took far longer than its 3 s
    kResolverBroken = 4,    // after the cancelled look-up, a name from the hosts file no longer connects
    kNoNamespaces = 77,     // the test cannot set up its name server here
};

// In a child process with its own user, mount and network namespaces: /etc/resolv.conf names a server on
// the loopback address that takes the queries and never answers (5 s per attempt, 2 attempts), so a
// look-up of a name not in the hosts file takes 10 s.
template <class Body>
int withSilentNameServer(const std::string& dir, Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(kNoNamespaces);
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        const std::string conf = dir + "/resolv.conf";
        std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n";
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(kNoNamespaces);
        const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (server < 0 || ::ioctl(server, SIOCGIFFLAGS, &lo) != 0) _exit(kNoNamespaces);
        lo.ifr_flags |= IFF_UP;
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::ioctl(server, SIOCSIFFLAGS, &lo) != 0 || ::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
            _exit(kNoNamespaces);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// A name server that never answers: the connect gives up at its 3 s bound, and the look-up it started does
// not run on behind it (it is cancelled, and the resolver still serves the next look-up).
TEST(SocketResolverTest, SlowLookUpEndsWithTheConnect) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int result = withSilentNameServer(dir.path().string(), [] {
        const int before = threadsOfThisProcess();
        Stopwatch sw;
        const int rc = FPM_InitSocket("module.fpm-test.example", 5001, 0);
        const double ms = sw.ms();
        const int after = threadsOfThisProcess();
        if (rc != FPM_ERR_SOCKET_CONNECT) return kNotRefused;
        if (after != before) return kThreadLeftBehind;
        if (ms > 7000) return kOverTheBound;
        // The loopback address under its name from the hosts file, with a listener to connect to.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len) != 0)
            return kNoNamespaces;
        if (FPM_InitSocket("localhost", ntohs(at.sin_port), 0) != FPM_OK) return kResolverBroken;
        FPM_CloseSocket();
        return kAllWell;
    });
    if (result == kNoNamespaces) GTEST_SKIP() << "no user, mount and network namespaces for a name server of its own";
    EXPECT_EQ(kAllWell, result);
}
