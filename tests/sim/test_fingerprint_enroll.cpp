// SPDX-License-Identifier: Apache-2.0
// Enrolment on the simulated module: the enrol modes with their intermediate answers, the enrol
// options, administrator verification with its "Continue", capacity and the counts of parameters
// 0x73/0x74, provisional templates, and enrolment from host templates and images.
#include <vector>

#include "tests/sim/fingerprint_host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;

namespace {

// The same number means different things by position. 0x74 is a request flag for the second scan,
// an answer flag after the administrator's scan, and the parameter that counts free templates;
// 0x65 is both a parameter and a command.
constexpr std::uint8_t kEnroll = 0x05, kEnrollAdmin = 0x70;

// Lists fingers in slot order and skips empty slots. A missing user gives an empty list, so a case
// can expect {} for "not stored"; a template that belongs to no known finger gives 0xFFFFFFFF.
std::vector<std::uint32_t> fingers_of(const fpmsim::User* u) {
    std::vector<std::uint32_t> f;
    if (!u) return f;
    for (const auto& t : u->slots)
        if (t) f.push_back(t->finger.value_or(0xFFFFFFFF));
    return f;
}

// At most one of the two flags is set in a case; with both false the enrolment takes a single
// scan. The template count is separate from the number of scans: 0x31 and 0x32 scan twice but keep
// one.
struct ModeCase {
    const char* name;
    std::uint32_t mode;
    bool second_command;  // 0x32 / 0x42: the second scan is its own command with flag 0x74
    bool intermediate;    // 0x31 / 0x41: an intermediate 0x61 after the first scan
    std::size_t templates;
};
// Cases print by name (in test names and failure messages), not as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class EnrollModes : public ::testing::TestWithParam<ModeCase> {};

// A scan gives 0x62, then 0x61 with the user ID in the parameter and the quality in the size
// field. For two scans the test repeats this pair, with or without a second command, and then
// compares the store with both counters.
TEST_P(EnrollModes, AnswersAndTemplatesFollowTheMode) {
    const ModeCase& c = GetParam();
    FingerprintHost h;
    h.set(0x65, c.mode);
    h.finger(7);
    h.link->write(packet(kEnroll, 5, 0, 0x00));
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer first = h.next();
    EXPECT_EQ(first.cmd, kEnroll);
    EXPECT_EQ(first.flag, 0x61);
    EXPECT_EQ(first.param, 5u);
    EXPECT_GE(first.size, 40u);
    EXPECT_LE(first.size, 99u);
    if (c.second_command || c.intermediate) {
        EXPECT_EQ(h.templates_of(5), 0u) << "nothing is stored after the first of two scans";
        // The first scan has used up the finger, so the module stays quiet until one is presented
        // again. Without that silence the second answer could not be tied to the second scan.
        EXPECT_TRUE(h.link->silent(80));
        h.finger(7);
        // In modes 0x31 and 0x41 nothing is written here: the first command is still running and
        // goes on as soon as the finger is presented.
        if (c.second_command) h.link->write(packet(kEnroll, 5, 0, 0x74));
        EXPECT_EQ(h.next().flag, 0x62);
        const Answer last = h.next();
        EXPECT_EQ(last.flag, 0x61);
        EXPECT_EQ(last.param, 5u);
        EXPECT_GE(last.size, 40u);
    }
    EXPECT_EQ(fingers_of(h.user(5)), std::vector<std::uint32_t>(c.templates, 7));
    EXPECT_EQ(h.param(0x73), c.templates);
    // The default capacity is 2000 templates, so a two-template mode leaves 1998 free.
    EXPECT_EQ(h.param(0x74), 2000 - c.templates);
    h.expect_idle();
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Sim, EnrollModes,
                         ::testing::Values(ModeCase{"once", 0x30, false, false, 1},
                                           ModeCase{"twice_I", 0x31, false, true, 1},
                                           ModeCase{"twice_II", 0x32, true, false, 1},
                                           ModeCase{"two_templates_I", 0x41, false, true, 2},
                                           ModeCase{"two_templates_II", 0x42, true, false, 2}),
                         [](const auto& i) { return std::string(i.param.name); });

// Setting parameter 0x75 to 0x30 drops the 0x62 of both scans. What remains is one 0x61 per scan,
// the first of them intermediate.
TEST(Enroll, WithoutScanSuccessTheModuleSendsNoIntermediate0x62) {
    FingerprintHost h;
    h.set(0x65, 0x31);
    h.set(0x75, 0x30);
    h.finger(3);
    h.link->write(packet(kEnroll, 2));
    EXPECT_EQ(h.next().flag, 0x61);  // the first of two scans
    h.finger(3);
    const Answer a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 2u);
    h.expect_idle();
}

