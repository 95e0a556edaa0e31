// SPDX-License-Identifier: Apache-2.0
// fpmctl runs the windows' own procedures: what they do shows in the module as fpm-sim holds it (the
// enrolment in every enrol mode, the card settings kept over a power cycle).
#include <algorithm>
#include <regex>

#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

struct EnrolMode {
    const char* name;
    const char* value;  // the enrol-mode parameter (0x65)
    int templates;      // what one enrolment stores
};

void PrintTo(const EnrolMode& m, std::ostream* os) { *os << m.name; }

class EnrolModeTest : public ::testing::TestWithParam<EnrolMode> {};

// The enrol mode decides the commands: the "II" modes take a second finger command; the module stores
// one template, or two in the two-template modes. With an ID the user gets it; without, the module
// chooses one.
TEST_P(EnrolModeTest, StoresTheUserWithItsTemplates) {
    Sim sim({"--users", "2", "--module", std::string("0x65=") + GetParam().value, "--finger-policy", "demo:50"});
    const std::string stored = "templates=" + std::to_string(GetParam().templates);
    Result r = run(sim.tcp() + Strings{"enroll", "30"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("Enroll succeed: 30  Score: [0-9]+\n"))) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "user 30: " + stored)) << sim.control("users 0");

    r = run(sim.tcp() + Strings{"--json", "enroll"});
    ASSERT_EQ(0, r.status) << r;
    const auto chosen = r.json()["user_id"].get<unsigned>();
    EXPECT_NE(0u, chosen) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "user " + std::to_string(chosen) + ": " + stored))
        << sim.control("users 0");
}

INSTANTIATE_TEST_SUITE_P(Modes, EnrolModeTest,
                         ::testing::Values(EnrolMode{"OneTime", "0x30", 1}, EnrolMode{"TwoTimesI", "0x31", 1},
                                           EnrolMode{"TwoTimesII", "0x32", 1}, EnrolMode{"TwoTemplatesI", "0x41", 2},
                                           EnrolMode{"TwoTemplatesII", "0x42", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C during the second finger of a two-command enrolment (mode 0x32) cancels that wait on the
// module: fpmctl ends with 130, the user is not stored, the module waits for nothing and answers again.
TEST(FpmctlJobs, CtrlCDuringTheSecondFingerOfAnEnrolment) {
    Sim sim({"--users", "2", "--module", "0x65=0x32", "--finger-policy", "manual"});
    Fpmctl p(sim.tcp() + Strings{"--input-timeout", "30000", "enroll", "40"});
    p.start();
    ASSERT_TRUE(p.wait_for_stderr("Place a finger on the sensor"));
    ASSERT_TRUE(sim.waits_for_finger()) << sim.control("list");
    sim.control("finger 0 77");
    sim.control("lift 0");
    // The first command's answer comes, and with it the prompt for the second finger.
    ASSERT_TRUE(p.wait_for_stderr("Scan Success\nPlace a finger on the sensor")) << "second prompt";
    ASSERT_TRUE(sim.waits_for_finger()) << sim.control("list");
    p.signal(SIGINT);
    const Result r = p.finish(10000);
    EXPECT_EQ(130, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Canceled\n")) << r;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(sim.waiting_for_finger());
    EXPECT_FALSE(contains(sim.control("users 0"), "user 40:")) << sim.control("users 0");
    EXPECT_EQ(0, run(sim.tcp() + Strings{"info"}).status);
}

// The System view's write passes over a parameter the module lacks; fpmctl still names it as a
// failure (exit status 1), says what it wrote, and saves nothing.
TEST(FpmctlJobs, AParameterTheModuleLacksIsNamedAndNothingIsSaved) {
    Sim sim({});  // family A: no auxiliary baud rate (0x72)
    const Result r = run(
        sim.tcp() + Strings{"--trace", "param", "set", "Aux. Baudrate", "9600", "Security Level", "1/1,000", "--save"});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Aux. Baudrate: ")) << r;
    EXPECT_TRUE(contains(r.err, "Written, not saved: Security Level\n")) << r;
    const auto sent = commands_sent(r.err);
    EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), "02")) << "no save\n" << r;
    EXPECT_TRUE(contains(sim.control("get 0 0x66"), "0x00000032")) << sim.control("get 0 0x66");
}

// The card setup's changes are saved in the module right after they are made, as the window's card
// setup saves them (the save command, 0x02, follows the change in the trace).
TEST(FpmctlJobs, CardSettingsAreSavedOnceChanged) {
    Sim sim({});
    for (const Strings& change :
         {Strings{"card", "mode", "verify-id"}, Strings{"card", "layout", "--header-block", "5"}}) {
        const Result r = run(sim.tcp() + Strings{"--trace"} + change);
        ASSERT_EQ(0, r.status) << r;
        const auto sent = commands_sent(r.err);
        ASSERT_GE(sent.size(), 2u) << r;
        EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "02")) << r;
    }
    Result r = run(sim.tcp() + Strings{"--json", "card", "mode"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("verify-id", r.json()["mode_name"]);
    r = run(sim.tcp() + Strings{"--json", "card", "layout"});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ(5, r.json()["header_block"]);
}

}  // namespace
