// SPDX-License-Identifier: Apache-2.0
// Identification and verification against the module simulator, over TCP and the pty: by a live scan,
// by a template and by an image held by the host, with true answers (the enrolled finger matches,
// another does not); verification against templates the host sends; the access rules a match passes;
// a cancel while the module waits for a finger; and the older image commands.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;
using fpmsim::ModuleConfig;
using fpmsim::Simulator;

namespace {

class MatchSim : public FingerprintSimTest {
protected:
    // Users 1 to 3 with fingers 101 to 103; user 2 also holds finger 112 (sub-ID 1).
    std::unique_ptr<Simulator> startWithUsers(std::vector<ModuleConfig> modules = {ModuleConfig{}}) {
        auto sim = start(std::move(modules));
        sim->enroll(0, 1, 101);
        sim->enroll(0, 2, 102);
        sim->enroll(0, 2, 112);
        sim->enroll(0, 3, 103);
        return sim;
    }
};
INSTANTIATE_TEST_SUITE_P(Lines, MatchSim, bothLines(), lineName);

std::atomic<int> g_identifyReports{0}, g_verifyReports{0};
int countIdentify(int result) {
    if (result == FPM_RESULT_SCAN_SUCCESS) ++g_identifyReports;
    return 0;
}
int countVerify(int result) {
    if (result == FPM_RESULT_SCAN_SUCCESS) ++g_verifyReports;
    return 0;
}

Bytes scanTemplate(Simulator& sim, uint32_t finger) {
    FingerFeeder feeder(sim, {finger});
    Bytes t(FPM_MAX_TEMPLATE_SIZE);
    uint32_t size = 0, quality = 0;
    EXPECT_EQ(FPM_OK, FPM_ScanTemplate(t.data(), &size, &quality));
    t.resize(size);
    return t;
}

// Grey pixels of a scan of `finger`.
Bytes scanPixels(Simulator& sim, uint32_t finger) {
    ImageBuffer image;
    FingerFeeder feeder(sim, {finger});
    EXPECT_EQ(FPM_OK, FPM_ScanImage(image.record()));
    EXPECT_EQ(uint32_t{FPM_IMAGE_FORMAT_GREY}, image.record()->format);
    return image.pixelBytes();
}

// The three sources of a fingerprint, as one call each for identification and verification.
enum class Source { Scan, Template, Image };
const char* nameOf(Source s) { return s == Source::Scan ? "scan" : s == Source::Template ? "template" : "image"; }

struct Probe {
    Source source;
    Bytes data;  // template or pixels
    uint32_t finger;
};

Probe probe(Simulator& sim, Source s, uint32_t finger) {
    switch (s) {
    case Source::Scan: return {s, {}, finger};
    case Source::Template: return {s, scanTemplate(sim, finger), finger};
    case Source::Image: return {s, scanPixels(sim, finger), finger};
    }
    return {s, {}, finger};
}

int identify(Simulator& sim, const Probe& p, uint32_t* user, uint8_t* sub) {
    const uint32_t n = static_cast<uint32_t>(p.data.size());
    switch (p.source) {
    case Source::Scan: {
        FingerFeeder feeder(sim, {p.finger});
        return FPM_Identify(user, sub);
    }
    case Source::Template: return FPM_IdentifyTemplate(n, p.data.data(), user, sub);
    case Source::Image: return FPM_IdentifyImage(n, p.data.data(), user, sub);
    }
    return FPM_ERR_UNKNOWN;
}

int verify(Simulator& sim, const Probe& p, uint32_t user, uint8_t* sub) {
    const uint32_t n = static_cast<uint32_t>(p.data.size());
    switch (p.source) {
    case Source::Scan: {
        FingerFeeder feeder(sim, {p.finger});
        return FPM_Verify(user, sub);
    }
    case Source::Template: return FPM_VerifyTemplate(n, p.data.data(), user, sub);
    case Source::Image: return FPM_VerifyImage(n, p.data.data(), user, sub);
    }
    return FPM_ERR_UNKNOWN;
}

}  // namespace

