// SPDX-License-Identifier: Apache-2.0
// fpmctl for sites of many modules, end to end against fpm-sim processes: one command on many targets,
// every module of a multi-drop line, .db files read without a module, rules, the blacklist and CSV.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

// Starts simulated modules, runs the command-line program against them and checks the exit status,
// the JSON or text output, the messages on stderr and, for backups, what the module's store holds
// afterwards. A test that needs modules creates them as locals, so they live as long as its scope,
// and takes the address it passes on from the second item of the simulator's TCP option pair. That
// same address is the label the program gives a target in its output, so the tests look results up
// by it. Backups come either from a module through db save or from a builder that assembles the
// bytes by hand, so that a single fault can be planted. Refusals are checked on both sides: the
// message must appear, and the store or output file must be as before.
std::string tcp_of(const Sim& s) { return s.tcp()[1]; }

// Reads in binary so two files can be compared byte for byte. A file that cannot be opened gives
// an empty string, not an error.
std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Binary mode keeps the \r\n and zero bytes of the test data as given. The unnamed stream is
// destroyed at the end of the statement, so the bytes are flushed and the file closed before the
// caller starts a command on it.
void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A closed TCP port on this machine: a listener bound and let go.
std::string dead_target() {
    // The address string is built before s is destroyed, so the caller gets the port number after
    // the listener on it has gone.
    Sim s({});
    return tcp_of(s);
}

// ---- .db files made by hand, to show each fault the library's checks refuse

struct Rec {
    // The three words are written to the record header as they stand, so a test can set values a
    // module would not hold, such as id 0.
    uint32_t id, rules, count;
    // The byte repeated through all templates of the record; different fills keep the records'
    // contents apart.
    uint8_t fill;
};

// The file is a 20-byte header of five little-endian words (magic, number of records, total
// templates, template size, body length) followed by the records. Each record is a 16-byte header
// (id, rules, count, checksum) and then count * size template bytes. Totals and checksums are
// worked out from recs, so the result agrees with itself and a fault is only what the caller
// passes in or changes afterwards.
std::string db_bytes(const std::vector<Rec>& recs, uint32_t size = 384, uint32_t magic = 0x1F2F3F4Fu) {
    using simtest::appendLe32;
    simtest::Bytes body;
    uint32_t templates = 0;
    for (const auto& r : recs) {
        const simtest::Bytes t(static_cast<std::size_t>(r.count) * size, r.fill);
        appendLe32(body, r.id);
        appendLe32(body, r.rules);
        appendLe32(body, r.count);
        // The checksum covers this record's template bytes only, not its id, rules or count.
        appendLe32(body, simtest::sum32(t));
        body.insert(body.end(), t.begin(), t.end());
        templates += r.count;
    }
    simtest::Bytes file;
    appendLe32(file, magic);
    appendLe32(file, static_cast<uint32_t>(recs.size()));
    appendLe32(file, templates);
    appendLe32(file, size);
    // The length counts the record headers too: two records with 3 templates of 384 bytes between
    // them give 2 * 16 + 3 * 384 = 1184.
    appendLe32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return std::string(file.begin(), file.end());
}

