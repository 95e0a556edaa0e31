// SPDX-License-Identifier: Apache-2.0
// fpmctl when the module, a signal or a file is not what it should be: counts no real module announces,
// SIGINT and SIGTERM in the middle of a store load, FIFOs named as input files, the modes and the
// replacing of the files it writes, the password file, and the backups taken before the store is erased.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A directory of its own for each test, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string t = ::testing::TempDir() + "fpmctl-rel.XXXXXX";
        if (mkdtemp(t.data()) != nullptr) path_ = t;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator()(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 07777;
}

// The number of users the simulator's store holds ("store: users=N ...").
long store_users(Sim& sim) {
    static const std::regex users("store: users=([0-9]+)");
    std::smatch m;
    const std::string text = sim.control("users 0");
    return std::regex_search(text, m, users) ? std::stol(m[1]) : -1;
}

std::vector<std::string> backups(const std::string& data_home) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data_home + "/Orvanta/backups", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Under the usual umask, so that a 0644 file would be what a careless writer leaves.
class Umask022 {
public:
    Umask022() : old_(::umask(022)) {}
    ~Umask022() { ::umask(old_); }

private:
    mode_t old_;
};

// ---------------------------------------------------------------------------------------------------
// Counts the module announces

struct HostileCount {
    const char* name;
    std::vector<std::string> control;  // what the simulator is told before the command
    std::vector<std::string> command;
    int status;
    const char* text;  // on standard error, or on standard output for status 0
};

void PrintTo(const HostileCount& c, std::ostream* os) { *os << c.name; }

class HostileCountTest : public ::testing::TestWithParam<HostileCount> {};

// Counts that a real module cannot report: the command either lists what really arrives or says the
// library's data error, never aborts or takes gigabytes.
TEST_P(HostileCountTest, ListsWhatArrivesOrSaysTheDataError) {
    const HostileCount& c = GetParam();
    Sim sim({"--users", "30"});
    for (const auto& line : c.control) ASSERT_TRUE(contains(sim.control(line), "ok")) << line;
    const Result r = run(sim.tcp() + c.command);
    EXPECT_EQ(c.status, r.status) << r;
    EXPECT_TRUE(contains(c.status == 0 ? r.out : r.err, c.text)) << r;
    EXPECT_FALSE(contains(r.err, "terminate")) << r;
}

INSTANTIATE_TEST_SUITE_P(Counts, HostileCountTest,
                         ::testing::Values(
                             // Every parameter read answered with 0x7FFFFFFF: a stored count no store reaches.
                             HostileCount{"ImpossibleStoredCount",
                                          {"handler 0 0x03 answer 0x61 0 0x7FFFFFFF"},
                                          {"users"},
                                          1,
                                          "Data communication error"},
                             HostileCount{"ImpossibleLogCount",
                                          {"handler 0 0x3C answer 0x61 2147483647 2147483647"},
                                          {"log"},
                                          1,
                                          "Data communication error"},
                             HostileCount{"ImpossibleLogCountLatest",
                                          {"handler 0 0x3C answer 0x61 2147483647 5000"},
                                          {"log", "--latest", "10"},
                                          1,
                                          "Data communication error"}),
                         [](const auto& info) { return info.param.name; });

// A store of 100,000 users (the simulator's largest) comes out as one JSON document, every user in it,
// in ID order.
TEST(FpmctlCounts, UsersAsJsonAtAHundredThousandUsers) {
    Sim sim({"--users", "100000", "-m", "capacity=1000000"});
    Fpmctl p(sim.tcp() + Strings{"--json", "users"});
    p.start();
    const Result r = p.finish(120000);
    ASSERT_EQ(0, r.status) << r.err;
    const Json j = r.json();
    ASSERT_EQ(100000u, j["users"].size());
    EXPECT_EQ(100000, j["count"]);
    EXPECT_EQ(100000, j["templates"]);
    EXPECT_EQ(1, j["users"][0]["id"]);
    EXPECT_EQ(100000, j["users"][99999]["id"]);
    EXPECT_EQ(3, j["users"][0]["admin_level"]);
}

// ---------------------------------------------------------------------------------------------------
// Signals during a store load

