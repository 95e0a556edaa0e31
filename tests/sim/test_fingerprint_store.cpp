// SPDX-License-Identifier: Apache-2.0
// The template store over the wire: deletes, the user check, reading templates (data packets and the
// older raw blocks), scanning a template, the user list (0x86 and the older 0x18), the rule commands
// and the blacklist, and a store of 1,000 users read out whole.
#include <map>

#include "tests/sim/fingerprint_host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
namespace sensor = fpmsim::sensor;

namespace {

// Users 5 (two templates of finger 50 and 51), 7 (finger 70), 9 (finger 90), 12 (finger 120).
void populate(FingerprintHost& h) {
    // User 5 is enrolled twice to get two slots: finger 50 in slot 0 and finger 51 in slot 1. That
    // makes four users and five templates.
    h.sim->enroll(0, 5, 50);
    h.sim->enroll(0, 5, 51);
    h.sim->enroll(0, 7, 70);
    h.sim->enroll(0, 9, 90);
    h.sim->enroll(0, 12, 120);
}

std::vector<std::uint32_t> ids(FingerprintHost& h) {
    std::vector<std::uint32_t> v;
    // A named copy keeps the users alive for the loop. They come in ascending order of ID, which
    // the expected lists rely on.
    const fpmsim::Store s = h.sim->store(0);
    for (const auto& [id, u] : s.users()) v.push_back(id);
    return v;
}

TEST(Store, Deletes) {
    struct Case {
        const char* name;
        std::uint32_t param, size;
        // Chooses what is deleted: 0x00 the user in param, 0x70 the template of that user with the
        // sub-ID in size, 0x71 the users from param to size.
        std::uint8_t flag;
        // 0x69 means that nothing is there, as for an empty slot 4. 0x76 means that the request
        // itself is invalid, as for sub-ID 10 (the slots are 0 to 9) or a range from 10 down to 6.
        std::uint8_t result;
        // A range answers with the number of users and of templates deleted: 6 to 10 removes users
        // 7 and 9 and gives 2 and 2, everything gives 4 and 5. A range that meets nobody succeeds
        // with 0 and 0. The other cases echo the request.
        std::uint32_t answer_param, answer_size;
        std::vector<std::uint32_t> left;
        std::size_t templates_of_5;
    } cases[] = {
        {"one user", 7, 0, 0x00, 0x61, 7, 0, {5, 9, 12}, 2},
        {"absent user", 8, 0, 0x00, 0x69, 8, 0, {5, 7, 9, 12}, 2},
        {"one template", 5, 1, 0x70, 0x61, 5, 1, {5, 7, 9, 12}, 1},
        {"empty slot", 5, 4, 0x70, 0x69, 5, 4, {5, 7, 9, 12}, 2},
        {"sub-ID 10", 5, 10, 0x70, 0x76, 5, 10, {5, 7, 9, 12}, 2},
        {"last template takes the user", 7, 0, 0x70, 0x61, 7, 0, {5, 9, 12}, 2},
        {"range", 6, 10, 0x71, 0x61, 2, 2, {5, 12}, 2},
        {"range with everything", 0, 0xFFFFFFFF, 0x71, 0x61, 4, 5, {}, 0},
        {"empty range", 13, 20, 0x71, 0x61, 0, 0, {5, 7, 9, 12}, 2},
        {"reversed range", 10, 6, 0x71, 0x76, 10, 6, {5, 7, 9, 12}, 2},
        {"unknown flag", 5, 0, 0x33, 0x75, 5, 0, {5, 7, 9, 12}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FingerprintHost h;
        populate(h);
        const Answer a = h.ask(0x16, c.param, c.size, c.flag);
        EXPECT_EQ(a.flag, c.result);
        EXPECT_EQ(a.param, c.answer_param);
        EXPECT_EQ(a.size, c.answer_size);
        EXPECT_EQ(ids(h), c.left);
        // User 5 is the one with two templates, so this count tells the loss of one template from
        // the loss of the user.
        EXPECT_EQ(h.templates_of(5), c.templates_of_5);
    }
}

TEST(Store, DeleteAllAndTheSlotsOfNewTemplates) {
    FingerprintHost h;
    populate(h);
    // Blacklists user 7 now, so that the last check can show the entry outliving the deletion of
    // the user.
    EXPECT_EQ(h.ask(0xF3, 7).flag, 0x61);
    // A deleted slot is the next one filled.
    EXPECT_EQ(h.ask(0x16, 5, 0, 0x70).flag, 0x61);
    // Sets enrolment to a single template. In the default mode a second scan would follow and fill
    // another slot.
    h.set(0x65, 0x30);
    h.finger(52);
    h.link->write(packet(0x05, 5, 0, 0x71));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    const fpmsim::User* u = h.user(5);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->slots[0]->finger, 52u);
    // Finger 51 keeps slot 1 although slot 0 was empty for a while. Sub-IDs do not move up when a
    // template is deleted.
    EXPECT_EQ(u->slots[1]->finger, 51u);

    EXPECT_EQ(h.ask(0x17).flag, 0x61);
    EXPECT_TRUE(ids(h).empty());
    // Parameter 0x73 reads the number of users and 0x74 the free templates, back to the full
    // capacity of 2,000.
    EXPECT_EQ(h.param(0x73), 0u);
    EXPECT_EQ(h.param(0x74), 2000u);
    EXPECT_EQ(h.sim->store(0).blacklist(), std::vector<std::uint32_t>{7}) << "the blacklist is not the store";
}

TEST(Store, DeleteAllAfterAdministrator) {
    struct Case {
        const char* name;
        // Administrator level given to user 7, who owns finger 70. Levels 2 and 3 may empty the
        // store, level 1 may not.
        std::uint32_t level;
        std::uint32_t finger;
        // 0x93 refuses a known user without the right level, 0x69 a finger that nobody has. In
        // neither case does the 0x74 of an approval appear.
        std::vector<std::uint8_t> flags;
        bool emptied;
    } cases[] = {
        {"delete level", 2, 70, {0x62, 0x74, 0x61}, true},
        {"all level", 3, 70, {0x62, 0x74, 0x61}, true},
        {"enrol level only", 1, 70, {0x62, 0x93}, false},
        {"unknown finger", 3, 99, {0x62, 0x69}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FingerprintHost h;
        populate(h);
        EXPECT_EQ(h.ask(0x65, 7, c.level).flag, 0x61);
        h.finger(c.finger);
        h.link->write(packet(0x74));
        std::vector<std::uint8_t> flags;
        Answer a;
        // 0x62 and 0x74 announce steps on the way, and any other flag ends the command. The loop
        // collects the final one too before it stops.
        do {
            a = h.next();
            flags.push_back(a.flag);
            EXPECT_EQ(a.cmd, 0x74);
        } while (a.flag == 0x62 || a.flag == 0x74);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(ids(h).empty(), c.emptied);
    }
}

TEST(Store, CheckUser) {
    FingerprintHost h;
    populate(h);
    Answer a = h.ask(0x19, 5);
    // The check has its own flag for a user that exists, 0x6E in place of 0x61, and gives the
    // number of templates in size.
    EXPECT_EQ(a.flag, 0x6E);
    EXPECT_EQ(a.size, 2u);
    a = h.ask(0x19, 6);
    EXPECT_EQ(a.flag, 0x69);
}

TEST(Store, ReadTemplatesOverDataPackets) {
    FingerprintHost h;
    populate(h);
    const fpmsim::Store s = h.sim->store(0);
    // The bytes are taken from the store directly, so the wire data is compared with what is
    // stored and not with another read.
    const Bytes t50 = s.find(5)->slots[0]->data, t51 = s.find(5)->slots[1]->data;

    Answer a = h.ask(0x89, 5, 384, 0);
    ASSERT_EQ(a.flag, 0x61);
    // Two values share the size field: the number of templates in the upper half and the size of
    // one in the lower. Two of 384 bytes give 131,456.
    EXPECT_EQ(a.size, 2u << 16 | 384);
    std::size_t packets = 0;
    EXPECT_EQ(h.receive_packets(0x89, 768, &packets), cat(t50, t51));
    EXPECT_EQ(packets, 2u) << "one template per data packet";
    h.expect_idle();

    // With flag 1 the request asks for a single template and the upper half of size is its sub-ID.
    // Here that is slot 1, finger 51.
    a = h.ask(0x89, 5, 1u << 16 | 384, 1);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size & 0xFFFF, 384u);
    EXPECT_EQ(h.receive_packets(0x89, 384), t51);
    h.expect_idle();

    // A smaller chunk in the request's size field splits the templates.
    a = h.ask(0x89, 5, 100, 0);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(h.receive_packets(0x89, 768, &packets), cat(t50, t51));
    // 768 bytes in pieces of at most 100 take eight packets.
    EXPECT_EQ(packets, 8u);
    h.expect_idle();

    EXPECT_EQ(h.ask(0x89, 6, 384, 0).flag, 0x69);
    // Slot 2 is valid but empty, hence 0x69. Sub-ID 10 in the next line does not exist, hence
    // 0x76.
    EXPECT_EQ(h.ask(0x89, 5, 2u << 16 | 384, 1).flag, 0x69);
    EXPECT_EQ(h.ask(0x89, 5, 10u << 16 | 384, 1).flag, 0x76);
    h.expect_idle();
}

TEST(Store, ReadTemplatesAtTheCurrentTemplateSize) {
    FingerprintHost h;
    populate(h);
    // The templates were enrolled at 384 bytes. The change applies to reading: they are converted
    // on the way out and still decode to their finger.
    h.set(0x64, 256);
    const Answer a = h.ask(0x89, 7, 256, 0);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size, 1u << 16 | 256);
    const Bytes t = h.receive_packets(0x89, 256);
    ASSERT_EQ(t.size(), 256u);
    const auto info = sensor::decode_template(t);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->finger, 70u);
}

