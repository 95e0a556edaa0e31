// SPDX-License-Identifier: Apache-2.0
// The names both tools give the module's log events and sources: the 41 named events, "Unknown" for
// every other code, the nine sources and the hexadecimal number of any other.
#include <gtest/gtest.h>

#include <string>

#include "texts/log_names.hpp"

TEST(LogNames, FortyOneEventsAreNamedAndTheRestUnknown) {
    int named = 0;
    for (int code = 0; code < 0x100; ++code)
        if (std::string(orv::event_name(code)) != "Unknown") ++named;
    EXPECT_EQ(41, named);
    EXPECT_STREQ("Enroll Wait Wiegand", orv::event_name(19));
    EXPECT_STREQ("Enroll Success", orv::event_name(23));
    EXPECT_STREQ("Watchdog", orv::event_name(107));
    EXPECT_STREQ("Thread Fail", orv::event_name(108));
    EXPECT_STREQ("Detect Smartcard", orv::event_name(112));
    EXPECT_STREQ("Wait Smartcard", orv::event_name(122));
    EXPECT_STREQ("Unknown", orv::event_name(0));
    EXPECT_STREQ("Unknown", orv::event_name(111));
}

TEST(LogNames, SourcesByNameOrHexadecimalNumber) {
    EXPECT_EQ("System", orv::source_name(0));
    EXPECT_EQ("Host", orv::source_name(1));
    EXPECT_EQ("Input 0", orv::source_name(4));
    EXPECT_EQ("Freescan", orv::source_name(7));
    EXPECT_EQ("Smartcard", orv::source_name(8));
    EXPECT_EQ("0x9", orv::source_name(9));
    EXPECT_EQ("0xff", orv::source_name(255));
}
