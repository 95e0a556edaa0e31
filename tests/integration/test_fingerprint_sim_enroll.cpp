// SPDX-License-Identifier: Apache-2.0
// Enrolment against the module simulator, over TCP and the pty: every enrol mode with the callback's
// reports, every option and its refusals, enrolment after an administrator's finger, templates and
// images from the host, and a module of older firmware that only knows the raw-block commands.
#include <gtest/gtest.h>

#include <vector>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

class EnrollSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, EnrollSim, bothLines(), lineName);

constexpr int kScan = FPM_RESULT_SCAN_SUCCESS, kOk = FPM_RESULT_SUCCESS, kGoOn = FPM_RESULT_CONTINUE;

// The quality byte of a template made by the simulator's sensor: the score of the scan it came from.
unsigned qualityOf(const Bytes& t) { return t.size() > 3 ? t[3] : 0u; }

Bytes lastTemplate(const Simulator& sim, std::uint32_t user) {
    const fpmsim::Store s = sim.store(0);
    const fpmsim::User* u = s.find(user);
    if (!u) return {};
    Bytes last;
    for (const auto& t : u->slots)
        if (t) last = t->data;
    return last;
}

// Templates of `finger` made by the module's own scans, read back with FPM_ScanTemplate.
std::vector<Bytes> scanTemplates(Simulator& sim, std::uint32_t finger, int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i) {
        FingerFeeder feeder(sim, {finger});
        Bytes t(FPM_MAX_TEMPLATE_SIZE);
        uint32_t size = 0, quality = 0;
        EXPECT_EQ(FPM_OK, FPM_ScanTemplate(t.data(), &size, &quality));
        t.resize(size);
        out.push_back(t);
    }
    return out;
}

Bytes joined(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

// Every enrol mode: the scans it takes, the reports the callback gets, what the module stores and the
// score the library hands back.
TEST_P(EnrollSim, EveryEnrolModeStoresItsTemplatesAndReportsItsScans) {
    struct Row {
        const char* name;
        int mode;
        bool continued;  // a second command, FPM_EnrollContinue
        std::vector<EnrollReport> first, second;
        std::size_t templates;
    };
    const Row rows[] = {
        {"1 Time", 0x30, false, {{kScan, 0x30, 0}}, {}, 1},
        {"2 Times I", 0x31, false, {{kScan, 0x31, 0}, {kOk, 0x31, 1}, {kScan, 0x31, 1}}, {}, 1},
        {"2 Times II", 0x32, true, {{kScan, 0x32, 0}}, {{kScan, 0x32, 0}}, 1},
        {"2 Templates I", 0x41, false, {{kScan, 0x41, 0}, {kOk, 0x41, 1}, {kScan, 0x41, 1}}, {}, 2},
        {"2 Templates II", 0x42, true, {{kScan, 0x42, 0}}, {{kScan, 0x42, 0}}, 2},
    };
    auto sim = start();
    std::uint32_t user = 10, finger = 70;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++user, ++finger;
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ENROLL_MODE, static_cast<uint32_t>(r.mode)));
        uint32_t id = 0, quality = 0;
        {
            FingerFeeder feeder(*sim, {finger, finger});  // the second only where the mode scans twice
            ASSERT_EQ(FPM_OK, FPM_Enroll(user, FPM_ENROLL_OPTION_NONE, &id, &quality));
        }
        EXPECT_EQ(r.first, EnrollReports::take());
        if (r.continued) {
            EXPECT_TRUE(fingersOf(*sim, user).empty()) << "nothing is stored after the first of two commands";
            FingerFeeder feeder(*sim, {finger});
            ASSERT_EQ(FPM_OK, FPM_EnrollContinue(user, &id, &quality));
            EXPECT_EQ(r.second, EnrollReports::take());
        }
        EXPECT_EQ(user, id);
        EXPECT_EQ(std::vector<std::uint32_t>(r.templates, finger), fingersOf(*sim, user));
        EXPECT_EQ(qualityOf(lastTemplate(*sim, user)), quality) << "the score of the last scan";
        EXPECT_GE(quality, 40u);
    }
    // The enrolled fingers are the ones the module now recognises.
    FingerFeeder feeder(*sim, {finger});
    uint32_t who = 0;
    uint8_t sub = 0xFF;
    ASSERT_EQ(FPM_OK, FPM_Identify(&who, &sub));
    EXPECT_EQ(user, who);
    EXPECT_EQ(0, sub);
}

