// SPDX-License-Identifier: Apache-2.0
// The template store through the library, against the module simulator over TCP and the pty: the user
// list as the store holds it, the access rules and the blacklist, and template database files moved
// from one simulated module to another, whole or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "sim/aids.h"

using namespace fpmtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

class StoreSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, StoreSim, bothLines(), lineName);

// Users 1 to n with one template each (finger k); every tenth user two more templates of another
// finger, user 20 with a gap in its slots; rules that vary from user to user.
void seedVaried(Simulator& sim, uint32_t n, std::size_t module = 0) {
    sim.with_module(module, [n](fpmsim::Module& m) {
        fpmsim::Store& s = m.store();
        s.seed(n, 384);
        for (uint32_t k = 10; k <= n; k += 10) s.enroll_finger(k, 5000 + k, 2, 384);
        if (n >= 20) s.remove_template(20, 1);
        s.for_each_user([](fpmsim::User& u) {
            u.admin_level = static_cast<uint8_t>(u.id % 4);
            u.security_level = static_cast<uint8_t>(u.id % 14);
            u.auth_type = static_cast<uint8_t>(u.id % 5 == 0 ? 1 : u.id % 7 == 0 ? 3 : 0);
            u.entrance_limit = static_cast<uint8_t>(u.id % 8);
        });
    });
}

std::atomic<int> g_progressCalls{0}, g_progressLastIndex{-1}, g_progressTotal{-1};
int recordProgress(int index, int total) {
    ++g_progressCalls;
    g_progressLastIndex = index;
    g_progressTotal = total;
    return 0;
}
void resetProgress() {
    g_progressCalls = 0;
    g_progressLastIndex = -1;
    g_progressTotal = -1;
}

}  // namespace

// A 1,000-user store saved from one module and loaded into another arrives whole: the same users, the
// same template bytes in the same order, the same administrator levels, security levels,
// authentication types and entrance limits. What the target held before is gone.
TEST_P(StoreSim, ThousandUserDatabaseMovesToAnotherModuleWhole) {
    ScratchFile db("fpm-db");
    auto a = start();
    seedVaried(*a, 1000);
    const std::vector<StoredUser> source = usersOf(a->store(0));
    ASSERT_EQ(1000u, source.size());
    resetProgress();
    FPM_SetUserInfoCallback(recordProgress);
    ASSERT_EQ(FPM_OK, FPM_SaveDB(db.c_str()));
    // Saved: progress per user, then per template record of the listing before it.
    EXPECT_EQ(999, g_progressLastIndex.load());
    EXPECT_EQ(1000, g_progressTotal.load());

    const Bytes file = readFile(db.path());
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(FPM_DB_MAGIC, le32At(file, 0));
    EXPECT_EQ(1000u, le32At(file, 4));
    EXPECT_EQ(a->store(0).templates(), le32At(file, 8));
    EXPECT_EQ(384u, le32At(file, 12));
    EXPECT_EQ(file.size() - 20, le32At(file, 16));
    // The first record: user 1, rules admin 1, auth 0, security 1, entrance limit 1.
    EXPECT_EQ(1u, le32At(file, 20));
    EXPECT_EQ(1u | 1u << 16 | 1u << 24, le32At(file, 24));
    closeLink();

    ModuleConfig target;
    target.users = 3;
    target.module_id = 2;
    auto b = start({target});
    resetProgress();
    ASSERT_EQ(FPM_OK, FPM_LoadDB(db.c_str()));
    EXPECT_EQ(1000, g_progressCalls.load());
    EXPECT_EQ(999, g_progressLastIndex.load());
    const std::vector<StoredUser> loaded = usersOf(b->store(0));
    ASSERT_EQ(source.size(), loaded.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!(source[i] == loaded[i])) {
            ADD_FAILURE() << "user " << source[i].id << " differs after the load (target user " << loaded[i].id << ")";
            break;
        }
    }
    EXPECT_EQ(a->store(0).templates(), b->store(0).templates());
    EXPECT_EQ(0x31u, b->state(0).parameters.at(FPM_PARAM_SEND_SCAN_SUCCESS)) << "restored after the load";
}

