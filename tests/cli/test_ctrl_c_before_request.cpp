// SPDX-License-Identifier: Apache-2.0
// Ctrl+C between fpmctl's "Place a finger" prompt and the moment its request reaches the module: the
// cancel must follow the request, or the module finds nothing to cancel and the command takes the
// cancel's answer for its own (an identification of user 0 reported as a success). fpmctl is held there
// by a preloaded aid (hold_request.c), as a busy machine may hold it: on the serial line, after the input
// is cleared for the request and before the request is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fpmctl_run.hpp"

using namespace clitest;
using Strings = std::vector<std::string>;

namespace {

struct HeldCommand {
    const char* name;
    Strings args;
};

void PrintTo(const HeldCommand& c, std::ostream* os) { *os << c.name; }

// What the preloaded aid needs; the ASan runtime, when there is one, does not insist on coming first.
std::map<std::string, std::string> holding(const char* after, int ms) {
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    return {{"LD_PRELOAD", FPM_HOLD_REQUEST_LIB},
            {"FPM_TEST_HOLD_AFTER", after},
            {"FPM_TEST_HOLD_MS", std::to_string(ms)},
            {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
}

class CtrlCBeforeTheRequest : public ::testing::TestWithParam<HeldCommand> {};

}  // namespace

TEST_P(CtrlCBeforeTheRequest, CancelsTheCommandOnTheModule) {
    const HeldCommand& c = GetParam();
    Sim sim({"--users", "2", "--finger-policy", "manual"});
    Strings args = sim.pty() + Strings{"--input-timeout", "30000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // fpmctl is held for 1.5 s after "[held]": the signal arrives while it is held.
    Fpmctl p(args, "", holding("Place a finger", 1500));
    p.start();
    ASSERT_TRUE(p.wait_for_stderr("Place a finger on the sensor"));
    ASSERT_TRUE(p.wait_for_stderr("[held]"));
    p.signal(SIGINT);
    const Result r = p.finish(20000);
    EXPECT_EQ(130, r.status) << r;
    EXPECT_TRUE(contains(r.err, "fpmctl: Canceled\n")) << r;
    EXPECT_FALSE(contains(r.out, "succeed")) << r;
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(contains(sim.control("list"), "waiting-for-finger")) << sim.control("list");
    EXPECT_EQ(0, run(sim.pty() + Strings{"info"}).status);
}

// While the cancel is held back, a second Ctrl+C still ends fpmctl at once (nothing more is sent).
TEST(FpmctlCtrlCBeforeTheRequest, ASecondCtrlCEndsAtOnce) {
    Sim sim({"--users", "2", "--finger-policy", "manual"});
    Fpmctl p(sim.pty() + Strings{"--input-timeout", "30000", "identify"}, "", holding("Place a finger", 3000));
    p.start();
    ASSERT_TRUE(p.wait_for_stderr("[held]"));
    // Signals sent together may arrive as one: one more every 100 ms, well inside the 3 s hold.
    for (int i = 0; i < 10; ++i) {
        p.signal(SIGINT);
        std::this_thread::sleep_for(simtest::Ms(100));
    }
    const Result r = p.finish(20000);
    EXPECT_EQ(130, r.status) << r;
    EXPECT_FALSE(contains(r.err, "Canceled")) << r;
    EXPECT_EQ("", r.out);
}

INSTANTIATE_TEST_SUITE_P(Fpmctl, CtrlCBeforeTheRequest,
                         ::testing::Values(HeldCommand{"Identify", {"identify"}},
                                           HeldCommand{"Verify", {"verify", "1"}},
                                           // reads the firmware version first: that packet is no request
                                           HeldCommand{"ScanTemplate", {"template", "scan", scratch("held.dat")}}),
                         [](const auto& info) { return std::string(info.param.name); });
