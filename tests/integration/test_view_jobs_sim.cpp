// SPDX-License-Identifier: Apache-2.0
// The Log, User Memory and smart card procedures of jobs/ against the module simulator, over TCP and
// the pty: the log read in blocks with its progress, a stop between blocks, a delete followed by the
// counters; the user memory written with and without its save; a card written and read back with
// its waits marked, and a finger scanned for a card with the image of the scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "jobs/card.h"
#include "jobs/log.h"
#include "jobs/user_memory.h"

using namespace fpmtest;

namespace {

class ViewJobsSim : public FingerprintSimTest {
protected:
    // An I/O terminal whose inputs log their events without starting anything.
    std::unique_ptr<fpmsim::Simulator> terminal() {
        fpmsim::ModuleConfig c;
        c.io = fpmsim::IoHardware{true, 0};
        auto sim = start({c});
        EXPECT_EQ(FPM_OK, FPM_SetInputFunction(0, FPM_INPUT_NO_ACTION, 100));
        return sim;
    }
    // `n` log records: input 0 going active.
    static void logEvents(fpmsim::Simulator& sim, int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ("ok\n", sim.control("input 0 0 on"));
            ASSERT_EQ("ok\n", sim.control("input 0 0 off"));
        }
    }
    static unsigned saves(const fpmsim::Simulator& sim) {
        const auto r = sim.state(0).requests;
        const auto it = r.find(FPM_CMD_SAVE);
        return it == r.end() ? 0u : it->second;
    }
};
INSTANTIATE_TEST_SUITE_P(Lines, ViewJobsSim, bothLines(), lineName);

}  // namespace

TEST_P(ViewJobsSim, TheLogIsReadInBlocksAndAStopEndsItBetweenThem) {
    auto sim = terminal();
    const int stored = fpmjobs::readLogCount().count;
    logEvents(*sim, fpmjobs::kLogReadBlock + 40 - stored);
    std::vector<int> percents;
    fpmjobs::Steps steps;
    steps.progress = [&](int p) { percents.push_back(p); };
    const fpmjobs::LogRead all = fpmjobs::readNewestLog(UINT32_MAX, FPM_ERR_INVALID_PARAM, steps);
    ASSERT_EQ(FPM_OK, all.count.rc);
    ASSERT_EQ(FPM_OK, all.rc);
    EXPECT_EQ(static_cast<std::size_t>(all.count.count), all.records.size());
    EXPECT_EQ(fpmjobs::kLogReadBlock + 40, all.count.count);
    ASSERT_EQ(2u, percents.size());  // one report per block
    EXPECT_EQ(100, percents.back());

    // Stopped once the first block is in: nothing is kept, nothing more is asked for.
    bool stop = false;
    steps.cancelled = [&] { return stop; };
    steps.progress = [&](int) { stop = true; };
    const unsigned reads = sim->state(0).requests[FPM_CMD_READ_LOG_RECORD];
    const fpmjobs::LogRead cut = fpmjobs::readLogRange(0, static_cast<unsigned long long>(all.count.count), steps);
    EXPECT_EQ(FPM_ERR_CANCELED, cut.rc);
    EXPECT_TRUE(cut.records.empty());
    EXPECT_EQ(reads + 1, sim->state(0).requests[FPM_CMD_READ_LOG_RECORD]);
}

TEST_P(ViewJobsSim, ADeleteIsFollowedByTheCounters) {
    auto sim = terminal();
    logEvents(*sim, 10);
    const int before = fpmjobs::readLogCount().count;
    const fpmjobs::LogCount c = fpmjobs::deleteOldestLog(4);
    ASSERT_EQ(FPM_OK, c.rc);
    EXPECT_TRUE(c.deleted);
    EXPECT_EQ(before - 4, c.count);
    const fpmjobs::LogCount none = fpmjobs::deleteAllLog();
    ASSERT_EQ(FPM_OK, none.rc);
    EXPECT_EQ(0, none.count);
    EXPECT_GT(none.capacity, 0);
}

TEST_P(ViewJobsSim, UserMemoryIsSavedUnlessStoppedAfterTheWrite) {
    auto sim = start();
    fpmjobs::UserMemory bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
    const unsigned saved = saves(*sim);
    fpmjobs::Steps stop;
    stop.cancelled = [] { return true; };
    EXPECT_EQ(FPM_ERR_CANCELED, fpmjobs::writeUserMemory(bytes, true, stop));
    EXPECT_EQ(saved, saves(*sim));
    fpmjobs::UserMemory back{};
    ASSERT_EQ(FPM_OK, fpmjobs::readUserMemory(back));
    EXPECT_EQ(bytes, back);
    EXPECT_EQ(FPM_OK, fpmjobs::writeUserMemory(bytes, true));
    EXPECT_EQ(saved + 1, saves(*sim));
}

TEST_P(ViewJobsSim, ACardWrittenAndReadBackWithItsWaitsMarked) {
    auto sim = start();
    std::vector<bool> waits;
    fpmjobs::Progress p;
    p.inputWait = [&](bool on) { waits.push_back(on); };
    fpmjobs::CardWrite w;
    w.userID = 4321;
    w.securityLevel = 5;
    w.entranceLimit = 3;
    w.count = 1;
    w.templateSize = 350;
    const Bytes t = testPattern(350, 7);
    std::copy(t.begin(), t.end(), w.templates[0].begin());
    ASSERT_EQ(FPM_OK, fpmjobs::writeCard(w, p));
    const fpmjobs::CardContents c = fpmjobs::readCard(p);
    ASSERT_EQ(FPM_OK, c.rc);
    EXPECT_EQ(4321u, +c.header.userID);
    EXPECT_EQ(0x35, c.header.securityAndLimit);
    EXPECT_EQ(t, Bytes(c.template1.begin(), c.template1.begin() + 350));
    EXPECT_EQ((std::vector<bool>{true, false, true, false}), waits);
}

TEST_P(ViewJobsSim, AFingerScannedForACardFitsItsSlotAndHasItsImage) {
    auto sim = start();
    sim->set_finger_policy({fpmsim::FingerPolicy::Kind::Auto, 20, {3}});
    const fpmjobs::CardScan s = fpmjobs::scanCardTemplate();
    ASSERT_EQ(FPM_OK, s.rc);
    EXPECT_FALSE(s.templateData.empty());
    EXPECT_LE(s.templateData.size(), std::size_t{FPM_MAX_CARD_TEMPLATE_SIZE});
    const fpmjobs::ScanImage image = fpmjobs::readScanImage();
    ASSERT_EQ(FPM_OK, image.rc);
    ASSERT_EQ(std::size_t{FPM_MAX_IMAGE_RECORD}, image.record.size());
    const auto* record = reinterpret_cast<const ImageRecord*>(image.record.data());
    EXPECT_GT(record->width, 0u);
}
