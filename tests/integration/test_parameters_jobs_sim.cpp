// SPDX-License-Identifier: Apache-2.0
// The parameter lists of jobs/ against the module simulator, over TCP and the pty: the System view's
// list read whole (afresh or from the cache), a list written and saved, a stop before the first
// write, and the tables themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "integration/fingerprint_sim.hpp"
#include "jobs/parameters.h"

using namespace fpmtest;

namespace {

class ParametersJobsSim : public FingerprintSimTest {};

// Changes a parameter on the module behind the library's back.
void setParameter(fpmsim::Simulator& sim, int id, std::uint32_t value) {
    sim.with_module(0, [&](fpmsim::Module& m) { m.set_parameter(static_cast<std::uint8_t>(id), value); });
}
INSTANTIATE_TEST_SUITE_P(Lines, ParametersJobsSim, bothLines(), lineName);

}  // namespace

TEST(ParameterTables, TheSystemViewListHoldsKnownParametersOnce) {
    std::set<int> seen;
    for (int id : fpmjobs::kSystemViewParameters) {
        EXPECT_NE(nullptr, fpmjobs::findParameter(id)) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_EQ(static_cast<int>(seen.size()) - 1, fpmjobs::systemViewIndex(id)) << id;
    }
    // What the view does not write back is what the module refuses to take.
    for (int i = fpmjobs::kSystemViewWritableCount; i < fpmjobs::kSystemViewParameterCount; ++i)
        EXPECT_TRUE(fpmjobs::findParameter(fpmjobs::kSystemViewParameters[static_cast<std::size_t>(i)])->readOnly);
    EXPECT_EQ(-1, fpmjobs::systemViewIndex(FPM_PARAM_ENROLLED_TEMPLATES));
    EXPECT_EQ(nullptr, fpmjobs::findParameter(0x61));
}

TEST(ParameterTables, TheKnownListIsTheLibrarysOwn) {
    std::set<int> ids;
    for (const auto& p : fpmjobs::kKnownParameters) ids.insert(p.id);
    EXPECT_EQ(static_cast<std::size_t>(FPM_PARAM_COUNT), ids.size());
    // Every identifier of the list is one the library reads: it refuses one it does not know
    // before anything else.
    std::uint32_t v = 0;
    ASSERT_EQ(FPM_ERR_INVALID_PARAM, FPM_GetSysParameter(0x61, &v));
    for (const auto& p : fpmjobs::kKnownParameters)
        EXPECT_NE(FPM_ERR_INVALID_PARAM, FPM_GetSysParameter(p.id, &v)) << p.id;
}

TEST_P(ParametersJobsSim, TheSystemViewListReadsWhatTheModuleHolds) {
    auto sim = start();
    setParameter(*sim, FPM_PARAM_SECURITY_LEVEL, 0x36);
    const fpmjobs::ParameterValues r = fpmjobs::readSystemViewParameters(true);
    ASSERT_EQ(FPM_OK, r.rc);
    ASSERT_EQ(static_cast<std::size_t>(fpmjobs::kSystemViewParameterCount), r.values.size());
    EXPECT_EQ(0x36u, r.values[fpmjobs::systemViewIndex(FPM_PARAM_SECURITY_LEVEL)]);
    // From the cache now: the module's change is not seen until read afresh.
    setParameter(*sim, FPM_PARAM_SECURITY_LEVEL, 0x37);
    EXPECT_EQ(0x36u,
              fpmjobs::readSystemViewParameters(false).values[fpmjobs::systemViewIndex(FPM_PARAM_SECURITY_LEVEL)]);
    EXPECT_EQ(0x37u,
              fpmjobs::readSystemViewParameters(true).values[fpmjobs::systemViewIndex(FPM_PARAM_SECURITY_LEVEL)]);
}

TEST_P(ParametersJobsSim, AListWrittenAndSavedSurvivesInTheModule) {
    auto sim = start();
    const fpmjobs::ParameterListWrite w = fpmjobs::writeParameters(
        {{FPM_PARAM_SECURITY_LEVEL, 0x33}, {FPM_PARAM_TIMEOUT, 0x35}}, true);
    EXPECT_EQ(FPM_OK, w.rc());
    EXPECT_EQ((std::vector<bool>{true, true}), w.write.written);
    EXPECT_FALSE(w.write.watchedChanged);
    EXPECT_EQ(0x33u, sim->state(0).saved_parameters.at(FPM_PARAM_SECURITY_LEVEL));
    EXPECT_EQ(0x35u, sim->state(0).saved_parameters.at(FPM_PARAM_TIMEOUT));
}

TEST_P(ParametersJobsSim, AStopBeforeTheFirstWriteSendsNothing) {
    auto sim = start();
    const auto before = sim->state(0).parameters.at(FPM_PARAM_SECURITY_LEVEL);
    fpmjobs::Steps stop;
    stop.cancelled = [] { return true; };
    const fpmjobs::ParameterListWrite w = fpmjobs::writeParameters({{FPM_PARAM_SECURITY_LEVEL, before + 1}}, true,
                                                                   stop);
    EXPECT_EQ(FPM_ERR_CANCELED, w.rc());
    EXPECT_EQ(0, w.saveRc);
    EXPECT_EQ(before, sim->state(0).parameters.at(FPM_PARAM_SECURITY_LEVEL));
}
