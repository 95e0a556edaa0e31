// SPDX-License-Identifier: Apache-2.0
// Identification and verification on the simulated module: by live scan, by host template and by
// host image (data packets and the older raw blocks), the access rules on a match, and the
// verification of a live finger against templates the host sends.
#include "tests/sim/fingerprint_host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
namespace sensor = fpmsim::sensor;

namespace {

// Users 1 (finger 11), 2 (fingers 12 and 22), 3 (finger 13).
void populate(FingerprintHost& h) {
    // Enrolment order fixes the sub-IDs: finger 12 takes slot 0 of user 2 and finger 22 slot 1.
    // The tables below rely on it, expecting sub-ID 1 for finger 22 and 0 for the first template
    // of a user.
    h.sim->enroll(0, 1, 11);
    h.sim->enroll(0, 2, 12);
    h.sim->enroll(0, 2, 22);
    h.sim->enroll(0, 3, 13);
}

// A live-scan command with the finger already on the sensor: 0x62, then the final answer.
Answer scan_command(FingerprintHost& h, std::uint8_t cmd, std::uint32_t param, std::uint32_t finger,
                    bool fake = false) {
    h.finger(finger, fake);
    h.link->write(packet(cmd, param));
    Answer a = h.next();
    if (a.flag == 0x62) a = h.next();
    return a;
}

TEST(Identify, ByScan) {
    FingerprintHost h;
    populate(h);
    struct Case {
        std::uint32_t finger;
        bool fake;
        std::uint8_t result;
        std::uint32_t user, sub;
    } cases[] = {{11, false, 0x61, 1, 0},
                 {22, false, 0x61, 2, 1},
                 {13, false, 0x61, 3, 0},
                 {99, false, 0x69, 0, 0},
                 {12, true, 0xB0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.finger);
        h.finger(c.finger, c.fake);
        h.link->write(packet(0x11));
        Answer a = h.next();
        if (!c.fake) {
            EXPECT_EQ(a.flag, 0x62);
            a = h.next();
        }
        EXPECT_EQ(a.cmd, 0x11);
        EXPECT_EQ(a.flag, c.result);
        EXPECT_EQ(a.param, c.user);
        EXPECT_EQ(a.size, c.sub);
    }
    h.expect_idle();
}

TEST(Verify, ByScan) {
    FingerprintHost h;
    populate(h);
    // Verification reports which template of the user matched: finger 22 sits in slot 1, finger 12
    // in slot 0.
    EXPECT_EQ(scan_command(h, 0x08, 2, 22).size, 1u);
    const Answer ok = scan_command(h, 0x08, 2, 12);
    EXPECT_EQ(ok.flag, 0x61);
    EXPECT_EQ(ok.size, 0u);
    // The finger is enrolled, but for another user, so the answer is 0x6A. A user ID that does not
    // exist gets 0x69 instead, as checked next.
    EXPECT_EQ(scan_command(h, 0x08, 2, 11).flag, 0x6A) << "user 1's finger";
    // An unknown user is refused before any finger is asked for.
    h.link->write(packet(0x08, 9));
    const Answer none = h.next();
    EXPECT_EQ(none.flag, 0x69);
    EXPECT_EQ(none.param, 9u);
    EXPECT_FALSE(h.sim->state(0).waiting_for_finger);
    h.expect_idle();
}

TEST(Identify, EmptyStorePassesOnlyWhenSoConfigured) {
    FingerprintHost h;
    EXPECT_EQ(scan_command(h, 0x11, 0, 5).flag, 0x69);
    // With parameter 0x86 at 0x31, an empty store accepts the finger. The answer then names user
    // 0, since there is no user to name.
    h.set(0x86, 0x31);
    const Answer a = scan_command(h, 0x11, 0, 5);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 0u);
    // One stored template ends the exception although the parameter is still set: finger 5 is
    // unknown again.
    h.sim->enroll(0, 1, 11);
    EXPECT_EQ(scan_command(h, 0x11, 0, 5).flag, 0x69) << "not empty any more";
}

