// SPDX-License-Identifier: Apache-2.0
// fpmctl end to end: the program against fpm-sim over TCP and its pseudo-terminal, checked by exit
// status, standard output, standard error, its JSON, and the simulator's own view of the module.
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

const Json* find_named(const Json& list, const std::string& name) {
    for (const auto& e : list)
        if (e["name"] == name) return &e;
    return nullptr;
}

class LineTest : public ::testing::TestWithParam<bool> {
protected:
    static Strings link(const Sim& sim) { return GetParam() ? sim.tcp() : sim.pty(); }
};

INSTANTIATE_TEST_SUITE_P(Lines, LineTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tcp" : "Pty"; });

// Enrol a finger under an ID, then identify and verify it; the store holds what was enrolled, and a
// refused operation tells its reason with exit status 1.
TEST_P(LineTest, EnrollThenIdentifyAndVerify) {
    Sim sim({"--finger-policy", "auto:50:77"});
    Result r = run(link(sim) + Strings{"enroll", "42"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Enroll succeed: 42  Score: [0-9]+\n"))) << r;
    EXPECT_TRUE(contains(r.err, "Place a finger on the sensor\n")) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "user 42: templates=2 fingers=0:77,1:77")) << sim.control("users 0");

    r = run(link(sim) + Strings{"--json", "identify"});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    EXPECT_EQ(42, j["user_id"]);
    EXPECT_TRUE(j["sub_id"] == 0 || j["sub_id"] == 1) << j;

    r = run(link(sim) + Strings{"verify", "42"});
    EXPECT_EQ(0, r.status) << r;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Verification succeed: [01]\n"))) << r;

    // The ID is taken: the module refuses, and the windowed tool's text says why.
    r = run(link(sim) + Strings{"--json", "enroll", "42"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "\nfpmctl: The ID already exist\n")) << r;
    EXPECT_EQ(-107, r.json()["error"]["code"]);
    EXPECT_EQ("The ID already exist", r.json()["error"]["message"]);
}

// The store of one module, saved to a file and loaded into another: the second then lists the same
// users; the load is refused without --yes, and a damaged file leaves the target as it was.
TEST_P(LineTest, DbSaveThenLoadIntoASecondSimulator) {
    Sim a({"--users", "5"});
    Sim b({});
    const std::string file = scratch(std::string("store-") + (GetParam() ? "tcp" : "pty") + ".db");
    Result r = run(link(a) + Strings{"--json", "db", "save", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(5, r.json()["users"]);
    EXPECT_EQ(5, r.json()["templates"]);

    r = run(link(b) + Strings{"db", "load", file});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "All the templates in the module will be erased")) << r;
    EXPECT_TRUE(contains(r.err, "--yes")) << r;
    EXPECT_TRUE(contains(b.control("users 0"), "store: users=0")) << b.control("users 0");

    const std::string broken = file + ".broken";
    std::ofstream(broken, std::ios::binary) << std::string(64, '\0');
    r = run(link(b) + Strings{"db", "load", broken, "--yes"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "Unsupported file format")) << r;

    r = run(link(b) + Strings{"db", "load", file, "--yes"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("All the templates are loaded successfully\n", r.out);

    EXPECT_FALSE(contains(r.err, "\r")) << "no progress bar where standard error is no terminal";

    const Json from = run(link(a) + Strings{"--json", "users"}).json();
    const Json to = run(link(b) + Strings{"--json", "users"}).json();
    ASSERT_EQ(5u, to["users"].size()) << to;
    EXPECT_EQ(from["users"], to["users"]);
    EXPECT_EQ(3, to["users"][0]["admin_level"]) << "user 1's rules came along";
}

// With --admin the module first verifies an administrator's finger; the prompts say whose finger
// is wanted when.
TEST(Fpmctl, AdministratorVerifiedEnrolmentAndDeleteAll) {
    Sim sim({"--users", "3", "--finger-policy", "demo:50"});
    Result r = run(sim.tcp() + Strings{"enroll", "9", "--admin"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("Enroll succeed: 9\n", r.out);
    const auto admin = r.err.find("Place an administrator's finger on the sensor\n");
    const auto verified = r.err.find("Administrator is verified successfully\nPlace a finger on the sensor\n");
    ASSERT_NE(std::string::npos, admin) << r;
    ASSERT_NE(std::string::npos, verified) << r;
    EXPECT_LT(admin, verified);
    EXPECT_TRUE(contains(sim.control("users 0"), "user 9: templates=")) << sim.control("users 0");

    r = run(sim.tcp() + Strings{"delete", "--all", "--admin", "--yes"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("All templates are deleted\n", r.out);
    EXPECT_TRUE(contains(r.err, "Place an administrator's finger on the sensor\n")) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "store: users=0")) << sim.control("users 0");
}

// Images and templates through files: what fpmctl saves, the module recognises again when fpmctl
// sends it back.
TEST(Fpmctl, ImageAndTemplateFilesRoundTrip) {
    Sim sim({"--users", "3", "--finger-policy", "auto:50:2"});
    const std::string bmp = scratch("finger.bmp"), scanned = scratch("scanned.dat"), stored = scratch("stored.dat");
    Result r = run(sim.tcp() + Strings{"--json", "image", "scan", bmp});
    ASSERT_EQ(0, r.status) << r;
    const Json img = r.json();
    EXPECT_GT(img["width"].get<int>(), 0);
    EXPECT_GT(img["height"].get<int>(), 0);
    std::ifstream head(bmp, std::ios::binary);
    char magic[2] = {};
    head.read(magic, 2);
    EXPECT_EQ(std::string("BM"), std::string(magic, 2));
    r = run(sim.tcp() + Strings{"--json", "identify", "--image", bmp});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(2, r.json()["user_id"]);
    EXPECT_FALSE(contains(r.err, "Place a finger")) << "no finger is needed for a picture";

    r = run(sim.tcp() + Strings{"--json", "template", "scan", scanned});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(384, r.json()["size"]);
    r = run(sim.tcp() + Strings{"--json", "identify", "--template", scanned});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(2, r.json()["user_id"]);

    r = run(sim.tcp() + Strings{"template", "read", "3", stored});
    ASSERT_EQ(0, r.status) << r;
    std::ifstream f(stored, std::ios::binary | std::ios::ate);
    EXPECT_EQ(384, static_cast<int>(f.tellg()));
    EXPECT_EQ(0, run(sim.tcp() + Strings{"verify", "3", "--template", stored}).status);
    r = run(sim.tcp() + Strings{"verify", "2", "--template", stored});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Not matched\n")) << r;

    r = run(sim.tcp() + Strings{"identify", "--image", scratch("missing.bmp")});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "missing.bmp: FILE I/O Error")) << r;
}

// The event log, the clock, the user memory and a firmware upgrade, each through its command.
TEST(Fpmctl, LogClockUserMemoryAndUpgrade) {
    Sim sim({"--users", "2", "--finger-policy", "auto:50:2"});
    ASSERT_EQ(0, run(sim.tcp() + Strings{"identify"}).status);
    Result r = run(sim.tcp() + Strings{"--json", "log", "--latest", "1"});
    ASSERT_EQ(0, r.status) << r;
    Json j = r.json();
    ASSERT_EQ(1u, j["records"].size()) << j;
    EXPECT_EQ("Identify Success", j["records"][0]["event_name"]);
    EXPECT_EQ("Host", j["records"][0]["source_name"]);
    EXPECT_EQ(2, j["records"][0]["user_id"]);
    EXPECT_EQ(j["stored"].get<int>() - 1, j["records"][0]["index"]);

    r = run(sim.pty() + Strings{"time", "set", "2030-01-02 03:04:05"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("2030-01-02 03:04:05\n", run(sim.tcp() + Strings{"time", "get"}).out);
    EXPECT_EQ(2, run(sim.tcp() + Strings{"time", "set", "2030-13-45 03:04:05"}).status);

    const std::string mine = scratch("memory.bin"), back = scratch("memory-back.bin");
    std::ofstream(mine, std::ios::binary) << "hello";
    r = run(sim.pty() + Strings{"usermem", "write", mine});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("User memory is written successfully\n", r.out);
    ASSERT_EQ(0, run(sim.tcp() + Strings{"usermem", "read", back}).status);
    std::ifstream in(back, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(256u, got.size());
    EXPECT_EQ("hello", got.substr(0, 5));
    std::ofstream(mine, std::ios::binary) << std::string(300, 'x');
    r = run(sim.tcp() + Strings{"usermem", "write", mine});
    EXPECT_EQ(2, r.status) << "more than the memory holds is refused, not cut: " << r;

    const std::string firmware = scratch("firmware.bin");
    std::ofstream(firmware, std::ios::binary) << std::string(5000, '\x5a');
    r = run(sim.tcp() + Strings{"upgrade", firmware});
    EXPECT_EQ(0, r.status) << r;
    EXPECT_EQ("Upgrade Success\n", r.out);
    r = run(sim.tcp() + Strings{"upgrade", scratch("missing.bin")});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "missing.bin: FILE I/O Error")) << r;

    EXPECT_EQ(1, run(sim.tcp() + Strings{"log", "clear"}).status);
    ASSERT_EQ(0, run(sim.tcp() + Strings{"log", "clear", "--yes"}).status);
    EXPECT_EQ(0, run(sim.tcp() + Strings{"--json", "log"}).json()["stored"]);
}

// On a terminal, long transfers draw a progress bar on standard error and clear it when done.
TEST(Fpmctl, ProgressBarOnATerminal) {
    Sim a({"--users", "20"});
    const std::string file = scratch("progress.db");
    Fpmctl p(a.tcp() + Strings{"db", "save", file});
    p.stderr_on_terminal();
    p.start();
    Result r = p.finish();
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("All the templates are saved into the file\n", r.out);
    EXPECT_TRUE(contains(r.err, "\rSaving [")) << r;
    EXPECT_TRUE(contains(r.err, "] 100%")) << r;
    EXPECT_TRUE(contains(r.err, "\r\033[K")) << "the bar is cleared at the end";
}

// Writing the framing parameters switches this run's link as it goes, and fpmctl says which options
// reach the module afterwards.
TEST(Fpmctl, ParamSetSwitchesTheFramingAndTellsTheNewOptions) {
    Sim sim({});
    Result r = run(sim.tcp() + Strings{"param", "set", "Network Mode", "Half Duplex", "Module ID", "9"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(
        r.err, "The module now answers in network protocol, module ID 9, binary packets (--network 9, no --ascii)"))
        << r;
    r = run(sim.tcp() + Strings{"--network", "9", "--json", "param", "get", "network-mode", "module-id"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("Half Duplex", r.json()["parameters"][0]["text"]);
    EXPECT_EQ(9, r.json()["parameters"][1]["value"]);
}

// ASCII mode on the pty: parameters written by their names and choice texts read back the same way;
// the same module without --ascii gets no answer, and the message says what to check.
TEST(Fpmctl, ParamSetInAsciiMode) {
    Sim sim({"--module", "ascii=1"});
    const Strings link = sim.pty() + Strings{"--ascii"};
    Result r = run(link + Strings{"param", "set", "Security Level", "1/1,000", "timeout", "5 sec"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("System parameters are written successfully\n", r.out);
    EXPECT_TRUE(contains(sim.control("get 0 0x66"), "0x00000032")) << sim.control("get 0 0x66");

    r = run(link + Strings{"--json", "param", "get"});
    ASSERT_EQ(0, r.status) << r;
    const Json params = r.json()["parameters"];
    EXPECT_EQ(40u, params.size());
    const Json* level = find_named(params, "Security Level");
    ASSERT_NE(nullptr, level);
    EXPECT_EQ("1/1,000", (*level)["text"]);
    EXPECT_EQ(0x32, (*level)["value"]);
    EXPECT_EQ("0x66", (*level)["hex"]);
    ASSERT_NE(nullptr, find_named(params, "Timeout"));
    EXPECT_EQ("5 sec", (*find_named(params, "Timeout"))["text"]);
    ASSERT_NE(nullptr, find_named(params, "Aux. Baudrate"));
    EXPECT_EQ(false, (*find_named(params, "Aux. Baudrate"))["supported"]) << "this family has no auxiliary port";

    // Not one of the choices: refused before anything is sent, with the choices listed.
    r = run(link + Strings{"param", "set", "Encryption", "maybe"});
    EXPECT_EQ(2, r.status) << r;
    EXPECT_TRUE(contains(r.err, "one of: Off*, On")) << r;

    // The serial search finds the mode, and tells the options that reach the module.
    r = run(sim.pty() + Strings{"search"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("--port " + sim.pty()[1] + " --baud 115200 --ascii\n", r.out);
    EXPECT_TRUE(contains(r.err, "Searching " + sim.pty()[1] + " at 115200 baud\n")) << r;

    r = run(sim.pty() + Strings{"--timeout", "200", "info"});
    EXPECT_EQ(3, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Cannot read from the serial port\n")) << r;
    EXPECT_TRUE(contains(
        r.err, "no answer from a module on " + sim.pty()[1] + " at 115200 baud, single protocol, binary packets"))
        << r;
    EXPECT_TRUE(
        contains(r.err, "the baud rate (--baud), the protocol and module ID (--network ID) and ASCII mode (--ascii)"))
        << r;
    EXPECT_EQ("", r.out);
}

// A module in network protocol: search tells its ID, --network reaches it, single protocol does not.
TEST(Fpmctl, SearchFindsANetworkModuleThatNetworkOptionReaches) {
    Sim sim({"--module", "net=1,id=7"});
    Result r = run(sim.tcp() + Strings{"--json", "search"});
    ASSERT_EQ(0, r.status) << r;
    const Json found = r.json()["found"];
    ASSERT_EQ(1u, found.size()) << found;
    EXPECT_EQ(true, found[0]["network"]);
    EXPECT_EQ(7, found[0]["module_id"]);
    EXPECT_EQ(false, found[0]["ascii"]);

    r = run(sim.tcp() + Strings{"--network", "7", "users"});
    EXPECT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(r.out, "0 users, 0 templates")) << r;

    r = run(sim.tcp() + Strings{"--timeout", "200", "users"});
    EXPECT_EQ(3, r.status) << r;
    EXPECT_TRUE(contains(r.err, "single protocol")) << r;
    EXPECT_TRUE(contains(r.err, "'fpmctl --tcp 127.0.0.1:")) << r;
}

// Ctrl+C while the module waits for a finger sends the cancel: fpmctl ends at once with 130, the
// module is no longer busy, and the next command works.
TEST(Fpmctl, CtrlCDuringAFingerWaitCancelsTheCommand) {
    Sim sim({"--users", "2", "--finger-policy", "manual"});
    Fpmctl p(sim.tcp() + Strings{"--input-timeout", "30000", "identify"});
    p.start();
    ASSERT_TRUE(p.wait_for_stderr("Place a finger on the sensor"));
    ASSERT_TRUE(sim.waits_for_finger()) << sim.control("list");
    p.signal(SIGINT);
    const Result r = p.finish(10000);
    EXPECT_EQ(130, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Canceled\n")) << r;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(sim.waiting_for_finger());
    EXPECT_EQ(0, run(sim.tcp() + Strings{"info"}).status);
}

// --json output parses into the documented structure; --trace shows the packets in the trace format;
// FPM_TCP names the module when no option does.
TEST(Fpmctl, InfoAsJsonWithThePacketTrace) {
    Sim sim({"--users", "3"});
    const std::string port = sim.tcp()[1];
    Result r = run({"--json", "--trace", "info"}, "", {{"FPM_TCP", port}});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    EXPECT_EQ("A2.3C", j["firmware"]);
    EXPECT_EQ(0, j["module_type"]);
    EXPECT_EQ(13, j["version"]);
    EXPECT_TRUE(j["module"].is_string() && contains(j["module"], " V2.3")) << j;
    EXPECT_EQ(3, j["templates"]["stored"]);
    EXPECT_EQ(2000, j["templates"]["capacity"]);
    EXPECT_TRUE(j["serial"].is_number());
    // The system check that opens every session, byte for byte, and the module's answer.
    EXPECT_TRUE(contains(r.err, "Send:    40 04 00 00 00 00 00 00 00 00 00 44 0a\n")) << r;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("Receive: 40 04( [0-9a-f]{2}){11}\n"))) << r;
}

// A configuration saved from one module, shown without any module, loaded into another; a damaged
// block is reported and not applied.
TEST(Fpmctl, ConfigSaveShowAndLoad) {
    Sim a({});
    Sim b({});
    ASSERT_EQ(0, run(a.tcp() + Strings{"param", "set", "0x66", "3/1,000", "Fast Mode", "Fast 2"}).status);
    const std::string file = scratch("params.cfg");
    Result r = run(a.tcp() + Strings{"config", "save", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("Configuration file is saved successfully\n", r.out);

    r = run({"--json", "config", "show", file});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    EXPECT_TRUE(std::regex_match(j["comment"].get<std::string>(), std::regex(".+: System Parameters"))) << j;
    ASSERT_EQ(1u, j["blocks"].size());
    EXPECT_EQ("parameters", j["blocks"][0]["kind"]);
    EXPECT_EQ(284, j["blocks"][0]["length"]);
    EXPECT_EQ(true, j["blocks"][0]["checksum_ok"]);
    EXPECT_EQ(35u, j["blocks"][0]["parameters"].size());
    ASSERT_NE(nullptr, find_named(j["blocks"][0]["parameters"], "Security Level"));
    EXPECT_EQ("3/1,000", (*find_named(j["blocks"][0]["parameters"], "Security Level"))["text"]);

    r = run(b.pty() + Strings{"config", "load", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("Configuration file is loaded successfully\n", r.out);
    r = run(b.pty() + Strings{"param", "get", "security-level", "fast mode"});
    EXPECT_TRUE(contains(r.out, "3/1,000\n") && contains(r.out, "Fast 2\n")) << r;

    // One data byte changed: the block fails its checksum.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(264 + 12 + 8);
    f.put('\x7f');
    f.close();
    EXPECT_EQ(false, run({"--json", "config", "show", file}).json()["blocks"][0]["checksum_ok"]);
    r = run(a.tcp() + Strings{"config", "load", file});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Checksum error")) << r;
}

// "--blocks all" saves the kinds the module has: GPIOs on one family, the I/O terminal and the
// Wiegand port on another; each file loads into a module of its kind and not into the other.
TEST(Fpmctl, ConfigOfEveryKindTheModuleHas) {
    Sim gpio({"--module", "io=gpio8"});
    Sim terminal({"-f", "B23C", "--module", "io=terminal"});
    struct Case {
        Sim& sim;
        const char* file;
        Json kinds;
    };
    Case cases[] = {{gpio, "gpio.cfg", Json{"parameters", "gpio"}},
                    {terminal, "terminal.cfg", Json{"parameters", "io", "wiegand"}}};
    for (auto& c : cases) {
        const std::string file = scratch(c.file);
        Result r = run(c.sim.tcp() + Strings{"--json", "config", "save", file, "--blocks", "all"});
        ASSERT_EQ(0, r.status) << r;
        EXPECT_EQ(c.kinds, r.json()["blocks"]);
        Json shown = Json::array();
        const Json doc = run({"--json", "config", "show", file}).json();
        for (const auto& b : doc["blocks"]) {
            shown.push_back(b["kind"]);
            EXPECT_EQ(true, b["checksum_ok"]) << b;
        }
        EXPECT_EQ(c.kinds, shown);
        r = run(c.sim.pty() + Strings{"config", "load", file, "--blocks", "all"});
        EXPECT_EQ(0, r.status) << r;
    }
    Result r = run(gpio.tcp() + Strings{"config", "load", scratch("terminal.cfg"), "--blocks", "io"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Unsupported operation or parameter\n")) << r;
}

// Deletions, the lock and its password from standard input, the echo test.
TEST(Fpmctl, DeleteLockAndCommTest) {
    Sim sim({"--users", "5", "--module", "locked"});
    Result r = run(sim.tcp() + Strings{"users"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: The module is locked\n")) << r;
    r = run(sim.tcp() + Strings{"unlock"}, "not a password\n");
    EXPECT_EQ(2, r.status) << r;
    r = run(sim.tcp() + Strings{"unlock"}, std::string(32, '0') + "\n");
    ASSERT_EQ(0, r.status) << r;

    r = run(sim.tcp() + Strings{"--json", "delete", "2-3"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(2, r.json()["deleted_templates"]);
    r = run(sim.tcp() + Strings{"delete", "4"});
    EXPECT_EQ("ID 4 is deleted\n", r.out) << r;
    r = run(sim.tcp() + Strings{"delete", "--all"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "not done without --yes")) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "store: users=2")) << sim.control("users 0");
    r = run(sim.tcp() + Strings{"delete", "--all", "--yes"});
    EXPECT_EQ("All templates are deleted\n", r.out) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "store: users=0")) << sim.control("users 0");

    r = run(sim.tcp() + Strings{"--json", "comm-test", "--size", "100", "--tries", "3"});
    ASSERT_EQ(0, r.status) << r;
    const Json j = r.json();
    EXPECT_EQ(3, j["tries"]);
    EXPECT_EQ(0, j["errors"]);
    EXPECT_EQ((Json{">>> Test Started: Reader 0  100 bytes", "", "  1) Response: OK", "  2) Response: OK",
                    "  3) Response: OK", "", ">>> Test Finished: 3 tries 0 errors"}),
              j["lines"]);
}

// The command line itself: help for the tool and each command, and mistakes refused with status 2.
TEST(Fpmctl, HelpAndUsageErrors) {
    Result r = run({"--help"});
    ASSERT_EQ(0, r.status) << r;
    const Strings names = {"search",   "info",    "users",     "enroll", "identify", "verify", "delete",
                           "template", "image",   "db",        "param",  "config",   "log",    "time",
                           "usermem",  "upgrade", "comm-test", "lock",   "unlock",   "reset",  "calibrate"};
    for (const auto& n : names) {
        EXPECT_TRUE(contains(r.out, "\n  " + n + " ")) << n;
        const Result h = run({n, "--help"});
        EXPECT_EQ(0, h.status) << n;
        EXPECT_EQ(0u, h.out.find("Usage: fpmctl [OPTION]... " + n)) << h;
    }
    struct Case {
        Strings args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"info"}, "no module given"},
        {{"--tcp", "127.0.0.1:1", "--port", "/dev/null", "info"}, "give either --port or --tcp"},
        {{"--tcp", "127.0.0.1:99999", "info"}, "bad TCP port"},
        {{"--tcp", "127.0.0.1:1", "info", "--bogus"}, "unknown option '--bogus' for 'info'"},
        {{"--tcp", "127.0.0.1:1", "info", "-x"}, "unknown option '-x'"},
        {{"--tcp", "127.0.0.1:1", "delete", "7-x"}, "bad user ID 'x'"},
        {{"--tcp", "127.0.0.1:1", "db", "restore", "x.db"}, "unknown db command 'restore' (save, load)"},
        {{"param", "set", "No Such Thing", "1"}, "unknown parameter 'No Such Thing'"},
        {{"param", "set", "Firmware", "1"}, "'Firmware' is read-only"},
    };
    for (const auto& c : cases) {
        r = run(c.args);
        EXPECT_EQ(2, r.status) << r;
        EXPECT_TRUE(contains(r.err, c.message)) << r;
        EXPECT_EQ("", r.out);
    }
    // Nothing listens: the connection error, status 3.
    r = run({"--tcp", "127.0.0.1:1", "info"});
    EXPECT_EQ(3, r.status) << r;
    EXPECT_TRUE(contains(r.err, "Cannot connect to the socket")) << r;
}

}  // namespace
