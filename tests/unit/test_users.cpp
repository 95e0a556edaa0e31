// SPDX-License-Identifier: Apache-2.0
// The user list and the access rules against a scripted module: folding template records into users, the
// older ID list, the caller's room, the listing time-outs, the rule commands, the ID lists and sorting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// The fixture brings `peer`, the scripted module, and `open()`. The tests queue the expected
// requests and answers first, then open the link, call the library, and end with `peer.finish()`.
// Tests that loop over cases build their own `ScriptedPeer` for each case, so that one case's
// leftovers cannot feed the next.
class UsersTest : public TcpServiceTest {};

// One record of the module's user-info list: user ID, byte 4, byte 5, template tag.
Bytes userRecord(std::uint32_t id, std::uint8_t b4, std::uint8_t b5, std::uint16_t tag) {
    // Eight bytes per record, numbers low byte first. The tests pin down the packing. The high
    // half of byte 4 is the security level and the low half the template attribute, so 0xC7 reads
    // as 12 and 7. In byte 5 the top two bits are the authentication type and the next two the
    // administrator level, so 0x60 reads as type 1, level 2.
    return le32(id) + Bytes{b4, b5, static_cast<std::uint8_t>(tag), static_cast<std::uint8_t>(tag >> 8)};
}

// FPM_GetMaxNumOfTemplate as the listing reads it: free places, then stored templates.
Script& answerRoom(Script& s, std::uint32_t free, std::uint32_t stored) {
    // The order matters, since the script is matched request by request: 0x74 is asked before
    // 0x73. The room is the sum of the two answers, so 0 free and 1 stored give room for one
    // template.
    answerParameter(s, false, 0x74, free);
    return answerParameter(s, false, 0x73, stored);
}

// Progress calls with the generic time-out in force at the moment of the call.
struct ProgressCall {
    int index;
    int total;
    // Sampled inside the callback, because the listing puts the caller's value back before it
    // returns. The tests expect 20000 for the plain list, 10000 for the extended one and the
    // caller's 1000 on the older module's path.
    int genericTimeout;
    bool operator==(const ProgressCall&) const = default;
};
// A global, since the callback is a plain function and cannot carry a capture. It outlives a test,
// so each test that compares it clears it before the listing.
std::vector<ProgressCall> g_progress;
int recordUserProgress(int index, int total) {
    g_progress.push_back({index, total, FPM_GetGenericCommandTimeout()});
    return 0;
}

}  // namespace

// Three records for two users: the two records of user 7 become one entry with a count of 2, and
// user 3 follows with a count of 1. Users keep the order in which they first appear, 7 before 3;
// the listing does not sort by ID.
TEST_F(UsersTest, ListFoldsTemplateRecordsIntoOneRecordPerUser) {
    const Bytes block = userRecord(7, 0x30, 0x20, 0x1111) + userRecord(7, 0x30, 0x20, 0x2222) +
                        userRecord(3, 0x00, 0x00, 0x3333);
    answerRoom(peer.script(), 10, 3);
    // The answer announces 3 records in 3 x 8 = 24 bytes. The request offers packets of 4096, but
    // the module sends 16 and then 8 bytes, so the host has to go by what each packet holds and
    // not by the size it asked for.
    peer.expect(packet(0x86, 0, 4096, 0)).reply(packet(0x86, 3, 24, 0x61));
    giveDataPackets(peer.script(), false, 0x86, block, 16);
    open();
    g_progress.clear();
    FPM_SetUserInfoCallback(recordUserProgress);
    UserInfo users[10];
    // Filling with 0xEE makes untouched memory recognisable: the checks on `reserved` and on
    // `users[2]` below depend on it.
    std::memset(users, 0xEE, sizeof users);
    std::uint32_t numOfUser = 0, numOfTemplate = 0;
    ASSERT_EQ(FPM_OK, FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate));
    EXPECT_EQ(2u, numOfUser);
    EXPECT_EQ(3u, numOfTemplate);
    EXPECT_EQ(7u, users[0].userID);
    EXPECT_EQ(2, users[0].numOfTemplate);
    EXPECT_EQ(3, users[0].securityLevel);
    EXPECT_EQ(2, users[0].adminLevel);
    EXPECT_EQ(3u, users[1].userID);
    EXPECT_EQ(1, users[1].numOfTemplate);
    EXPECT_EQ(0, users[1].securityLevel);
    EXPECT_EQ(0, users[1].adminLevel);
    EXPECT_EQ(0xEE, users[0].reserved) << "the reserved byte is not written";
    EXPECT_EQ(0xEEEEEEEEu, users[2].userID) << "nothing written past the users";
    // Progress per record, with the listing's own time-out; the caller's is back afterwards.
    EXPECT_EQ((std::vector<ProgressCall>{{0, 3, 20000}, {1, 3, 20000}, {2, 3, 20000}}), g_progress);
    EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());
    peer.finish();
}

