// SPDX-License-Identifier: Apache-2.0
// Template database files against a scripted module: the bytes of a saved file, progress, a failed save
// leaving the old file, a large save, loading on older and newer firmware, the rules applied, and broken
// files refused before the module is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "jobs/database.h"
#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// Pairs the scripted TCP peer of the base fixture with a temporary directory for the .db files.
// The base SetUp empties the parameter cache, so the parameter reads in the scripts really reach
// the wire instead of being answered from a value an earlier test left behind.
class DatabaseTest : public TcpServiceTest {
protected:
    TempDir dir;
};

// 384 is 0x0180, so in a little-endian file field it appears as the bytes 80 01 00 00.
constexpr std::uint32_t kTemplateSize = 384;
// The firmware value decides how a load enrols a user with several templates: in one command on
// this version, one command per template on the older one below. scriptEnrol has a branch for
// each.
constexpr std::uint32_t kNewFirmware = 0x53313530;  // "S1.50"
constexpr std::uint32_t kOldFirmware = 0x53313330;  // "S1.30"
constexpr std::uint32_t kFreePlaces = 3000;

// A user as the source module holds it.
struct ModuleUser {
    std::uint32_t id;
    std::uint8_t admin, auth, security;
    std::optional<std::uint32_t> entranceLimit;  // none: the module does not support the command
    Bytes templates;                             // n x kTemplateSize
    // Derived from the byte length, so templates must hold whole templates: 768 bytes give 2, and
    // a remainder would be dropped silently.
    std::uint32_t count() const { return static_cast<std::uint32_t>(templates.size() / kTemplateSize); }
    // Packs the four rules into one word, the entrance limit in the top byte and the admin level
    // in the lowest. Limit 3, security 5, auth 1 and admin 2 give 0x03050102. A missing limit
    // becomes 0, so a file cannot tell "not supported" from a limit of 0.
    std::uint32_t rules() const {
        return entranceLimit.value_or(0) << 24 | static_cast<std::uint32_t>(security) << 16 |
               static_cast<std::uint32_t>(auth) << 8 | admin;
    }
};

// The last argument counts whole templates, not bytes: 2 makes 768 bytes of pattern. The ID also
// goes into testPattern as its second argument.
ModuleUser user(std::uint32_t id, std::uint8_t admin, std::uint8_t auth, std::uint8_t security,
                std::optional<std::uint32_t> limit, std::uint32_t templates) {
    return {id, admin, auth, security, limit, testPattern(templates * kTemplateSize, id)};
}

// A .db file as the format lays it out.
Bytes dbFile(const std::vector<ModuleUser>& users, std::uint32_t numOfTemplate,
             std::uint32_t templateSize = kTemplateSize) {
    Bytes records;
    for (const ModuleUser& u : users)
        records = records + le32(u.id) + le32(u.rules()) + le32(u.count()) + le32(sum32(u.templates)) + u.templates;
    return le32(0x1F2F3F4F) + le32(static_cast<std::uint32_t>(users.size())) + le32(numOfTemplate) +
           le32(templateSize) + le32(static_cast<std::uint32_t>(records.size())) + records;
}

// The module's side of FPM_SaveDB.
void scriptSave(Script& s, const std::vector<ModuleUser>& users, std::uint32_t stored, bool reportsFree = true,
                std::uint32_t free = kFreePlaces) {
    Bytes list;
    std::uint32_t records = 0;
    for (const ModuleUser& u : users) {
        for (std::uint32_t t = 0; t < u.count(); ++t, ++records)
            list = list + le32(u.id) +
                   Bytes{static_cast<std::uint8_t>(u.security << 4 | t),
                         static_cast<std::uint8_t>(u.admin << 4 | u.auth << 6), 0, 0};
    }
    answerParameter(s, false, 0x73, stored);
    if (reportsFree) answerParameter(s, false, 0x74, free);  // the capacity bounds the listing
    else s.expect(packet(0x03, 0, 0, 0x74)).reply(packet(0x03, 0, 0, 0x69));
    s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, records, records * 8, 0x61));
    if (records > 0) giveDataPackets(s, false, 0x86, list, 4096);
    answerParameter(s, false, 0x64, kTemplateSize);
    for (const ModuleUser& u : users) {
        s.expect(packet(0xF1, u.id));
        if (u.entranceLimit) s.reply(packet(0xF1, u.id, *u.entranceLimit, 0x61));
        else s.reply(packet(0xF1, 0, 0, 0x75));
        s.expect(packet(0x89, u.id, 384)).reply(packet(0x89, u.id, u.count() << 16 | kTemplateSize, 0x61));
        giveDataPackets(s, false, 0x89, u.templates, kTemplateSize);
    }
}