// The second scan of a two-command enrolment: the half kept by the module, and how it is refused.
TEST(Enroll, ContinueNeedsTheFirstHalfTheSameIdAndTheSameFinger) {
    FingerprintHost h;
    h.set(0x65, 0x42);
    EXPECT_EQ(h.ask(kEnroll, 5, 0, 0x74).flag, 0x69) << "nothing to continue";

    h.finger(8);
    h.link->write(packet(kEnroll, 0, 0, 0x79));  // automatic ID: the module answers 1
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer first = h.next();
    ASSERT_EQ(first.flag, 0x61);
    EXPECT_EQ(first.param, 1u);
    // The ID is compared before any scan: no finger is on the sensor here and the refusal comes at
    // once, without a 0x62. The kept half survives it.
    EXPECT_EQ(h.ask(kEnroll, 6, 0, 0x74).flag, 0x76) << "another ID";
    h.finger(9);
    h.link->write(packet(kEnroll, 0, 0, 0x74));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x6A) << "another finger";
    // The first half is still there: the right finger, with the ID of the request (0) or the one
    // the module chose, completes the enrolment.
    h.finger(8);
    h.link->write(packet(kEnroll, 1, 0, 0x74));
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer last = h.next();
    EXPECT_EQ(last.flag, 0x61);
    EXPECT_EQ(last.param, 1u);
    EXPECT_EQ(fingers_of(h.user(1)), (std::vector<std::uint32_t>{8, 8}));
    EXPECT_EQ(h.ask(kEnroll, 1, 0, 0x74).flag, 0x69) << "the half is used up";
}

// Unlike the two-command form, a mismatch here ends the whole enrolment: the first scan's template
// is dropped as well, and user 4 is not created.
TEST(Enroll, SecondScanOfAnotherFingerInOneCommandIsNotMatched) {
    FingerprintHost h;
    h.set(0x65, 0x41);
    h.finger(8);
    h.link->write(packet(kEnroll, 4));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    h.finger(9);
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer a = h.next();
    EXPECT_EQ(a.flag, 0x6A);
    EXPECT_EQ(h.user(4), nullptr);
}

struct OptionCase {
    const char* name;
    std::uint32_t id;
    std::uint8_t option;
    std::optional<std::uint32_t> finger;  // presented when the option gets as far as a scan
    std::uint8_t result;
    std::uint32_t param;                 // of the final answer
    std::uint32_t check_user;            // afterwards: this user holds ...
    std::vector<std::uint32_t> fingers;  // ... these fingers
};
// Cases print by name (in test names and failure messages), not as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class EnrollOptions : public ::testing::TestWithParam<OptionCase> {};

// The store before every case: user 10 with finger 100, user 11 with ten templates of finger 110,
// user 2 with finger 20 (so that the lowest free ID is 1).
TEST_P(EnrollOptions, DecideWhereTheFingerprintGoes) {
    const OptionCase& c = GetParam();
    FingerprintHost h;
    h.set(0x65, 0x30);
    h.sim->enroll(0, 10, 100);
    // Ten templates fill a user, which is what the finger limit case needs: one more is refused
    // with 0x72 before the scan.
    h.sim->enroll(0, 11, 110, 10);
    h.sim->enroll(0, 2, 20);
    if (c.finger) h.finger(*c.finger);
    h.link->write(packet(kEnroll, c.id, 0, c.option));
    if (c.finger) {
        EXPECT_EQ(h.next().flag, 0x62) << "scan";
    }
    const Answer a = h.next();
    EXPECT_EQ(a.cmd, kEnroll);
    EXPECT_EQ(a.flag, c.result);
    EXPECT_EQ(a.param, c.param);
    EXPECT_EQ(fingers_of(h.user(c.check_user)), c.fingers);
    EXPECT_EQ(h.sim->state(0).finger, std::nullopt) << "a finger was left on the sensor";
    h.expect_idle();
}

const std::vector<std::uint32_t> k11(10, 110);