TEST_F(UsersTest, ExtendedListKeepsRulesTagsAndAttributesPerTemplate) {
    // User 4 holds eleven templates, interleaved with user 8; byte 5 = 0xD0 is administrator level 1 and
    // authentication type 3.
    Bytes block;
    for (int t = 0; t < 11; ++t) {
        block = block +
                userRecord(4, static_cast<std::uint8_t>(0x50 | t), 0xD0, static_cast<std::uint16_t>(0xA000 + t));
        if (t == 1) block = block + userRecord(8, 0xC7, 0x60, 0xBEEF);
    }
    answerRoom(peer.script(), 100, 12);
    FPM_SetDefaultPacketSize(256);
    peer.expect(packet(0x86, 0, 256, 0)).reply(packet(0x86, 12, 96, 0x61));
    giveDataPackets(peer.script(), false, 0x86, block, 256);
    open();
    g_progress.clear();
    FPM_SetUserInfoCallback(recordUserProgress);
    UserInfoEx users[3] = {};
    std::uint32_t numOfUser = 0, numOfTemplate = 0;
    ASSERT_EQ(FPM_OK, FPM_GetAllUserInfoEx(users, &numOfUser, &numOfTemplate));
    EXPECT_EQ(2u, numOfUser);
    EXPECT_EQ(12u, numOfTemplate);
    const UserInfoEx& a = users[0];
    EXPECT_EQ(4u, a.userID);
    EXPECT_EQ(11, a.numOfTemplate);
    EXPECT_EQ(0x13, a.rule);
    EXPECT_EQ(5, a.securityLevel);
    for (unsigned t = 0; t < 10; ++t) {
        EXPECT_EQ(0xA000u + t, a.templateTag[t]) << t;
        EXPECT_EQ(t, a.templateAttribute[t]) << t;
    }
    const UserInfoEx& b = users[1];
    EXPECT_EQ(8u, b.userID);
    EXPECT_EQ(1, b.numOfTemplate);
    EXPECT_EQ(0x21, b.rule);  // administrator level 2, authentication type 1
    EXPECT_EQ(12, b.securityLevel);
    EXPECT_EQ(7, b.templateAttribute[0]);
    EXPECT_EQ(0xBEEFu, b.templateTag[0]);
    ASSERT_EQ(12u, g_progress.size());
    EXPECT_EQ((ProgressCall{11, 12, 10000}), g_progress.back());
    EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());
    peer.finish();
}