TEST(Store, OlderReadTemplateSendsAnAnswerBeforeEachBlock) {
    ModuleConfig c;
    c.extended_data = false;
    FingerprintHost h(c);
    populate(h);
    EXPECT_EQ(h.ask(0x89, 5, 384).flag, 0x75);
    const fpmsim::Store s = h.sim->store(0);
    Answer a = h.ask(0x14, 5);
    // With no count in the answer, the flag tells whether more follows: 0x74 before a block means
    // that another comes, 0x61 marks the last.
    EXPECT_EQ(a.flag, 0x74);
    EXPECT_EQ(a.size, 384u);
    EXPECT_EQ(h.receive_block(384), s.find(5)->slots[0]->data);
    a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.size, 384u);
    EXPECT_EQ(h.receive_block(384), s.find(5)->slots[1]->data);
    h.expect_idle();
    a = h.ask(0x14, 7);
    // A user with one template gets 0x61 at once, as the first block is also the last.
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(h.receive_block(384), s.find(7)->slots[0]->data);
    EXPECT_EQ(h.ask(0x14, 8).flag, 0x69);
    h.expect_idle();
}

TEST(Store, ScanTemplateByFirmware) {
    struct Case {
        const char* firmware;
        // Whether the firmware adds a 4-byte checksum behind the template. A host must know this
        // beforehand, because the answer gives 384 in both cases.
        bool checksum;
    } cases[] = {{"A23C", true}, {"S15C", true}, {"S13C", false}, {"S10C", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        ModuleConfig mc;
        mc.firmware = c.firmware;
        FingerprintHost h(mc);
        h.finger(33);
        h.link->write(packet(0x21, 0, 0, 0x70));
        EXPECT_EQ(h.next().flag, 0x62);
        const Answer a = h.next();
        ASSERT_EQ(a.flag, 0x61);
        EXPECT_EQ(a.size, 384u);
        EXPECT_GE(a.param, 40u) << "image quality";
        // 384 + 4 = 388 bytes with the checksum. Reading 384 there would leave four bytes on the
        // line and shift the answers after them.
        const Bytes b = h.receive_block(c.checksum ? 388 : 384);
        const Bytes t = slice(b, 0, 384);
        if (c.checksum) {
            // The checksum is the sum of the template's bytes and does not include itself.
            EXPECT_EQ(get32(b, 384), sum32(t));
        }
        const auto info = sensor::decode_template(t);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->finger, 33u);
        // The quality in the answer and the one inside the template come from the same scan, so
        // they must agree.
        EXPECT_EQ(info->quality, a.param);
        EXPECT_EQ(h.sim->store(0).templates(), 0u) << "nothing stored";
        h.expect_idle();
    }
}

