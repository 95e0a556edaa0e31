// SPDX-License-Identifier: Apache-2.0
// Maintenance commands: their requests and result mapping, the 2-byte checksums of passwords and challenge
// codes, the order of the two passwords, reading a challenge code, and the calibration time-out.
#include <gtest/gtest.h>

#include <functional>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

class MaintenanceTest : public LinkTest {};

// Flips one bit in the byte before the end byte, so the packet keeps its length and its end byte
// and only the checksum no longer matches. The argument is a copy, and it must hold at least two
// bytes or the index wraps round.
Bytes withBadChecksum(Bytes p) {
    p[p.size() - 2] ^= 0x01;
    return p;
}

// The parentheses matter: braces would ask for a list of byte values, not n copies of v.
Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Every byte differs from its neighbours as long as n stays within 256, so a shifted or swapped
// byte shows up in a comparison, which a constant fill would hide.
Bytes counting(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

}  // namespace

TEST_F(MaintenanceTest, PlainCommandsMapTheResultByte) {
    struct Row {
        const char* what;
        std::function<int()> call;
        std::uint8_t command;
        std::uint8_t result;
        int rc;
    };
    const Row rows[] = {
        {"calibrate", FPM_CalibrateSensor, 0x1A, 0x61, FPM_OK},
        {"calibrate refused", FPM_CalibrateSensor, 0x1A, 0x80, FPM_ERR_BUSY},
        {"reset", FPM_Reset, 0xD0, 0x61, FPM_OK},
        {"reset unsupported", FPM_Reset, 0xD0, 0x75, FPM_ERR_UNSUPPORTED},
        {"power off", FPM_PowerOff, 0xD2, 0x61, FPM_OK},
        {"lock", FPM_Lock, 0xB1, 0x61, FPM_OK},
        {"lock refused", FPM_Lock, 0xB1, 0xA1, FPM_ERR_LOCKED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row gets its own peer and link, so no row depends on what an earlier one left open.
        // The script is laid down before the link opens, and closeLink at the end of the pass
        // frees the library for the next peer.
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(r.command)).reply(packet(r.command, 0, 0, r.result));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        EXPECT_EQ(r.rc, r.call());
        p.finish();
        closeLink();
    }
}

// Each block goes out as a raw block: the bytes, their sum in 16 bits low byte first, the end byte.
TEST_F(MaintenanceTest, PasswordsAndCodesCarryATwoByteChecksum) {
    struct Row {
        const char* what;
        std::function<int(const Bytes&, const Bytes&)> call;
        Bytes first, second;
        std::uint8_t command;
        Bytes block;
        std::uint8_t result;
        int rc;
    };
    const Bytes ones = filled(16, 0x01), twos = filled(16, 0x02), ffs16 = filled(16, 0xFF);
    auto unlock = [](const Bytes& a, const Bytes&) { return FPM_Unlock(a.data()); };
    auto change = [](const Bytes& a, const Bytes& b) { return FPM_ChangePassword(a.data(), b.data()); };
    auto writeCode = [](const Bytes& a, const Bytes&) { return FPM_WriteChallengeCode(a.data()); };
    const Row rows[] = {
        {"unlock, 16 x 01", unlock, ones, {}, 0xB0, ones + Bytes{0x10, 0x00}, 0x61, FPM_OK},
        {"unlock, 16 x FF", unlock, ffs16, {}, 0xB0, ffs16 + Bytes{0xF0, 0x0F}, 0x61, FPM_OK},
        {"unlock refused", unlock, ones, {}, 0xB0, ones + Bytes{0x10, 0x00}, 0xA1, FPM_ERR_LOCKED},
        {"change password: the second argument first", change, ones, twos, 0xB2,
         twos + Bytes{0x20, 0x00} + ones + Bytes{0x10, 0x00}, 0x61, FPM_OK},
        {"write challenge code, 32 x FF",
         writeCode,
         filled(32, 0xFF),
         {},
         0xB6,
         filled(32, 0xFF) + Bytes{0xE0, 0x1F},
         0x61,
         FPM_OK},
        {"write challenge code, 0 to 31",
         writeCode,
         counting(32),
         {},
         0xB6,
         counting(32) + Bytes{0xF0, 0x01},
         0x61,
         FPM_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(r.command, 0, static_cast<std::uint32_t>(r.block.size()), 0) + rawBlock(r.block))
            .reply(packet(r.command, 0, 0, r.result));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        EXPECT_EQ(r.rc, r.call(r.first, r.second));
        p.finish();
        closeLink();
    }
}