// A module without command 0x86 lists one ID per template; the administrator levels are read user by user,
// with the caller's own time-out.
TEST_F(UsersTest, OlderModuleListsUserIDsAndReadsEachAdministratorLevel) {
    for (const bool ex : {false, true}) {
        SCOPED_TRACE(ex ? "UserInfoEx" : "UserInfo");
        ScriptedPeer p = ScriptedPeer::tcp();
        answerRoom(p.script(), 10, 3);
        p.expect(packet(0x86, 0, 4096, 0)).reply(packet(0x86, 0, 0, 0x75));
        // One ID per template, 3 x 4 = 12 bytes: user 5 appears twice and so gets a count of 2.
        // The level is then asked once per user, not once per ID, which is why the script holds a
        // single 0x66 request for user 5.
        p.expect(packet(0x18)).reply(packet(0x18, 3, 12, 0x61) + rawBlock(le32(5) + le32(5) + le32(9)));
        p.expect(packet(0x66, 5)).reply(packet(0x66, 5, 2, 0x61));
        p.expect(packet(0x66, 9)).reply(packet(0x66, 9, 0, 0x75));  // no levels: level 0
        // Each pass has its own peer and connection, in the order openLink, start, finish,
        // closeLink. The room answers are scripted again in both passes, so a capacity remembered
        // from the first pass would leave the second script's opening requests unasked.
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_InitSysParameter();
        g_progress.clear();
        FPM_SetUserInfoCallback(recordUserProgress);
        std::uint32_t numOfUser = 0, numOfTemplate = 0;
        if (ex) {
            UserInfoEx users[3];
            std::memset(users, 0xEE, sizeof users);
            ASSERT_EQ(FPM_OK, FPM_GetAllUserInfoEx(users, &numOfUser, &numOfTemplate));
            EXPECT_EQ(5u, users[0].userID);
            EXPECT_EQ(2, users[0].numOfTemplate);
            // Level 2 from the 0x66 answer lands in the high half of `rule`; the ID list carries
            // no authentication type, so the low half is 0.
            EXPECT_EQ(0x20, users[0].rule);
            EXPECT_EQ(0xEE, users[0].securityLevel) << "only ID, count and level are written";
            EXPECT_EQ(0xEEEEEEEEu, users[0].templateTag[0]);
            EXPECT_EQ(9u, users[1].userID);
            EXPECT_EQ(0x00, users[1].rule);
        } else {
            UserInfo users[3];
            std::memset(users, 0xEE, sizeof users);
            ASSERT_EQ(FPM_OK, FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate));
            EXPECT_EQ(5u, users[0].userID);
            EXPECT_EQ(2, users[0].numOfTemplate);
            EXPECT_EQ(2, users[0].adminLevel);
            // Unlike the extended record, the plain one has its security level set to 0 here,
            // although the older list does not report one: the 0xEE fill is gone.
            EXPECT_EQ(0, users[0].securityLevel);
            EXPECT_EQ(9u, users[1].userID);
            EXPECT_EQ(1, users[1].numOfTemplate);
            EXPECT_EQ(0, users[1].adminLevel);
        }
        EXPECT_EQ(2u, numOfUser);
        EXPECT_EQ(3u, numOfTemplate);
        EXPECT_EQ((std::vector<ProgressCall>{{0, 3, 1000}, {1, 3, 1000}, {2, 3, 1000}}), g_progress);
        p.finish();
        closeLink();
    }
}

// A capacity read as 0 free places is cached like any other value: the listing uses the room the caller was
// told, although the module would answer more when asked again.
TEST_F(UsersTest, ListingUsesTheRoomTheCallerWasToldWhenNothingIsFree) {
    // The two room answers are scripted once, for the direct call below. If the listing asked
    // again, its request would meet the 0x86 expectation and not match. With a room of 1, the 3
    // announced records are refused, and no data packets are scripted.
    answerRoom(peer.script(), 0, 1);
    peer.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 3, 24, 0x61));
    open();
    std::uint32_t room = 0;
    ASSERT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&room));
    ASSERT_EQ(1u, room);
    UserInfo users[2];
    std::memset(users, 0xEE, sizeof users);
    std::uint32_t numOfUser = 0, numOfTemplate = 0;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate));
    EXPECT_EQ(0xEEEEEEEEu, users[1].userID) << "nothing past the room of one user";
    peer.finish();
}

// An older module's side of a listing whose ID list (ids in bytes) is refused before its data: the store
// holds `stored` templates and nothing is free.
static std::function<void(Script&)> olderList(std::uint32_t stored, std::uint32_t ids, std::uint32_t bytes) {
    // Captured by value, because the returned function runs long after the parameters of this call
    // are gone.
    return [=](Script& s) {
        answerRoom(s, 0, stored);
        s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x75));
        s.expect(packet(0x18)).reply(packet(0x18, ids, bytes, 0x61));
    };
}