// The parameters FPM_LoadDB reads before it erases the store: firmware, template size, capacity.
void scriptLoadChecks(Script& s, std::uint32_t firmware, std::uint32_t templateSize = kTemplateSize,
                      std::uint32_t free = kFreePlaces, std::uint32_t stored = 0) {
    // The order matters, as the peer expects the requests in sequence. These reads come before the
    // erase, so a file that does not suit the module can still be turned down with the store
    // intact.
    answerParameter(s, false, 0x6E, firmware);
    answerParameter(s, false, 0x64, templateSize);
    answerParameter(s, false, 0x74, free);
    answerParameter(s, false, 0x73, stored);
}

// The module's side of FPM_LoadDB up to the first enrolment; "Send Scan Success" was on (0x31).
void scriptLoadStart(Script& s, std::uint32_t firmware) {
    // The old value of 0x75 is read before the erase (0x17) and changed only after it. If that
    // read or the erase fails, there is therefore nothing to restore. Once 0x30 has been written,
    // the script of a load, finished or failed, has to end with 0x31 being written back.
    scriptLoadChecks(s, firmware);
    answerParameter(s, false, 0x75, 0x31);
    s.expect(packet(0x17)).reply(packet(0x17, 0, 0, 0x61));
    acceptParameter(s, false, 0x75, 0x30);
}

void scriptEnrol(Script& s, const ModuleUser& u, bool olderFirmware) {
    const std::uint32_t n = u.count();
    if (n == 0) return;
    auto enrolOne = [&](std::uint32_t count, const Bytes& templates) {
        s.expect(packet(0x87, u.id, count >= 2 ? count << 24 | kTemplateSize : kTemplateSize, 0x71))
            .reply(packet(0x87, 0, 0, 0x61));
        takeDataPackets(s, false, 0x87, templates, kTemplateSize);
        s.reply(packet(0x87, u.id, 0, 0x62)).reply(packet(0x87, u.id, 0, 0x61));
    };
    if (olderFirmware) {
        for (std::uint32_t t = 0; t < n; ++t) enrolOne(1, slice(u.templates, t * kTemplateSize, kTemplateSize));
    } else {
        enrolOne(n, u.templates);
    }
    s.expect(packet(0x65, u.id, u.admin)).reply(packet(0x65, u.id, 0, 0x61));
    s.expect(packet(0xA3, u.id, u.auth)).reply(packet(0xA3, u.id, 0, 0x61));
    s.expect(packet(0x6B, u.id, u.security)).reply(packet(0x6B, u.id, 0, 0x61));
    // A module without entrance limits refuses the command; the load goes on.
    s.expect(packet(0xF0, u.id, u.entranceLimit.value_or(0)))
        .reply(packet(0xF0, u.id, 0, u.entranceLimit ? 0x61 : 0x75));
}

// The user-info callback's (index, count) reports.
class UserProgress : public CallbackRecorder<UserProgress, std::pair<int, int>, int, int> {};

// Counts directory entries of any kind, so a temporary file left by a save shows up whatever its
// name.
std::size_t filesIn(const std::filesystem::path& d) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d)) ++n;
    return n;
}

}  // namespace

TEST_F(DatabaseTest, EmptyModuleGivesAHeaderOnly) {
    scriptSave(peer.script(), {}, 0);
    open();
    const auto path = dir / "empty.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    // Spelled out independently of dbFile, so a mistake shared by the helper and the library would
    // not pass here. The bytes are the magic number 0x1F2F3F4F, no users, no templates, template
    // size 0x0180 and a record length of 0.
    const Bytes expected{0x4F, 0x3F, 0x2F, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0, 0, 0, 0, 0, 0};
    EXPECT_PRED_FORMAT2(SameBytes, expected, readFile(path));
    peer.finish();
}