// The enrolled finger is found, with its user and the index of the matching template; a finger nobody
// enrolled is not found, and a finger is matched only against its own user.
TEST_P(MatchSim, IdentifyAndVerifyGiveTrueAnswersFromEverySource) {
    auto sim = startWithUsers();
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    struct IdRow {
        uint32_t finger;
        int rc;
        uint32_t user;
        uint8_t sub;
    };
    const IdRow idRows[] = {
        {101, FPM_OK, 1, 0}, {112, FPM_OK, 2, 1}, {103, FPM_OK, 3, 0}, {999, FPM_ERR_NOT_FOUND, 0, 0}};
    struct VerRow {
        uint32_t finger, user;
        int rc;
        uint8_t sub;
    };
    const VerRow verRows[] = {{102, 2, FPM_OK, 0},
                              {112, 2, FPM_OK, 1},
                              {101, 2, FPM_ERR_NOT_MATCH, 0},
                              {999, 3, FPM_ERR_NOT_MATCH, 0},
                              {101, 77, FPM_ERR_NOT_FOUND, 0}};
    for (Source s : {Source::Scan, Source::Template, Source::Image}) {
        SCOPED_TRACE(nameOf(s));
        for (const IdRow& r : idRows) {
            SCOPED_TRACE(r.finger);
            const Probe p = probe(*sim, s, r.finger);
            uint32_t user = 0xDEAD;
            uint8_t sub = 0xEE;
            ASSERT_EQ(r.rc, identify(*sim, p, &user, &sub));
            if (r.rc == FPM_OK) {
                EXPECT_EQ(r.user, user);
                EXPECT_EQ(r.sub, sub);
            }
        }
        for (const VerRow& r : verRows) {
            SCOPED_TRACE(std::to_string(r.finger) + " against user " + std::to_string(r.user));
            const Probe p = probe(*sim, s, r.finger);
            uint8_t sub = 0xEE;
            // A verification of an unknown user is refused before any finger is asked for.
            if (s == Source::Scan && r.rc == FPM_ERR_NOT_FOUND) {
                EXPECT_EQ(r.rc, FPM_Verify(r.user, &sub));
                continue;
            }
            ASSERT_EQ(r.rc, verify(*sim, p, r.user, &sub));
            if (r.rc == FPM_OK) {
                EXPECT_EQ(r.sub, sub);
            }
        }
    }
}

// Scan successes reach the identify and verify callbacks during live scans; host images have theirs
// consumed without a report.
TEST_P(MatchSim, ScanReportsReachOnlyTheLiveScanCallbacks) {
    auto sim = startWithUsers();
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    const Bytes pixels = scanPixels(*sim, 103);
    g_identifyReports = 0;
    g_verifyReports = 0;
    FPM_SetIdentifyCallback(countIdentify);
    FPM_SetVerifyCallback(countVerify);
    uint32_t user = 0;
    uint8_t sub = 0;
    {
        FingerFeeder feeder(*sim, {101});
        ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
    }
    {
        FingerFeeder feeder(*sim, {101});
        ASSERT_EQ(FPM_OK, FPM_Verify(1, &sub));
    }
    EXPECT_EQ(1, g_identifyReports.load());
    EXPECT_EQ(1, g_verifyReports.load());
    ASSERT_EQ(FPM_OK, FPM_IdentifyImage(static_cast<uint32_t>(pixels.size()), pixels.data(), &user, &sub));
    EXPECT_EQ(3u, user);
    ASSERT_EQ(FPM_OK, FPM_VerifyImage(static_cast<uint32_t>(pixels.size()), pixels.data(), 3, &sub));
    EXPECT_EQ(1, g_identifyReports.load());
    EXPECT_EQ(1, g_verifyReports.load());
    // Without scan-success answers the live scans still end with the match.
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, 0x30));
    FingerFeeder feeder(*sim, {112});
    ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
    EXPECT_EQ(2u, user);
    EXPECT_EQ(1, sub);
    EXPECT_EQ(1, g_identifyReports.load());
}