struct Interruption {
    const char* name;
    int signal;
    int twice;  // a second signal right after the first (0: none)
    int status;
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

class LoadInterruptTest : public ::testing::TestWithParam<Interruption> {};

// The first signal ends the load after the user being sent: "Send Scan Success" is given back, the
// program says what the module now holds and where the backup is, and exits 128 + the signal. A second
// signal ends it at once.
TEST_P(LoadInterruptTest, FinishesTheUserRestoresAndReports) {
    const Interruption& c = GetParam();
    Scratch dir;
    Sim sim({"--users", "1000", "-m", "capacity=5000"});
    ASSERT_TRUE(contains(sim.control("set 0 0x75 0x31"), "ok"));
    const std::string scan_success = sim.control("get 0 0x75");
    const std::string file = dir("store.db");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"db", "save", file}).status);

    Fpmctl p(sim.tcp() + Strings{"db", "load", file, "--yes"}, "", {{"XDG_DATA_HOME", dir.path()}});
    p.start();
    ASSERT_TRUE(p.wait_for_stderr("is saved to", 30000));
    // The module's answers at the line rate: the load takes seconds, time enough to be stopped.
    ASSERT_TRUE(contains(sim.control("linerate on"), "ok"));
    long held = -1;
    for (int i = 0; i < 3000; ++i) {
        held = store_users(sim);
        if (held >= 10 && held < 900) break;
        std::this_thread::sleep_for(simtest::Ms(5));
    }
    ASSERT_TRUE(held >= 10 && held < 900) << held;
    p.signal(c.signal);
    // Another signal than the first, so that the two cannot merge into one while pending.
    if (c.twice) p.signal(c.twice);
    const Result r = p.finish(60000);
    sim.control("linerate off");
    EXPECT_EQ(c.status, r.status) << r;
    const long now = store_users(sim);
    EXPECT_GT(now, 0);
    EXPECT_LT(now, 1000);
    const auto saved = backups(dir.path());
    ASSERT_EQ(1u, saved.size());
    EXPECT_TRUE(slurp(file) == slurp(dir.path() + "/Orvanta/backups/" + saved[0])) << "the backup holds the store";
    if (c.twice) {
        EXPECT_FALSE(contains(r.err, "Stopped by a signal")) << r;
        return;
    }
    EXPECT_TRUE(contains(r.err, "Stopped by a signal: the load of " + file + " ended after the user being sent")) << r;
    EXPECT_TRUE(contains(
        r.err, "The module now holds " + std::to_string(now) + " users, " + std::to_string(now) + " templates"))
        << r << "store: " << now;
    EXPECT_TRUE(contains(r.err, "The store before it is saved to " + dir.path() + "/Orvanta/backups/" + saved[0])) << r;
    EXPECT_EQ(scan_success, sim.control("get 0 0x75")) << "Send Scan Success is as it was";
    EXPECT_EQ(now, store_users(sim)) << "nothing more was sent after the program ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, LoadInterruptTest,
                         ::testing::Values(Interruption{"Interrupt", SIGINT, 0, 130},
                                           Interruption{"Terminate", SIGTERM, 0, 143},
                                           Interruption{"InterruptThenTerminate", SIGINT, SIGTERM, 143}),
                         [](const auto& info) { return info.param.name; });