// Returns a pointer into list, so list must be a variable that outlives the use of the result, not
// a temporary. A target that is not listed gives nullptr, which callers assert on before they
// dereference it.
const Json* entry(const Json& list, const std::string& target) {
    for (const auto& e : list)
        if (e["target"] == target) return &e;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Many targets

// Three modules and a dead address in one command: one array entry per target with its own document or
// its error, a backup file per module from the name pattern, exit status 1 naming the failed target;
// the same on a terminal as one line per target and a summary.
TEST(Sites, OneCommandOnManyTcpTargets) {
    // Each module holds a different number of users, so a result filed under the wrong target
    // shows up as a wrong count.
    Sim a({"--users", "2"}), b({"--users", "3"}), c({"--users", "4"});
    // Taken once the three modules are listening; taken earlier, the freed port could be handed to
    // one of them.
    const std::string dead = dead_target();
    const std::string list = tcp_of(a) + "," + tcp_of(b) + "," + tcp_of(c) + "," + dead;
    const std::string dir = scratch("many");
    std::filesystem::create_directories(dir);
    Result r = run({"--json", "--tcp", list, "db", "save", dir + "/{host}-{id}-{date}.db"});
    EXPECT_EQ(1, r.status) << r;
    const Json j = r.json();
    ASSERT_TRUE(j.is_array()) << r;
    ASSERT_EQ(4u, j.size()) << j;
    // Goes up in step with the loop over a, b and c, whose user counts are 2, 3 and 4.
    int users = 2;
    for (const Sim* s : {&a, &b, &c}) {
        const Json* e = entry(j, tcp_of(*s));
        ASSERT_NE(nullptr, e) << j;
        EXPECT_EQ(0, (*e)["status"]) << *e;
        EXPECT_EQ(users, (*e)["result"]["users"]) << *e;
        std::string host = tcp_of(*s);
        host[host.rfind(':')] = '-';
        const std::string file = (*e)["result"]["file"];
        EXPECT_TRUE(std::regex_match(file, std::regex(".*/" + host + "-0-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.db"))) << file;
        EXPECT_TRUE(std::filesystem::exists(file)) << file;
        ++users;
    }
    const Json* d = entry(j, dead);
    ASSERT_NE(nullptr, d) << j;
    // The entry carries the status this target would have had, 3, while the whole command exits
    // with 1.
    EXPECT_EQ(3, (*d)["status"]) << *d;
    EXPECT_EQ(-303, (*d)["error"]["code"]) << *d;
    EXPECT_TRUE(contains(r.err, "1 failed (" + dead + ")")) << r;

    // Text: a line per target as it finishes, then the summary; all good gives 0.
    r = run({"--tcp", tcp_of(a) + "," + tcp_of(b), "users"});
    EXPECT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(r.out, tcp_of(a) + ": ok: ")) << r;
    EXPECT_TRUE(contains(r.out, "2 users, 2 templates")) << r;
    EXPECT_TRUE(contains(r.out, tcp_of(b) + ": ok: ")) << r;
    EXPECT_TRUE(contains(r.out, "3 users, 3 templates")) << r;
    // The summary line is 25 characters long with its newline, and comparing the tail proves it is
    // printed last. The size test must come first: on shorter output size() - 25 would wrap round
    // and substr would throw.
    EXPECT_TRUE(r.out.size() > 25 && r.out.substr(r.out.size() - 25) == "2 targets: all succeeded\n") << r;

    r = run({"--tcp", dead + "," + tcp_of(c), "info"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.out, dead + ": failed (exit status 3): " + dead + ": Cannot connect to the socket\n")) << r;
    EXPECT_TRUE(contains(r.out, "2 targets: 1 succeeded, 1 failed (" + dead + ")\n")) << r;
}

// A hosts file names lines and the modules on them (comments, a multi-drop line over TCP with an ID
// range, the same line's pseudo-terminal with a baud rate, a plain module); --ids fills in the IDs of
// lines that name none.
TEST(Sites, HostsFileAndIdsOnAMultiDropLine) {
    // Every module on the line gets the --users value, so each of the three holds one user.
    Sim line({"--modules", "3", "--users", "1"});
    Sim single({"--users", "2"});
    const std::string hosts = scratch("site.txt");
    // Three target lines give four targets, because id=1-2 stands for two. The checks below index
    // the array directly, so they also require the results in the order of the file.
    write_all(hosts, "# the site\n\n" + tcp_of(line) + " id=1-2   # two of the line\n" + line.pty()[1] +
                         " baud=115200 id=3\n" + tcp_of(single) + "\n");
    Result r = run({"--hosts", hosts, "--json", "info"});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    ASSERT_EQ(4u, j.size()) << j;
    // A target with a module ID is labelled address#id; one without keeps the bare address and has
    // a null module_id.
    EXPECT_EQ(tcp_of(line) + "#1", j[0]["target"]);
    EXPECT_EQ(1, j[0]["module_id"]);
    EXPECT_EQ(tcp_of(line) + "#2", j[1]["target"]);
    EXPECT_EQ(line.pty()[1] + "#3", j[2]["target"]);
    EXPECT_EQ(line.pty()[1], j[2]["port"]);
    EXPECT_EQ(tcp_of(single), j[3]["target"]);
    EXPECT_TRUE(j[3]["module_id"].is_null());
    // A set drops duplicates, so three entries remain only if each serial number is different. The
    // fourth target is another simulator and is left out of the loop.
    std::set<int> serials;
    for (int i = 0; i < 3; ++i) serials.insert(j[i]["result"]["serial"].get<int>());
    EXPECT_EQ(3u, serials.size()) << "three different modules answered: " << j;

    // --ids on the line: each module in turn, the missing ID fails on its own.
    r = run(line.tcp() + Strings{"--ids", "1-3,9", "--json", "--timeout", "400", "users"});
    EXPECT_EQ(1, r.status) << r;
    const Json k = r.json();
    // The list 1-3,9 expands to 1, 2, 3 and 9 in that order, so index 3 is module 9, which a line
    // of three modules does not have.
    ASSERT_EQ(4u, k.size()) << k;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, k[i]["status"]) << k[i];
        EXPECT_EQ(1, k[i]["result"]["count"]) << k[i];
    }
    EXPECT_EQ(3, k[3]["status"]) << k[3];
    EXPECT_EQ(tcp_of(line) + "#9", k[3]["target"]);
}