// Two scans of one finger give templates that differ a little and both match it.
TEST(Store, ScansOfAFingerVary) {
    FingerprintHost h;
    Bytes t[2];
    for (auto& x : t) {
        h.finger(33);
        h.link->write(packet(0x21, 0, 0, 0x70));
        EXPECT_EQ(h.next().flag, 0x62);
        EXPECT_EQ(h.next().flag, 0x61);
        // This module's firmware sends the checksum, so 388 bytes are read and the last four
        // dropped.
        x = slice(h.receive_block(388), 0, 384);
    }
    EXPECT_NE(t[0], t[1]);
    std::size_t same = 0;
    for (std::size_t i = 0; i < 384; ++i) same += t[0][i] == t[1][i];
    // At least 341 of 384 bytes agree, so two scans differ in 43 at most. That keeps them well
    // within what still decodes as the same finger.
    EXPECT_GT(same, 340u);
    // Enrolled after both scans, so the store holds a third template and the match cannot come
    // from equal bytes.
    h.sim->enroll(0, 4, 33);
    for (const auto& x : t) {
        const Answer a = h.ask_with_block(0x13, 0, x);
        EXPECT_EQ(a.flag, 0x61);
        EXPECT_EQ(a.param, 4u);
    }
}

// Records of the user list: ID, template attribute | security level << 4, administrator level << 4
// | authentication type << 6, template tag.
TEST(Users, ListOverDataPackets) {
    FingerprintHost h;
    populate(h);
    // Gives user 5 security level 3 and administrator level 2, then user 9 authentication type 3
    // and administrator level 1. The expected bytes below follow from these.
    EXPECT_EQ(h.ask(0x6B, 5, 3).flag, 0x61);
    EXPECT_EQ(h.ask(0x65, 5, 2).flag, 0x61);
    EXPECT_EQ(h.ask(0xA3, 9, 3).flag, 0x61);
    EXPECT_EQ(h.ask(0x65, 9, 1).flag, 0x61);
    Answer a = h.ask(0x86, 0, 16);  // 16-byte data packets: two records each
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 5u);
    EXPECT_EQ(a.size, 40u);
    std::size_t packets = 0;
    const Bytes d = h.receive_packets(0x86, a.size, &packets);
    ASSERT_EQ(d.size(), 40u);
    // Five records of 8 bytes make 40, sent as 16, 16 and 8.
    EXPECT_EQ(packets, 3u);
    const fpmsim::Store s = h.sim->store(0);
    // The list has one record per template, so user 5 appears twice and param counts templates
    // rather than users.
    const std::uint32_t want_ids[] = {5, 5, 7, 9, 12};
    const std::uint8_t want4[] = {0x30, 0x30, 0x00, 0x00, 0x00};
    // User 5 has level 2 << 4 = 0x20. User 9 has type 3 << 6 = 0xC0 together with level 1 << 4 =
    // 0x10, which makes 0xD0.
    const std::uint8_t want5[] = {0x20, 0x20, 0x00, 0xD0, 0x00};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(get32(d, 8 * i), want_ids[i]);
        EXPECT_EQ(d[8 * i + 4], want4[i]);
        EXPECT_EQ(d[8 * i + 5], want5[i]);
        // The second record of user 5 belongs to slot 1. The other records belong to slot 0.
        const auto& t = *s.find(want_ids[i])->slots[i == 1 ? 1 : 0];
        // The tag takes two bytes, the low one first.
        EXPECT_EQ(d[8 * i + 6] | d[8 * i + 7] << 8, t.tag);
    }
    h.expect_idle();

    EXPECT_EQ(h.ask(0x17).flag, 0x61);
    a = h.ask(0x86, 0, 4096);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 0u);
    EXPECT_EQ(a.size, 0u);
    h.expect_idle();  // no data packets for an empty list
}

