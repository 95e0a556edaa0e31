// SPDX-License-Identifier: Apache-2.0
// The I/O names both tools read: every selectable event has a name, the two log-only events are not
// selectable, and codes the host does not know get their stated names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "texts/io_names.hpp"

TEST(IoNames, SelectableEventsAreNamedOnceAndLogOnlyOnesLeftOut) {
    std::set<int> seen;
    for (int code : orv::selectable_output_events()) {
        EXPECT_TRUE(seen.insert(code).second) << code;
        EXPECT_STRNE("Unknown", orv::output_event_name(code)) << code;
    }
    EXPECT_EQ(39u, seen.size());
    EXPECT_EQ(0u, seen.count(107));
    EXPECT_EQ(0u, seen.count(108));
    EXPECT_STREQ("Watchdog", orv::output_event_name(107));
    EXPECT_STREQ("Unknown", orv::output_event_name(0));
    EXPECT_STREQ("Unknown", orv::output_event_name(111));
}

TEST(IoNames, InputFunctionsFindTheirItemAndUnknownCodesShowTheirNumber) {
    const auto functions = orv::input_functions();
    ASSERT_EQ(16u, functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        EXPECT_EQ(static_cast<int>(i), orv::input_function_item(functions[i].code));
        EXPECT_EQ(functions[i].shortName, orv::input_function_short_name(functions[i].code));
    }
    EXPECT_EQ("DWA", orv::input_function_short_name(0x4B));
    EXPECT_EQ(-1, orv::input_function_item(0x77));
    EXPECT_EQ("Unknown 119", orv::input_function_short_name(0x77));
}