// The host sends a few templates; the live finger is matched against them only, not the store.
TEST_P(MatchSim, VerifyHostTemplateMatchesTheLiveFingerAgainstTheSentTemplatesOnly) {
    auto sim = startWithUsers();
    const Bytes a = scanTemplate(*sim, 120), b = scanTemplate(*sim, 121);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    struct Row {
        const char* name;
        uint32_t count;
        uint32_t finger;
        int rc;
    };
    const Row rows[] = {
        {"second template's finger", 2, 121, FPM_OK},
        {"first template's finger", 2, 120, FPM_OK},
        {"a finger in the store but not sent", 2, 101, FPM_ERR_NOT_MATCH},
        {"only the first sent", 1, 121, FPM_ERR_NOT_MATCH},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FingerFeeder feeder(*sim, {r.finger});
        EXPECT_EQ(r.rc, FPM_VerifyHostTemplate(r.count, 384, both.data()));
        EXPECT_EQ(1u, feeder.join());
    }
    EXPECT_EQ(4u, sim->store(0).templates()) << "the store is not touched";
}

// A match passes the user's rules: blacklist, authentication type, entrance limit, bypass.
TEST_P(MatchSim, AccessRulesDecideAfterTheMatch) {
    auto sim = startWithUsers();
    uint32_t count = 0, user = 0;
    uint8_t sub = 0;
    auto identifyFinger = [&](uint32_t finger) {
        FingerFeeder feeder(*sim, {finger});
        return FPM_Identify(&user, &sub);
    };
    ASSERT_EQ(FPM_OK, FPM_AddBlacklist(1, &count));
    EXPECT_EQ(FPM_ERR_REJECTED_ID, identifyFinger(101));
    ASSERT_EQ(FPM_OK, FPM_DeleteBlacklist(1, &count));
    EXPECT_EQ(FPM_OK, identifyFinger(101));

    ASSERT_EQ(FPM_OK, FPM_SetAuthType(3, FPM_AUTH_REJECT));
    EXPECT_EQ(FPM_ERR_PROHIBITED, identifyFinger(103));
    ASSERT_EQ(FPM_OK, FPM_ResetAllAuthType());
    EXPECT_EQ(FPM_OK, identifyFinger(103));

    ASSERT_EQ(FPM_OK, FPM_SetEntranceLimit(2, 2));
    EXPECT_EQ(FPM_OK, identifyFinger(102));
    EXPECT_EQ(FPM_OK, identifyFinger(112));
    EXPECT_EQ(FPM_ERR_ENTRANCE_LIMIT, identifyFinger(102));
    ASSERT_EQ(FPM_OK, FPM_ClearAllEntranceLimit());
    EXPECT_EQ(FPM_OK, identifyFinger(102));

    // A bypass user passes verification without a finger.
    ASSERT_EQ(FPM_OK, FPM_SetAuthType(1, FPM_AUTH_BYPASS));
    EXPECT_EQ(FPM_OK, FPM_Verify(1, &sub));
    EXPECT_FALSE(sim->state(0).waiting_for_finger);
}