// Loading uses one enrolment per template on firmware whose third version character is 0 to 4 (1.3 and 2.3
// alike), one per user on other firmware; a module without entrance limits still takes the file.
TEST_P(StoreSim, LoadFollowsTheTargetFirmwareAndSkipsRulesItLacks) {
    ScratchFile db("fpm-db");
    auto a = start();
    seedVaried(*a, 30);
    const std::vector<StoredUser> source = usersOf(a->store(0));
    const std::size_t templates = a->store(0).templates();
    ASSERT_EQ(FPM_OK, FPM_SaveDB(db.c_str()));
    closeLink();
    struct Row {
        const char* firmware;
        bool limits;
        unsigned extendedEnrols;  // 0x87 requests
    };
    const Row rows[] = {
        {"A13C", true, static_cast<unsigned>(templates)},
        {"A23C", true, static_cast<unsigned>(templates)},
        {"A26C", true, static_cast<unsigned>(source.size())},
        {"A26C", false, static_cast<unsigned>(source.size())},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.firmware) + (r.limits ? "" : " without entrance limits"));
        ModuleConfig m;
        m.firmware = r.firmware;
        auto b = start({m});
        if (!r.limits) b->set_handler(0, FPM_CMD_WRITE_ENTRANCE_LIMIT, fpmsim::aids::answer_with(0x75));
        ASSERT_EQ(FPM_OK, FPM_LoadDB(db.c_str()));
        EXPECT_EQ(r.extendedEnrols, requestsOf(*b, FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL));
        std::vector<StoredUser> expected = source;
        if (!r.limits)
            for (auto& u : expected) u.limit = 0;
        EXPECT_TRUE(expected == usersOf(b->store(0)));
        closeLink();
    }
}

// A damaged file is refused before the target is touched: its users stay, nothing is deleted or
// enrolled, and the module's scan-success setting is as it was.
TEST_P(StoreSim, DamagedDatabaseIsRefusedAndTheTargetKeepsItsUsers) {
    ScratchFile good("fpm-db-good"), bad("fpm-db-bad");
    auto a = start();
    seedVaried(*a, 12);
    ASSERT_EQ(FPM_OK, FPM_SaveDB(good.c_str()));
    const std::vector<StoredUser> source = usersOf(a->store(0));
    closeLink();
    const Bytes file = readFile(good.path());
    ASSERT_EQ(20u + le32At(file, 16), file.size());
    const std::size_t firstTemplate = 20 + 16;

    ModuleConfig target;
    target.users = 4;
    auto b = start({target});
    const std::vector<StoredUser> before = usersOf(b->store(0));
    struct Row {
        const char* name;
        std::function<void(Bytes&)> damage;
        int rc;
    };
    const Row rows[] = {
        {"one template byte flipped", [&](Bytes& f) { f[firstTemplate + 100] ^= 0x40; }, FPM_ERR_PACKET},
        {"a byte of the last template flipped", [](Bytes& f) { f[f.size() - 1] ^= 0x01; }, FPM_ERR_PACKET},
        {"cut short", [](Bytes& f) { f.resize(f.size() - 200); }, FPM_ERR_FILE},
        {"cut inside the header", [](Bytes& f) { f.resize(12); }, FPM_ERR_FILE},
        {"one user more than it holds", [](Bytes& f) { putLe32At(f, 4, le32At(f, 4) + 1); }, FPM_ERR_FILE},
        {"a record announcing eleven templates", [](Bytes& f) { putLe32At(f, 28, 11); }, FPM_ERR_FILE_FORMAT},
        {"a record announcing one template more", [](Bytes& f) { putLe32At(f, 28, le32At(f, 28) + 1); },
         FPM_ERR_PACKET},
        {"no magic number", [](Bytes& f) { f[0] ^= 0xFF; }, FPM_ERR_FILE_FORMAT},
        {"template size 0", [](Bytes& f) { putLe32At(f, 12, 0); }, FPM_ERR_FILE_FORMAT},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes damaged = file;
        r.damage(damaged);
        writeFile(bad.path(), damaged);
        EXPECT_EQ(r.rc, FPM_LoadDB(bad.c_str()));
        EXPECT_TRUE(before == usersOf(b->store(0))) << "the target's users are untouched";
        EXPECT_EQ(0u, requestsOf(*b, FPM_CMD_DELETE_ALL));
        EXPECT_EQ(0u, requestsOf(*b, FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL));
        EXPECT_EQ(0u, requestsOf(*b, FPM_CMD_WRITE_PARAMETER));
    }
    EXPECT_EQ(FPM_ERR_FILE, FPM_LoadDB("/nonexistent/dir/file.db"));
    // The undamaged file still loads.
    ASSERT_EQ(FPM_OK, FPM_LoadDB(good.c_str()));
    EXPECT_TRUE(source == usersOf(b->store(0)));
}