// The options, applied one after another to one store: what each stores and how each refuses.
TEST_P(EnrollSim, EveryOptionStoresWhereItSaysOrRefusesWithItsCode) {
    auto sim = start();
    sim->enroll(0, 1, 101);
    sim->enroll(0, 2, 102);
    sim->enroll(0, 50, 150, 10);  // a user without room for another finger
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ENROLL_MODE, 0x30));
    struct Row {
        const char* name;
        uint8_t option;
        uint32_t user;
        uint32_t finger;  // 0: the module refuses before it scans
        int rc;
        uint32_t id;  // where the finger went
    };
    const Row rows[] = {
        {"None, new ID", FPM_ENROLL_OPTION_NONE, 5, 201, FPM_OK, 5},
        {"None, ID in use", FPM_ENROLL_OPTION_NONE, 1, 0, FPM_ERR_EXIST_ID, 0},
        {"None, ID 0", FPM_ENROLL_OPTION_NONE, 0, 0, FPM_ERR_INVALID_ID, 0},
        {"Auto ID", FPM_ENROLL_OPTION_AUTO_ID, 0, 202, FPM_OK, 3},
        {"Add New to a user", FPM_ENROLL_OPTION_ADD_NEW, 1, 203, FPM_OK, 1},
        {"Add New, new user", FPM_ENROLL_OPTION_ADD_NEW, 9, 204, FPM_OK, 9},
        {"Add New, user full", FPM_ENROLL_OPTION_ADD_NEW, 50, 0, FPM_ERR_FINGER_LIMIT, 0},
        {"Check ID", FPM_ENROLL_OPTION_CHECK_ID, 2, 205, FPM_OK, 2},
        {"Check ID, no such user", FPM_ENROLL_OPTION_CHECK_ID, 77, 0, FPM_ERR_NOT_FOUND, 0},
        {"Check Finger, finger enrolled", FPM_ENROLL_OPTION_CHECK_FINGER, 8, 101, FPM_ERR_EXIST_FINGER, 0},
        {"Check Finger, new finger", FPM_ENROLL_OPTION_CHECK_FINGER, 8, 206, FPM_OK, 8},
        {"Check Finger Auto ID, finger enrolled", FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID, 0, 102, FPM_ERR_EXIST_FINGER,
         0},
        {"Check Finger Auto ID, new finger", FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID, 0, 207, FPM_OK, 4},
        {"Add Duress", FPM_ENROLL_OPTION_ADD_DURESS, 2, 208, FPM_OK, 2},
        {"Add Duress, the user's own finger", FPM_ENROLL_OPTION_ADD_DURESS, 2, 102, FPM_ERR_EXIST_FINGER, 0},
        {"Add Duress, no such user", FPM_ENROLL_OPTION_ADD_DURESS, 99, 0, FPM_ERR_NOT_FOUND, 0},
        {"Check Finger, a duress finger", FPM_ENROLL_OPTION_CHECK_FINGER, 10, 208, FPM_ERR_DURESS_FINGER, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<StoredUser> before = usersOf(sim->store(0));
        std::vector<uint32_t> fingers;
        if (r.finger) fingers.push_back(r.finger);
        FingerFeeder feeder(*sim, fingers);
        uint32_t id = 0xDEAD, quality = 0xDEAD;
        EXPECT_EQ(r.rc, FPM_Enroll(r.user, r.option, &id, &quality));
        EXPECT_EQ(fingers.size(), feeder.join());
        if (r.rc == FPM_OK) {
            EXPECT_EQ(r.id, id);
            const auto f = fingersOf(*sim, r.id);
            ASSERT_FALSE(f.empty());
            EXPECT_EQ(r.finger, f.back());
            EXPECT_EQ(qualityOf(lastTemplate(*sim, r.id)), quality);
        } else {
            EXPECT_EQ(0xDEADu, id) << "outputs are written only on success";
            EXPECT_EQ(before, usersOf(sim->store(0))) << "a refused enrolment stores nothing";
        }
    }
    EXPECT_EQ((std::vector<uint32_t>{101, 203}), fingersOf(*sim, 1));
    EXPECT_EQ((std::vector<uint32_t>{102, 205, 208}), fingersOf(*sim, 2));
    // The duress finger identifies its user as one under duress.
    FingerFeeder feeder(*sim, {208});
    uint32_t who = 0;
    uint8_t sub = 0;
    EXPECT_EQ(FPM_ERR_DURESS_FINGER, FPM_Identify(&who, &sub));
    std::size_t scans = 0;
    for (const Row& r : rows) scans += r.finger ? 1 : 0;
    EXPECT_EQ(std::vector<EnrollReport>(scans, EnrollReport{kScan, 0x30, 0}), EnrollReports::take())
        << "every scan of an enrolment was reported, and nothing else";
}