TEST(Users, TemplateAttributeMarksProvisionalAndDuress) {
    FingerprintHost h;
    h.set(0x65, 0x30);
    h.sim->enroll(0, 5, 50);
    h.finger(51);
    // Flag 0x92 stores this template with attribute 2. The one after it is enrolled in the
    // ordinary way, but with parameter 0x85 at 0x31, which gives attribute 1.
    h.link->write(packet(0x05, 5, 0, 0x92));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    h.set(0x85, 0x31);
    h.finger(52);
    h.link->write(packet(0x05, 5, 0, 0x71));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    const Answer a = h.ask(0x86, 0, 4096);
    ASSERT_EQ(a.param, 3u);
    const Bytes d = h.receive_packets(0x86, a.size);
    ASSERT_EQ(d.size(), 24u);
    // Records are 8 bytes long, so the attributes are at 4, 12 and 20, in slot order. The mask
    // removes the security level in the upper half of the byte.
    EXPECT_EQ(d[4] & 0x0F, 0);
    EXPECT_EQ(d[12] & 0x0F, 2) << "duress";
    EXPECT_EQ(d[20] & 0x0F, 1) << "provisional";
}

TEST(Users, OlderIdList) {
    ModuleConfig c;
    c.extended_data = false;
    FingerprintHost h(c);
    EXPECT_EQ(h.ask(0x86, 0, 4096).flag, 0x75);
    Answer a = h.ask(0x18);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 0u);
    h.expect_idle();  // no block for no IDs
    populate(h);
    a = h.ask(0x18);
    EXPECT_EQ(a.param, 5u);
    // This list holds bare IDs of four bytes, 5 * 4 = 20, with user 5 named once per template as
    // in the newer list.
    EXPECT_EQ(a.size, 20u);
    const Bytes b = h.receive_block(20);
    const std::uint32_t want[] = {5, 5, 7, 9, 12};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(get32(b, 4 * i), want[i]);
    h.expect_idle();
}

