// SPDX-License-Identifier: Apache-2.0
// Smart cards against the module simulator, over TCP and the pty: a card written with templates and
// access groups and read back both ways, formatting, the site keys the module checks, and a reader
// without a card.
// The card structures are packed: their wider fields are compared by value (unary +), never bound to a
// reference.
#include <gtest/gtest.h>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;

namespace {

class SmartCardSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, SmartCardSim, bothLines(), lineName);

const std::uint8_t kFactoryKey[FPM_SITE_KEY_SIZE] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

TEST_P(SmartCardSim, CardWrittenAndReadBack) {
    auto sim = start();
    const Bytes t1 = testPattern(350, 11), t2 = testPattern(350, 12);
    const std::uint8_t groups[] = {3, 7};
    ASSERT_EQ(FPM_OK, FPM_WriteSmartCardWithEntranceLimit(4321, 5, 3, 2, 350, t1.data(), 0, t2.data(), 1, 2, groups));

    SmartCardHeader h{};
    std::uint8_t b1[FPM_MAX_CARD_TEMPLATE_SIZE] = {}, b2[FPM_MAX_CARD_TEMPLATE_SIZE] = {};
    ASSERT_EQ(FPM_OK, FPM_ReadSmartCard(&h, b1, b2));
    EXPECT_EQ(4321u, +h.userID);
    EXPECT_EQ(0x35, h.securityAndLimit);
    EXPECT_EQ(2, h.numOfTemplate);
    EXPECT_EQ(0, h.duress1);
    EXPECT_NE(0, h.duress2);
    EXPECT_EQ(350, +h.templateSize1);
    EXPECT_EQ(t1, Bytes(b1, b1 + 350));
    EXPECT_EQ(t2, Bytes(b2, b2 + 350));

    std::uint8_t g[FPM_MAX_ACCESS_GROUPS] = {};
    int n = 0;
    std::uint8_t c1[FPM_MAX_CARD_TEMPLATE_SIZE] = {};
    ASSERT_EQ(FPM_OK, FPM_ReadSmartCardWithAG(&h, c1, nullptr, &n, g));
    ASSERT_EQ(2, n);
    EXPECT_EQ(3, g[0]);
    EXPECT_EQ(7, g[1]);
    EXPECT_EQ(t1, Bytes(c1, c1 + 350));

    ASSERT_EQ(FPM_OK, FPM_FormatSmartCard(0));
    ASSERT_EQ(FPM_OK, FPM_ReadSmartCardWithAG(&h, c1, nullptr, &n, g));
    EXPECT_EQ(0, h.numOfTemplate);
    EXPECT_EQ(0, n);
}

// The module checks the primary key of every key request; a card opens only with the key in force.
TEST_P(SmartCardSim, SiteKeysAreChecked) {
    auto sim = start();
    const std::uint8_t site[FPM_SITE_KEY_SIZE] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    const std::uint8_t second[FPM_SITE_KEY_SIZE] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(FPM_OK, FPM_ChangePrimaryKey(kFactoryKey, site));
    EXPECT_EQ(FPM_ERR_NOT_MATCH, FPM_ChangeSecondaryKey(kFactoryKey, second)) << "old primary key";
    ASSERT_EQ(FPM_OK, FPM_ChangeSecondaryKey(site, second));
    // The blank card carries the factory key: it does not open with the new primary key.
    SmartCardHeader h{};
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_ReadSmartCard(&h, nullptr, nullptr));
    // Secondary key in force with auto update: the card is not of either key and still refused.
    ASSERT_EQ(FPM_OK, FPM_SetKeyOption(site, 1, 1));
    int useSecondary = 0, autoUpdate = 0;
    ASSERT_EQ(FPM_OK, FPM_GetKeyOption(&useSecondary, &autoUpdate));
    EXPECT_EQ(1, useSecondary);
    EXPECT_EQ(1, autoUpdate);
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_ReadSmartCard(&h, nullptr, nullptr));
    sim->with_module(0, [&](fpmsim::Module& m) {
        m.peripherals().cards.card = fpmsim::VirtualCard{};
        std::copy(site, site + 6, m.peripherals().cards.card->key.begin());
    });
    // A card of the primary key opens with the secondary in force and auto update, and is moved to it.
    EXPECT_EQ(FPM_OK, FPM_ReadSmartCard(&h, nullptr, nullptr));
    fpmsim::SiteKey cardKey{};
    sim->with_module(0, [&](fpmsim::Module& m) { cardKey = m.peripherals().cards.card->key; });
    EXPECT_EQ((fpmsim::SiteKey{1, 2, 3, 4, 5, 6}), cardKey);
}

TEST_P(SmartCardSim, ReaderWithoutACardReportsACardError) {
    auto sim = start();
    EXPECT_EQ("ok\n", sim->control("smartcard 0 off"));
    SmartCardHeader h{};
    const Bytes t = testPattern(100, 1);
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_ReadSmartCard(&h, nullptr, nullptr));
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_WriteSmartCard(1, 0, 1, 100, t.data(), 0, nullptr, 0));
    EXPECT_EQ(FPM_ERR_CARD_ERROR, FPM_FormatSmartCard(0));
    EXPECT_EQ("ok\n", sim->control("smartcard 0 on"));
    EXPECT_EQ(FPM_OK, FPM_WriteSmartCard(1, 0, 1, 100, t.data(), 0, nullptr, 0));
    EXPECT_EQ(FPM_OK, FPM_ReadSmartCard(&h, nullptr, nullptr));
    EXPECT_EQ(1u, +h.userID);
}