// Enrolment after an administrator's finger: the module's "Continue" reaches the callback, the new
// finger is stored, and a finger that is nobody's or no administrator's is refused.
TEST_P(EnrollSim, AfterVerificationReportsContinueAndStoresTheNewFinger) {
    auto sim = start();
    sim->enroll(0, 1, 101);
    sim->enroll(0, 2, 102);
    ASSERT_EQ(FPM_OK, FPM_SetAdminLevel(1, FPM_ADMIN_LEVEL_ENROLL));
    struct Row {
        const char* name;
        int mode;
        std::vector<uint32_t> fingers;  // administrator first
        int rc;
        std::vector<EnrollReport> reports;
        std::size_t templates;
    };
    const Row rows[] = {
        {"1 Time", 0x30, {101, 301}, FPM_OK, {{kScan, 0x30, 0}, {kGoOn, 0x30, 0}, {kScan, 0x30, 0}}, 1},
        {"2 Times I",
         0x31,
         {101, 302, 302},
         FPM_OK,
         {{kScan, 0x31, 0}, {kGoOn, 0x31, 0}, {kScan, 0x31, 0}, {kOk, 0x31, 1}, {kScan, 0x31, 1}},
         1},
        {"2 Templates II", 0x42, {101, 303}, FPM_OK, {{kScan, 0x42, 0}, {kGoOn, 0x42, 0}, {kScan, 0x42, 0}}, 2},
        {"not an administrator", 0x30, {102}, FPM_ERR_PROHIBITED, {{kScan, 0x30, 0}}, 0},
        {"nobody's finger", 0x30, {999}, FPM_ERR_NOT_FOUND, {{kScan, 0x30, 0}}, 0},
    };
    uint32_t user = 20;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ++user;
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ENROLL_MODE, static_cast<uint32_t>(r.mode)));
        uint32_t id = 0, quality = 0;
        {
            FingerFeeder feeder(*sim, r.fingers);
            ASSERT_EQ(r.rc, FPM_EnrollAfterVerification(user, FPM_ENROLL_OPTION_NONE, &id, &quality));
            EXPECT_EQ(r.fingers.size(), feeder.join());
        }
        EXPECT_EQ(r.reports, EnrollReports::take());
        if (r.mode == 0x42) {
            FingerFeeder feeder(*sim, {r.fingers.back()});
            ASSERT_EQ(FPM_OK, FPM_EnrollContinue(user, &id, &quality));
            EXPECT_EQ((std::vector<EnrollReport>{{kScan, 0x42, 0}}), EnrollReports::take());
        }
        if (r.rc == FPM_OK) {
            EXPECT_EQ(user, id);
        }
        EXPECT_EQ(std::vector<uint32_t>(r.templates, r.fingers.back()), fingersOf(*sim, user));
    }
    EXPECT_EQ(std::size(rows), requestsOf(*sim, FPM_CMD_ES_WITH_ADMINS_VERIFICATION));
}

