// SPDX-License-Identifier: Apache-2.0
// A module that misbehaves on purpose: transfers it marks finished before the announced size, answers that
// never end, bytes that never form a packet, and transfer time-outs on TCP that an earlier serial link's
// rate must not stretch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

class HostileModuleTest : public TcpServiceTest {};

constexpr std::uint32_t kTemplate = 384;

int keepWaiting(int result) { return result == FPM_RESULT_SCAN_SUCCESS ? 0 : 1; }

}  // namespace

// A transfer the module marks as finished before the announced size arrived is refused: the caller's own
// memory is never handed back as data.
TEST_F(HostileModuleTest, ShortTransfersAreRefused) {
    struct Row {
        const char* what;
        std::function<void(Script&)> script;
        std::function<int(std::uint8_t*, std::uint32_t*)> call;
    };
    const Row rows[] = {
        {"all templates of a user",
         [](Script& s) {
             s.expect(packet(0x89, 5, kTemplate)).reply(packet(0x89, 5, 2 << 16 | kTemplate, 0x61));
             s.reply(dataChunk(false, 0x89, 0, 1, testPattern(kTemplate))).expect(dataAck(false, 0x89));
         },
         [](std::uint8_t* buf, std::uint32_t* count) { return FPM_ReadTemplate(5, buf, count); }},
        {"one template",
         [](Script& s) {
             s.expect(packet(0x89, 5, 3 << 16 | kTemplate, 1)).reply(packet(0x89, 5, kTemplate, 0x61));
             s.reply(dataChunk(false, 0x89, 0, 1, testPattern(100))).expect(dataAck(false, 0x89));
         },
         [](std::uint8_t* buf, std::uint32_t*) { return FPM_ReadOneTemplate(5, 3, buf); }},
        {"the log cache",
         [](Script& s) {
             s.expect(packet(0xEC, 0, 256)).reply(packet(0xEC, 2, 32, 0x61));
             s.reply(dataChunk(false, 0xEC, 0, 1, testPattern(16))).expect(dataAck(false, 0xEC));
         },
         [](std::uint8_t* buf, std::uint32_t* count) {
             int n = 77;
             const int rc = FPM_ReadLogCache(256, &n, reinterpret_cast<LogRecord*>(buf));
             *count = static_cast<std::uint32_t>(n);
             return rc;
         }},
        {"the blacklist",
         [](Script& s) {
             s.expect(packet(0xF5, 0, 4096)).reply(packet(0xF5, 3, 12, 0x61));
             s.reply(dataChunk(false, 0xF5, 0, 1, le32(7))).expect(dataAck(false, 0xF5));
         },
         [](std::uint8_t* buf, std::uint32_t* count) {
             return FPM_GetBlacklist(reinterpret_cast<std::uint32_t*>(buf), count);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        againstScriptedModule(r.script, [&] {
            // The largest room among the calls: the log cache's.
            std::vector<std::uint32_t> room(FPM_MAX_LOG_CACHE_RECORDS * FPM_LOG_RECORD_SIZE / 4, 0xEEEEEEEEu);
            std::uint32_t count = 77;
            EXPECT_EQ(FPM_ERR_DATA_ERROR, r.call(reinterpret_cast<std::uint8_t*>(room.data()), &count));
            EXPECT_EQ(77u, count) << "no count for a refused transfer";
        });
    }
}

// Answers that keep coming: each restarts the wait, but a call gives up after a bound no sound module
// reaches, as if the final answer had not come.
TEST_F(HostileModuleTest, EndlessAnswersEndTheCall) {
    struct Row {
        const char* what;
        Bytes answer;  // sent 80 times
        bool ex;
    };
    const Row rows[] = {
        {"answers to another command", packet(0x05, 0, 0, 0x61), false},
        {"scan success to a finger wait", packet(0x11, 0, 0, 0x62), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expectPacket(r.ex ? 0x11 : 0x04);
        for (int i = 0; i < 80; ++i) p.reply(r.answer);
        // A finger wait given up on is cancelled on the module.
        if (r.ex) p.expectPacket(FPM_CMD_CANCEL).reply(packet(FPM_CMD_CANCEL, 0, 0, 0x61));
        p.pause(3000);
        // Time-outs far above the bound below, so that a slow machine cannot make the time-out look like
        // the end.
        FPM_SetGenericCommandTimeout(6000);
        FPM_SetInputCommandTimeout(6000);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t param = 0, size = 0;
        std::uint8_t flag = 0;
        Stopwatch sw;
        const int rc = r.ex ? FPM_CommandEx(0x11, &param, &size, &flag, keepWaiting)
                            : FPM_Command(0x04, &param, &size, &flag);
        EXPECT_EQ(FPM_ERR_SOCKET_READ, rc);
        EXPECT_LT(sw.ms(), 2500) << "given up on the answers, not on a time-out";
        p.finish();
        closeLink();
    }
}

// Bytes that never form a packet do not prolong the wait for its start code.
TEST_F(HostileModuleTest, DripOfNoiseEndsWithTheTimeOut) {
    FPM_SetGenericCommandTimeout(400);
    peer.expectPacket(0x04);
    for (int i = 0; i < 30; ++i) peer.reply(Bytes{0x00}).pause(100);
    open();
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    Stopwatch sw;
    EXPECT_EQ(FPM_ERR_SOCKET_READ, FPM_Command(0x04, &param, &size, &flag));
    EXPECT_LT(sw.ms(), 2500) << "the 3 s drip does not prolong the 400 ms time-out";
    peer.finish();
}

// On TCP the transfer time-out is reckoned at the serial rate last applied, as behind a serial-to-network
// gateway: an image record that crosses the gateway's 9600 baud line in two seconds arrives whole. At
// 115200 baud the same record has 898 ms and times out, which also shows the wait bounded by the size.
TEST_F(HostileModuleTest, TransferTimeOutOnTcpFollowsTheLastSerialRate) {
    const Bytes pixels = testPattern(5000, 7);
    // 100 x 50, format 0: 5028 bytes, 8380 ms at 9600 baud, 698 ms at 115200, plus the generic 200 ms.
    const Bytes record = le32(100) + le32(50) + le32(0) + le32(0) + le32(0) + le32(5000) + le32(0) + pixels;
    for (const auto& [baud, ok] : {std::pair{9600, true}, std::pair{115200, false}}) {
        SCOPED_TRACE(baud);
        {
            ScriptedPeer serial = ScriptedPeer::pty();
            ASSERT_EQ(FPM_OK, openLink(serial, 0, baud));
            serial.start();
            serial.finish();
            closeLink();
        }
        FPM_SetGenericCommandTimeout(200);
        ScriptedPeer gateway = ScriptedPeer::tcp();
        gateway.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 0, 0x75));
        gateway.expect(packet(0x20))
            .reply(packet(0x20, 0, static_cast<std::uint32_t>(record.size()), 0x61))
            .pause(2000);
        gateway.reply(rawBlock(record));
        ASSERT_EQ(FPM_OK, openLink(gateway));
        gateway.start();
        std::vector<std::uint32_t> room(FPM_MAX_IMAGE_RECORD / 4);
        const int rc = FPM_ReadImage(reinterpret_cast<ImageRecord*>(room.data()));
        if (ok) {
            EXPECT_EQ(FPM_OK, rc);
            EXPECT_PRED_FORMAT2(SameBytes, record,
                                Bytes(reinterpret_cast<const std::uint8_t*>(room.data()),
                                      reinterpret_cast<const std::uint8_t*>(room.data()) + record.size()));
        } else {
            EXPECT_TRUE(rc == FPM_ERR_SOCKET_READ || rc == FPM_ERR_SOCKET_READ_INCOMPLETE) << rc;
        }
        gateway.finish();
        closeLink();
    }
}
