// SPDX-License-Identifier: Apache-2.0
// The library's and the jobs' file handling against the simulator: inputs that are no regular files
// (FIFOs) refused without waiting, an empty firmware file never sent, files written 0600 beside the
// target and renamed over it (never through a link), a database load stopped between users by its
// callback, and a user list held to the room its caller made.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "jobs/backup.h"
#include "jobs/configuration.h"
#include "jobs/files.h"
#include "jobs/firmware.h"

using namespace fpmtest;

namespace {

class FilesSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, FilesSim, ::testing::Values(Line::Tcp), lineName);

fpmsim::ModuleConfig withUsers(std::uint32_t n) {
    fpmsim::ModuleConfig m;
    m.users = n;
    return m;
}

// A pseudo-terminal for the bootloader job to open as its serial port.
struct Pty {
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char n[128] = {};
        if (::openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// Runs call on another thread; when it does not return within a wide bound it is set free by opening
// the FIFO's other end (so that the test ends) and the wait counts as a failure.
int withoutWaiting(const std::string& fifo, const std::function<int()>& call) {
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waited on the FIFO";
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return done.get();
}

struct FifoCall {
    const char* name;
    std::function<int(const char*)> call;
};

// Every loader refuses a FIFO with the file error at once, before it sends anything.
TEST_P(FilesSim, FifoInputsAreRefusedAtOnce) {
    auto sim = start();
    TempDir dir;
    const std::string fifo = dir.file("input");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const int kinds[] = {FPM_CFG_PARAMETERS};
    const std::vector<FifoCall> calls = {
        {"FPM_LoadDB", [](const char* p) { return FPM_LoadDB(p); }},
        {"FPM_LoadConfiguration", [&](const char* p) { return FPM_LoadConfiguration(p, 1, kinds); }},
        {"FPM_ReadConfigurationHeader",
         [](const char* p) {
             ConfigFileHeader h{};
             return FPM_ReadConfigurationHeader(p, &h);
         }},
        {"FPM_LoadImage",
         [](const char* p) {
             ImageBuffer img;
             return FPM_LoadImage(p, img.record());
         }},
        {"FPM_Upgrade", [](const char* p) { return FPM_Upgrade(p, 1024); }},
        {"readRegularFile",
         [](const char* p) {
             std::vector<std::uint8_t> data;
             return fpmjobs::readRegularFile(p, data, 4096);
         }},
        {"inspectConfigurationFile",
         [](const char* p) {
             std::string comment;
             fpmjobs::ConfigurationKinds held;
             return fpmjobs::inspectConfigurationFile(p, comment, held);
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        const unsigned before = sim->state(0).requests.size();
        EXPECT_EQ(FPM_ERR_FILE, withoutWaiting(fifo, [&] { return c.call(fifo.c_str()); }));
        EXPECT_EQ(before, sim->state(0).requests.size()) << "nothing was sent";
    }
    // The bootloader job reads the firmware file once it has opened the port.
    Pty pty;
    fpmjobs::LinkSettings link;
    link.port = pty.name;
    const int boot = withoutWaiting(fifo, [&] { return static_cast<int>(fpmjobs::runBootloader(fifo, link, {})); });
    EXPECT_EQ(static_cast<int>(fpmjobs::BootloaderResult::FileError), boot);
}

// An empty firmware file is no firmware: nothing at all goes to the module.
TEST_P(FilesSim, EmptyFirmwareIsNotSent) {
    auto sim = start();
    TempDir dir;
    const std::string empty = dir.file("empty.bin");
    writeFile(empty, {});
    const unsigned before = requestsOf(*sim, FPM_CMD_UPGRADE_FIRMWARE);
    EXPECT_EQ(FPM_ERR_FILE, FPM_Upgrade(empty.c_str(), 1024));
    EXPECT_EQ(before, requestsOf(*sim, FPM_CMD_UPGRADE_FIRMWARE));
    Pty pty;
    fpmjobs::LinkSettings link;
    link.port = pty.name;
    EXPECT_EQ(fpmjobs::BootloaderResult::FileError, fpmjobs::runBootloader(empty, link, {}));
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

struct Writer {
    const char* name;
    std::function<int(const std::string&)> write;
};

// Under the usual umask every writer creates its file 0600, keeps the bits of a regular file it
// replaces, and replaces a symbolic link rather than writing to where it points.
TEST_P(FilesSim, WrittenFilesAreTheOwnersAndReplaceLinks) {
    auto sim = start({withUsers(3)});
    TempDir dir;
    const mode_t old = ::umask(022);
    ImageBuffer image;
    image.record()->width = 4;
    image.record()->height = 2;
    image.record()->dataSize = 8;
    const std::vector<Writer> writers = {
        {"FPM_SaveDB", [](const std::string& p) { return FPM_SaveDB(p.c_str()); }},
        {"FPM_SaveImage", [&](const std::string& p) { return FPM_SaveImage(p.c_str(), image.record()); }},
        {"FPM_SaveConfiguration",
         [](const std::string& p) {
             const uint8_t block[4] = {};
             const uint8_t* blocks[] = {block};
             ConfigBlockHeader h{FPM_CFG_PARAMETERS, 4, 0};
             return FPM_SaveConfiguration(p.c_str(), "c", 1, &h, blocks);
         }},
        {"writeFileAtomically", [](const std::string& p) { return fpmjobs::writeFileAtomically(p, "abc", 3); }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string file = dir.file(w.name);
        ASSERT_EQ(FPM_OK, w.write(file));
        EXPECT_EQ(0600u, modeOf(file));
        ASSERT_EQ(0, ::chmod(file.c_str(), 0644));
        ASSERT_EQ(FPM_OK, w.write(file));
        EXPECT_EQ(0644u, modeOf(file));
        const std::string target = file + "-link-target";
        writeFile(target, Bytes{'k', 'e', 'e', 'p'});
        ASSERT_EQ(0, ::unlink(file.c_str()));
        ASSERT_EQ(0, ::symlink(target.c_str(), file.c_str()));
        ASSERT_EQ(FPM_OK, w.write(file));
        EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), readFile(target));
        EXPECT_EQ(0600u, modeOf(file)) << "a regular file of its own";
    }
    ::umask(old);
    EXPECT_EQ(2 * writers.size(), dir.entries().size()) << "no temporary file is left";
}

// A callback that returns non-zero stops FPM_LoadDB before the next user: the users before it are
// loaded whole, Send Scan Success has its value again, and FPM_ERR_CANCELED comes back.
std::atomic<int> g_stopAt{-1};
int stopAt(int index, int) { return index == g_stopAt.load() ? 1 : 0; }

TEST_P(FilesSim, DatabaseLoadStopsBetweenUsersWhenTheCallbackAsks) {
    auto sim = start({withUsers(20)});
    TempDir dir;
    const std::string file = dir.file("store.db");
    ASSERT_EQ(FPM_OK, FPM_SaveDB(file.c_str()));
    sim->with_module(0, [](fpmsim::Module& m) { m.set_parameter(FPM_PARAM_SEND_SCAN_SUCCESS, 0x31); });
    FPM_InitSysParameter();
    g_stopAt = 7;
    FPM_SetUserInfoCallback(stopAt);
    EXPECT_EQ(FPM_ERR_CANCELED, FPM_LoadDB(file.c_str()));
    FPM_SetUserInfoCallback(nullptr);
    sim->with_module(0, [](fpmsim::Module& m) {
        EXPECT_EQ(7u, usersOf(m.store()).size());
        EXPECT_EQ(0x31u, m.parameter(FPM_PARAM_SEND_SCAN_SUCCESS).value_or(0));
    });
    // Without a stop the whole file goes in.
    EXPECT_EQ(FPM_OK, FPM_LoadDB(file.c_str()));
    sim->with_module(0, [](fpmsim::Module& m) { EXPECT_EQ(20u, usersOf(m.store()).size()); });
}

// The user list fits the room the caller gives, and never goes past it, whatever capacity the module
// claims.
TEST_P(FilesSim, UserListHeldToTheCallersRoom) {
    auto sim = start({withUsers(5)});
    uint32_t users = 0, templates = 0;
    std::vector<UserInfoEx> list(5 + 2);
    std::memset(list.data(), 0xA5, list.size() * sizeof(UserInfoEx));
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_GetAllUserInfoExRoom(list.data(), 3, &users, &templates));
    const auto* guard = reinterpret_cast<const uint8_t*>(&list[3]);
    EXPECT_TRUE(std::all_of(guard, guard + 4 * sizeof(UserInfoEx), [](uint8_t b) { return b == 0xA5; }))
        << "nothing written past the room";
    EXPECT_EQ(FPM_OK, FPM_GetAllUserInfoExRoom(list.data(), 5, &users, &templates));
    EXPECT_EQ(5u, users);
    EXPECT_EQ(5u, templates);
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetAllUserInfoExRoom(list.data(), 0, &users, &templates));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM,
              FPM_GetAllUserInfoExRoom(list.data(), FPM_MAX_STORE_TEMPLATES + 1, &users, &templates));

    // A module claiming 0xF0000000 free places (5 stored).
    sim.reset();
    FPM_CloseSocket();
    sim = start({[] {
        fpmsim::ModuleConfig m;
        m.users = 5;
        m.capacity = 0xF0000005u;
        return m;
    }()});
    FPM_InitSysParameter();
    uint32_t capacity = 0;
    ASSERT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&capacity));
    ASSERT_EQ(0xF0000005u, capacity);
    // Sized by the stored count, the list still comes.
    EXPECT_EQ(FPM_OK, FPM_GetAllUserInfoExRoom(list.data(), 5, &users, &templates));
    EXPECT_EQ(5u, users);
}