// An empty module gives a file of its header alone; loading it empties the target.
TEST_P(StoreSim, EmptyStoreGivesAHeaderOnlyFileThatEmptiesTheTarget) {
    ScratchFile db("fpm-db");
    auto a = start();
    ASSERT_EQ(FPM_OK, FPM_SaveDB(db.c_str()));
    const Bytes file = readFile(db.path());
    ASSERT_EQ(20u, file.size());
    EXPECT_EQ(FPM_DB_MAGIC, le32At(file, 0));
    EXPECT_EQ(0u, le32At(file, 4));
    EXPECT_EQ(0u, le32At(file, 16));
    a->enroll(0, 7, 70);
    ASSERT_EQ(FPM_OK, FPM_LoadDB(db.c_str()));
    EXPECT_EQ(0u, a->store(0).users().size());
}

// A module of older firmware lists its users by ID and sends templates as raw blocks; its store still
// moves to another such module, with the templates and the rules the older commands carry.
TEST_P(StoreSim, OlderFirmwareDatabaseRoundTrip) {
    ScratchFile db("fpm-db");
    ModuleConfig older;
    older.extended_data = false;
    auto a = start({older});
    seedVaried(*a, 25);
    ASSERT_EQ(FPM_OK, FPM_SaveDB(db.c_str()));
    EXPECT_EQ(1u, requestsOf(*a, FPM_CMD_LIST_USER_ID));
    EXPECT_EQ(25u, requestsOf(*a, FPM_CMD_READ_TEMPLATE));
    const std::vector<StoredUser> source = usersOf(a->store(0));
    closeLink();
    auto b = start({older});
    ASSERT_EQ(FPM_OK, FPM_LoadDB(db.c_str()));
    EXPECT_EQ(a->store(0).templates(), requestsOf(*b, FPM_CMD_ENROLL_TEMPLATE));
    const std::vector<StoredUser> loaded = usersOf(b->store(0));
    ASSERT_EQ(source.size(), loaded.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(source[i].id);
        EXPECT_EQ(source[i].id, loaded[i].id);
        EXPECT_TRUE(source[i].templates == loaded[i].templates);
        EXPECT_EQ(source[i].admin, loaded[i].admin);
        EXPECT_EQ(source[i].limit, loaded[i].limit);
    }
}

// The user list holds what the store holds: every user once, with its template count, levels,
// authentication type, and per template its tag and attribute.
TEST_P(StoreSim, UserListsShowWhatTheStoreHolds) {
    auto sim = start();
    seedVaried(*sim, 40);
    sim->with_module(0, [](fpmsim::Module& m) {
        m.store().find(30)->slots[2]->provisional = true;
        m.store().find(10)->slots[1]->duress = true;
    });
    const fpmsim::Store store = sim->store(0);
    std::vector<UserInfo> info(store.capacity());
    std::vector<UserInfoEx> ex(store.capacity());
    uint32_t users = 0, templates = 0;
    resetProgress();
    FPM_SetUserInfoCallback(recordProgress);
    ASSERT_EQ(FPM_OK, FPM_GetAllUserInfo(info.data(), &users, &templates));
    EXPECT_EQ(static_cast<int>(store.templates()), g_progressCalls.load()) << "one report per template record";
    ASSERT_EQ(store.users().size(), users);
    EXPECT_EQ(store.templates(), templates);
    ASSERT_EQ(FPM_OK, FPM_GetAllUserInfoEx(ex.data(), &users, &templates));
    ASSERT_EQ(store.users().size(), users);
    std::size_t i = 0;
    for (const auto& [id, u] : store.users()) {
        SCOPED_TRACE(id);
        EXPECT_EQ(id, info[i].userID);
        EXPECT_EQ(u.template_count(), info[i].numOfTemplate);
        EXPECT_EQ(u.admin_level, info[i].adminLevel);
        EXPECT_EQ(u.security_level, info[i].securityLevel);
        EXPECT_EQ(id, ex[i].userID);
        EXPECT_EQ(u.template_count(), ex[i].numOfTemplate);
        EXPECT_EQ(u.auth_type | u.admin_level << 4, ex[i].rule);
        EXPECT_EQ(u.security_level, ex[i].securityLevel);
        std::size_t k = 0;
        for (const auto& t : u.slots) {
            if (!t) continue;
            EXPECT_EQ(t->tag, ex[i].templateTag[k]);
            EXPECT_EQ(t->attribute(), ex[i].templateAttribute[k]);
            ++k;
        }
        ++i;
    }
    EXPECT_EQ(1, ex[29].templateAttribute[2]) << "provisional";
    EXPECT_EQ(2, ex[9].templateAttribute[1]) << "duress";
    uint32_t count = 0;
    ASSERT_EQ(FPM_OK, FPM_GetNumOfTemplate(&count));
    EXPECT_EQ(store.templates(), count);
    ASSERT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&count));
    EXPECT_EQ(store.capacity(), count);
}

