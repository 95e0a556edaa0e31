// SPDX-License-Identifier: Apache-2.0
// Template files given to fpmctl (enroll, identify and verify by template, verify --host): a file of
// another size than the module's templates is refused with the windows' text before anything but the
// parameter reads reaches the module; a file of the right size goes in.
#include <fstream>

#include "cli/fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

std::string file_of(const std::string& name, std::size_t size) {
    const std::string path = scratch(name);
    std::ofstream(path, std::ios::binary) << std::string(size, '\x5A');
    return path;
}

struct WrongSize {
    const char* name;
    std::vector<std::string> args;  // FILE stands for the template file
};

void PrintTo(const WrongSize& w, std::ostream* os) { *os << w.name; }

class WrongSizeTest : public ::testing::TestWithParam<WrongSize> {};

// 10 bytes were stored padded out, 1,000 and 2,000 cut to the module's 384: now each is refused, the
// store is as it was, and only the system check (0x04) and parameter reads (0x03) went out.
TEST_P(WrongSizeTest, IsRefusedBeforeAnythingIsSent) {
    Sim sim({"--users", "2", "--finger-policy", "demo:50"});
    const std::string before = sim.control("users 0");
    for (const std::size_t size : {std::size_t{10}, std::size_t{1000}, std::size_t{2000}}) {
        const std::string name = "wrong-" + std::to_string(size) + ".dat";
        const std::string file = file_of(name, size);
        Strings args = sim.tcp() + Strings{"--trace", "--json"};
        for (const auto& a : GetParam().args) args.push_back(a == "FILE" ? file : a);
        const Result r = run(args);
        const std::string text = "The template file " + name + " holds " + std::to_string(size) +
                                 " bytes; the module's templates have 384 bytes";
        EXPECT_EQ(1, r.status) << r;
        EXPECT_TRUE(contains(r.err, "fpmctl: " + text + "\n")) << r;
        EXPECT_EQ(text, r.json()["error"]["message"]) << r;
        EXPECT_FALSE(contains(r.err, "Place a finger")) << r;
        for (const auto& c : commands_sent(r.err)) EXPECT_TRUE(c == "03" || c == "04") << "command " << c << "\n" << r;
    }
    EXPECT_EQ(before, sim.control("users 0"));
}

INSTANTIATE_TEST_SUITE_P(Commands, WrongSizeTest,
                         ::testing::Values(WrongSize{"Enroll", {"enroll", "7", "--template", "FILE"}},
                                           WrongSize{"EnrollAutoId", {"enroll", "--template", "FILE"}},
                                           WrongSize{"Identify", {"identify", "--template", "FILE"}},
                                           WrongSize{"Verify", {"verify", "1", "--template", "FILE"}},
                                           WrongSize{"VerifyHost", {"verify", "--host", "FILE"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A template read from the module has its size: it is enrolled under a new ID and found again.
TEST(TemplateFiles, OfTheModulesSizeAreEnrolledAndMatched) {
    Sim sim({"--users", "2", "--finger-policy", "demo:50"});
    const std::string file = scratch("right.dat");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"template", "read", "2", file}).status);
    Result r = run(sim.tcp() + Strings{"enroll", "7", "--template", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_EQ("Enroll succeed: 7\n", r.out);
    EXPECT_TRUE(contains(sim.control("users 0"), "user 7: templates=1")) << sim.control("users 0");
    r = run(sim.tcp() + Strings{"--json", "verify", "7", "--template", file});
    EXPECT_EQ(0, r.status) << r;
    r = run(sim.tcp() + Strings{"--json", "identify", "--template", file});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(r.json()["user_id"] == 2 || r.json()["user_id"] == 7) << r;
}

// Firmware with the multi-template command takes up to ten files in one enrolment; one file of another
// size among them refuses the whole enrolment and is the one named.
TEST(TemplateFiles, OneFileOfAnotherSizeRefusesAMultiTemplateEnrolment) {
    Sim sim({"--users", "2", "--firmware", "A26C", "--finger-policy", "demo:50"});
    const std::string good = scratch("multi-good.dat");
    ASSERT_EQ(0, run(sim.tcp() + Strings{"template", "read", "1", good}).status);
    const std::string bad = file_of("multi-bad.dat", 383);
    const std::string before = sim.control("users 0");
    Result r = run(sim.tcp() + Strings{"enroll", "8", "--template", good, "--template", bad});
    EXPECT_EQ(1, r.status) << r;
    EXPECT_TRUE(contains(r.err,
                         "fpmctl: The template file multi-bad.dat holds 383 bytes; the module's templates "
                         "have 384 bytes\n"))
        << r;
    EXPECT_EQ(before, sim.control("users 0"));
    r = run(sim.tcp() + Strings{"enroll", "8", "--template", good, "--template", good});
    ASSERT_EQ(0, r.status) << r;
    EXPECT_TRUE(contains(sim.control("users 0"), "user 8: templates=2")) << sim.control("users 0");
}

}  // namespace