INSTANTIATE_TEST_SUITE_P(Sim, EnrollOptions,
                         ::testing::Values(OptionCase{"none_new", 20, 0x00, 55, 0x61, 20, 20, {55}},
                                           OptionCase{"none_existing", 10, 0x00, std::nullopt, 0x6E, 10, 10, {100}},
                                           OptionCase{"none_id_zero", 0, 0x00, std::nullopt, 0x76, 0, 10, {100}},
                                           OptionCase{"auto_id", 0, 0x79, 55, 0x61, 1, 1, {55}},
                                           OptionCase{"auto_id_ignores_param", 10, 0x79, 55, 0x61, 1, 10, {100}},
                                           OptionCase{"add_new_existing", 10, 0x71, 101, 0x61, 10, 10, {100, 101}},
                                           OptionCase{"add_new_creates", 30, 0x71, 55, 0x61, 30, 30, {55}},
                                           OptionCase{"add_new_finger_limit", 11, 0x71, std::nullopt, 0x72, 11, 11,
                                                      k11},
                                           OptionCase{"check_id_existing", 10, 0x70, 101, 0x61, 10, 10, {100, 101}},
                                           OptionCase{"check_id_absent", 40, 0x70, std::nullopt, 0x69, 40, 40, {}},
                                           OptionCase{"check_finger_new", 50, 0x84, 55, 0x61, 50, 50, {55}},
                                           OptionCase{"check_finger_enrolled", 50, 0x84, 100, 0x86, 10, 50, {}},
                                           OptionCase{"check_finger_auto", 0, 0x85, 56, 0x61, 1, 1, {56}},
                                           OptionCase{"check_finger_auto_enrolled", 0, 0x85, 110, 0x86, 11, 1, {}},
                                           OptionCase{"add_duress", 10, 0x92, 150, 0x61, 10, 10, {100, 150}},
                                           OptionCase{"add_duress_own_finger", 10, 0x92, 100, 0x86, 10, 10, {100}},
                                           OptionCase{"add_duress_absent", 40, 0x92, std::nullopt, 0x69, 40, 40, {}},
                                           OptionCase{"unknown_option", 20, 0x55, std::nullopt, 0x75, 20, 20, {}}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Enroll, DuressFingerIsTold) {
    FingerprintHost h;
    h.set(0x65, 0x30);
    h.sim->enroll(0, 10, 100);
    h.finger(150);
    h.link->write(packet(kEnroll, 10, 0, 0x92));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    const fpmsim::User* u = h.user(10);
    ASSERT_NE(u, nullptr);
    // The mark belongs to the template, not to the user: slot 0 keeps the normal finger and slot 1
    // gets the duress finger. That slot number is the sub-ID 1 expected below.
    EXPECT_FALSE(u->slots[0]->duress);
    EXPECT_TRUE(u->slots[1]->duress);
    // Identifying with it gives 0x91 with the user and sub-ID; the normal finger still passes; an
    // enrolment that checks fingers refuses it as a duress finger.
    h.finger(150);
    h.link->write(packet(0x11));
    EXPECT_EQ(h.next().flag, 0x62);
    Answer a = h.next();
    EXPECT_EQ(a.flag, 0x91);
    EXPECT_EQ(a.param, 10u);
    EXPECT_EQ(a.size, 1u);
    h.finger(100);
    h.link->write(packet(0x11));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    h.finger(150);
    h.link->write(packet(kEnroll, 0, 0, 0x85));
    EXPECT_EQ(h.next().flag, 0x62);
    // An enrolled normal finger would give 0x86 at this point; the duress mark changes the answer
    // to 0x91.
    EXPECT_EQ(h.next().flag, 0x91);
}

// Command 0x70 first scans an administrator and answers 0x74 with that user's ID, then goes on by
// itself to scan the new finger. Without enrol rights it ends with 0x93, and for a finger not in
// the store with 0x69.
TEST(Enroll, AfterAdministratorVerification) {
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t admin_finger;
        std::vector<std::uint8_t> flags;  // answers up to the final one
        bool enrolled;
    } cases[] = {
        {"admin of level 3", 0x30, 1, {0x62, 0x74, 0x62, 0x61}, true},
        {"admin of level 1 (enrol)", 0x30, 3, {0x62, 0x74, 0x62, 0x61}, true},
        {"admin of level 2 (delete only)", 0x30, 4, {0x62, 0x93}, false},
        {"not an administrator", 0x30, 2, {0x62, 0x93}, false},
        {"unknown finger", 0x30, 77, {0x62, 0x69}, false},
        {"two scans after the administrator", 0x41, 1, {0x62, 0x74, 0x62, 0x61, 0x62, 0x61}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FingerprintHost h;
        h.set(0x65, c.mode);
        // Users 1 to 4 each hold the finger of their own number, so admin_finger also serves as
        // the ID expected with 0x74.
        for (std::uint32_t u = 1; u <= 4; ++u) h.sim->enroll(0, u, u);
        // As a command, 0x65 sets a user's administrator level, here 3 for user 1. User 2 gets no
        // level and stands for the ordinary user.
        EXPECT_EQ(h.ask(0x65, 1, 3).flag, 0x61);
        EXPECT_EQ(h.ask(0x65, 3, 1).flag, 0x61);
        EXPECT_EQ(h.ask(0x65, 4, 2).flag, 0x61);
        h.finger(c.admin_finger);
        h.link->write(packet(kEnrollAdmin, 9, 0, 0x00));
        std::vector<std::uint8_t> flags;
        Answer a;
        // The loop plays the host. 0x62 is never final, 0x74 asks for the new finger, and 0x61 is
        // final only once as many answers have come as the case lists. In mode 0x41 the fourth
        // answer is 0x61 out of six expected, so finger 90 is presented again.
        do {
            a = h.next();
            flags.push_back(a.flag);
            if (a.flag == 0x74) {
                EXPECT_EQ(a.param, c.admin_finger) << "the administrator's ID";
            }
            if (a.flag == 0x74 || (a.flag == 0x61 && flags.size() < c.flags.size())) h.finger(90);
        } while (a.flag == 0x62 || a.flag == 0x74 || (a.flag == 0x61 && flags.size() < c.flags.size()));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(a.cmd, kEnrollAdmin);
        EXPECT_EQ(h.user(9) != nullptr, c.enrolled);
        h.expect_idle();
    }
}

// The administrator is verified once for the whole enrolment: the second scan is requested with
// the plain enrol command and flag 0x74. User 1 exists already, so the automatic ID is 2, and mode
// 0x32 stores one template from the two scans.
TEST(Enroll, AdministratorStepThenSecondCommand) {
    FingerprintHost h;
    h.set(0x65, 0x32);
    h.sim->enroll(0, 1, 1);
    EXPECT_EQ(h.ask(0x65, 1, 3).flag, 0x61);
    h.finger(1);
    h.link->write(packet(kEnrollAdmin, 0, 0, 0x79));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x74);
    h.finger(42);
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer first = h.next();
    EXPECT_EQ(first.flag, 0x61);
    EXPECT_EQ(first.param, 2u);
    h.finger(42);
    h.link->write(packet(kEnroll, 0, 0, 0x74));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().param, 2u);
    EXPECT_EQ(fingers_of(h.user(2)), (std::vector<std::uint32_t>{42}));
}