// The password calls copy the passwords into blocks of their own (wiped on the way out): every way out
// returns what it returned before, and the caller's passwords are left as they were.
TEST_F(MaintenanceTest, PasswordCallsReturnTheirCodeOnEveryPath) {
    const Bytes ones = filled(16, 0x01), twos = filled(16, 0x02);
    struct Row {
        const char* what;
        bool change;          // FPM_ChangePassword, else FPM_Unlock
        bool link;            // a peer on the line
        bool answers;         // the peer takes the request and its block and answers
        std::uint8_t result;  // the answer's result byte
        int rc;
    };
    const Row rows[] = {
        {"unlock, silent module", false, true, false, 0, FPM_ERR_SOCKET_READ},
        {"unlock, refused", false, true, true, 0xA1, FPM_ERR_LOCKED},
        {"unlock, accepted", false, true, true, 0x61, FPM_OK},
        {"unlock, link closed", false, false, false, 0, FPM_ERR_SOCKET_WRITE},  // the write code of TCP, opened last
        {"change, silent module", true, true, false, 0, FPM_ERR_SOCKET_READ},
        {"change, refused", true, true, true, 0xA1, FPM_ERR_LOCKED},
        {"change, accepted", true, true, true, 0x61, FPM_OK},
        {"change, link closed", true, false, false, 0, FPM_ERR_SOCKET_WRITE},
    };
    FPM_SetGenericCommandTimeout(200);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::uint8_t command = r.change ? 0xB2 : 0xB0;
        const Bytes block = r.change ? twos + Bytes{0x20, 0x00} + ones + Bytes{0x10, 0x00} : ones + Bytes{0x10, 0x00};
        ScriptedPeer p = ScriptedPeer::tcp();
        if (r.link) {
            auto& step = p.expect(packet(command, 0, static_cast<std::uint32_t>(block.size()), 0) + rawBlock(block));
            if (r.answers) step.reply(packet(command, 0, 0, r.result));
            ASSERT_EQ(FPM_OK, openLink(p));
            p.start();
        }
        Bytes first = ones, second = twos;
        EXPECT_EQ(r.rc, r.change ? FPM_ChangePassword(first.data(), second.data()) : FPM_Unlock(first.data()));
        EXPECT_PRED_FORMAT2(SameBytes, ones, first);
        EXPECT_PRED_FORMAT2(SameBytes, twos, second);
        if (r.link) p.finish();
        closeLink();
    }
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_Unlock(nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ChangePassword(ones.data(), nullptr));
}

TEST_F(MaintenanceTest, ReadChallengeCodeChecksTheCodeBeforeHandingItOver) {
    const Bytes code = counting(32);  // sum 496: F0 01
    struct Row {
        const char* what;
        Bytes answer;
        int rc;
    };
    // The two checksum rows each spoil one byte, so a check of only half the sum would fail one of
    // them. The end byte row is put together by hand because rawBlock would append the right one,
    // and it expects a different error from a bad sum.
    const Row rows[] = {
        {"good", packet(0xB5, 0, 0, 0x61) + rawBlock(code + Bytes{0xF0, 0x01}), FPM_OK},
        {"high checksum byte wrong", packet(0xB5, 0, 0, 0x61) + rawBlock(code + Bytes{0xF0, 0x02}), FPM_ERR_PACKET},
        {"low checksum byte wrong", packet(0xB5, 0, 0, 0x61) + rawBlock(code + Bytes{0xF1, 0x01}), FPM_ERR_PACKET},
        {"wrong end byte", packet(0xB5, 0, 0, 0x61) + code + Bytes{0xF0, 0x01, 0x0B}, FPM_ERR_DATA_ERROR},
        {"refused: no block follows", packet(0xB5, 0, 0, 0xA1), FPM_ERR_LOCKED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(0xB5)).reply(r.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // The 8 spare bytes reveal a write past the 32 code bytes, such as the checksum landing in
        // the caller's buffer. After a failure all 40 must still be 0xEE.
        Bytes buf(32 + 8, 0xEE);
        EXPECT_EQ(r.rc, FPM_ReadChallengeCode(buf.data()));
        const Bytes want = r.rc == FPM_OK ? code + filled(8, 0xEE) : filled(40, 0xEE);
        EXPECT_PRED_FORMAT2(SameBytes, want, buf);
        p.finish();
        closeLink();
    }
}

TEST_F(MaintenanceTest, ReadChallengeCodeTransferErrorLeavesTheBufferAlone) {
    FPM_SetGenericCommandTimeout(200);
    ScriptedPeer peer = ScriptedPeer::tcp();
    // The result byte reports success, but only 20 of the 32 code bytes follow, so the read fails
    // midway. The short time-out set above limits how long it can wait for the rest.
    peer.expect(packet(0xB5)).reply(packet(0xB5, 0, 0, 0x61) + counting(20));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Bytes buf(32, 0xEE);
    const int rc = FPM_ReadChallengeCode(buf.data());
    // Either read error will do; what matters is that the partial code never reaches the buffer.
    EXPECT_TRUE(rc == FPM_ERR_SOCKET_READ || rc == FPM_ERR_SOCKET_READ_INCOMPLETE) << rc;
    EXPECT_PRED_FORMAT2(SameBytes, filled(32, 0xEE), buf);
    peer.finish();
}

// Calibration runs with an 8 s time-out of its own; the caller's comes back on every path.
TEST_F(MaintenanceTest, CalibrateSensorUsesItsOwnTimeoutAndRestoresTheCallers) {
    struct Row {
        const char* what;
        int pauseMs;
        Bytes answer;
        int rc;
    };
    // The 700 ms pause outlasts the 300 ms set below, so the first row passes only if calibration
    // waits longer than the caller's time-out. The second takes the failure path, where the 300
    // must come back too.
    const Row rows[] = {
        {"slower than the caller's time-out", 700, packet(0x1A, 0, 0, 0x61), FPM_OK},
        {"broken answer", 0, withBadChecksum(packet(0x1A, 0, 0, 0x61)), FPM_ERR_PACKET},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(0x1A)).pause(r.pauseMs).reply(r.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetGenericCommandTimeout(300);
        EXPECT_EQ(r.rc, FPM_CalibrateSensor());
        EXPECT_EQ(300, FPM_GetGenericCommandTimeout());
        p.finish();
        closeLink();
    }
}