// Templates held by the host go in over data packets, one packet per template, and come out again
// byte for byte; the options apply to them as to a scan.
TEST_P(EnrollSim, HostTemplatesAreStoredAsSentAndFollowTheOptions) {
    auto sim = start();
    const std::vector<Bytes> a = scanTemplates(*sim, 400, 1), b = scanTemplates(*sim, 401, 3),
                             c = scanTemplates(*sim, 402, 2);
    ASSERT_EQ(FPM_DEFAULT_TEMPLATE_SIZE, a[0].size());
    EnrollReports::take();
    uint32_t id = 0;

    ASSERT_EQ(FPM_OK, FPM_EnrollTemplate(30, FPM_ENROLL_OPTION_NONE, 384, a[0].data(), &id));
    EXPECT_EQ(30u, id);
    ASSERT_EQ(FPM_OK, FPM_EnrollMultipleTemplates(31, FPM_ENROLL_OPTION_NONE, 3, 384, joined(b).data(), &id));
    EXPECT_EQ(31u, id);
    ASSERT_EQ(FPM_OK, FPM_EnrollMultipleTemplatesEx(32, FPM_ENROLL_OPTION_NONE, 2, 1, 384, joined(c).data(), &id));
    EXPECT_EQ(32u, id);
    EXPECT_EQ(std::vector<uint32_t>{400}, fingersOf(*sim, 30));
    EXPECT_EQ(std::vector<uint32_t>(3, 401), fingersOf(*sim, 31));
    EXPECT_EQ(std::vector<uint32_t>(2, 402), fingersOf(*sim, 32));
    const fpmsim::Store store = sim->store(0);
    EXPECT_PRED_FORMAT2(SameBytes, b[1], store.find(31)->slots[1]->data);
    // Read back through the library: the same bytes in the same order.
    Bytes back(FPM_MAX_TEMPLATES_PER_USER * FPM_MAX_TEMPLATE_SIZE);
    uint32_t n = 0;
    ASSERT_EQ(FPM_OK, FPM_ReadTemplate(31, back.data(), &n));
    ASSERT_EQ(3u, n);
    back.resize(3 * 384);
    EXPECT_PRED_FORMAT2(SameBytes, joined(b), back);

    id = 0xDEAD;
    EXPECT_EQ(FPM_ERR_EXIST_ID, FPM_EnrollTemplate(30, FPM_ENROLL_OPTION_NONE, 384, a[0].data(), &id));
    EXPECT_EQ(FPM_ERR_EXIST_FINGER, FPM_EnrollTemplate(33, FPM_ENROLL_OPTION_CHECK_FINGER, 384, b[0].data(), &id));
    EXPECT_EQ(0xDEADu, id);
    ASSERT_EQ(FPM_OK, FPM_EnrollTemplate(0, FPM_ENROLL_OPTION_AUTO_ID, 384, b[2].data(), &id));
    EXPECT_EQ(1u, id) << "the lowest free ID";
    ASSERT_EQ(FPM_OK, FPM_EnrollMultipleTemplates(30, FPM_ENROLL_OPTION_ADD_NEW, 2, 384, joined(c).data(), &id));
    EXPECT_EQ((std::vector<uint32_t>{400, 402, 402}), fingersOf(*sim, 30));
    EXPECT_TRUE(EnrollReports::take().empty()) << "template enrolment has no scans to report";
    EXPECT_EQ(0u, requestsOf(*sim, FPM_CMD_ENROLL_TEMPLATE)) << "no fallback on a current module";
}

// An image held by the host is enrolled as the finger it shows; the module's scan report is not
// passed to the callback.
TEST_P(EnrollSim, HostImageIsEnrolledAsItsFinger) {
    auto sim = start();
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    ImageBuffer image;
    {
        FingerFeeder feeder(*sim, {500});
        ASSERT_EQ(FPM_OK, FPM_ScanImage(image.record()));
    }
    const uint32_t pixels = image.record()->width * image.record()->height;
    ASSERT_EQ(pixels, image.record()->dataSize);
    EnrollReports::take();
    uint32_t id = 0, quality = 0;
    ASSERT_EQ(FPM_OK, FPM_EnrollImage(40, FPM_ENROLL_OPTION_NONE, pixels, image.pixels(), &id, &quality));
    EXPECT_EQ(40u, id);
    EXPECT_EQ(std::vector<uint32_t>{500}, fingersOf(*sim, 40));
    EXPECT_EQ(qualityOf(lastTemplate(*sim, 40)), quality);
    EXPECT_TRUE(EnrollReports::take().empty());
    EXPECT_EQ(FPM_ERR_EXIST_FINGER,
              FPM_EnrollImage(41, FPM_ENROLL_OPTION_CHECK_FINGER, pixels, image.pixels(), &id, &quality));
    // A picture with no finger in it.
    const Bytes blank(pixels, 0xFF);
    EXPECT_EQ(FPM_ERR_SCAN_FAIL, FPM_EnrollImage(42, FPM_ENROLL_OPTION_NONE, pixels, blank.data(), &id, &quality));
    EXPECT_TRUE(fingersOf(*sim, 41).empty());
    EXPECT_TRUE(fingersOf(*sim, 42).empty());
}

