// SPDX-License-Identifier: Apache-2.0
// The configuration transfer of the upgrade view against the module simulator, over TCP and the pty: the
// chosen kinds read from the module into a file and told apart again, a module without the extended
// Wiegand format, a file holding only some kinds, the I/O block loaded back, and damaged files.
#include <gtest/gtest.h>

#include <filesystem>

#include "integration/fingerprint_sim.hpp"
#include "jobs/configuration.h"

using namespace fpmtest;
using fpmjobs::ConfigurationKinds;

namespace {

class ConfigurationJobsSim : public FingerprintSimTest {
protected:
    // An I/O terminal with 8 GPIO lines and a firmware that has the extended Wiegand format.
    std::unique_ptr<fpmsim::Simulator> startBench() {
        fpmsim::ModuleConfig c;
        c.firmware = "B23C";
        c.io = fpmsim::IoHardware{true, 8};
        return start({c});
    }
    void TearDown() override {
        FPM_InitIO();
        FingerprintSimTest::TearDown();
    }
    TempDir dir;
};
INSTANTIATE_TEST_SUITE_P(Lines, ConfigurationJobsSim, bothLines(), lineName);

constexpr ConfigurationKinds kAll{true, true, true, true};

}  // namespace

TEST_P(ConfigurationJobsSim, AllKindsSavedAndTheIoBlockLoadedBack) {
    auto sim = startBench();
    const OutputEventConfig pulse{10, 3, 200, 100};
    ASSERT_EQ(FPM_OK, FPM_SetOutputEvent(1, FPM_EVENT_IDENTIFY_SUCCESS, pulse));
    const std::string path = dir.file("bench.cfg");
    ConfigurationKinds saved;
    ASSERT_EQ(FPM_OK, fpmjobs::saveConfigurationFile(path, "bench module", kAll, &saved));
    EXPECT_EQ(kAll, saved);
    std::string comment;
    ConfigurationKinds held;
    ASSERT_EQ(FPM_OK, fpmjobs::inspectConfigurationFile(path, comment, held));
    EXPECT_EQ("bench module", comment);
    EXPECT_EQ(kAll, held);

    ASSERT_EQ(FPM_OK, FPM_ClearAllOutputEvent(1));
    FPM_InitIO();
    ConfigurationKinds io;
    io.io = true;
    ASSERT_EQ(FPM_OK, fpmjobs::loadConfigurationFile(path, io));
    FPM_InitIO();  // read the module, not the cache
    OutputEventConfig back{};
    ASSERT_EQ(FPM_OK, FPM_GetOutputEvent(1, FPM_EVENT_IDENTIFY_SUCCESS, &back));
    EXPECT_EQ(pulse.delay, back.delay);
    EXPECT_EQ(pulse.count, back.count);
    EXPECT_EQ(pulse.high, back.high);
    EXPECT_EQ(pulse.low, back.low);
}

// A module without the extended Wiegand format still gets a file with its other chosen kinds.
TEST_P(ConfigurationJobsSim, WiegandLeftOutWhereTheModuleLacksIt) {
    auto sim = start();  // 8 GPIO lines, no Wiegand port
    const std::string path = dir.file("gpio.cfg");
    ConfigurationKinds wanted;
    wanted.parameters = wanted.gpio = wanted.wiegand = true;
    ConfigurationKinds saved;
    ASSERT_EQ(FPM_OK, fpmjobs::saveConfigurationFile(path, "", wanted, &saved));
    ConfigurationKinds expected;
    expected.parameters = expected.gpio = true;
    EXPECT_EQ(expected, saved);
    std::string comment = "x";
    ConfigurationKinds held;
    ASSERT_EQ(FPM_OK, fpmjobs::inspectConfigurationFile(path, comment, held));
    EXPECT_EQ(expected, held);
    EXPECT_EQ("", comment);
}

TEST_P(ConfigurationJobsSim, FileOfParametersAndIoHoldsOnlyThose) {
    auto sim = startBench();
    const std::string path = dir.file("two.cfg");
    ConfigurationKinds two;
    two.parameters = two.io = true;
    ASSERT_EQ(FPM_OK, fpmjobs::saveConfigurationFile(path, "two kinds", two));
    std::string comment;
    ConfigurationKinds held;
    ASSERT_EQ(FPM_OK, fpmjobs::inspectConfigurationFile(path, comment, held));
    EXPECT_EQ(two, held);
    EXPECT_EQ(FPM_OK, fpmjobs::loadConfigurationFile(path, two));
    EXPECT_EQ(FPM_OK, fpmjobs::loadConfigurationFile(path, ConfigurationKinds{})) << "nothing chosen";
}

TEST_P(ConfigurationJobsSim, NothingChosenWritesNoFile) {
    auto sim = startBench();
    const std::string path = dir.file("none.cfg");
    ConfigurationKinds saved = kAll;
    EXPECT_EQ(FPM_OK, fpmjobs::saveConfigurationFile(path, "none", ConfigurationKinds{}, &saved));
    EXPECT_FALSE(saved.any());
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A file shorter than its block headers say, or without the signature, is reported and tells nothing.
TEST_P(ConfigurationJobsSim, DamagedFilesAreRefused) {
    auto sim = startBench();
    const std::string path = dir.file("bench.cfg");
    ASSERT_EQ(FPM_OK, fpmjobs::saveConfigurationFile(path, "bench", kAll));
    const Bytes whole = readFile(path);
    const std::string cut = dir.file("cut.cfg"), unsigned_ = dir.file("unsigned.cfg");
    writeFile(cut, Bytes(whole.begin(), whole.end() - 1));
    writeFile(unsigned_, overwritten(whole, 0, Bytes{0, 0, 0, 0}));
    std::string comment = "kept";
    ConfigurationKinds held;
    held.gpio = true;
    EXPECT_EQ(FPM_ERR_FILE, fpmjobs::inspectConfigurationFile(cut, comment, held));
    EXPECT_EQ(FPM_ERR_FILE_FORMAT, fpmjobs::inspectConfigurationFile(unsigned_, comment, held));
    EXPECT_EQ(FPM_ERR_FILE, fpmjobs::inspectConfigurationFile(dir.file("missing.cfg"), comment, held));
    EXPECT_EQ("kept", comment);
    EXPECT_TRUE(held.gpio && !held.parameters);
}