TEST(Enroll, NoFingerTimeOutAndCancel) {
    FingerprintHost h;
    h.set(0x62, 0x31);  // one second
    const auto t0 = SteadyClock::now();
    const Answer a = h.ask(kEnroll, 3);
    EXPECT_EQ(a.flag, 0x6C);
    // The bound lies a little under the one second set above, to allow for timer tolerance. It
    // shows that the module did wait and did not refuse at once.
    EXPECT_GE(SteadyClock::now() - t0, Ms(900));
    EXPECT_EQ(h.user(3), nullptr);

    h.set(0x62, 0x30);  // no limit
    h.link->write(packet(kEnrollAdmin, 3));
    EXPECT_TRUE(h.link->silent(100));
    // Cancelling yields two answers in a fixed order. The first to arrive belongs to the
    // interrupted enrolment and carries 0x81; the answer to 0x60 itself comes after it.
    const Answer c = h.ask(0x60);
    EXPECT_EQ(c.cmd, kEnrollAdmin);
    EXPECT_EQ(c.flag, 0x81);
    EXPECT_EQ(h.next().cmd, 0x60);
    h.expect_idle();
}

// The refusal 0xB0 is the first answer: a fake finger gets no 0x62 before it.
TEST(Enroll, FakeFingerIsRefused) {
    FingerprintHost h;
    h.finger(5, true);
    EXPECT_EQ(h.ask(kEnroll, 3).flag, 0xB0);
    EXPECT_EQ(h.user(3), nullptr);
}