// What the listing allocates follows the data that arrives, not the announcement: a module reporting a huge
// store that announces 2 GiB of records and sends 8 bytes costs the host no more than those bytes (the
// child's address space could not take the announced size). The array has room for the users that come.
TEST_F(UsersTest, ListingAllocatesWhatArrivesNotWhatIsAnnounced) {
    answerRoom(peer.script(), 0x10000000u, 0);
    // The sizes are chosen to pass the checks on the announcement. A room of 0x10000000 records of
    // 8 bytes is 0x80000000 bytes, and 0x7FFFFFF8 is one record less. The one record announced
    // also fits, so the call gets as far as receiving data.
    peer.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 1, 0x7FFFFFF8u, 0x61));
    peer.reply(dataChunk(false, 0x86, 0, 1, userRecord(4, 0, 0, 0))).expect(dataAck(false, 0x86));
    open();
    // The limit is 256 MiB, an eighth of the announced size. The status travels negated, so the
    // expectation below negates the error code as well.
    const int status = withAddressSpaceLimit(256u << 20, [] {
        UserInfo users[4];
        std::uint32_t numOfUser = 0, numOfTemplate = 0;
        return -FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate);
    });
    EXPECT_EQ(-FPM_ERR_DATA_ERROR, status) << "the transfer ended early, without a memory error";
    peer.finish();
}

TEST_F(UsersTest, ListingFailuresAndRefusals) {
    struct Row {
        const char* what;
        std::function<void(Script&)> script;
        int rc;
        std::uint32_t users;  // on success
    };
    const Row rows[] = {
        {"busy module",
         [](Script& s) {
             answerRoom(s, 10, 0);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x80));
         },
         FPM_ERR_BUSY, 0},
        {"room cannot be read: nothing listed",
         [](Script& s) { s.expect(packet(0x03, 0, 0, 0x74)).reply(packet(0x03, 0, 0, 0x69)); }, FPM_ERR_NOT_FOUND, 0},
        {"more records than announced bytes: refused before the data",
         [](Script& s) {
             answerRoom(s, 10, 3);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 3, 16, 0x61));
         },
         FPM_ERR_DATA_ERROR, 0},
        {"more records than the store holds: refused before the data",
         [](Script& s) {
             answerRoom(s, 1, 0);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 3, 24, 0x61));
         },
         FPM_ERR_DATA_ERROR, 0},
        {"4 GiB of data announced: refused before anything is allocated",
         [](Script& s) {
             answerRoom(s, 1, 1);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 1, 0xFFFFFFF8u, 0x61));
         },
         FPM_ERR_DATA_ERROR, 0},
        {"the last data packet comes before the announced size",
         [](Script& s) {
             answerRoom(s, 0, 2);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 2, 16, 0x61));
             giveDataPackets(s, false, 0x86, userRecord(1, 0, 0, 0), 4096);
         },
         FPM_ERR_DATA_ERROR, 0},
        {"an empty data packet not marked last",
         [](Script& s) {
             answerRoom(s, 0, 1);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 1, 8, 0x61));
             s.reply(packet(0x86, 0 << 16 | 2, 0) + le32(0)).expect(packet(0x86, 0, 0, 0x82));
         },
         FPM_ERR_DATA_ERROR, 0},
        {"a data packet with a bad checksum",
         [](Script& s) {
             answerRoom(s, 10, 1);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 1, 8, 0x61));
             s.reply(packet(0x86, 1, 8) + userRecord(1, 0, 0, 0) + le32(99)).expect(packet(0x86, 0, 0, 0x82));
         },
         FPM_ERR_DATA_ERROR, 0},
        {"older module, empty list: no data read",
         [](Script& s) {
             answerRoom(s, 10, 0);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x75));
             s.expect(packet(0x18)).reply(packet(0x18, 0, 0, 0x61));
         },
         FPM_OK, 0},
        {"older module refuses the list",
         [](Script& s) {
             answerRoom(s, 10, 0);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x75));
             s.expect(packet(0x18)).reply(packet(0x18, 0, 0, 0x69));
         },
         FPM_ERR_NOT_FOUND, 0},
        {"older module, level read fails",
         [](Script& s) {
             answerRoom(s, 10, 1);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x75));
             s.expect(packet(0x18)).reply(packet(0x18, 1, 4, 0x61) + rawBlock(le32(5)));
             s.expect(packet(0x66, 5)).reply(packet(0x66, 5, 0, 0x80));
         },
         FPM_ERR_BUSY, 0},
        {"older module, more IDs than the store holds", olderList(2, 3, 12), FPM_ERR_DATA_ERROR, 0},
        {"older module, 2 GiB announced", olderList(2, 1, 0x7FFFFFFFu), FPM_ERR_DATA_ERROR, 0},
        {"older module, IDs beyond announced bytes", olderList(2, 2, 4), FPM_ERR_DATA_ERROR, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        againstScriptedModule(r.script, [&] {
            UserInfo users[2];
            std::memset(users, 0xEE, sizeof users);
            std::uint32_t numOfUser = 77, numOfTemplate = 77;
            EXPECT_EQ(r.rc, FPM_GetAllUserInfo(users, &numOfUser, &numOfTemplate));
            if (r.rc == FPM_OK) {
                EXPECT_EQ(r.users, numOfUser);
            } else {
                EXPECT_EQ(77u, numOfUser) << "counts are written on success only";
            }
            EXPECT_EQ(0xEEEEEEEEu, users[1].userID) << "nothing past the room of one user";
            EXPECT_EQ(1000, FPM_GetGenericCommandTimeout());
        });
    }
}