// A signal during a store save stops it before the next user: the file that was there stays as it
// was, no temporary file is left, and the program says so and exits 128 + the signal.
TEST(FpmctlSignals, SaveStoppedBetweenUsersKeepsTheOldFile) {
    const struct { int signal, status; } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    Sim sim({"--users", "1000", "-m", "capacity=5000"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Scratch dir;
        const std::string file = dir("store.db");
        std::ofstream(file, std::ios::binary) << "the store of yesterday";
        // The module's answers at the line rate: the save takes seconds, time enough to be stopped.
        ASSERT_TRUE(contains(sim.control("linerate on"), "ok"));
        Fpmctl p(sim.tcp() + Strings{"db", "save", file});
        p.stderr_on_terminal();
        p.start();
        // The bar is drawn first as the first user's templates are asked for.
        ASSERT_TRUE(p.wait_for_stderr("\rSaving [", 60000)) << p.finish();
        p.signal(c.signal);
        const Result r = p.finish(60000);
        sim.control("linerate off");
        EXPECT_EQ(c.status, r.status) << r;
        EXPECT_TRUE(contains(r.err, "Stopped by a signal: nothing was written to " + file)) << r;
        EXPECT_EQ("the store of yesterday", slurp(file));
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ("store.db", e.path().filename().string()) << "no temporary file left";
    }
}

// A configuration load goes in whole: a signal during it is taken once every block is applied (nothing
// is left half written), then the program says so and exits 130. At 9600 baud on the line's own pace the
// load takes about a second, so the signal comes while it runs.
TEST(FpmctlSignals, ConfigLoadFinishesItsBlocksThenStops) {
    Scratch dir;
    Sim sim({"-m", "baud=9600", "--line-rate"});
    const Strings link{"--port", sim.pty()[1], "--baud", "9600"};
    const std::string file = dir("module.cfg");
    ASSERT_EQ(0, run(link + Strings{"config", "save", file}).status);
    const Json shown = run(Strings{"--json", "config", "show", file}).json();
    std::size_t writes = 0;
    for (const auto& p : shown["blocks"][0]["parameters"]) writes += p["supported"] == true;
    ASSERT_GT(writes, 20u);

    Fpmctl p(link + Strings{"--trace", "config", "load", file});
    p.start();
    // The first parameter write is on the line: the load is under way.
    ASSERT_TRUE(p.wait_for_stderr("Send:    40 01 ", 30000));
    p.signal(SIGINT);
    const Result r = p.finish(60000);
    EXPECT_EQ(130, r.status) << r;
    EXPECT_TRUE(contains(r.err, "Stopped by a signal: the blocks of " + file + " were all applied")) << r;
    std::size_t sent = 0;
    for (auto at = r.err.find("Send:    40 01 "); at != std::string::npos; at = r.err.find("Send:    40 01 ", at + 1))
        ++sent;
    EXPECT_EQ(writes, sent) << "every parameter of the file was written";
}

// ---------------------------------------------------------------------------------------------------
// Files that are not files

struct FifoInput {
    const char* name;
    std::vector<std::string> command;  // "FIFO" stands for the FIFO's path
};

void PrintTo(const FifoInput& c, std::ostream* os) { *os << c.name; }

class FifoInputTest : public ::testing::TestWithParam<FifoInput> {};

// A FIFO named as an input file is refused at once with the file error; nothing waits for a writer.
TEST_P(FifoInputTest, RefusedWithoutWaiting) {
    Scratch dir;
    const std::string fifo = dir("input");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    Sim sim({"--users", "3"});
    Strings command;
    for (const auto& a : GetParam().command) command.push_back(a == "FIFO" ? fifo : a);
    Fpmctl p(sim.tcp() + command, "", {{"XDG_DATA_HOME", dir.path()}});
    p.start();
    const Result r = p.finish(30000);
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "FILE I/O Error")) << r;
    EXPECT_EQ(3, store_users(sim)) << "the store is untouched";
    EXPECT_TRUE(backups(dir.path()).empty()) << "no backup for a load that cannot start";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FifoInputTest,
                         ::testing::Values(FifoInput{"DbLoad", {"db", "load", "FIFO", "--yes"}},
                                           FifoInput{"ConfigLoad", {"config", "load", "FIFO"}},
                                           FifoInput{"ConfigShow", {"config", "show", "FIFO"}},
                                           FifoInput{"Upgrade", {"upgrade", "FIFO"}},
                                           FifoInput{"UsermemWrite", {"usermem", "write", "FIFO"}},
                                           FifoInput{"EnrollTemplate", {"enroll", "7", "--template", "FIFO"}},
                                           FifoInput{"IdentifyTemplate", {"identify", "--template", "FIFO"}},
                                           FifoInput{"EnrollImage", {"enroll", "7", "--image", "FIFO"}}),
                         [](const auto& info) { return info.param.name; });