TEST(Enroll, CapacityAndCounts) {
    ModuleConfig c;
    // Capacity counts templates, not users. Two templates for user 1 and one for user 2 fill this
    // store.
    c.capacity = 3;
    FingerprintHost h(c);
    EXPECT_EQ(h.param(0x73), 0u);
    EXPECT_EQ(h.param(0x74), 3u);
    h.finger(1);
    h.link->write(packet(kEnroll, 1));  // default mode 0x41: two templates
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    h.finger(1);
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    EXPECT_EQ(h.param(0x73), 2u);
    EXPECT_EQ(h.param(0x74), 1u);
    // Mode 0x41 needs two free places and one is left, so the refusal comes before any scan.
    // Switching to the one-template mode below lets the same user fit.
    EXPECT_EQ(h.ask(kEnroll, 2).flag, 0x6D) << "two more do not fit";
    h.set(0x65, 0x30);
    h.finger(2);
    h.link->write(packet(kEnroll, 2));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    EXPECT_EQ(h.param(0x73), 3u);
    EXPECT_EQ(h.param(0x74), 0u);
    EXPECT_EQ(h.ask(kEnroll, 0, 0, 0x79).flag, 0x6D);
    // Writing 0x73 is acknowledged and changes nothing; 0x74 cannot be written.
    EXPECT_EQ(h.ask(0x01, 0, 0, 0x73).flag, 0x61);
    EXPECT_EQ(h.param(0x73), 3u);
    EXPECT_EQ(h.ask(0x01, 0, 5, 0x74).flag, 0x75);
    // Deleting user 1 frees both of its templates, which takes the count from 3 to 1 and leaves
    // user 2 with one.
    EXPECT_EQ(h.ask(0x16, 1).flag, 0x61);
    EXPECT_EQ(h.param(0x73), 1u);
    EXPECT_EQ(h.param(0x74), 2u);
    const auto st = h.sim->state(0);
    EXPECT_EQ(st.parameters.at(0x73), 1u);
    EXPECT_EQ(st.templates, 1u);
    EXPECT_EQ(st.users, 1u);
}

TEST(Enroll, ProvisionalTemplatesLastUntilPowerGoesUnlessFixed) {
    FingerprintHost h;
    h.set(0x65, 0x30);
    h.sim->enroll(0, 1, 1);
    h.set(0x85, 0x31);
    EXPECT_EQ(h.ask(0x01, 0, 0x31, 0x85).flag, 0x61);
    EXPECT_EQ(h.ask(0x02).flag, 0x61);  // provisional enrol stays on after the power cycles below
    for (std::uint32_t id : {5u, 6u}) {
        // The finger numbers are 55 and 56, so they cannot clash with finger 1 of the permanent
        // user.
        h.finger(50 + id);
        h.link->write(packet(kEnroll, id));
        EXPECT_EQ(h.next().flag, 0x62);
        EXPECT_EQ(h.next().flag, 0x61);
    }
    h.finger(1);
    h.link->write(packet(kEnroll, 1, 0, 0x71));  // a provisional template for a permanent user
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    ASSERT_NE(h.user(5), nullptr);
    EXPECT_TRUE(h.user(5)->slots[0]->provisional);
    // One permanent template, one each for users 5 and 6, and the one added to user 1 make four.
    // The power cycle removes three: users 5 and 6 vanish, while user 1 keeps its permanent
    // template.
    EXPECT_EQ(h.param(0x73), 4u);

    h.sim->power_cycle(0);
    EXPECT_EQ(h.user(5), nullptr);
    EXPECT_EQ(h.user(6), nullptr);
    EXPECT_EQ(h.templates_of(1), 1u);
    EXPECT_EQ(h.param(0x73), 1u);

    h.finger(55);
    h.link->write(packet(kEnroll, 5));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    // 0x23 makes permanent what is provisional at that moment. User 6 is enrolled after it and is
    // therefore the single template that 0x24 deletes.
    EXPECT_EQ(h.ask(0x23).flag, 0x61);
    h.finger(56);
    h.link->write(packet(kEnroll, 6));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().flag, 0x61);
    const Answer dp = h.ask(0x24);
    EXPECT_EQ(dp.flag, 0x61);
    EXPECT_EQ(dp.size, 1u) << "one provisional template deleted";
    EXPECT_EQ(h.user(6), nullptr);
    h.sim->power_cycle(0);
    EXPECT_NE(h.user(5), nullptr) << "fixed templates survive";
    EXPECT_FALSE(h.user(5)->slots[0]->provisional);
}