// An older module lists IDs only; the library reads each new user's administrator level.
TEST_P(StoreSim, OlderFirmwareUserListReadsAdministratorLevels) {
    ModuleConfig older;
    older.extended_data = false;
    auto sim = start({older});
    seedVaried(*sim, 15);
    const fpmsim::Store store = sim->store(0);
    std::vector<UserInfo> info(store.capacity());
    uint32_t users = 0, templates = 0;
    ASSERT_EQ(FPM_OK, FPM_GetAllUserInfo(info.data(), &users, &templates));
    ASSERT_EQ(store.users().size(), users);
    EXPECT_EQ(store.templates(), templates);
    EXPECT_EQ(15u, requestsOf(*sim, FPM_CMD_READ_ADMINISTRATION_LEVEL));
    std::size_t i = 0;
    for (const auto& [id, u] : store.users()) {
        EXPECT_EQ(id, info[i].userID);
        EXPECT_EQ(u.template_count(), info[i].numOfTemplate);
        EXPECT_EQ(u.admin_level, info[i].adminLevel);
        ++i;
    }
}

// Every rule written is what the module stores and what reads back; values out of range and unknown
// users are refused; the clear commands reset every user.
TEST_P(StoreSim, AccessRulesRoundTripThroughTheModule) {
    auto sim = start();
    sim->enroll(0, 4, 40);
    sim->enroll(0, 5, 50);
    struct Rule {
        const char* name;
        int (*set)(uint32_t, uint32_t);
        int (*get)(uint32_t, uint32_t*);
        uint8_t fpmsim::User::*field;
        std::vector<uint32_t> values;
        uint32_t refused;
        int (*clear)();
    };
    const Rule rules[] = {
        {"administrator level",
         FPM_SetAdminLevel,
         FPM_GetAdminLevel,
         &fpmsim::User::admin_level,
         {1, 2, 3, 0},
         4,
         FPM_ClearAllAdminLevel},
        {"security level",
         FPM_SetSecurityLevel,
         FPM_GetSecurityLevel,
         &fpmsim::User::security_level,
         {1, 7, 13, 0},
         14,
         nullptr},
        {"authentication type",
         FPM_SetAuthType,
         FPM_GetAuthType,
         &fpmsim::User::auth_type,
         {1, 3, 0},
         4,
         FPM_ResetAllAuthType},
        {"entrance limit",
         FPM_SetEntranceLimit,
         [](uint32_t id, uint32_t* v) { return FPM_GetEntranceLimit(id, v, nullptr); },
         &fpmsim::User::entrance_limit,
         {1, 7, 3},
         8,
         FPM_ClearAllEntranceLimit},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.name);
        for (uint32_t v : r.values) {
            ASSERT_EQ(FPM_OK, r.set(4, v));
            EXPECT_EQ(v, sim->store(0).find(4)->*r.field);
            uint32_t back = 0xDEAD;
            ASSERT_EQ(FPM_OK, r.get(4, &back));
            EXPECT_EQ(v, back);
        }
        const uint8_t kept = sim->store(0).find(4)->*r.field;
        EXPECT_EQ(FPM_ERR_UNSUPPORTED, r.set(4, r.refused));
        EXPECT_EQ(kept, sim->store(0).find(4)->*r.field);
        EXPECT_EQ(FPM_ERR_NOT_FOUND, r.set(99, r.values[0]));
        uint32_t back = 0xDEAD;
        EXPECT_EQ(FPM_ERR_NOT_FOUND, r.get(99, &back));
        EXPECT_EQ(0xDEADu, back);
        if (r.clear) {
            ASSERT_EQ(FPM_OK, r.set(4, r.values[0]));
            ASSERT_EQ(FPM_OK, r.set(5, r.values[0]));
            ASSERT_EQ(FPM_OK, r.clear());
            EXPECT_EQ(0, sim->store(0).find(4)->*r.field);
            EXPECT_EQ(0, sim->store(0).find(5)->*r.field);
        }
    }
    // The entrance-limit read also tells the entrances counted since the limit was set.
    ASSERT_EQ(FPM_OK, FPM_SetEntranceLimit(5, 3));
    {
        FingerFeeder feeder(*sim, {50});
        uint32_t user = 0;
        uint8_t sub = 0;
        ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
    }
    uint32_t limit = 0, entrances = 0;
    ASSERT_EQ(FPM_OK, FPM_GetEntranceLimit(5, &limit, &entrances));
    EXPECT_EQ(3u, limit);
    EXPECT_EQ(1u, entrances);
    // Users by authentication type.
    ASSERT_EQ(FPM_OK, FPM_SetAuthType(5, FPM_AUTH_BYPASS));
    std::vector<uint32_t> ids(FPM_MAX_ID_LIST);
    uint32_t n = 0;
    ASSERT_EQ(FPM_OK, FPM_GetUserIDByAuthType(FPM_AUTH_BYPASS, ids.data(), &n));
    ASSERT_EQ(1u, n);
    EXPECT_EQ(5u, ids[0]);
    ASSERT_EQ(FPM_OK, FPM_GetUserIDByAuthType(FPM_AUTH_REJECT, ids.data(), &n));
    EXPECT_EQ(0u, n);
}