// An empty firmware file is refused before anything is sent: the trace shows only the connect's check.
TEST(FpmctlFiles, EmptyFirmwareIsNotSent) {
    Scratch dir;
    const std::string empty = dir("empty.bin");
    std::ofstream(empty).close();
    Sim sim({});
    const Result r = run(sim.tcp() + Strings{"--trace", "upgrade", empty});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "FILE I/O Error")) << r;
    std::size_t sends = 0;
    for (std::size_t at = r.err.find("Send:"); at != std::string::npos; at = r.err.find("Send:", at + 1)) ++sends;
    EXPECT_EQ(1u, sends) << r;
}

// Every file fpmctl writes is created 0600, replaces the old file only when complete, keeps the
// permissions the owner gave an old file, and replaces a symbolic link instead of writing through it.
TEST(FpmctlFiles, WrittenFilesAreTheOwnersAndReplaceLinks) {
    Umask022 mask;
    Scratch dir;
    Sim sim({"--users", "3", "--finger-policy", "auto:50:2"});
    const struct {
        Strings command;
        std::string file;
    } writers[] = {
        {{"db", "save", dir("store.db")}, dir("store.db")},
        {{"template", "read", "1", dir("one.dat")}, dir("one.dat")},
        {{"template", "scan", dir("scan.dat")}, dir("scan.dat")},
        {{"image", "scan", dir("finger.bmp")}, dir("finger.bmp")},
        {{"config", "save", dir("module.cfg")}, dir("module.cfg")},
        {{"usermem", "read", dir("memory.bin")}, dir("memory.bin")},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.file);
        Result r = run(sim.tcp() + w.command);
        ASSERT_EQ(0, r.status) << r;
        EXPECT_EQ(0600u, mode_of(w.file));
        // Widened by the owner: kept when the file is written again.
        ASSERT_EQ(0, ::chmod(w.file.c_str(), 0640));
        r = run(sim.tcp() + w.command);
        ASSERT_EQ(0, r.status) << r;
        EXPECT_EQ(0640u, mode_of(w.file));
        // A link at the target is replaced; what it pointed to stays as it was.
        const std::string victim = w.file + "-link-target";
        std::ofstream(victim) << "keep me";
        ASSERT_EQ(0, ::unlink(w.file.c_str()));
        ASSERT_EQ(0, ::symlink(victim.c_str(), w.file.c_str()));
        r = run(sim.tcp() + w.command);
        ASSERT_EQ(0, r.status) << r;
        EXPECT_EQ("keep me", slurp(victim));
        struct stat st {};
        ASSERT_EQ(0, ::lstat(w.file.c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0600u, mode_of(w.file));
        static const std::regex temporary(
            "(store\\.db|one\\.dat|scan\\.dat|finger\\.bmp|module\\.cfg|memory\\.bin)\\.[A-Za-z0-9]{6}");
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_FALSE(std::regex_match(e.path().filename().string(), temporary))
                << "no temporary file left: " << e.path();
    }
}

// ---------------------------------------------------------------------------------------------------
// Secrets

// A password file that others may read is refused before anything is sent, as ssh refuses such a key.
TEST(FpmctlSecrets, PasswordFileMustBeTheOwnersAlone) {
    Scratch dir;
    const std::string file = dir("password");
    std::ofstream(file) << std::string(32, '0') << "\n";
    Sim sim({"-m", "locked"});
    for (const unsigned mode : {0644u, 0640u, 0604u, 0660u}) {
        ASSERT_EQ(0, ::chmod(file.c_str(), mode));
        const Result r = run(sim.tcp() + Strings{"--trace", "unlock", "--password-file", file});
        EXPECT_EQ(2, r.status) << r;
        EXPECT_TRUE(contains(r.err, "too open")) << r;
        EXPECT_FALSE(contains(r.err, "Send:")) << "nothing sent: " << r;
    }
    ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
    const Result r = run(sim.tcp() + Strings{"unlock", "--password-file", file});
    EXPECT_EQ(0, r.status) << r;
    const std::string fifo = dir("fifo");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const Result f = run(sim.tcp() + Strings{"unlock", "--password-file", fifo});
    EXPECT_EQ(2, f.status) << f;
    EXPECT_TRUE(contains(f.err, "not a regular file")) << f;
}

// ---------------------------------------------------------------------------------------------------
// Backups before the store is erased