// Ctrl+C reaches every target once: each cancels its wait for a finger on its module (a second signal
// would end it without the cancel), and the run ends with 130.
TEST(Sites, CtrlCCancelsEveryTarget) {
    Sim a({"--finger-policy", "manual"}), b({"--finger-policy", "manual"});
    // The run has to be interrupted half way, so it is started, signalled and finished in separate
    // steps rather than with run().
    Fpmctl p({"--json", "--tcp", tcp_of(a) + "," + tcp_of(b), "identify"});
    p.start();
    // finish() in the message is evaluated only when the assertion fails, so it does not end a
    // healthy run early.
    ASSERT_TRUE(p.wait_for_stderr(tcp_of(a) + ": Place a finger")) << p.finish();
    ASSERT_TRUE(p.wait_for_stderr(tcp_of(b) + ": Place a finger")) << p.finish();
    // The prompt comes just before the command goes out: wait until both modules wait for a finger.
    for (Sim* s : {&a, &b}) ASSERT_TRUE(s->waits_for_finger()) << s->control("list");
    // The signal is sent once both modules are waiting, so the test covers cancelling a wait in
    // progress on each of them.
    p.signal(SIGINT);
    const Result r = p.finish();
    EXPECT_EQ(130, r.status) << r;
    const Json j = r.json();
    ASSERT_EQ(2u, j.size()) << r;
    for (const auto& e : j) {
        EXPECT_EQ(130, e["status"]) << e;
        EXPECT_EQ(-113, e["error"]["code"]) << e;
    }
    // Asks the modules themselves: the exit status alone would not show that their waits were
    // cancelled.
    for (Sim* s : {&a, &b}) EXPECT_FALSE(s->waiting_for_finger()) << s->control("list");
}