// FPM_Cancel from another thread ends a wait for a finger with -113; the link is usable at once.
TEST_P(MatchSim, CancelDuringTheFingerWaitEndsIdentifyAndTheNextCommandWorks) {
    auto sim = startWithUsers();
    FPM_SetInputCommandTimeout(20000);
    std::atomic<int> cancelRc{1};
    std::thread canceller([&] {
        if (waitUntilWaitingForFinger(*sim)) cancelRc = FPM_Cancel(0);
    });
    Stopwatch sw;
    uint32_t user = 0xDEAD;
    uint8_t sub = 0;
    EXPECT_EQ(FPM_ERR_CANCELED, FPM_Identify(&user, &sub));
    canceller.join();
    EXPECT_EQ(FPM_OK, cancelRc.load());
    EXPECT_LT(sw.ms(), 10000) << "ended by the cancel, not by the 20 s time-out";
    EXPECT_EQ(0xDEADu, user);
    EXPECT_FALSE(sim->state(0).busy.has_value());
    // The cancel's own answer is still on its way; the next commands pass over it.
    uint32_t level = 0;
    EXPECT_EQ(FPM_OK, FPM_GetAdminLevel(2, &level));
    FingerFeeder feeder(*sim, {103});
    ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
    EXPECT_EQ(3u, user);
}

// A host time-out shorter than the module's own finger wait: the library cancels the abandoned command
// on the module and consumes what it still sends, so the next commands read only their own answers.
TEST_P(MatchSim, AHostTimeoutDuringTheFingerWaitLeavesNothingForTheNextCommand) {
    auto sim = startWithUsers();
    FPM_SetInputCommandTimeout(300);
    uint32_t user = 0xDEAD;
    uint8_t sub = 0;
    EXPECT_EQ(codesFor(line()).readFail, FPM_Identify(&user, &sub));
    EXPECT_FALSE(sim->state(0).busy.has_value()) << "the module no longer waits for a finger";
    uint32_t level = 0xDEAD;
    EXPECT_EQ(FPM_OK, FPM_GetAdminLevel(1, &level));
    EXPECT_NE(0xDEADu, level);
    FPM_SetInputCommandTimeout(4000);
    {
        FingerFeeder feeder(*sim, {103});
        ASSERT_EQ(FPM_OK, FPM_Identify(&user, &sub));
        EXPECT_EQ(3u, user);
    }
    FingerFeeder feeder(*sim, {101});
    EXPECT_EQ(FPM_OK, FPM_Verify(1, &sub));
}

// A module of older firmware refuses the data-packet image commands; the library sends the image as
// one raw block instead, and reads images as one raw block.
TEST_P(MatchSim, OlderFirmwareMatchesImagesThroughTheRawBlockCommands) {
    ModuleConfig older;
    older.extended_data = false;
    auto sim = startWithUsers({older});
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    const Bytes pixels = scanPixels(*sim, 112);
    EXPECT_EQ(1u, requestsOf(*sim, FPM_CMD_SCAN_IMAGE));
    const Bytes other = scanPixels(*sim, 999);
    const uint32_t n = static_cast<uint32_t>(pixels.size());
    uint32_t user = 0;
    uint8_t sub = 0xEE;
    ASSERT_EQ(FPM_OK, FPM_IdentifyImage(n, pixels.data(), &user, &sub));
    EXPECT_EQ(2u, user);
    EXPECT_EQ(1, sub);
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_IdentifyImage(n, other.data(), &user, &sub));
    EXPECT_EQ(2u, requestsOf(*sim, FPM_CMD_IDENTIFY_IMAGE));
    ASSERT_EQ(FPM_OK, FPM_VerifyImage(n, pixels.data(), 2, &sub));
    EXPECT_EQ(1, sub);
    EXPECT_EQ(FPM_ERR_NOT_MATCH, FPM_VerifyImage(n, pixels.data(), 1, &sub));
    EXPECT_EQ(2u, requestsOf(*sim, FPM_CMD_VERIFY_IMAGE));
    // The image of the last scan (the last image matched), read as a raw block.
    ImageBuffer last;
    ASSERT_EQ(FPM_OK, FPM_ReadImage(last.record()));
    EXPECT_EQ(1u, requestsOf(*sim, FPM_CMD_READ_IMAGE));
    ASSERT_EQ(FPM_OK, FPM_IdentifyImage(last.record()->dataSize, last.pixels(), &user, &sub));
    EXPECT_EQ(2u, user);
}