// The user's rules decide what a match is worth.
TEST(Identify, AccessRules) {
    struct Case {
        const char* name;
        std::uint8_t cmd;
        // Goes out in the size field of the rule command, while param carries the user ID.
        std::uint32_t value;
        std::vector<std::uint8_t> identify;  // results of successive identifications of user 2
        std::uint8_t verify;
    } cases[] = {
        {"blacklisted", 0xF3, 0, {0x90, 0x90}, 0x90},
        {"authentication reject", 0xA3, 3, {0x93}, 0x93},
        {"authentication bypass", 0xA3, 1, {0x61}, 0x61},
        {"entrance limit 2", 0xF0, 2, {0x61, 0x61, 0x94, 0x94}, 0x94},
        {"entrance limit 0 (none)", 0xF0, 0, {0x61, 0x61, 0x61}, 0x61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh module per case, because rules and entrance counts live in the module and would
        // carry over into the next case.
        FingerprintHost h;
        populate(h);
        EXPECT_EQ(h.ask(c.cmd, 2, c.value).flag, 0x61);
        // With entrance limit 2 the first two identifications pass and the next two get 0x94. A
        // refused match still names user 2 in param, so the host learns whom the rule stopped.
        for (std::uint8_t r : c.identify) {
            const Answer a = scan_command(h, 0x11, 0, 12);
            EXPECT_EQ(a.flag, r);
            EXPECT_EQ(a.param, 2u);
        }
        EXPECT_EQ(scan_command(h, 0x11, 0, 11).flag, 0x61) << "other users are not affected";
        // Uses the user's other finger: the rules belong to the user, not to one template. In the
        // limit 2 case the entrances used up by identification also block this verification, so
        // both commands draw on one count.
        EXPECT_EQ(scan_command(h, 0x08, 2, 22).flag, c.verify);
        h.expect_idle();
    }
}

TEST(Verify, BypassNeedsNoFingerAndRewritingALimitRestartsItsCount) {
    FingerprintHost h;
    populate(h);
    EXPECT_EQ(h.ask(0xA3, 3, 1).flag, 0x61);
    // This takes the very first answer, where a scan would have put 0x62. Getting 0x61 here proves
    // that the bypass skips the finger.
    EXPECT_EQ(h.ask(0x08, 3).flag, 0x61) << "no finger asked for";
    EXPECT_EQ(h.ask(0xF0, 1, 1).flag, 0x61);
    EXPECT_EQ(scan_command(h, 0x08, 1, 11).flag, 0x61);
    EXPECT_EQ(scan_command(h, 0x08, 1, 11).flag, 0x94);
    // The answer holds the limit in size and the count in param. The count is 1 after two
    // attempts, so the one refused with 0x94 was not counted.
    const Answer read = h.ask(0xF1, 1);
    EXPECT_EQ(read.size, 1u);
    EXPECT_EQ(read.param, 1u) << "entrances counted";
    // Writes the same limit again. The value does not change, but the count goes back to zero and
    // the next entrance passes.
    EXPECT_EQ(h.ask(0xF0, 1, 1).flag, 0x61);
    EXPECT_EQ(scan_command(h, 0x08, 1, 11).flag, 0x61);
    // Clears the limits. Two entrances in a row then pass, where a limit of 1 would have stopped
    // the second.
    EXPECT_EQ(h.ask(0xF2).flag, 0x61);
    EXPECT_EQ(scan_command(h, 0x08, 1, 11).flag, 0x61);
    EXPECT_EQ(scan_command(h, 0x08, 1, 11).flag, 0x61);
}

TEST(Match, ByHostTemplate) {
    ModuleConfig c;
    // The module works with templates of 1016 bytes, so the 384 and 256-byte ones below also show
    // that a host template may have another size than the module's own.
    c.parameters[0x64] = 1016;
    FingerprintHost h(c);
    populate(h);
    const Bytes t22 = sensor::make_template(22, 9, 1016);
    Bytes foreign(384, 0x5A);
    Bytes damaged = sensor::make_template(13, 9, 384);
    // Inverts every third byte after the first 16, which is 123 of 368. The start of the template
    // stays intact, so the refusal must come from the damaged rest.
    for (std::size_t i = 16; i < damaged.size(); i += 3) damaged[i] ^= 0xFF;
    struct Case {
        const char* name;
        std::uint8_t cmd;
        std::uint32_t user;
        Bytes t;
        // A finger of another user gives 0x6A and echoes the requested user. An unknown user gives
        // 0x69, even with a template that the store could match.
        std::uint8_t result;
        std::uint32_t param, size;
    } cases[] = {
        {"identify", 0x13, 0, t22, 0x61, 2, 1},
        {"identify with the first 384 bytes", 0x13, 0, slice(t22, 0, 384), 0x61, 2, 1},
        {"identify another size", 0x13, 0, sensor::make_template(11, 3, 256), 0x61, 1, 0},
        {"identify foreign", 0x13, 0, foreign, 0x69, 0, 0},
        {"identify damaged", 0x13, 0, damaged, 0x69, 0, 0},
        {"identify unknown", 0x13, 0, sensor::make_template(77, 1, 384), 0x69, 0, 0},
        {"verify", 0x10, 2, t22, 0x61, 2, 1},
        {"verify other user", 0x10, 1, t22, 0x6A, 1, 0},
        {"verify unknown user", 0x10, 9, t22, 0x69, 9, 0},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        const Answer a = h.ask_with_block(cs.cmd, cs.user, cs.t);
        EXPECT_EQ(a.cmd, cs.cmd);
        EXPECT_EQ(a.flag, cs.result);
        EXPECT_EQ(a.param, cs.param);
        EXPECT_EQ(a.size, cs.size);
        h.expect_idle();
    }
    // A block that does not end in 0x0A, and one that stops short.
    h.link->write(cat(packet(0x13, 0, 384), cat(slice(t22, 0, 384), Bytes{0x0D})));
    // All 384 bytes arrived, but 0x0D stands where the end byte belongs, so the block is refused
    // as a whole.
    EXPECT_EQ(h.next().flag, 0x82);
    h.link->write(cat(packet(0x13, 0, 384), slice(t22, 0, 100)));
    // The request announces 384 bytes and 100 follow, so this answer comes when the module gives
    // up waiting for the rest.
    EXPECT_EQ(h.next().flag, 0x6C);
    h.expect_idle();
}

// Images a host holds: grey pixels as its bitmap files carry them, also when they were saved from a
// binary or 4-bit record of the module.
TEST(Match, ByHostImage) {
    FingerprintHost h;
    populate(h);
    const Bytes grey = sensor::render_grey(22, 40);
    const std::size_t n = grey.size();
    const Bytes from_binary = sensor::unpack_pixels(sensor::pack_pixels(grey, sensor::ImageFormat::Binary),
                                                    sensor::ImageFormat::Binary, n);
    const Bytes from_4bit = sensor::unpack_pixels(sensor::pack_pixels(grey, sensor::ImageFormat::Grey4),
                                                  sensor::ImageFormat::Grey4, n);
    struct Case {
        const char* name;
        std::uint8_t cmd;
        std::uint32_t user;
        Bytes pixels;
        std::uint8_t result;
        std::uint32_t param, size;
    } cases[] = {
        {"identify grey", 0x81, 0, grey, 0x61, 2, 1},
        {"identify from binary", 0x81, 0, from_binary, 0x61, 2, 1},
        {"identify from 4-bit", 0x81, 0, from_4bit, 0x61, 2, 1},
        {"identify unknown finger", 0x81, 0, sensor::render_grey(77, 1), 0x69, 0, 0},
        {"identify blank", 0x81, 0, Bytes(n, 255), 0x63, 0, 0},
        {"verify", 0x82, 2, grey, 0x61, 2, 1},
        {"verify other user", 0x82, 3, grey, 0x6A, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The exchange has two stages: the request announces the pixel count and must be accepted
        // with 0x61 before the data packets may go out. The match result follows after the last
        // packet.
        Answer a = h.ask(c.cmd, c.user, static_cast<std::uint32_t>(n));
        ASSERT_EQ(a.flag, 0x61);
        EXPECT_TRUE(h.send_packets(c.cmd, c.pixels, 4096));
        a = h.next();
        // A blank image has no print to match and gets 0x63 directly. The others are first
        // confirmed with 0x62, as a live scan would be.
        if (c.result != 0x63) {
            EXPECT_EQ(a.flag, 0x62);
            a = h.next();
        }
        EXPECT_EQ(a.flag, c.result);
        EXPECT_EQ(a.param, c.param);
        EXPECT_EQ(a.size, c.size);
        h.expect_idle();
    }
    EXPECT_EQ(h.ask(0x82, 9, static_cast<std::uint32_t>(n)).flag, 0x69) << "unknown user, before the pixels";
    // The announced size is checked before pixels are sent: zero bytes and 2 MiB (2u << 20, or
    // 2,097,152) are both refused in the first answer.
    EXPECT_EQ(h.ask(0x81, 0, 0).flag, 0x82);
    EXPECT_EQ(h.ask(0x81, 0, 2u << 20).flag, 0x82);
    h.expect_idle();
}

TEST(Match, OlderFirmwareMatchesImagesAsRawBlocks) {
    ModuleConfig c;
    // Without extended data the module refuses 0x81 and 0x82 with 0x75. Commands 0x12 and 0x09 do
    // the same work with one raw block.
    c.extended_data = false;
    FingerprintHost h(c);
    populate(h);
    EXPECT_EQ(h.ask(0x81, 0, 1000).flag, 0x75);
    EXPECT_EQ(h.ask(0x82, 1, 1000).flag, 0x75);
    const Bytes grey = sensor::render_grey(13, 2);
    // The size field counts the pixels alone. The closing 0x0A comes on top of it.
    h.link->write(cat(packet(0x12, 0, static_cast<std::uint32_t>(grey.size())), cat(grey, Bytes{0x0A})));
    EXPECT_EQ(h.next().flag, 0x62);
    Answer a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 3u);
    h.link->write(cat(packet(0x09, 1, static_cast<std::uint32_t>(grey.size())), cat(grey, Bytes{0x0A})));
    EXPECT_EQ(h.next().flag, 0x62);
    // The picture shows finger 13 of user 3, while the request names user 1.
    EXPECT_EQ(h.next().flag, 0x6A);
    h.expect_idle();
}

// 0x22: count templates of size bytes, separated by 0x0A, then a live finger.
TEST(Match, VerifyHostTemplates) {
    FingerprintHost h;
    const Bytes a = sensor::make_template(40, 1, 384), b = sensor::make_template(41, 1, 384);
    const Bytes two = cat(cat(a, Bytes{0x0A}), b);  // 769 bytes; the raw block's end byte follows
    ASSERT_EQ(two.size(), 769u);
    struct Case {
        const char* name;
        std::uint32_t count;
        Bytes block;
        // Empty where the block is refused before a finger is asked for. The loop then expects no
        // 0x62.
        std::optional<std::uint32_t> finger;
        std::uint8_t result;
        // Index of the matching template within the block, from 0. A failed match also gives 0, so
        // size means something only together with flag 0x61.
        std::uint32_t size;
    } cases[] = {
        {"second template", 2, two, 41, 0x61, 1},
        {"first template", 2, two, 40, 0x61, 0},
        {"none of them", 2, two, 42, 0x6A, 0},
        {"one template", 1, a, 40, 0x61, 0},
        {"bad separator", 2, cat(cat(a, Bytes{0x0D}), b), std::nullopt, 0x82, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.finger) h.finger(*c.finger);
        // The size field holds the length of one template, not of the block: two templates are
        // announced as 384 although 769 bytes and the end byte follow.
        h.link->write(cat(packet(0x22, c.count, 384), cat(c.block, Bytes{0x0A})));
        Answer r = h.next();
        if (c.finger) {
            EXPECT_EQ(r.flag, 0x62);
            r = h.next();
        }
        EXPECT_EQ(r.cmd, 0x22);
        EXPECT_EQ(r.flag, c.result);
        EXPECT_EQ(r.size, c.size);
        h.expect_idle();
    }
    EXPECT_EQ(h.ask(0x22, 0, 384).flag, 0x82) << "no templates";
    EXPECT_EQ(h.sim->store(0).templates(), 0u) << "the module's store is not touched";
}

TEST(Match, CancelWhileWaiting) {
    FingerprintHost h;
    populate(h);
    h.link->write(packet(0x11));
    // The 0x62 belongs to a finger that has arrived. While the module waits it sends nothing.
    EXPECT_TRUE(h.link->silent(100));
    EXPECT_TRUE(h.sim->state(0).waiting_for_finger);
    h.link->write(packet(0x60));
    // One cancel brings two answers in a fixed order: the waiting command ends with 0x81, then
    // 0x60 itself is confirmed. A host that reads just one would take the second for the answer to
    // its next command.
    Answer a = h.next();
    EXPECT_EQ(a.cmd, 0x11);
    EXPECT_EQ(a.flag, 0x81);
    a = h.next();
    EXPECT_EQ(a.cmd, 0x60);
    EXPECT_EQ(a.flag, 0x61);
    h.expect_idle();
}

}  // namespace