TEST_F(DatabaseTest, SavedFileHoldsEachUserWithRulesChecksumAndTemplates) {
    const std::vector<ModuleUser> users{user(7, 2, 1, 5, 3, 2), user(9, 0, 0, 0, std::nullopt, 1)};
    scriptSave(peer.script(), users, 3);
    open();
    UserProgress::take();
    FPM_SetUserInfoCallback(UserProgress::record);
    const auto path = dir / "two.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    const Bytes file = readFile(path);
    EXPECT_PRED_FORMAT2(SameBytes, dbFile(users, 3), file);
    // Spelled out: 16 + 768 bytes for the first user, its rules word, its checksum.
    ASSERT_EQ(20u + 16 + 768 + 16 + 384, file.size());
    EXPECT_PRED_FORMAT2(SameBytes, le32(16 + 768 + 16 + 384), slice(file, 16, 4));
    EXPECT_PRED_FORMAT2(SameBytes, le32(3u * (1u << 24) + 5u * (1u << 16) + 1u * (1u << 8) + 2u), slice(file, 24, 4));
    EXPECT_PRED_FORMAT2(SameBytes, le32(sum32(users[0].templates)), slice(file, 32, 4));
    EXPECT_PRED_FORMAT2(SameBytes, le32(0), slice(file, 20 + 16 + 768 + 4, 4)) << "no entrance limit: rules 0";
    // The listing reports its three records, then the save its two users.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {0, 2}, {1, 2}}), UserProgress::take());
    peer.finish();
}

// A module that does not report its free places is still saved: the listing is then bounded only by the
// data that arrives.
TEST_F(DatabaseTest, SaveWithoutTheCapacityParameter) {
    const std::vector<ModuleUser> users{user(7, 2, 1, 5, 3, 2)};
    scriptSave(peer.script(), users, 2, false);
    open();
    const auto path = dir / "nocap.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    EXPECT_PRED_FORMAT2(SameBytes, dbFile(users, 2), readFile(path));
    peer.finish();
}

// A save that fails part-way leaves the file that was there, and no temporary file.
TEST_F(DatabaseTest, FailedSaveKeepsTheOldFile) {
    const auto path = dir / "keep.db";
    const Bytes old = testPattern(100);
    writeFile(path, old);
    const std::vector<ModuleUser> users{user(7, 0, 0, 0, 1, 1), user(9, 0, 0, 0, 1, 1)};
    answerParameter(peer.script(), false, 0x73, 2);
    answerParameter(peer.script(), false, 0x74, kFreePlaces);
    peer.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 2, 16, 0x61));
    // Two entries of 8 bytes, matching the 2 and 16 announced above. The zero bytes stand for
    // template index 0 and rules of 0.
    giveDataPackets(peer.script(), false, 0x86, le32(7) + Bytes{0, 0, 0, 0} + le32(9) + Bytes{0, 0, 0, 0}, 4096);
    answerParameter(peer.script(), false, 0x64, kTemplateSize);
    peer.expect(packet(0xF1, 7)).reply(packet(0xF1, 7, 1, 0x61));
    peer.expect(packet(0x89, 7, 384)).reply(packet(0x89, 7, 1 << 16 | kTemplateSize, 0x61));
    giveDataPackets(peer.script(), false, 0x89, users[0].templates, kTemplateSize);
    peer.expect(packet(0xF1, 9)).reply(packet(0xF1, 9, 1, 0x61));
    // The refusal comes after the first user's templates have arrived in full, so the save breaks
    // off in the middle of its work and not at the start.
    peer.expect(packet(0x89, 9, 384)).reply(packet(0x89, 9, 0, 0x69));
    open();
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_SaveDB(path.c_str()));
    EXPECT_PRED_FORMAT2(SameBytes, old, readFile(path));
    // The one entry is keep.db itself; a second would be a leftover of the failed save.
    EXPECT_EQ(1u, filesIn(dir.path()));
    peer.finish();
}

TEST_F(DatabaseTest, SaveRefusals) {
    struct Row {
        const char* what;
        std::function<void(Script&)> script;
        std::string file;
        int rc;
    };
    const Row rows[] = {
        {"stored count cannot be read",
         [](Script& s) { s.expect(packet(0x03, 0, 0, 0x73)).reply(packet(0x03, 0, 0, 0x80)); }, "a.db", FPM_ERR_BUSY},
        {"template size beyond the working buffer",
         [](Script& s) {
             answerParameter(s, false, 0x73, 0);
             answerParameter(s, false, 0x74, kFreePlaces);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x61));
             answerParameter(s, false, 0x64, 2048);
         },
         "a.db", FPM_ERR_DATA_ERROR},
        {"file cannot be created",
         [](Script& s) {
             answerParameter(s, false, 0x73, 0);
             answerParameter(s, false, 0x74, kFreePlaces);
             s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 0, 0, 0x61));
             answerParameter(s, false, 0x64, kTemplateSize);
         },
         "no-such-dir/a.db", FPM_ERR_FILE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        againstScriptedModule(r.script, [&] {
            EXPECT_EQ(r.rc, FPM_SaveDB((dir / r.file).c_str()));
            EXPECT_EQ(0u, filesIn(dir.path()));
        });
    }
}