// Mistakes in naming the targets are usage errors (2) found before any target runs.
TEST(Sites, TargetUsageErrors) {
    // A real module stands behind the address, so a command that wrongly went ahead would get an
    // answer and print it.
    Sim a({});
    const std::string bad_hosts = scratch("bad-hosts.txt");
    write_all(bad_hosts, tcp_of(a) + " speed=9600\n");
    const std::string empty_hosts = scratch("empty-hosts.txt");
    write_all(empty_hosts, "# nothing\n");
    const std::string two = tcp_of(a) + "," + tcp_of(a);
    const std::string same = scratch("same.db");
    // Each row has one mistake and a part of the message it must give. The db save row fails
    // because its file name has no field that differs between targets, so both would write
    // same.db; db show reads only a file, so naming any target with it is a mistake.
    const struct {
        Strings args;
        const char* message;
    } cases[] = {
        {{"--hosts", scratch("missing.txt"), "info"}, "cannot read the hosts file"},
        {{"--hosts", bad_hosts, "info"}, "unknown field 'speed=9600'"},
        {{"--hosts", empty_hosts, "info"}, "names no target"},
        {a.tcp() + Strings{"--ids", "5-2", "info"}, "runs backwards"},
        {a.tcp() + Strings{"--ids", "1,70000", "info"}, "bad module ID '70000'"},
        {a.tcp() + Strings{"--ids", "1", "--network", "1", "info"}, "give either --network or --ids"},
        {{"--tcp", tcp_of(a) + ",127.0.0.1:" + "1", "db", "save", same}, "would write the same file"},
        {{"--tcp", two, "info"}, "is named twice"},
        {{"--tcp", tcp_of(a) + ",127.0.0.1:1", "db", "show", same}, "needs no module"},
        {a.tcp() + Strings{"--jobs", "2", "info"}, "--jobs goes with"},
        {a.tcp() + Strings{"--ids", "1-2", "search"}, "give no --ids"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(2, r.status) << r;
        EXPECT_TRUE(contains(r.err, c.message)) << c.message << "\n" << r;
        // Nothing on stdout, not even for the targets of the list that are valid.
        EXPECT_EQ("", r.out) << r;
    }
    EXPECT_FALSE(std::filesystem::exists(same)) << "nothing ran";
}

// ---------------------------------------------------------------------------------------------------
// search on a multi-drop line

TEST(Sites, SearchListsEveryModuleOfAMultiDropLine) {
    Sim line({"--modules", "4"});
    // The same line is searched over TCP and through its pseudo-terminal, and both must find the
    // same modules.
    for (const Strings& link : {line.tcp(), line.pty()}) {
        const Result r = run(link + Strings{"--json", "search"});
        ASSERT_EQ(0, r.status) << r;
        const Json found = r.json()["found"];
        ASSERT_EQ(4u, found.size()) << r;
        for (int i = 0; i < 4; ++i) {
            // Modules are numbered from 1 and must be listed in ascending order, so index 0 is
            // module 1.
            EXPECT_EQ(i + 1, found[i]["module_id"]) << found;
            EXPECT_EQ(true, found[i]["network"]) << found;
        }
    }
    // Each line it prints reaches its module.
    const Result r = run(line.tcp() + Strings{"search"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(r.out, "--tcp " + tcp_of(line) + " --network 4\n")) << r;
    EXPECT_EQ(0, run(line.tcp() + Strings{"--network", "4", "info"}).status);
}

// ---------------------------------------------------------------------------------------------------
// Backups without a module

// Two backups of one site a day apart: show lists them, diff tells what changed, merge refuses the
// users that differ unless told which file wins, extract writes one user's templates.
TEST(Sites, DbShowDiffMergeAndExtract) {
    Sim a({"--users", "3"}), b({"--users", "5"});
    // Makes user 2 differ before b is saved. The backups then compare as follows: users 1 and 3
    // alike, user 2 changed, users 4 and 5 only in b.
    ASSERT_EQ(0, run(b.tcp() + Strings{"rules", "set", "2", "--admin", "all", "--auth", "bypass"}).status);
    const std::string fa = scratch("a.db"), fb = scratch("b.db"), out = scratch("merged.db");
    ASSERT_EQ(0, run(a.tcp() + Strings{"db", "save", fa}).status);
    ASSERT_EQ(0, run(b.tcp() + Strings{"db", "save", fb}).status);

    Result r = run({"--json", "db", "show", fb});
    ASSERT_EQ(0, r.status) << r;
    Json j = r.json();
    EXPECT_EQ(384, j["template_size"]);
    EXPECT_EQ(5, j["count"]);
    EXPECT_EQ(5, j["templates"]);
    // The whole object is compared, so an added or missing field fails as well. Index 1 is user 2,
    // since the list starts at user 1. The outer parentheses keep the commas inside the braces
    // from splitting the macro's arguments.
    EXPECT_EQ((Json{{"id", 2},
                    {"templates", 1},
                    {"admin_level", 3},
                    {"admin_level_name", "All"},
                    {"security_level", 0},
                    {"security_level_name", "Default"},
                    {"auth_type", 1},
                    {"auth_type_name", "Bypass"},
                    {"entrance_limit", 0},
                    {"entrance_limit_name", "Infinite"}}),
              j["users"][1]);
    r = run({"db", "show", fb});
    EXPECT_TRUE(contains(r.out, "Users:          5 (5 templates in 5 records)")) << r;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n +2 +1 +All +Default +Bypass +Infinite\n"))) << r;

    r = run({"--json", "db", "diff", fa, fb});
    ASSERT_EQ(0, r.status) << r;
    j = r.json();
    ASSERT_EQ(2u, j["added"].size()) << j;
    EXPECT_EQ(4, j["added"][0]["id"]);
    EXPECT_EQ(5, j["added"][1]["id"]);
    EXPECT_TRUE(j["removed"].empty()) << j;
    ASSERT_EQ(1u, j["changed"].size()) << j;
    EXPECT_EQ(2, j["changed"][0]["id"]);
    // Names only the rules that differ; security_level and entrance_limit are equal in both files
    // and must not appear.
    EXPECT_EQ((Json{"admin_level", "auth_type"}), j["changed"][0]["changed"]);
    EXPECT_EQ(2, j["unchanged"]);
    // With the files swapped, the users that were added count as removed, while user 2 is still a
    // change.
    r = run({"db", "diff", fb, fa});
    EXPECT_TRUE(contains(r.out, "- 4 (1 template)\n- 5 (1 template)\n~ 2 (admin_level, auth_type)\n")) << r;

    r = run({"--json", "db", "merge", fa, fb, "-o", out});
    EXPECT_EQ(1, r.status) << r;
    // Only user 2 is in conflict: users 1 and 3 are the same in both files, and 4 and 5 are in one
    // file only.
    EXPECT_EQ((Json{2}), r.json()["error"]["users"]) << r;
    EXPECT_TRUE(contains(r.err, "--prefer first|second")) << r;
    EXPECT_FALSE(std::filesystem::exists(out));
    for (const char* prefer : {"first", "second"}) {
        // The second round writes over the file of the first, so merge must accept an output that
        // exists.
        r = run({"--json", "db", "merge", fa, fb, "-o", out, "--prefer", prefer});
        ASSERT_EQ(0, r.status) << r;
        EXPECT_EQ(5, r.json()["users"]);
        const Json shown = run({"--json", "db", "show", out}).json();
        // User 2 has admin level 0 in the first file and 3 in the second, so this value shows
        // which file won.
        EXPECT_EQ(std::string(prefer) == "first" ? 0 : 3, shown["users"][1]["admin_level"]) << shown;
        // The file the merge wrote is one a module takes.
        Sim c({});
        // The module is a new one in each round, so the five users counted next come from this
        // file alone.
        ASSERT_EQ(0, run(c.tcp() + Strings{"db", "load", out, "--yes"}).status);
        EXPECT_TRUE(contains(c.control("users 0"), "store: users=5")) << c.control("users 0");
    }

    const std::string dir = scratch("user2");
    r = run({"--json", "db", "extract", fb, "--user", "2", "-o", dir});
    ASSERT_EQ(0, r.status) << r;
    const std::string dat = r.json()["files"][0]["file"];
    // The name is the user ID and the template's index from 0, so the only template of user 2 is
    // 2-0.dat.
    EXPECT_EQ(dir + "/2-0.dat", dat);
    const std::string from_module = scratch("module-2.dat");
    ASSERT_EQ(0, run(b.tcp() + Strings{"template", "read", "2", from_module}).status);
    EXPECT_EQ(read_all(from_module), read_all(dat)) << "the template the module holds";
    struct stat st {};
    ASSERT_EQ(0, ::stat(dat.c_str(), &st));
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(0600u, st.st_mode & 0777) << "templates are for their owner only";
    r = run({"db", "extract", fb, "--user", "9", "-o", dir});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "holds no templates of user 9")) << r;
}