// A backup of a store with users is a dated .db in the directory; an empty store gives none.
TEST_P(FilesSim, BackupOfTheStore) {
    auto sim = start({withUsers(4)});
    TempDir dir;
    const std::string where = (dir / "a" / "b").string();
    fpmjobs::Backup b;
    ASSERT_EQ(FPM_OK, fpmjobs::backupStore(b, where, 2));
    EXPECT_TRUE(b.written);
    EXPECT_EQ(4u, b.templates);
    EXPECT_EQ(0, b.path.rfind(where + "/store-", 0)) << b.path;
    EXPECT_EQ(0600u, modeOf(b.path));
    EXPECT_EQ(0700u, modeOf(where));
    const std::string saved = dir.file("direct.db");
    ASSERT_EQ(FPM_OK, FPM_SaveDB(saved.c_str()));
    EXPECT_EQ(readFile(saved), readFile(b.path));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(FPM_OK, fpmjobs::backupStore(b, where, 2));
    std::size_t kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(where)) kept += e.is_regular_file();
    EXPECT_EQ(2u, kept);
    EXPECT_TRUE(std::filesystem::exists(b.path)) << "the newest stays";

    ASSERT_EQ(FPM_OK, FPM_DeleteAll());
    FPM_InitSysParameter();
    ASSERT_EQ(FPM_OK, fpmjobs::backupStore(b, where, 2));
    EXPECT_FALSE(b.written);
    EXPECT_TRUE(b.path.empty());
}