// db load and delete --all first save the store to a dated .db in the backup directory and name it;
// --no-backup takes none, an empty store needs none, and only the newest 20 are kept.
TEST(FpmctlBackups, SavedBeforeTheStoreIsErased) {
    Scratch dir;
    const std::map<std::string, std::string> env{{"XDG_DATA_HOME", dir.path()}};
    const std::string where = dir.path() + "/Orvanta/backups/";
    Sim sim({"--users", "5"});
    const std::string file = dir("five.db");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"db", "save", file}, "", env).status);
    ASSERT_TRUE(contains(sim.control("delete 0 5"), "ok"));
    const std::string four = dir("four.db");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"db", "save", four}, "", env).status);

    Result r = run(sim.tcp() + Strings{"--json", "db", "load", file, "--yes"}, "", env);
    ASSERT_EQ(0, r.status) << r;
    auto saved = backups(dir.path());
    ASSERT_EQ(1u, saved.size());
    EXPECT_TRUE(std::regex_match(saved[0], std::regex("store-[0-9]{8}-[0-9]{6}(_[0-9]+)?\\.db"))) << saved[0];
    EXPECT_TRUE(slurp(four) == slurp(where + saved[0])) << "the store as it was before the load";
    EXPECT_EQ(0600u, mode_of(where + saved[0]));
    EXPECT_EQ(0700u, mode_of(dir.path() + "/Orvanta/backups"));
    EXPECT_EQ(where + saved[0], r.json()["backup"]);
    EXPECT_TRUE(contains(r.err, "is saved to " + where + saved[0])) << r;

    r = run(sim.tcp() + Strings{"db", "load", file, "--yes", "--no-backup"}, "", env);
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(1u, backups(dir.path()).size());

    r = run(sim.tcp() + Strings{"--json", "delete", "--all", "--yes"}, "", env);
    ASSERT_EQ(0, r.status) << r;
    saved = backups(dir.path());
    ASSERT_EQ(2u, saved.size());
    EXPECT_EQ(where + saved[1], r.json()["backup"]) << r;
    EXPECT_TRUE(slurp(file) == slurp(where + saved[1])) << "the store as it was before the delete";
    EXPECT_EQ(0, store_users(sim));

    // Nothing to keep from an empty store.
    r = run(sim.tcp() + Strings{"--json", "delete", "--all", "--yes"}, "", env);
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(r.json()["backup"].is_null()) << r;
    EXPECT_EQ(2u, backups(dir.path()).size());

    // The oldest beyond 20 are removed.
    ASSERT_EQ(0, run(sim.tcp() + Strings{"db", "load", file, "--yes", "--no-backup"}, "", env).status);
    for (int i = 0; i < 25; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "store-20200101-0000%02d.db", i);
        std::ofstream(where + name) << "old";
        const auto t = fs::file_time_type::clock::now() - std::chrono::hours(1000 - i);
        fs::last_write_time(where + name, t);
    }
    r = run(sim.tcp() + Strings{"db", "load", file, "--yes"}, "", env);
    ASSERT_EQ(0, r.status) << r;
    saved = backups(dir.path());
    EXPECT_EQ(20u, saved.size());
    EXPECT_EQ(0u, std::count(saved.begin(), saved.end(), "store-20200101-000000.db"));
    EXPECT_EQ(1u, std::count(saved.begin(), saved.end(), "store-20200101-000024.db"));

    // A file that is no template database is refused before the erase: no backup for it.
    const std::string junk = dir("junk.db");
    std::ofstream(junk) << std::string(64, 'x');
    const std::size_t before = backups(dir.path()).size();
    r = run(sim.tcp() + Strings{"db", "load", junk, "--yes"}, "", env);
    EXPECT_EQ(1, r.status) << r;
    EXPECT_EQ(before, backups(dir.path()).size());
    EXPECT_EQ(5, store_users(sim));

    // A backup that cannot be written stops the erase.
    const std::string blocked = dir("blocked");
    std::ofstream(blocked) << "a file where the directory would go";
    r = run(sim.tcp() + Strings{"delete", "--all", "--yes"}, "", {{"XDG_DATA_HOME", blocked}});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "Nothing was erased")) << r;
    EXPECT_EQ(5, store_users(sim));
}

}  // namespace
