// SPDX-License-Identifier: Apache-2.0
// User memory against the module simulator, over TCP and the pty: written and read back.
#include <gtest/gtest.h>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;

namespace {
class UserMemorySim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, UserMemorySim, bothLines(), lineName);
}  // namespace

TEST_P(UserMemorySim, WrittenAndReadBack) {
    auto sim = start();
    const Bytes memory = testPattern(FPM_MAX_USER_MEMORY, 9);
    ASSERT_EQ(FPM_OK, FPM_WriteUserMemory(memory.data()));
    std::uint8_t back[FPM_MAX_USER_MEMORY] = {};
    ASSERT_EQ(FPM_OK, FPM_ReadUserMemory(back));
    EXPECT_EQ(memory, Bytes(back, back + sizeof back));
    Bytes inModule;
    sim->with_module(0, [&](fpmsim::Module& m) { inModule = m.peripherals().user_memory; });
    EXPECT_EQ(memory, inModule);
}