// The store is judged afresh, never by the parameter cache: a store that was empty when its count was
// cached and gained users at the module itself is backed up all the same, and a store emptied behind
// a cached count leaves no file.
TEST_P(FilesSim, BackupDoesNotTrustACachedCount) {
    auto sim = start();
    TempDir dir;
    const std::string where = (dir / "backups").string();
    std::uint32_t cached = 99;
    ASSERT_EQ(FPM_OK, FPM_GetNumOfTemplate(&cached));
    ASSERT_EQ(0u, cached);
    sim->enroll(0, 7, 70, 2);
    sim->enroll(0, 8, 80);
    fpmjobs::Backup b;
    ASSERT_EQ(FPM_OK, fpmjobs::backupStore(b, where, 5));
    EXPECT_TRUE(b.written);
    EXPECT_EQ(3u, b.templates);
    FPM_TemplateDBHeader h{};
    ASSERT_EQ(FPM_OK, FPM_ReadDB(b.path.c_str(), &h, nullptr, nullptr));
    EXPECT_EQ(2u, h.numOfUser);

    ASSERT_EQ(FPM_OK, FPM_GetNumOfTemplate(&cached));  // now cached as 3
    sim->with_module(0, [](fpmsim::Module& m) { m.store().clear(); });
    ASSERT_EQ(FPM_OK, fpmjobs::backupStore(b, where, 5));
    EXPECT_FALSE(b.written);
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(where)) files += e.is_regular_file();
    EXPECT_EQ(1u, files) << "no file for the empty store";
}

}  // namespace