// 0x87: the size field and the data packets, one template per data packet.
TEST(Enroll, HostTemplatesOverDataPackets) {
    FingerprintHost h;
    h.sim->enroll(0, 3, 30);
    const Bytes t1 = fpmsim::sensor::make_template(61, 4, 384), t2 = fpmsim::sensor::make_template(62, 4, 384);
    Bytes foreign(384);
    // This pattern does not come from make_template, so the module can store the bytes but cannot
    // assign a finger to them.
    for (std::size_t i = 0; i < foreign.size(); ++i) foreign[i] = static_cast<std::uint8_t>(i * 13 + 5);
    struct Case {
        const char* name;
        // The size field packs the template count into its top byte and the size of one template
        // into its low bits: three of 384 bytes give 0x03000180. A zero count, as in the first
        // case, means one template.
        std::uint32_t id, size;
        std::uint8_t option;
        std::vector<Bytes> templates;
        // The answers before and after the data. Where the first is a refusal no data is sent, and
        // last is an unused 0.
        std::uint8_t first, last;
        std::uint32_t param;
    } cases[] = {
        {"one", 20, 384, 0x00, {t1}, 0x61, 0x61, 20},
        {"three", 21, 3u << 24 | 384, 0x00, {t1, t2, foreign}, 0x61, 0x61, 21},
        {"secondary count", 22, 2u << 24 | 1u << 16 | 384, 0x71, {t1, t2}, 0x61, 0x61, 22},
        {"automatic ID", 0, 384, 0x79, {t2}, 0x61, 0x61, 1},
        {"existing ID", 3, 384, 0x00, {}, 0x6E, 0, 3},
        {"eleven templates", 23, 11u << 24 | 384, 0x71, {}, 0x72, 0, 23},
        {"finger enrolled already", 24, 384, 0x84, {fpmsim::sensor::make_template(30, 2, 384)}, 0x61, 0x86, 3},
        {"no template size", 25, 0, 0x00, {}, 0x82, 0, 25},
    };
    // The cases share one module, so their order matters: each needs an ID that earlier ones left
    // free, and the automatic ID is 1 because just 3, 20, 21 and 22 are taken by then. The
    // enrolled finger is noticed after the transfer, since the template must arrive before it can
    // be compared; the answer then names its owner, user 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer a = h.ask(0x87, c.id, c.size, c.option);
        EXPECT_EQ(a.flag, c.first);
        if (a.flag != 0x61) {
            EXPECT_EQ(a.param, c.param);
            h.expect_idle();
            continue;
        }
        Bytes all;
        for (const auto& t : c.templates) all.insert(all.end(), t.begin(), t.end());
        EXPECT_TRUE(h.send_packets(0x87, all, 384));
        const Answer fin = h.next();
        EXPECT_EQ(fin.flag, c.last);
        EXPECT_EQ(fin.param, c.param);
        if (c.last == 0x61) {
            const fpmsim::User* u = h.user(c.param);
            ASSERT_NE(u, nullptr);
            ASSERT_EQ(u->template_count(), c.templates.size());
            for (std::size_t i = 0; i < c.templates.size(); ++i) EXPECT_EQ(u->slots[i]->data, c.templates[i]);
        }
        h.expect_idle();
    }
    // A foreign template is kept as it is but matches no finger.
    EXPECT_FALSE(h.user(21)->slots[2]->finger.has_value());
}

// A template of 1016 bytes is cut to the module's own 384 on storing. It must still be recognised
// as finger 61, so the comparison is by size and finger and not by bytes.
TEST(Enroll, HostTemplatesOfAnotherSizeAreConverted) {
    FingerprintHost h;
    const Bytes t = fpmsim::sensor::make_template(61, 4, 1016);
    EXPECT_EQ(h.ask(0x87, 20, 1016).flag, 0x61);
    EXPECT_TRUE(h.send_packets(0x87, t, 1016));
    EXPECT_EQ(h.next().flag, 0x61);
    const fpmsim::User* u = h.user(20);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->slots[0]->data.size(), 384u);
    EXPECT_EQ(u->slots[0]->finger, 61u);
}