// A thousand users: one connection, one listing, two commands per user.
TEST_F(DatabaseTest, SavesAThousandUsers) {
    std::vector<ModuleUser> users;
    // IDs run from 3 to 3000 in steps of 3, and odd loop values get two templates, which makes
    // 1500 in total. The listing is then 12000 bytes and spans three data packets of 4096, 4096
    // and 3808 bytes.
    for (std::uint32_t id = 1; id <= 1000; ++id) users.push_back(user(id * 3, id % 4, 0, id % 14, id % 8, 1 + id % 2));
    std::uint32_t templates = 0;
    for (const auto& u : users) templates += u.count();
    scriptSave(peer.script(), users, templates);
    open();
    const auto path = dir / "big.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    EXPECT_PRED_FORMAT2(SameBytes, dbFile(users, templates), readFile(path));
    peer.finish();
}

TEST_F(DatabaseTest, LoadRebuildsTheStoreOnNewerFirmware) {
    const std::vector<ModuleUser> users{user(7, 2, 1, 5, 3, 2), user(8, 0, 0, 0, 0, 0),
                                        user(9, 3, 3, 13, std::nullopt, 10)};
    const auto path = dir / "load.db";
    writeFile(path, dbFile(users, 12));
    scriptLoadStart(peer.script(), kNewFirmware);
    for (const auto& u : users) scriptEnrol(peer.script(), u, false);
    acceptParameter(peer.script(), false, 0x75, 0x31);
    open();
    UserProgress::take();
    FPM_SetUserInfoCallback(UserProgress::record);
    EXPECT_EQ(FPM_OK, FPM_LoadDB(path.c_str()));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}), UserProgress::take());
    peer.finish();
}

// The third version character alone chooses: 0 to 4 gives one request per template, on V1 and V2 alike.
TEST_F(DatabaseTest, LoadOnOlderFirmwareEnrolsTemplateByTemplate) {
    const std::vector<ModuleUser> users{user(7, 1, 0, 2, 1, 3)};
    const auto path = dir / "old.db";
    writeFile(path, dbFile(users, 3));
    struct Row {
        const char* what;
        std::uint32_t firmware;
        bool oneByOne;
    };
    const Row rows[] = {
        {"S1.30", kOldFirmware, true}, {"A2.0C", 0x41323043, true},    {"A2.4C", 0x41323443, true},
        {"A2.5C", 0x41323543, false},  {"S1.50", kNewFirmware, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto script = [&](Script& s) {
            scriptLoadStart(s, r.firmware);
            scriptEnrol(s, users[0], r.oneByOne);
            acceptParameter(s, false, 0x75, 0x31);
        };
        againstScriptedModule(script, [&] { EXPECT_EQ(FPM_OK, FPM_LoadDB(path.c_str())); });
    }
}

// Newer firmware that turns the several-template request down as unsupported is given the templates one by
// one, for that user and the users after it.
TEST_F(DatabaseTest, LoadFallsBackToOneTemplatePerRequest) {
    const std::vector<ModuleUser> users{user(7, 1, 0, 2, 1, 2), user(8, 0, 0, 0, 1, 2)};
    const auto path = dir / "fallback.db";
    writeFile(path, dbFile(users, 4));
    scriptLoadStart(peer.script(), kNewFirmware);
    peer.expect(packet(0x87, 7, 2u << 24 | kTemplateSize, 0x71)).reply(packet(0x87, 0, 0, 0x75));
    scriptEnrol(peer.script(), users[0], true);
    scriptEnrol(peer.script(), users[1], true);
    acceptParameter(peer.script(), false, 0x75, 0x31);
    open();
    EXPECT_EQ(FPM_OK, FPM_LoadDB(path.c_str()));
    peer.finish();
}

// The counts of stored and free templates change under the parameter cache as the store fills and empties.
// A backup of a store that filled after the counts were cached, and a load into a store emptied since, read
// them afresh: neither is refused for a stale sum.
TEST_F(DatabaseTest, SaveAndLoadReadTheStoreCountsAfresh) {
    const std::vector<ModuleUser> users{user(7, 0, 0, 0, 1, 2), user(9, 0, 0, 0, 1, 1)};
    // Cached while the store was empty: 0 stored, 3 free.
    answerParameter(peer.script(), false, 0x74, 3);
    answerParameter(peer.script(), false, 0x73, 0);
    // Now full: 3 stored, none free.
    scriptSave(peer.script(), users, 3, true, 0);
    open();
    std::uint32_t n = 0;
    ASSERT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&n));
    ASSERT_EQ(3u, n);
    const auto path = dir / "full.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    EXPECT_PRED_FORMAT2(SameBytes, dbFile(users, 3), readFile(path));
    peer.finish();
    closeLink();

    // The other way: cached while full (0 free), then emptied (3 free, 0 stored).
    FPM_InitSysParameter();
    ScriptedPeer target = ScriptedPeer::tcp();
    answerParameter(target.script(), false, 0x74, 0);
    scriptLoadChecks(target.script(), kNewFirmware, kTemplateSize, 3, 0);
    answerParameter(target.script(), false, 0x75, 0x31);
    target.script().expect(packet(0x17)).reply(packet(0x17, 0, 0, 0x61));
    acceptParameter(target.script(), false, 0x75, 0x30);
    for (const auto& u : users) scriptEnrol(target.script(), u, false);
    acceptParameter(target.script(), false, 0x75, 0x31);
    ASSERT_EQ(FPM_OK, openLink(target));
    target.start();
    std::uint32_t free = 9;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(FPM_PARAM_AVAILABLE_TEMPLATES, &free));
    ASSERT_EQ(0u, free);
    EXPECT_EQ(FPM_OK, FPM_LoadDB(path.c_str()));
    target.finish();
}

