// SPDX-License-Identifier: Apache-2.0
// The users' levels and the enrolment's choices, one table each for both tools: every level has the
// operator's text, the lists read the same texts, and the enrol page's parameter lists cover every value
// the parameter table knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/enroll_choices.hpp"
#include "texts/param_choices.hpp"
#include "texts/user_levels.hpp"

// Holds the text tables to literal expectations and checks them against each other. A list meant
// for a control is split back into its entries, and each entry is compared with what the lookup by
// number gives. Position is the key throughout: an entry's place in a list is the level or option
// index, so a reordered table fails as surely as a changed text. The enrol parameters are checked
// by a round trip from value to index and back. The tests share no state and open no link to a
// module.
TEST(UserLevels, EverySecurityLevelHasItsText) {
    const std::vector<std::string> want = {
        "Default",     "1/1,000",      "3/10,000",     "1/10,000",      "3/100,000",     "1/100,000", "3/1,000,000",
        "1/1,000,000", "3/10,000,000", "1/10,000,000", "3/100,000,000", "1/100,000,000", "3/1,000",   "1/100"};
    EXPECT_EQ(want, orv::split_items(orv::kSecurityLevelItems));
    // The list position is the level itself, so level 3 must give want[3], "1/10,000".
    for (unsigned level = 0; level < want.size(); ++level) {
        // Stops the test on null, because the next line compares the pointer's characters with a
        // string.
        ASSERT_NE(nullptr, orv::security_level_choice(level)) << level;
        EXPECT_EQ(want[level], orv::security_level_choice(level)) << level;
        // The user list's cell writes level 12 without its comma, every other level as the list does.
        EXPECT_EQ(level == 12 ? std::string("3/1000") : want[level], orv::security_level_text(level)) << level;
    }
    // The levels run from 0 to 13, so 14 is the first one past the end; both lookups answer null
    // there, not a substitute text.
    EXPECT_EQ(nullptr, orv::security_level_choice(14));
    EXPECT_EQ(nullptr, orv::security_level_text(14));
}

TEST(UserLevels, AdminLevelsAndTheCardsLevelsShareTheTexts) {
    EXPECT_EQ((std::vector<std::string>{"None", "Enroll", "Delete", "All"}), orv::split_items(orv::kAdminLevelItems));
    EXPECT_STREQ("All", orv::admin_level_text(3));
    EXPECT_EQ(nullptr, orv::admin_level_text(4));
    const std::vector<std::string> card = orv::split_items(orv::kCardSecurityItems);
    // Must hold before front(), back() and card[1] to card[11] are read, since none of them checks
    // the size.
    ASSERT_EQ(13u, card.size());
    EXPECT_EQ("Reader Default", card.front());
    EXPECT_EQ("Bypass", card.back());
    // Only entries 1 to 11 are shared, for instance card[5] is "1/100,000". The two ends differ:
    // entry 0 is "Reader Default" instead of "Default", and entry 12 is "Bypass" instead of
    // "3/1,000".
    for (unsigned i = 1; i <= 11; ++i) EXPECT_EQ(orv::security_level_choice(i), card[i]) << i;
}

TEST(EnrollChoices, EveryOptionHasItsByteAndCommandLineName) {
    struct Case {
        const char* text;
        const char* name;
        std::uint8_t option;
    };
    const Case cases[] = {{"None", "none", FPM_ENROLL_OPTION_NONE},
                          {"Auto ID", "auto-id", FPM_ENROLL_OPTION_AUTO_ID},
                          {"Add New", "add-new", FPM_ENROLL_OPTION_ADD_NEW},
                          {"Check ID", "check-id", FPM_ENROLL_OPTION_CHECK_ID},
                          {"Check Finger", "check-finger", FPM_ENROLL_OPTION_CHECK_FINGER},
                          {"Check Finger Auto ID", "check-finger-auto-id", FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID},
                          {"Add Duress", "add-duress", FPM_ENROLL_OPTION_ADD_DURESS}};
    // Equal sizes keep the loop within both arrays, and an option added to the table fails here
    // until it has a row above.
    ASSERT_EQ(std::size(cases), std::size(orv::kEnrollOptions));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].text, orv::enroll_option_text(i));
        EXPECT_EQ(cases[i].name, orv::enroll_option_name(i));
        EXPECT_EQ(cases[i].option, orv::enroll_option(static_cast<int>(i)));
        EXPECT_EQ(cases[i].option, orv::enroll_option_named(cases[i].name));
    }
    // The lookup takes the command-line spelling only: the displayed text "Auto ID" is not found
    // although "auto-id" is, and an empty name does not fall back to "none".
    EXPECT_EQ(std::nullopt, orv::enroll_option_named("Auto ID"));
    EXPECT_EQ(std::nullopt, orv::enroll_option_named(""));
    // Valid indexes are 0 to 6; one on either side gives the "None" option's byte, while the text
    // for 7 is empty.
    EXPECT_EQ(FPM_ENROLL_OPTION_NONE, orv::enroll_option(-1));
    EXPECT_EQ(FPM_ENROLL_OPTION_NONE, orv::enroll_option(7));
    EXPECT_EQ("", orv::enroll_option_text(7));
    EXPECT_EQ("none, auto-id, add-new, check-id, check-finger, check-finger-auto-id, add-duress",
              orv::enroll_option_names());
}

// The enrol page offers the parameter table's choices: a module set to any value the table knows
// (the second version's image qualities 0x34 to 0x37 too) finds its entry.
TEST(EnrollChoices, EnrolParametersOfferEveryValueTheModuleMayHold) {
    struct Case {
        int parameter;
        std::vector<std::uint32_t> values;
    };
    // A value missing from a row is not tested here, such as 0x31 for the image quality.
    const Case cases[] = {{FPM_PARAM_ENROLL_MODE, {0x30, 0x31, 0x32, 0x41, 0x42}},
                          {FPM_PARAM_ENROLL_DISPLACEMENT, {0x30, 0x35, 0x3A}},
                          {FPM_PARAM_IMAGE_QUALITY, {0x30, 0x33, 0x34, 0x35, 0x36, 0x37}},
                          {FPM_PARAM_PROVISIONAL_ENROLL, {0x30, 0x31}}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (std::uint32_t v : cases[i].values) {
            const int index = orv::choice_index(cases[i].parameter, v);
            // A negative index means the value was not found, so the test ends before using it for
            // the way back.
            ASSERT_GE(index, 0) << std::hex << cases[i].parameter << " " << v;
            std::uint32_t back = 0;
            // The way back shows that the entry found belongs to this very value: 0x34 must return
            // as 0x34, not as a neighbour sharing its entry.
            ASSERT_TRUE(orv::choice_value(cases[i].parameter, index, &back));
            EXPECT_EQ(v, back);
        }
    }
    EXPECT_EQ("Strongest (V2)", orv::without_default_mark(orv::choice_texts(FPM_PARAM_IMAGE_QUALITY).at(7)));
    EXPECT_EQ("2 Templates I", orv::without_default_mark(orv::choice_texts(FPM_PARAM_ENROLL_MODE).at(3)));
}