// The blacklist as the module holds it: additions counted once, removals, the list read back in order,
// and cleared.
TEST_P(StoreSim, BlacklistRoundTripsThroughTheModule) {
    auto sim = start();
    uint32_t count = 0;
    struct Step {
        const char* name;
        bool add;
        uint32_t id;
        int rc;
        uint32_t count;
    };
    const Step steps[] = {
        {"add 5", true, 5, FPM_OK, 1},
        {"add 9", true, 9, FPM_OK, 2},
        {"add 5 again", true, 5, FPM_OK, 2},
        {"add 700000", true, 700000, FPM_OK, 3},
        {"add ID 0", true, 0, FPM_ERR_INVALID_ID, 0},
        {"remove 5", false, 5, FPM_OK, 2},
        {"remove 5 again", false, 5, FPM_ERR_NOT_FOUND, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        count = 0;
        EXPECT_EQ(s.rc, s.add ? FPM_AddBlacklist(s.id, &count) : FPM_DeleteBlacklist(s.id, &count));
        if (s.rc == FPM_OK) {
            EXPECT_EQ(s.count, count);
            EXPECT_EQ(s.count, sim->store(0).blacklist().size());
        }
    }
    std::vector<uint32_t> ids(FPM_MAX_ID_LIST);
    uint32_t n = 0;
    ASSERT_EQ(FPM_OK, FPM_GetBlacklist(ids.data(), &n));
    ids.resize(n);
    EXPECT_EQ((std::vector<uint32_t>{9, 700000}), ids);
    EXPECT_EQ(sim->store(0).blacklist(), ids);
    ASSERT_EQ(FPM_OK, FPM_DeleteAllBlacklist());
    EXPECT_TRUE(sim->store(0).blacklist().empty());
    ids.assign(FPM_MAX_ID_LIST, 0);
    ASSERT_EQ(FPM_OK, FPM_GetBlacklist(ids.data(), &n));
    EXPECT_EQ(0u, n);
}