TEST_F(UsersTest, NullArgumentsSendNothing) {
    open();
    UserInfo u[1];
    UserInfoEx ux[1];
    std::uint32_t n = 0, t = 0, v = 0;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAllUserInfo(nullptr, &n, &t));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAllUserInfo(u, nullptr, &t));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAllUserInfoEx(ux, &n, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAdminLevel(1, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetEntranceLimit(1, nullptr, &v));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetBlacklist(nullptr, &n));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetUserIDByAuthType(1, &v, nullptr));
    // Returns nothing to check; with a count of 3 it passes if the null array is not touched.
    FPM_SortUserInfo(nullptr, 3);
    peer.finish();  // any byte sent shows up as unexpected
}

TEST(SortUserInfo, SortsByAscendingIDAndMovesWholeRecords) {
    // The fields are ID, template count, administrator level, security level and reserved.
    // 0xFFFFFFF0 would be -16 as a signed number and would sort first.
    UserInfo users[] = {{30, 1, 3, 0, 0}, {2, 2, 0, 5, 0}, {17, 3, 1, 1, 0}, {0xFFFFFFF0u, 4, 0, 0, 0}};
    FPM_SortUserInfo(users, 4);
    EXPECT_EQ(2u, users[0].userID);
    EXPECT_EQ(2, users[0].numOfTemplate);
    EXPECT_EQ(5, users[0].securityLevel);
    EXPECT_EQ(17u, users[1].userID);
    EXPECT_EQ(30u, users[2].userID);
    EXPECT_EQ(3, users[2].adminLevel);
    EXPECT_EQ(0xFFFFFFF0u, users[3].userID) << "IDs compare unsigned";
    FPM_SortUserInfo(users, 0);
}