// What one module saved, another is given back byte for byte.
TEST_F(DatabaseTest, SavedFileLoadsBack) {
    const std::vector<ModuleUser> users{user(70, 2, 1, 5, 3, 2), user(90, 1, 0, 0, std::nullopt, 1)};
    scriptSave(peer.script(), users, 3);
    open();
    const auto path = dir / "copy.db";
    ASSERT_EQ(FPM_OK, FPM_SaveDB(path.c_str()));
    peer.finish();
    closeLink();

    // The save has left the first module's parameters, such as the template size, in the cache.
    // They must go before the second module is used, because its script expects these reads on the
    // wire.
    FPM_InitSysParameter();
    ScriptedPeer target = ScriptedPeer::tcp();
    scriptLoadStart(target.script(), kNewFirmware);
    for (const auto& u : users) scriptEnrol(target.script(), u, false);
    acceptParameter(target.script(), false, 0x75, 0x31);
    ASSERT_EQ(FPM_OK, openLink(target));
    target.start();
    EXPECT_EQ(FPM_OK, FPM_LoadDB(path.c_str()));
    target.finish();
}

// A broken file is refused with its code while the module is untouched: nothing at all is sent, so no
// DeleteAll either.
TEST_F(DatabaseTest, BrokenFilesAreRefusedBeforeAnythingIsSent) {
    const std::vector<ModuleUser> users{user(7, 2, 1, 5, 3, 2), user(9, 0, 0, 0, 1, 1)};
    const Bytes good = dbFile(users, 3);
    const std::size_t second = 20 + 16 + 768;  // offset of the second record
    auto changed = [&](std::size_t offset, const Bytes& with) { return overwritten(good, offset, with); };
    struct Row {
        const char* what;
        std::optional<Bytes> file;  // none: no file at the path
        int rc;
    };
    const Row rows[] = {
        {"no file", std::nullopt, FPM_ERR_FILE},
        {"header cut short", slice(good, 0, 19), FPM_ERR_FILE},
        {"no magic number", changed(0, {0x4E}), FPM_ERR_FILE_FORMAT},
        {"template size 0", changed(12, le32(0)), FPM_ERR_FILE_FORMAT},
        {"template size beyond the largest", changed(12, le32(FPM_MAX_TEMPLATE_SIZE + 1)), FPM_ERR_FILE_FORMAT},
        {"eleven templates in a record", changed(second + 8, le32(11)), FPM_ERR_FILE_FORMAT},
        {"more templates than the file holds", changed(second + 8, le32(2)), FPM_ERR_FILE},
        {"last template cut short", slice(good, 0, good.size() - 1), FPM_ERR_FILE},
        {"more users than records", changed(4, le32(3)), FPM_ERR_FILE},
        {"a template byte of the last record altered",
         changed(good.size() - 1, {static_cast<std::uint8_t>(good.back() + 1)}), FPM_ERR_PACKET},
        {"a record checksum altered", changed(20 + 12, le32(sum32(users[0].templates) + 1)), FPM_ERR_PACKET},
        {"templates for user ID 0", dbFile({user(7, 0, 0, 0, 1, 1), user(0, 0, 0, 0, 1, 1)}, 2), FPM_ERR_FILE_FORMAT},
        {"one user with eleven templates over two records",
         dbFile({user(7, 0, 0, 0, 1, 6), user(9, 0, 0, 0, 1, 1), user(7, 0, 0, 0, 1, 5)}, 12), FPM_ERR_FINGER_LIMIT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        const auto path = dir / "broken.db";
        placeFile(path, r.file);
        EXPECT_EQ(r.rc, FPM_LoadDB(path.c_str()));
        EXPECT_TRUE(p.received().empty()) << hex(p.received());
        p.finish();
        closeLink();
    }
    EXPECT_EQ(FPM_ERR_FILE, FPM_LoadDB(dir.path().c_str())) << "a directory";
}

TEST_F(DatabaseTest, LoadFailuresStopAndRestoreScanSuccess) {
    const std::vector<ModuleUser> users{user(7, 2, 1, 5, 3, 1), user(9, 0, 0, 0, 1, 1)};
    const auto path = dir / "fail.db";
    writeFile(path, dbFile(users, 2));
    struct Row {
        const char* what;
        std::function<void(Script&)> script;
        int rc;
    };
    const Row rows[] = {
        {"delete all fails: nothing more",
         [](Script& s) {
             scriptLoadChecks(s, kNewFirmware);
             answerParameter(s, false, 0x75, 0x31);
             s.expect(packet(0x17)).reply(packet(0x17, 0, 0, 0x80));
         },
         FPM_ERR_BUSY},
        {"scan-success parameter unsupported: nothing erased, nothing to restore",
         [](Script& s) {
             scriptLoadChecks(s, kNewFirmware);
             s.expect(packet(0x03, 0, 0, 0x75)).reply(packet(0x03, 0, 0, 0x69));
         },
         FPM_ERR_NOT_FOUND},
        {"second user exists already",
         [&](Script& s) {
             scriptLoadStart(s, kNewFirmware);
             scriptEnrol(s, users[0], false);
             s.expect(packet(0x87, 9, kTemplateSize, 0x71)).reply(packet(0x87, 0, 0, 0x6E));
             acceptParameter(s, false, 0x75, 0x31);
         },
         FPM_ERR_EXIST_ID},
        {"a rule refused other than unsupported",
         [&](Script& s) {
             scriptLoadStart(s, kNewFirmware);
             s.expect(packet(0x87, 7, kTemplateSize, 0x71)).reply(packet(0x87, 0, 0, 0x61));
             takeDataPackets(s, false, 0x87, users[0].templates, kTemplateSize);
             s.reply(packet(0x87, 7, 0, 0x61));
             s.expect(packet(0x65, 7, 2)).reply(packet(0x65, 7, 0, 0x76));
             acceptParameter(s, false, 0x75, 0x31);
         },
         FPM_ERR_INVALID_ID},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        againstScriptedModule(r.script, [&] { EXPECT_EQ(r.rc, FPM_LoadDB(path.c_str())); });
    }
}

// What the module's parameters tell is checked before its store is erased: a file it cannot take is refused
// with the store untouched (no DeleteAll). The checks pass for a file the module can take.
TEST_F(DatabaseTest, FileTheModuleCannotTakeIsRefusedBeforeTheErase) {
    const std::vector<ModuleUser> users{user(7, 0, 0, 0, 1, 3), user(9, 0, 0, 0, 1, 2), user(7, 0, 0, 0, 1, 2)};
    const auto path = dir / "five.db";
    writeFile(path, dbFile(users, 7));
    struct Row {
        const char* what;
        std::uint32_t templateSize, free, stored;
        int rc;
    };
    const Row rows[] = {
        {"template size of the module differs", 256, kFreePlaces, 0, FPM_ERR_FILE_FORMAT},
        {"more templates than the store holds", kTemplateSize, 4, 2, FPM_ERR_MEMORY_FULL},
        // Summed in 32 bits these counts wrap to 4, a capacity the file would not fit; their true sum is
        // far more, so the check passes and the load goes on to the erase, which the module refuses here.
        {"counts that sum past 32 bits", kTemplateSize, 0xFFFFFFFEu, 6, FPM_ERR_BUSY},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto script = [&](Script& s) {
            if (r.templateSize == kTemplateSize) {
                scriptLoadChecks(s, kNewFirmware, r.templateSize, r.free, r.stored);
                if (r.rc == FPM_ERR_BUSY) {
                    answerParameter(s, false, 0x75, 0x31);
                    s.expect(packet(0x17)).reply(packet(0x17, 0, 0, 0x80));
                }
            } else {  // refused at the template size: the capacity is not read
                answerParameter(s, false, 0x6E, kNewFirmware);
                answerParameter(s, false, 0x64, r.templateSize);
            }
        };
        againstScriptedModule(script, [&] { EXPECT_EQ(r.rc, FPM_LoadDB(path.c_str())); });
    }
}

// A backup holds only bytes the module sent for that user's templates: a transfer the module ends early,
// or templates of another size than the file's header states, end the save and leave no file. So for the
// library's save and for the one of jobs/ (the windows' and fpmctl's, which asks for each user's
// authentication type besides).
TEST_F(DatabaseTest, SaveRefusesTemplatesThatDidNotArriveWhole) {
    const ModuleUser first = user(7, 0, 0, 0, 1, 2);
    struct Row {
        const char* what;
        std::function<void(Script&)> second;  // the module's side of the second user's template read
    };
    const Row rows[] = {
        {"the last data packet before the announced size",
         [](Script& s) {
             s.expect(packet(0x89, 9, 384)).reply(packet(0x89, 9, 2 << 16 | kTemplateSize, 0x61));
             s.reply(dataChunk(false, 0x89, 0, 1, testPattern(kTemplateSize, 9))).expect(dataAck(false, 0x89));
         }},
        {"templates smaller than the header's size",
         [](Script& s) {
             s.expect(packet(0x89, 9, 384)).reply(packet(0x89, 9, 1 << 16 | 256, 0x61));
             giveDataPackets(s, false, 0x89, testPattern(256, 9), 256);
         }},
    };
    struct Saver {
        const char* name;
        bool jobs;  // counts as stored before free, and the authentication type of each user
        std::function<int(const char*)> save;
    };
    const Saver savers[] = {
        {"FPM_SaveDB", false, [](const char* path) { return FPM_SaveDB(path); }},
        {"fpmjobs::saveDatabase", true, [](const char* path) { return fpmjobs::saveDatabase(path, {}); }},
    };
    for (const Saver& v : savers) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(v.name) + ": " + r.what);
            auto rules = [&](Script& s, std::uint32_t id) {
                s.expect(packet(0xF1, id)).reply(packet(0xF1, id, 1, 0x61));
                if (v.jobs) s.expect(packet(0xA4, id)).reply(packet(0xA4, id, 0, 0x61));
            };
            auto script = [&](Script& s) {
                if (v.jobs) answerParameter(s, false, 0x74, kFreePlaces);
                answerParameter(s, false, 0x73, 4);
                if (!v.jobs) answerParameter(s, false, 0x74, kFreePlaces);
                const Bytes list = le32(7) + Bytes{0, 0, 0, 0} + le32(7) + Bytes{1, 0, 0, 0} + le32(9) +
                                   Bytes{0, 0, 0, 0} + le32(9) + Bytes{1, 0, 0, 0};
                s.expect(packet(0x86, 0, 4096)).reply(packet(0x86, 4, 32, 0x61));
                giveDataPackets(s, false, 0x86, list, 4096);
                answerParameter(s, false, 0x64, kTemplateSize);
                rules(s, 7);
                s.expect(packet(0x89, 7, 384)).reply(packet(0x89, 7, 2 << 16 | kTemplateSize, 0x61));
                giveDataPackets(s, false, 0x89, first.templates, kTemplateSize);
                rules(s, 9);
                r.second(s);
            };
            againstScriptedModule(script, [&] {
                EXPECT_EQ(FPM_ERR_DATA_ERROR, v.save((dir / "short.db").c_str()));
                EXPECT_EQ(0u, filesIn(dir.path()));
            });
        }
    }
}