// A module of older firmware answers "Unsupported" to the data-packet enrolments: the library sends
// the template or the image again as a raw block and the enrolment succeeds. Several templates at once
// have no older command.
TEST_P(EnrollSim, OlderFirmwareFallsBackToTheRawBlockCommands) {
    ModuleConfig older;
    older.extended_data = false;
    auto sim = start({older});
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    const std::vector<Bytes> t = scanTemplates(*sim, 600, 2);
    ImageBuffer image;
    {
        FingerFeeder feeder(*sim, {601});
        ASSERT_EQ(FPM_OK, FPM_ScanImage(image.record()));
    }
    const uint32_t pixels = image.record()->width * image.record()->height;
    uint32_t id = 0, quality = 0;

    ASSERT_EQ(FPM_OK, FPM_EnrollTemplate(60, FPM_ENROLL_OPTION_NONE, 384, t[0].data(), &id));
    EXPECT_EQ(60u, id);
    EXPECT_EQ(1u, requestsOf(*sim, FPM_CMD_ET_WITH_EXTENDED_DATA_PROTOCOL));
    EXPECT_EQ(1u, requestsOf(*sim, FPM_CMD_ENROLL_TEMPLATE));
    EXPECT_PRED_FORMAT2(SameBytes, t[0], lastTemplate(*sim, 60));

    ASSERT_EQ(FPM_OK, FPM_EnrollImage(61, FPM_ENROLL_OPTION_NONE, pixels, image.pixels(), &id, &quality));
    EXPECT_EQ(61u, id);
    EXPECT_EQ(qualityOf(lastTemplate(*sim, 61)), quality);
    EXPECT_EQ(std::vector<uint32_t>{601}, fingersOf(*sim, 61));
    EXPECT_EQ(1u, requestsOf(*sim, FPM_CMD_ENROLL_IMAGE));

    // Refusals of the older commands come back as they are.
    EXPECT_EQ(FPM_ERR_EXIST_ID, FPM_EnrollTemplate(60, FPM_ENROLL_OPTION_NONE, 384, t[1].data(), &id));
    EXPECT_EQ(FPM_ERR_UNSUPPORTED,
              FPM_EnrollMultipleTemplates(62, FPM_ENROLL_OPTION_NONE, 2, 384, joined(t).data(), &id));
    EXPECT_TRUE(fingersOf(*sim, 62).empty());

    // Live-scan enrolment needs no fallback.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_ENROLL_MODE, 0x30));
    FingerFeeder feeder(*sim, {602});
    ASSERT_EQ(FPM_OK, FPM_Enroll(63, FPM_ENROLL_OPTION_NONE, &id, &quality));
    EXPECT_EQ(std::vector<uint32_t>{602}, fingersOf(*sim, 63));
}

// A module that refuses to tell its enrol mode gets no enrolment request at all.
TEST_P(EnrollSim, EnrolModeThatCannotBeReadSendsNothing) {
    ModuleConfig m;
    m.unsupported = std::set<uint8_t>{FPM_PARAM_ENROLL_MODE};
    auto sim = start({m});
    uint32_t id = 0, quality = 0;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_Enroll(5, FPM_ENROLL_OPTION_NONE, &id, &quality));
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_EnrollAfterVerification(5, FPM_ENROLL_OPTION_NONE, &id, &quality));
    EXPECT_EQ(0u, requestsOf(*sim, FPM_CMD_ENROLL));
    EXPECT_EQ(0u, requestsOf(*sim, FPM_CMD_ES_WITH_ADMINS_VERIFICATION));
}