// Every rule command over one connection: the request, the answer, the return code and the value read.
TEST_F(UsersTest, RuleCommands) {
    struct Row {
        const char* what;
        std::function<int(std::uint32_t&)> call;
        Bytes request;
        Bytes answer;
        int rc;
        std::optional<std::uint32_t> value;
    };
    const Row rows[] = {
        {"set admin level",
         [](std::uint32_t&) { return FPM_SetAdminLevel(5, 3); },
         packet(0x65, 5, 3),
         packet(0x65, 5, 0, 0x61),
         FPM_OK,
         {}},
        {"get admin level", [](std::uint32_t& v) { return FPM_GetAdminLevel(5, &v); }, packet(0x66, 5),
         packet(0x66, 5, 2, 0x61), FPM_OK, 2},
        {"get admin level, unknown user", [](std::uint32_t& v) { return FPM_GetAdminLevel(6, &v); }, packet(0x66, 6),
         packet(0x66, 6, 9, 0x69), FPM_ERR_NOT_FOUND, 1234},
        {"clear admin levels",
         [](std::uint32_t&) { return FPM_ClearAllAdminLevel(); },
         packet(0x67),
         packet(0x67, 0, 0, 0x61),
         FPM_OK,
         {}},
        {"set security level",
         [](std::uint32_t&) { return FPM_SetSecurityLevel(8, 13); },
         packet(0x6B, 8, 13),
         packet(0x6B, 8, 0, 0x61),
         FPM_OK,
         {}},
        {"get security level", [](std::uint32_t& v) { return FPM_GetSecurityLevel(8, &v); }, packet(0x6C, 8),
         packet(0x6C, 8, 7, 0x61), FPM_OK, 7},
        {"set auth type, unsupported",
         [](std::uint32_t&) { return FPM_SetAuthType(9, 1); },
         packet(0xA3, 9, 1),
         packet(0xA3, 9, 0, 0x75),
         FPM_ERR_UNSUPPORTED,
         {}},
        {"get auth type", [](std::uint32_t& v) { return FPM_GetAuthType(9, &v); }, packet(0xA4, 9),
         packet(0xA4, 9, 3, 0x61), FPM_OK, 3},
        {"reset auth types",
         [](std::uint32_t&) { return FPM_ResetAllAuthType(); },
         packet(0xA5),
         packet(0xA5, 0, 0, 0x61),
         FPM_OK,
         {}},
        {"add to blacklist", [](std::uint32_t& v) { return FPM_AddBlacklist(12, &v); }, packet(0xF3, 12),
         packet(0xF3, 12, 4, 0x61), FPM_OK, 4},
        {"delete from blacklist", [](std::uint32_t& v) { return FPM_DeleteBlacklist(12, &v); }, packet(0xF4, 12),
         packet(0xF4, 12, 3, 0x61), FPM_OK, 3},
        {"clear blacklist",
         [](std::uint32_t&) { return FPM_DeleteAllBlacklist(); },
         packet(0xF6),
         packet(0xF6, 0, 0, 0x61),
         FPM_OK,
         {}},
        {"set entrance limit",
         [](std::uint32_t&) { return FPM_SetEntranceLimit(4, 7); },
         packet(0xF0, 4, 7),
         packet(0xF0, 4, 0, 0x61),
         FPM_OK,
         {}},
        {"get entrance limit", [](std::uint32_t& v) { return FPM_GetEntranceLimit(4, &v, nullptr); }, packet(0xF1, 4),
         packet(0xF1, 0x99, 5, 0x61), FPM_OK, 5},
        {"clear entrance limits",
         [](std::uint32_t&) { return FPM_ClearAllEntranceLimit(); },
         packet(0xF2),
         packet(0xF2, 0, 0, 0x80),
         FPM_ERR_BUSY,
         {}},
    };
    for (const Row& r : rows) peer.expect(r.request).reply(r.answer);
    open();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::uint32_t v = 1234;
        EXPECT_EQ(r.rc, r.call(v));
        if (r.value) {
            EXPECT_EQ(*r.value, v);
        }
    }
    peer.finish();
}

TEST_F(UsersTest, EntranceLimitAlsoGivesTheAnswersParam) {
    peer.expect(packet(0xF1, 4)).reply(packet(0xF1, 0x99, 5, 0x61));
    open();
    std::uint32_t limit = 0, param = 0;
    EXPECT_EQ(FPM_OK, FPM_GetEntranceLimit(4, &limit, &param));
    EXPECT_EQ(5u, limit);
    EXPECT_EQ(0x99u, param);
    peer.finish();
}