// db check: without a module, whether the file is sound; with one, whether that module could take it
// and why not; the module's store stays as it was, and db load agrees.
TEST(Sites, DbCheckAgainstAModuleErasesNothing) {
    Sim source({"--users", "3"});
    const std::string file = scratch("check.db");
    ASSERT_EQ(0, run(source.tcp() + Strings{"db", "save", file}).status);
    Result r = run({"--json", "db", "check", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(true, r.json()["ok"]);
    // No module was asked, so the field is null, while ok speaks for the file alone.
    EXPECT_TRUE(r.json()["module"].is_null());
    r = run(source.tcp() + Strings{"--json", "db", "check", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(true, r.json()["ok"]);

    // The file holds three templates, one more than this module's capacity of 2.
    Sim small({"--module", "users=1,capacity=2"});
    // This module has room but uses 256-byte templates against the file's 384, so the size is the
    // only reason to refuse.
    Sim other_size({"--module", "users=1,0x64=256"});
    const struct {
        Sim* sim;
        const char* why;
    } cases[] = {{&small, "the file holds 3 templates, the module has room for 2"},
                 {&other_size, "the file holds 384-byte templates, the module uses 256-byte templates"}};
    for (const auto& c : cases) {
        r = run(c.sim->tcp() + Strings{"db", "check", file});
        EXPECT_EQ(1, r.status) << r;
        EXPECT_TRUE(contains(r.err, c.why)) << r;
        EXPECT_TRUE(contains(r.err, "nothing was erased")) << r;
        // The module's own single user must still be there after the check, and again after the
        // refused load below; a load that erased first would lose it.
        EXPECT_TRUE(contains(c.sim->control("users 0"), "store: users=1")) << c.sim->control("users 0");
        r = run(c.sim->tcp() + Strings{"db", "load", file, "--yes"});
        EXPECT_EQ(1, r.status) << "db load refuses it too: " << r;
        EXPECT_TRUE(contains(c.sim->control("users 0"), "store: users=1")) << c.sim->control("users 0");
    }
}

// Every command that reads a .db file refuses a damaged one with the library's own checks, the same
// files db load refuses before it erases anything.
TEST(Sites, DamagedBackupsAreRefused) {
    // One template for user 1 and two for user 2: 20 bytes of header, then records of 16 + 384 and
    // 16 + 768 bytes, 1204 in all.
    const std::string good = db_bytes({{1, 3, 1, 7}, {2, 0, 2, 9}});
    std::string flipped = good;
    // Skips the file header (20) and the first record header (16) to reach the sixth template
    // byte, which turns from 7 into 6. The stored checksum stays as it was and no longer matches.
    flipped[20 + 16 + 5] ^= 0x01;  // a template byte of user 1
    // One fault per row. "short" lacks the last 10 bytes of its last record, and "header" stops
    // after 12 of the 20 header bytes. "eleven" gives user 4 records of 6 and 5 templates: each is
    // within the limit of 10, so only adding them up over the records finds the fault.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"short", good.substr(0, good.size() - 10), "cannot be read, or ends before the records it announces"},
        {"header", good.substr(0, 12), "cannot be read"},
        {"magic", db_bytes({{1, 0, 1, 7}}, 384, 0), "not a complete template database"},
        {"size", db_bytes({{1, 0, 1, 7}}, 0), "not a complete template database"},
        {"checksum", flipped, "a record's checksum does not match"},
        {"user0", db_bytes({{0, 0, 1, 7}}), "not a complete template database"},
        {"eleven", db_bytes({{4, 0, 6, 1}, {4, 0, 5, 2}}), "a user holds more than 10 templates over its records"},
    };
    const std::string fine = scratch("fine.db");
    write_all(fine, good);
    // Shows that the builder makes a file the program accepts. Without this, the refusals below
    // could come from a mistake in the builder.
    ASSERT_EQ(0, run({"db", "show", fine}).status) << run({"db", "show", fine});
    Sim sim({"--users", "1"});
    for (const auto& c : cases) {
        const std::string f = scratch(std::string("bad-") + c.name + ".db");
        write_all(f, c.bytes);
        // The damaged file comes second in diff and first in merge, next to a good one, so both
        // argument positions are covered.
        const Strings uses[] = {{"db", "show", f},
                                {"db", "check", f},
                                {"db", "diff", fine, f},
                                {"db", "merge", f, fine, "-o", scratch("never.db")},
                                {"db", "extract", f, "--user", "1", "-o", scratch("never")}};
        for (const auto& u : uses) {
            const Result r = run(Strings{"--json"} + u);
            EXPECT_EQ(1, r.status) << c.name << " " << u[1] << "\n" << r;
            // The message must start with the path of the damaged file, which for diff and merge
            // tells it from the good one.
            EXPECT_TRUE(contains(r.err, f + ": " + c.message)) << c.name << " " << u[1] << "\n" << r;
            EXPECT_TRUE(r.json()["error"]["code"].is_number()) << r;
        }
        const Result load = run(sim.tcp() + Strings{"db", "load", f, "--yes"});
        EXPECT_EQ(1, load.status) << c.name << ": db load refuses it as well\n" << load;
        EXPECT_TRUE(contains(sim.control("users 0"), "store: users=1")) << sim.control("users 0");
    }
    // Checked after all rows: no refused merge may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(scratch("never.db")));
}

// ---------------------------------------------------------------------------------------------------
// Rules, blacklist, CSV

TEST(Sites, RulesAndBlacklist) {
    Sim sim({"--users", "4"});
    // One command sets the same rules for users 2 and 3. The level name 1/10,000 has a comma of
    // its own and must be taken as a single value.
    Result r = run(sim.tcp() + Strings{"rules", "set", "2", "3", "--admin", "Delete", "--security", "1/10,000",
                                       "--auth", "reject", "--limit", "3"});
    ASSERT_EQ(0, r.status) << r;
    r = run(sim.tcp() + Strings{"--json", "rules", "get", "1", "3"});
    ASSERT_EQ(0, r.status) << r;
    // Index 1 is the second user asked for, user 3, not user 1 or 2.
    EXPECT_EQ((Json{{"id", 3},
                    {"admin_level", 2},
                    {"admin_level_name", "Delete"},
                    {"security_level", 3},
                    {"security_level_name", "1/10,000"},
                    {"auth_type", 3},
                    {"auth_type_name", "Reject"},
                    {"entrance_limit", 3},
                    {"entrance_limit_name", "3"}}),
              r.json()["users"][1]);
    // User 1 was not named in the set command and keeps admin level 3.
    EXPECT_EQ(3, r.json()["users"][0]["admin_level"]);
    r = run(sim.tcp() + Strings{"rules", "get", "2"});
    EXPECT_EQ("User 2: admin Delete, security 1/10,000, auth Reject, entrance limit 3\n", r.out) << r;
    r = run(sim.tcp() + Strings{"rules", "get", "77"});
    EXPECT_EQ(1, r.status) << "no such user: " << r;

    // Mistakes in the command line give status 2, unlike the unknown user 77 above, which only the
    // module can tell and which gives 1. Rules are taken by name, so the number 2 is refused for
    // --auth even though the JSON output shows numbers.
    const struct {
        Strings args;
        const char* message;
    } usage[] = {
        {{"rules", "set", "2", "--auth", "2"}, "bad --auth '2'"},
        {{"rules", "set", "2", "--limit", "8"}, "bad --limit '8'"},
        {{"rules", "set", "2"}, "needs at least one of"},
        {{"rules", "get", "2", "--admin", "all"}, "go with 'rules set'"},
        {{"rules", "drop", "2"}, "unknown rules command"},
        {{"blacklist", "add"}, "missing user ID"},
        {{"blacklist", "list", "--all"}, "--all goes with"},
    };
    for (const auto& u : usage) {
        r = run(sim.tcp() + u.args);
        EXPECT_EQ(2, r.status) << r;
        EXPECT_TRUE(contains(r.err, u.message)) << u.message << "\n" << r;
    }

    ASSERT_EQ(0, run(sim.tcp() + Strings{"blacklist", "add", "4", "2"}).status);
    r = run(sim.tcp() + Strings{"--json", "blacklist", "list"});
    // Added as 4 then 2 but listed as 2, 4: the list comes in order of ID.
    EXPECT_EQ((Json{2, 4}), r.json()["blacklist"]) << r;
    r = run(sim.tcp() + Strings{"--json", "blacklist", "delete", "4"});
    EXPECT_EQ(1, r.json()["count"]) << r;
    r = run(sim.tcp() + Strings{"blacklist", "list"});
    EXPECT_EQ("2\n1 user on the blacklist\n", r.out) << r;
    ASSERT_EQ(0, run(sim.tcp() + Strings{"blacklist", "delete", "--all"}).status);
    // With no users left the field is an empty array, not null or absent.
    EXPECT_EQ((Json::array()), run(sim.tcp() + Strings{"--json", "blacklist", "list"}).json()["blacklist"]);
}

// users --csv writes what a spreadsheet opens and rules import reads back; an import with a bad row
// changes nothing.
TEST(Sites, UsersCsvAndRulesImport) {
    Sim sim({"--users", "3"});
    ASSERT_EQ(0, run(sim.tcp() + Strings{"rules", "set", "2", "--security", "1/10,000"}).status);
    Result r = run(sim.tcp() + Strings{"users", "--csv"});
    ASSERT_EQ(0, r.status) << r;
    // Lines end in \r\n, and only the value with a comma in it is quoted.
    EXPECT_EQ(
        "id,templates,admin_level,security_level,auth_type,entrance_limit\r\n"
        "1,1,All,Default,Fingerprint,Infinite\r\n"
        "2,1,None,\"1/10,000\",Fingerprint,Infinite\r\n"
        "3,1,None,Default,Fingerprint,Infinite\r\n",
        r.out);

    // The list as it comes back from a spreadsheet: edited, ';'-separated, with a name column.
    const std::string edited = scratch("staff.csv");
    // The text starts with a UTF-8 byte order mark, which must not become part of the id column's
    // name. The quoted "Smith; Jo" holds a separator that must not split the field. The empty
    // cells of user 1 and the absent security_level column mean no change, and user 2 has no row
    // at all. In the literal, the 'i' of id ends the \xBF escape; a name starting with a hex digit
    // would be swallowed by it.
    write_all(edited,
              "\xEF\xBB\xBFid;name;admin_level;auth_type;entrance_limit\r\n"
              "1;\"Smith; Jo\";;Reject;\r\n"
              "3;Ng;enroll;bypass;5\r\n");
    r = run(sim.tcp() + Strings{"--json", "rules", "import", edited});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ((Json{1, 3}), r.json()["users"]);
    r = run(sim.tcp() + Strings{"users", "--csv"});
    // Only auth_type changed: the empty admin_level cell left All in place.
    EXPECT_TRUE(contains(r.out, "1,1,All,Default,Reject,Infinite\r\n")) << r;
    EXPECT_TRUE(contains(r.out, "2,1,None,\"1/10,000\",Fingerprint,Infinite\r\n")) << r;
    EXPECT_TRUE(contains(r.out, "3,1,Enroll,Default,Bypass,5\r\n")) << r;

    // The round trip: what users --csv wrote goes back unchanged.
    const std::string saved = scratch("saved.csv");
    // r.out is still the listing taken after the edit, so the file holds the rules the module has
    // now.
    write_all(saved, r.out);
    ASSERT_EQ(0, run(sim.tcp() + Strings{"rules", "import", saved}).status);
    EXPECT_EQ(r.out, run(sim.tcp() + Strings{"users", "--csv"}).out);

    const struct {
        const char* name;
        std::string text;
        const char* message;
    } bad[] = {
        {"badvalue", "id,auth_type\n2,Bypass\n3,sometimes\n", "line 3: bad auth_type 'sometimes'"},
        {"badid", "id,auth_type\n2,Bypass\nx,Reject\n", "line 3: bad user ID 'x'"},
        {"noid", "user,auth_type\n2,Bypass\n", "no 'id' column"},
        {"norule", "id,name\n2,Al\n", "none of admin_level"},
        {"quote", "id,auth_type\n2,\"Bypass\n", "line 2: a quote is not closed"},
    };
    for (const auto& b : bad) {
        const std::string f = scratch(std::string(b.name) + ".csv");
        write_all(f, b.text);
        r = run(sim.tcp() + Strings{"rules", "import", f});
        // A fault in the file's content gives status 1; 2 is kept for mistakes in the command
        // line.
        EXPECT_EQ(1, r.status) << b.name << "\n" << r;
        EXPECT_TRUE(contains(r.err, b.message)) << b.name << "\n" << r;
    }
    // User 2 still has Fingerprint, so none of the Bypass rows above reached the module.
    EXPECT_TRUE(contains(run(sim.tcp() + Strings{"users", "--csv"}).out, "2,1,None,\"1/10,000\",Fingerprint,"))
        << "user 2 was left as it was";
}