TEST(Users, RuleCommands) {
    struct Rule {
        const char* name;
        // clear is 0 for the security level, which has no command of that kind here. The loop
        // skips the step then.
        std::uint8_t write, read, clear;
        // Highest value accepted. The test writes it and then max + 1, so both sides of the limit
        // are covered.
        std::uint32_t max;
    } rules[] = {
        {"administrator level", 0x65, 0x66, 0x67, 3},
        {"security level", 0x6B, 0x6C, 0, 13},
        {"authentication type", 0xA3, 0xA4, 0xA5, 3},
        {"entrance limit", 0xF0, 0xF1, 0xF2, 7},
    };
    for (const auto& r : rules) {
        SCOPED_TRACE(r.name);
        FingerprintHost h;
        populate(h);
        EXPECT_EQ(h.ask(r.read, 7).size, 0u);
        EXPECT_EQ(h.ask(r.write, 7, r.max).flag, 0x61);
        // A second user with a rule, needed to show below that clearing reaches everyone and not
        // just user 7.
        EXPECT_EQ(h.ask(r.write, 9, 1).flag, 0x61);
        Answer a = h.ask(r.read, 7);
        EXPECT_EQ(a.flag, 0x61);
        EXPECT_EQ(a.size, r.max);
        EXPECT_EQ(h.ask(r.write, 7, r.max + 1).flag, 0x75) << "out of range";
        // A refused write must leave the old value in place, not a cut-off one.
        EXPECT_EQ(h.ask(r.read, 7).size, r.max) << "unchanged";
        EXPECT_EQ(h.ask(r.write, 8, 1).flag, 0x69) << "no user 8";
        EXPECT_EQ(h.ask(r.read, 8).flag, 0x69);
        if (r.clear) {
            EXPECT_EQ(h.ask(r.clear).flag, 0x61);
            EXPECT_EQ(h.ask(r.read, 7).size, 0u);
            EXPECT_EQ(h.ask(r.read, 9).size, 0u);
        }
        h.expect_idle();
    }
}

TEST(Users, ListByAuthenticationType) {
    FingerprintHost h;
    populate(h);
    EXPECT_EQ(h.ask(0xA3, 7, 3).flag, 0x61);
    EXPECT_EQ(h.ask(0xA3, 12, 3).flag, 0x61);
    // The type goes in the size field. The answer counts the users in param and the bytes of the
    // block in size, here 2 * 4 = 8.
    Answer a = h.ask(0xA6, 0, 3);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 2u);
    EXPECT_EQ(a.size, 8u);
    const Bytes b = h.receive_block(8);
    EXPECT_EQ(get32(b, 0), 7u);
    EXPECT_EQ(get32(b, 4), 12u);
    a = h.ask(0xA6, 0, 1);
    EXPECT_EQ(a.param, 0u);
    // Nobody has type 1, so no block follows, not even a lone end byte.
    h.expect_idle();
    EXPECT_EQ(h.ask(0xA6, 0, 4).flag, 0x75);
}