TEST_F(UsersTest, UserIDsByAuthenticationType) {
    struct Row {
        const char* what;
        Bytes answer;
        int rc;
        std::uint32_t count;  // 0xEEEE: not written
        std::vector<std::uint32_t> ids;
    };
    const Row rows[] = {
        {"three IDs",
         packet(0xA6, 3, 12, 0x61) + rawBlock(le32(4) + le32(0x80000001u) + le32(9)),
         FPM_OK,
         3,
         {4, 0x80000001u, 9}},
        {"none: no data read", packet(0xA6, 0, 12, 0x61), FPM_OK, 0, {}},
        {"more bytes than the room", packet(0xA6, 3, 4100, 0x61), FPM_ERR_DATA_ERROR, 0xEEEE, {}},
        {"more IDs than the room", packet(0xA6, 1025, 4096, 0x61), FPM_ERR_DATA_ERROR, 0xEEEE, {}},
        {"IDs beyond the announced bytes", packet(0xA6, 3, 8, 0x61), FPM_ERR_DATA_ERROR, 0xEEEE, {}},
        {"bad end byte", packet(0xA6, 1, 4, 0x61) + le32(4) + Bytes{0x0D}, FPM_ERR_DATA_ERROR, 0xEEEE, {}},
        {"unsupported", packet(0xA6, 0, 0, 0x75), FPM_ERR_UNSUPPORTED, 0xEEEE, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(0xA6, 0, 3)).reply(r.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::vector<std::uint32_t> ids(FPM_MAX_ID_LIST, 0xEEEEEEEEu);
        std::uint32_t count = 0xEEEE;
        EXPECT_EQ(r.rc, FPM_GetUserIDByAuthType(FPM_AUTH_REJECT, ids.data(), &count));
        EXPECT_EQ(r.count, count);
        for (std::size_t i = 0; i < r.ids.size(); ++i) EXPECT_EQ(r.ids[i], ids[i]);
        p.finish();
        closeLink();
    }
}

TEST_F(UsersTest, Blacklist) {
    struct Row {
        const char* what;
        int packetSize;
        Bytes answer;
        Bytes ids;  // sent as data packets after the answer
        int rc;
    };
    const Bytes three = le32(12) + le32(0xFFFFFFFFu) + le32(3);
    const Row rows[] = {
        {"three IDs", 4096, packet(0xF5, 3, 12, 0x61), three, FPM_OK},
        {"chunks of 256 bytes", 256, packet(0xF5, 100, 400, 0x61), testPattern(400), FPM_OK},
        {"more bytes than the room", 4096, packet(0xF5, 3, 4100, 0x61), {}, FPM_ERR_DATA_ERROR},
        {"more IDs than the room", 4096, packet(0xF5, 2000, 4096, 0x61), {}, FPM_ERR_DATA_ERROR},
        {"IDs beyond the announced bytes", 4096, packet(0xF5, 4, 12, 0x61), {}, FPM_ERR_DATA_ERROR},
        {"refused", 4096, packet(0xF5, 0, 0, 0x69), {}, FPM_ERR_NOT_FOUND},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FPM_SetDefaultPacketSize(r.packetSize);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(0xF5, 0, static_cast<std::uint32_t>(r.packetSize))).reply(r.answer);
        if (!r.ids.empty()) giveDataPackets(p.script(), false, 0xF5, r.ids, static_cast<std::size_t>(r.packetSize));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // One element more than the list's room, as a guard: the check after the branches looks at
        // it on success and on failure.
        std::vector<std::uint32_t> ids(FPM_MAX_ID_LIST + 1, 0xEEEEEEEEu);
        std::uint32_t count = 0xEEEE;
        EXPECT_EQ(r.rc, FPM_GetBlacklist(ids.data(), &count));
        if (r.rc == FPM_OK) {
            EXPECT_EQ(r.ids.size() / 4, count);
            Bytes got(r.ids.size());
            // The array is compared as raw bytes with what was sent, so the test counts on a host
            // that stores integers low byte first, like the wire.
            std::memcpy(got.data(), ids.data(), got.size());
            EXPECT_PRED_FORMAT2(SameBytes, r.ids, got);
        } else {
            EXPECT_EQ(0xEEEEu, count);
            EXPECT_EQ(0xEEEEEEEEu, ids[0]);
        }
        EXPECT_EQ(0xEEEEEEEEu, ids[FPM_MAX_ID_LIST]);
        p.finish();
        closeLink();
    }
}
