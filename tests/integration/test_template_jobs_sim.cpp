// SPDX-License-Identifier: Apache-2.0
// The template jobs against the simulator: template files of any size but the module's are refused
// before anything is sent (never padded, never cut), files of the right size are enrolled, and a
// template read from the module identifies and verifies its user.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/fingerprint_sim.hpp"
#include "jobs/enroll.h"
#include "jobs/matching.h"
#include "jobs/templates.h"

using namespace fpmtest;

namespace {

class TemplateJobsSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, TemplateJobsSim, ::testing::Values(Line::Tcp), lineName);

// Firmware x.5 and later has the multi-template enrolment; x.0 to x.4 the single-template one.
fpmsim::ModuleConfig withUsers(std::uint32_t n, const char* firmware = "S150") {
    fpmsim::ModuleConfig m;
    m.users = n;
    m.firmware = firmware;
    return m;
}

struct WrongSize {
    const char* firmware;  // x.0 to x.4: the single-template command
    std::size_t bytes;
};

TEST_P(TemplateJobsSim, FilesOfAnotherSizeAreRefusedBeforeAnythingIsSent) {
    const WrongSize cases[] = {{"S150", 10},   {"S150", 383}, {"S150", 385}, {"S150", 1000},
                               {"S150", 2000}, {"S130", 10},  {"S130", 500}, {"S130", 2000}};
    for (const WrongSize& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + std::to_string(c.bytes));
        auto sim = start({withUsers(0, c.firmware)});
        TempDir dir;
        const std::string bad = dir.file("bad.dat");
        writeFile(bad, Bytes(c.bytes, 0x5A));
        fpmjobs::HostTemplates t;
        fpmjobs::TemplateFileProblem problem;
        ASSERT_EQ(FPM_ERR_FILE_FORMAT, fpmjobs::loadHostTemplates({bad}, true, t, &problem));
        EXPECT_EQ(c.bytes, problem.found);
        EXPECT_EQ(384u, problem.wanted);
        EXPECT_EQ("The template file bad.dat holds " + std::to_string(c.bytes) +
                      " bytes; the module's templates have 384 bytes",
                  fpmjobs::templateFileText(FPM_ERR_FILE_FORMAT, problem));
        EXPECT_EQ(0u, t.set.count);
        EXPECT_EQ(0u, requestsOf(*sim, 0x87));
        EXPECT_EQ(0u, requestsOf(*sim, 0x07));
        EXPECT_TRUE(sim->store(0).users().empty());
        FPM_CloseSocket();
    }
}

// A good file among the chosen ones does not let a bad one through; a good set is enrolled whole.
TEST_P(TemplateJobsSim, FilesOfTheModulesSizeAreEnrolled) {
    auto sim = start({withUsers(2, "S150")});
    TempDir dir;
    fpmjobs::TemplateSet fromModule;
    ASSERT_EQ(FPM_OK, fpmjobs::readTemplates(1, false, 0, fromModule));
    ASSERT_EQ(1u, fromModule.count);
    ASSERT_EQ(384u, fromModule.size);
    const std::string good = dir.file("good.dat"), bad = dir.file("bad.dat");
    writeFile(good, fromModule.data);
    writeFile(bad, Bytes(1000, 1));
    fpmjobs::HostTemplates t;
    EXPECT_EQ(FPM_ERR_FILE_FORMAT, fpmjobs::loadHostTemplates({good, bad}, true, t));
    EXPECT_EQ(0u, requestsOf(*sim, 0x87));
    ASSERT_EQ(FPM_OK, fpmjobs::loadHostTemplates({good, good}, true, t));
    EXPECT_FALSE(t.single);
    EXPECT_EQ(2u, t.set.count);
    const fpmjobs::EnrollOutcome out = fpmjobs::enrollByTemplates(7, FPM_ENROLL_OPTION_NONE, t);
    ASSERT_EQ(FPM_OK, out.rc);
    EXPECT_EQ(7u, out.userID);
    ASSERT_NE(nullptr, sim->store(0).find(7));
    EXPECT_EQ(2u, sim->store(0).find(7)->template_count());
}

TEST_P(TemplateJobsSim, ATemplateReadFromTheModuleIdentifiesAndVerifiesItsUser) {
    auto sim = start({withUsers(3)});
    fpmjobs::TemplateSet t;
    ASSERT_EQ(FPM_OK, fpmjobs::readTemplates(2, true, 0, t));
    const fpmjobs::Fingerprint f{fpmjobs::Fingerprint::Template, &t, nullptr};
    const fpmjobs::MatchOutcome found = fpmjobs::identify(f);
    ASSERT_EQ(FPM_OK, found.rc);
    EXPECT_EQ(2u, found.userID);
    EXPECT_EQ(FPM_OK, fpmjobs::verify(2, f).rc);
    EXPECT_NE(FPM_OK, fpmjobs::verify(3, f).rc);
    // No fingerprint at all is refused before anything is sent.
    const fpmjobs::Fingerprint none{fpmjobs::Fingerprint::Template, nullptr, nullptr};
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, fpmjobs::identify(none).rc);
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, fpmjobs::verifyHostTemplates(fpmjobs::TemplateSet{}));
}

// A backward range is refused as fpmctl refuses it, before anything is sent.
TEST_P(TemplateJobsSim, ABackwardRangeDeletesNothing) {
    auto sim = start({withUsers(5)});
    fpmjobs::TemplateDeletion d;
    d.kind = fpmjobs::TemplateDeletion::Range;
    d.userID = 4;
    d.lastID = 2;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, fpmjobs::deleteTemplates(d).rc);
    EXPECT_EQ(5u, sim->store(0).users().size());
    d.userID = 2;
    d.lastID = 4;
    const fpmjobs::DeletionOutcome out = fpmjobs::deleteTemplates(d);
    ASSERT_EQ(FPM_OK, out.rc);
    EXPECT_EQ(3u, out.deleted);
    EXPECT_EQ(2u, sim->store(0).users().size());
}

}  // namespace