TEST(Users, Blacklist) {
    FingerprintHost h;
    struct Step {
        std::uint8_t cmd;
        std::uint32_t id;
        std::uint8_t result;
        std::uint32_t count;
    } steps[] = {
        {0xF3, 7, 0x61, 1}, {0xF3, 99, 0x61, 2},  // any ID, enrolled or not
        {0xF3, 7, 0x61, 2},                       // twice: kept once
        {0xF3, 0, 0x76, 0}, {0xF4, 5, 0x69, 2},  {0xF3, 5, 0x61, 3}, {0xF4, 99, 0x61, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.id);
        const Answer a = h.ask(s.cmd, s.id);
        EXPECT_EQ(a.flag, s.result);
        if (s.result == 0x61) {
            EXPECT_EQ(a.size, s.count);
        }
    }
    Answer a = h.ask(0xF5, 0, 4);  // one ID per data packet
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 2u);
    EXPECT_EQ(a.size, 8u);
    std::size_t packets = 0;
    const Bytes b = h.receive_packets(0xF5, 8, &packets);
    EXPECT_EQ(packets, 2u);
    EXPECT_EQ(b, cat(le32(7), le32(5)));
    h.expect_idle();
    EXPECT_EQ(h.ask(0xF6).flag, 0x61);
    a = h.ask(0xF5, 0, 4096);
    EXPECT_EQ(a.param, 0u);
    EXPECT_EQ(a.size, 0u);
    h.expect_idle();
    for (std::uint32_t id = 1; id <= 1024; ++id) ASSERT_EQ(h.ask(0xF3, id).flag, 0x61);
    EXPECT_EQ(h.ask(0xF3, 2000).flag, 0x6D) << "the list holds 1024 IDs";
    a = h.ask(0xF5, 0, 4096);
    EXPECT_EQ(a.size, 4096u);
    EXPECT_EQ(h.receive_packets(0xF5, 4096).size(), 4096u);
}

// A store of 1,000 users, listed and read out whole, user by user, as a host saving it does.
TEST(Store, ThousandUsersReadOut) {
    ModuleConfig c;
    c.users = 1000;
    FingerprintHost h(c);
    EXPECT_EQ(h.param(0x73), 1000u);
    // 1,000 of the default 2,000 templates are taken, one per user.
    EXPECT_EQ(h.param(0x74), 1000u);
    const Answer a = h.ask(0x86, 0, 4096);
    ASSERT_EQ(a.param, 1000u);
    const Bytes list = h.receive_packets(0x86, a.size);
    ASSERT_EQ(list.size(), 8000u);
    // Byte 5 of the first record: level 3 << 4 = 0x30, with authentication type 0.
    EXPECT_EQ(list[5], 0x30) << "user 1 is an administrator of level 3";
    std::map<std::uint32_t, std::uint32_t> finger_of;
    for (std::size_t i = 0; i < 1000; ++i) {
        const std::uint32_t id = get32(list, 8 * i);
        // Flag 0 reads all templates of the user, which is a single one here, so 384 bytes are
        // expected.
        const Answer r = h.ask(0x89, id, 384);
        ASSERT_EQ(r.flag, 0x61) << id;
        const Bytes t = h.receive_packets(0x89, 384);
        const auto info = sensor::decode_template(t);
        ASSERT_TRUE(info.has_value());
        finger_of[id] = info->finger;
    }
    // The IDs are the keys of a map, so a repeated one would leave fewer than 1,000 entries.
    ASSERT_EQ(finger_of.size(), 1000u);
    for (const auto& [id, f] : finger_of) ASSERT_EQ(id, f);
    h.expect_idle();
}

}  // namespace