// A transfer the module refuses (bad checksum) stores nothing and leaves the module idle.
TEST(Enroll, RefusedDataPacketStoresNothing) {
    FingerprintHost h;
    const Bytes t = fpmsim::sensor::make_template(61, 4, 384);
    EXPECT_EQ(h.ask(0x87, 20, 384).flag, 0x61);
    h.link->write(cat(packet(0x87, 0 << 16 | 1, 384), cat(t, le32(sum32(t) + 1))));
    EXPECT_EQ(h.next().flag, 0x82);
    h.expect_idle();
    EXPECT_EQ(h.user(20), nullptr);
}

// With extended_data off, the data packet commands 0x87 and 0x80 are unknown and give 0x75. Their
// counterparts 0x07 and 0x06 take the data as one block behind the request, closed by the end byte
// 0x0A.
TEST(Enroll, OlderFirmwareTakesTemplatesAndImagesAsRawBlocks) {
    ModuleConfig c;
    c.extended_data = false;
    FingerprintHost h(c);
    EXPECT_EQ(h.ask(0x87, 20, 384).flag, 0x75);
    EXPECT_EQ(h.ask(0x80, 20, 1000).flag, 0x75);
    const Bytes t = fpmsim::sensor::make_template(61, 4, 384);
    Answer a = h.ask_with_block(0x07, 20, t);
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 20u);
    EXPECT_EQ(h.user(20)->slots[0]->data, t);
    // The ID is taken by now, yet the module still has to read the whole block. Otherwise the
    // remaining bytes would be taken for further requests.
    a = h.ask_with_block(0x07, 20, t);
    EXPECT_EQ(a.flag, 0x6E) << "the block is taken, then the ID refused";
    h.expect_idle();

    const Bytes image = fpmsim::sensor::render_grey(62, 3);
    // From here on an image behaves like a scan: 0x62 when a finger is found in it, then 0x61 with
    // the ID and the quality. Option 0x79 picks ID 1, as only 20 is in use.
    h.link->write(cat(packet(0x06, 0, static_cast<std::uint32_t>(image.size()), 0x79), cat(image, Bytes{0x0A})));
    EXPECT_EQ(h.next().flag, 0x62);
    a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 1u);
    EXPECT_GE(a.size, 40u);
    EXPECT_EQ(fingers_of(h.user(1)), (std::vector<std::uint32_t>{62}));
    // A block with a wrong end byte is refused.
    h.link->write(cat(packet(0x07, 21, 384), cat(t, Bytes{0x0D})));
    EXPECT_EQ(h.next().flag, 0x82);
    EXPECT_EQ(h.user(21), nullptr);
    h.expect_idle();
}

TEST(Enroll, ImagesOverDataPackets) {
    FingerprintHost h;
    const Bytes image = fpmsim::sensor::render_grey(62, 3);
    const auto n = static_cast<std::uint32_t>(image.size());
    Answer a = h.ask(0x80, 7, n, 0x00);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_TRUE(h.send_packets(0x80, image, 4096));
    EXPECT_EQ(h.next().flag, 0x62);
    a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    EXPECT_EQ(a.param, 7u);
    // The expected quality is computed from byte 8 of the template just stored, so the check ties
    // the answer to that very template and not to a fixed number.
    EXPECT_EQ(a.size, fpmsim::sensor::quality(62, h.sim->store(0).find(7)->slots[0]->data[8]));
    EXPECT_EQ(fingers_of(h.user(7)), (std::vector<std::uint32_t>{62}));

    // The ID is checked before the pixels are asked for; a picture without a finger is refused.
    EXPECT_EQ(h.ask(0x80, 7, n, 0x00).flag, 0x6E);
    // The same size as the real image but all white, so that the transfer itself succeeds. The
    // refusal 0x63 comes when the picture is examined, in place of the 0x62.
    const Bytes blank(n, 255);
    EXPECT_EQ(h.ask(0x80, 8, n).flag, 0x61);
    EXPECT_TRUE(h.send_packets(0x80, blank, 4096));
    EXPECT_EQ(h.next().flag, 0x63);
    EXPECT_EQ(h.user(8), nullptr);
    // An image size of zero is refused with 0x82 straight away, before any data packet is
    // expected, so the module must be idle afterwards.
    EXPECT_EQ(h.ask(0x80, 8, 0).flag, 0x82);
    h.expect_idle();
}

}  // namespace
