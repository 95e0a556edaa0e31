// SPDX-License-Identifier: Apache-2.0
// The parameter table both tools read: every choice with a value is found again by that value, and
// the list a control takes holds the same texts.
#include <gtest/gtest.h>

#include <string>

#include "texts/param_choices.hpp"

TEST(ParamChoices, EveryChoiceReadsBackFromItsValue) {
    int lists = 0;
    for (int id = 0; id < 0x100; ++id) {
        const auto& texts = orv::choice_texts(id);
        if (texts.empty()) {
            EXPECT_EQ(nullptr, orv::choice_items(id)) << id;
            continue;
        }
        ++lists;
        std::string joined;
        for (const auto& t : texts) joined += (joined.empty() ? "" : "|") + t;
        ASSERT_NE(nullptr, orv::choice_items(id)) << id;
        EXPECT_EQ(joined, orv::choice_items(id)) << id;
        for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
            std::uint32_t v = 0;
            if (!orv::choice_value(id, i, &v)) {
                EXPECT_EQ(0x68, id) << "only the sensor types' separator has no value";
                continue;
            }
            EXPECT_EQ(i, orv::choice_index(id, v)) << std::hex << id << " " << texts[i];
        }
        std::uint32_t untouched = 7;
        EXPECT_FALSE(orv::choice_value(id, static_cast<int>(texts.size()), &untouched));
        EXPECT_FALSE(orv::choice_value(id, -1, &untouched));
        EXPECT_EQ(7u, untouched);
    }
    EXPECT_EQ(33, lists);
}