namespace {

// The fingerprint commands in every framing: network packets carry the module ID, ASCII mode
// doubles every byte of packets, blocks and data packets alike.
struct Framing {
    const char* name;
    bool net, ascii;
};
// Cases print by name (in test names and failure messages), not as raw bytes.
void PrintTo(const Framing& c, std::ostream* os) { *os << c.name; }

class FingerprintFramings : public ::testing::TestWithParam<Framing> {};

TEST_P(FingerprintFramings, EnrolIdentifyListAndReadTemplates) {
    const Framing& f = GetParam();
    // Two different bytes, so a module ID sent or read in the wrong byte order would not match.
    const std::uint16_t id = 0x0203;
    ModuleConfig c;
    c.module_id = id;
    c.network_mode = f.net ? 2 : 0;
    c.ascii = f.ascii;
    FingerprintHost h(c);
    h.sim->enroll(0, 4, 40);
    // In ASCII mode each byte becomes two hex characters. Requests and blocks both pass through
    // here, so the rest of the test is the same for all framings.
    auto line = [&](const Bytes& b) { return f.ascii ? hex(b) : b; };
    auto req = [&](std::uint8_t cmd, std::uint32_t param = 0, std::uint32_t size = 0, std::uint8_t flag = 0) {
        return line(f.net ? npacket(id, cmd, param, size, flag) : packet(cmd, param, size, flag));
    };
    auto expect = [&] {
        const Answer a = h.link->expect(f.net, f.ascii);
        if (f.net) {
            EXPECT_EQ(a.id, id);
        }
        return a;
    };
    // n counts decoded bytes. In ASCII mode twice as many are on the line, and reading n would
    // stop in the middle of the block.
    auto read = [&](std::size_t n) {
        Bytes b = h.link->read(f.ascii ? 2 * n : n, 3000);
        return f.ascii ? Link::unhex(b) : b;
    };

    h.set(0x65, 0x30);
    h.finger(50);
    h.link->write(req(0x05, 0, 0, 0x79));
    EXPECT_EQ(expect().flag, 0x62);
    Answer a = expect();
    EXPECT_EQ(a.flag, 0x61);
    // The new user gets ID 1 although user 4 exists: the lowest free ID is used, not the next
    // after the highest.
    EXPECT_EQ(a.param, 1u);

    const Bytes t = sensor::make_template(40, 6, 384);
    // The end byte is converted along with the template. Sent as a plain 0x0A it would break the
    // hex text.
    h.link->write(cat(req(0x13, 0, 384), line(cat(t, Bytes{0x0A}))));
    a = expect();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 4u);

    h.link->write(req(0x86, 0, 8));
    a = expect();
    ASSERT_EQ(a.flag, 0x61);
    ASSERT_EQ(a.size, 16u);
    Bytes list;
    for (std::uint32_t k = 0; k < 2; ++k) {
        const Answer hdr = expect();
        // The packet header carries the packet's index from 0 in the upper half of param and the
        // number of packets in the lower: 0x00002, then 0x10002.
        EXPECT_EQ(hdr.param, k << 16 | 2);
        const Bytes chunk = read(hdr.size + 4);
        ASSERT_EQ(chunk.size(), 12u);
        // The checksum follows the 8 data bytes and covers them alone. It is not counted in the
        // header's size, hence the 4 added when reading.
        EXPECT_EQ(get32(chunk, 8), sum32(slice(chunk, 0, 8)));
        list.insert(list.end(), chunk.begin(), chunk.begin() + 8);
        // The host confirms each packet with flag 0x83 before it expects the next one, and
        // confirms the last one too.
        h.link->write(req(0x86, 0, 0, 0x83));
    }
    EXPECT_EQ(get32(list, 0), 1u);
    EXPECT_EQ(get32(list, 8), 4u);

    h.link->write(req(0x14, 1));
    a = expect();
    EXPECT_EQ(a.flag, 0x61);
    // A raw block of 384 bytes and its end byte. The end byte must be read too, or the next answer
    // would start with it.
    const Bytes block = read(385);
    ASSERT_EQ(block.size(), 385u);
    EXPECT_EQ(block.back(), 0x0A);
    EXPECT_EQ(sensor::decode_template(slice(block, 0, 384))->finger, 50u);
    // A last command with a plain answer shows that nothing is left on the line and that both
    // sides are still in step.
    h.link->write(req(0x04));
    EXPECT_EQ(expect().flag, 0x61);
}

// Covers the four combinations of network packets and ASCII mode.
INSTANTIATE_TEST_SUITE_P(Sim, FingerprintFramings,
                         ::testing::Values(Framing{"single", false, false}, Framing{"network", true, false},
                                           Framing{"ascii", false, true}, Framing{"network_ascii", true, true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
