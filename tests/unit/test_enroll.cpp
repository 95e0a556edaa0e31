// SPDX-License-Identifier: Apache-2.0
// Enrolment against the scripted module: the enrol filter in each enrol mode, the second command of the
// two-command modes, the administrator's verification, template enrolment over data packets with its size
// fields and its fallback to the raw-block command, image enrolment, argument checks and waits.
#include <gtest/gtest.h>

#include <mutex>
#include <tuple>

#include "fpm/fpm.h"
#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// The tests run once for each line that bothLines() gives. A test with a single exchange scripts
// the fixture's peer, while a table-driven one makes its own ScriptedPeer for each row and opens
// and closes the link around it.
class EnrollTest : public ServiceTest {};
INSTANTIATE_TEST_SUITE_P(Lines, EnrollTest, bothLines(), lineName);

// The three arguments of one call of the enrol callback, in the order the library passes them. The
// defaulted comparison lets a whole vector of reports be checked with one EXPECT_EQ, so a missing,
// extra or reordered call fails as well as a wrong value.
struct Report {
    int result, mode, count;
    bool operator==(const Report&) const = default;
};
// GoogleTest finds this by argument lookup when a comparison fails. Result and mode print in
// hexadecimal without a prefix and the count in decimal, so {0x61, 0x31, 1} appears as (61, 31,
// 1).
void PrintTo(const Report& r, std::ostream* os) {
    *os << "(" << std::hex << r.result << ", " << r.mode << ", " << std::dec << r.count << ")";
}

// record is the function installed as the enrol callback, and take() hands over what it has
// gathered. Tests with several rows also call take() just to discard what an earlier row left,
// since the recorder outlives a row.
class EnrollRecorder : public CallbackRecorder<EnrollRecorder, Report, int, int, int> {};

constexpr std::uint8_t kScan = FPM_RESULT_SCAN_SUCCESS;
constexpr std::uint8_t kOk = FPM_RESULT_SUCCESS;
constexpr std::uint8_t kContinue = FPM_RESULT_CONTINUE;

// One live-scan command: its intermediate answers, then the final one.
Script& answers(Script& s, std::uint8_t command, const std::vector<std::uint8_t>& intermediate, std::uint32_t param,
                std::uint32_t size, std::uint8_t final) {
    // Intermediate answers carry 0 as ID and quality. An enrolment that stopped too early at one
    // of them would therefore return zeros instead of the values of the final answer.
    for (auto r : intermediate) s.reply(packet(command, 0, 0, r));
    return s.reply(packet(command, param, size, final));
}

}  // namespace

// The mode decides which success ends the wait: the second one in 0x31 and 0x41, the first one in
// 0x30, 0x32 and 0x42. A scan success or a continue goes to the callback and reading goes on; a
// refusal ends the command with its own error code.
TEST_P(EnrollTest, EnrollFilterFollowsTheEnrolMode) {
    struct Row {
        const char* what;
        std::uint8_t mode;
        std::uint8_t option;
        std::vector<std::uint8_t> intermediate;
        std::uint8_t final;
        // One report for each intermediate answer; the answer that ends the command is returned
        // and not reported. In the 0x31 row the answers scan, success, scan, success give counts
        // 0, 1, 1 and then the return: the first success raises the count before it is reported,
        // and the second one is final.
        std::vector<Report> reports;
        int rc;
    };
    const Row rows[] = {
        {"one time: scan, success", 0x30, 0x00, {kScan}, kOk, {{kScan, 0x30, 0}}, FPM_OK},
        {"two times I: the first success is reported, the second is final",
         0x31,
         0x79,
         {kScan, kOk, kScan},
         kOk,
         {{kScan, 0x31, 0}, {kOk, 0x31, 1}, {kScan, 0x31, 1}},
         FPM_OK},
        {"two templates I counts like two times I", 0x41, 0x71, {kOk}, kOk, {{kOk, 0x41, 1}}, FPM_OK},
        {"two times II: the first success is final", 0x32, 0x84, {kScan}, kOk, {{kScan, 0x32, 0}}, FPM_OK},
        {"two templates II: the first success is final", 0x42, 0x00, {}, kOk, {}, FPM_OK},
        {"continue is reported and the wait goes on", 0x30, 0x00, {kContinue}, kOk, {{kContinue, 0x30, 0}}, FPM_OK},
        {"a refusal after the first of two scans",
         0x31,
         0x70,
         {kScan, kOk},
         0x6B,
         {{kScan, 0x31, 0}, {kOk, 0x31, 1}},
         FPM_ERR_TRY_AGAIN},
        {"the finger is already enrolled", 0x30, 0x85, {kScan}, 0x86, {{kScan, 0x30, 0}}, FPM_ERR_EXIST_FINGER},
        {"cancelled", 0x30, 0x92, {}, 0x81, {}, FPM_ERR_CANCELED},
    };
    FPM_SetEnrollCallback(EnrollRecorder::record);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Empties the parameter cache, so that this row's mode is read from the module. Without it
        // the second row would still run in the first row's mode 0x30, and the scripted parameter
        // read would never be asked for.
        FPM_InitSysParameter();
        EnrollRecorder::take();
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        // The mode read has to stand before the enrol request in the script, because FPM_Enroll
        // fetches the mode before it sends its own command.
        answerParameter(p.script(), false, FPM_PARAM_ENROLL_MODE, r.mode);
        p.expect(packet(FPM_CMD_ENROLL, 1234, 0, r.option));
        // The final answer carries ID 4321 and quality 87 in the refusal rows too. The ID differs
        // from the requested 1234, so a passing row shows that the output comes from the answer,
        // and a refused one that these values were held back.
        answers(p.script(), FPM_CMD_ENROLL, r.intermediate, 4321, 87, r.final);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t id = 0, quality = 0;
        EXPECT_EQ(r.rc, FPM_Enroll(1234, r.option, &id, &quality));
        EXPECT_EQ(r.reports, EnrollRecorder::take());
        if (r.rc == FPM_OK) {
            EXPECT_EQ(4321u, id);
            EXPECT_EQ(87u, quality);
        } else {
            EXPECT_EQ(0u, id) << "out-parameters are written only on success";
        }
        p.finish();
        closeLink();
    }
}

// The successes have to be counted by the filter itself and not through the callback. In mode 0x31
// a filter that did not count without one could end at the first success, whose ID is 0 and not
// the expected 5.
TEST_P(EnrollTest, WithoutACallbackTheFilterBehavesTheSame) {
    answerParameter(peer.script(), false, FPM_PARAM_ENROLL_MODE, 0x31);
    peer.expect(packet(FPM_CMD_ENROLL, 5, 0, 0));
    answers(peer.script(), FPM_CMD_ENROLL, {kScan, kOk, kScan}, 5, 60, kOk);
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    // The recorder is installed and removed again before the enrolment, so the empty list at the
    // end shows that null really took it out.
    EXPECT_EQ(&EnrollRecorder::record, FPM_SetEnrollCallback(EnrollRecorder::record))
        << "the setter returns the callback just set";
    EXPECT_EQ(nullptr, FPM_SetEnrollCallback(nullptr));
    std::uint32_t id = 0, quality = 0;
    EXPECT_EQ(FPM_OK, FPM_Enroll(5, 0, &id, &quality));
    EXPECT_EQ(5u, id);
    EXPECT_TRUE(EnrollRecorder::take().empty());
    peer.finish();
}

// The enrol mode is read through the parameter cache; a failure to read it ends the enrolment unsent.
TEST_P(EnrollTest, EnrolModeComesFromTheParameterCache) {
    answerParameter(peer.script(), false, FPM_PARAM_ENROLL_MODE, 0x30);
    peer.expect(packet(FPM_CMD_ENROLL, 1, 0, 0)).reply(packet(FPM_CMD_ENROLL, 1, 0, kOk));
    peer.expect(packet(FPM_CMD_ENROLL, 2, 0, 0)).reply(packet(FPM_CMD_ENROLL, 2, 0, kOk));  // no second read
    // Scripted once although two calls below need the mode: the first gets this refusal from the
    // module, and the second gets the same error from the cache. A failed read is remembered like
    // a successful one.
    peer.expect(packet(FPM_CMD_READ_PARAMETER, 0, 0, FPM_PARAM_ENROLL_MODE))
        .reply(packet(FPM_CMD_READ_PARAMETER, 0, 0, FPM_RESULT_NOT_FOUND));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t id = 0, quality = 0;
    EXPECT_EQ(FPM_OK, FPM_Enroll(1, 0, &id, &quality));
    EXPECT_EQ(FPM_OK, FPM_Enroll(2, 0, &id, &quality));
    // Forgets the cached 0x30. Otherwise the third enrolment would find its mode and send a
    // request for ID 3.
    FPM_InitSysParameter();
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_Enroll(3, 0, &id, &quality));
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_EnrollAfterVerification(3, 0, &id, &quality))
        << "unsupported from the cache, still nothing sent";
    // Still the ID of the second enrolment, since neither failed call wrote to its outputs.
    EXPECT_EQ(2u, id);
    peer.finish();  // an enrol request after the failed read shows up as unexpected bytes
}

// Modes 0x32 and 0x42 take a second command; it carries flag 0x74 and neither reloads the mode nor resets
// the success count.
TEST_P(EnrollTest, EnrollContinueKeepsTheModeAndTheCount) {
    struct Row {
        const char* what;
        std::uint8_t mode;
        std::vector<std::uint8_t> first;
        std::uint8_t firstFinal;
        int firstRc;
        // The reports of both commands in one list, as take() is called just once after the
        // continue. In the last row the first command leaves the count at 1, so the continue's
        // scan is reported with 1 and its success ends the wait; a count reset to 0 would make
        // that success a reported one and leave the call waiting for another answer.
        std::vector<Report> reports;
    };
    const Row rows[] = {
        {"two times II", 0x32, {kScan}, kOk, FPM_OK, {{kScan, 0x32, 0}, {kScan, 0x32, 0}}},
        {"two templates II", 0x42, {}, kOk, FPM_OK, {{kScan, 0x42, 0}}},
        // A count of 1 left by the first command makes the continue's first success the second one.
        {"count carried over", 0x31, {kOk}, 0x6B, FPM_ERR_TRY_AGAIN, {{kOk, 0x31, 1}, {kScan, 0x31, 1}}},
    };
    FPM_SetEnrollCallback(EnrollRecorder::record);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FPM_InitSysParameter();
        EnrollRecorder::take();
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        answerParameter(p.script(), false, FPM_PARAM_ENROLL_MODE, r.mode);
        p.expect(packet(FPM_CMD_ENROLL, 77, 0, 0x71));
        answers(p.script(), FPM_CMD_ENROLL, r.first, 77, 40, r.firstFinal);
        p.expect(packet(FPM_CMD_ENROLL, 77, 0, FPM_ENROLL_OPTION_CONTINUE));
        // Quality 41 against the first command's 40 tells the continue's outputs from those left
        // by FPM_Enroll, which uses the same variables and the same ID.
        answers(p.script(), FPM_CMD_ENROLL, {kScan}, 77, 41, kOk);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t id = 0, quality = 0;
        EXPECT_EQ(r.firstRc, FPM_Enroll(77, 0x71, &id, &quality));
        FPM_InitSysParameter();  // a reload of the mode would now send a read the module does not expect
        EXPECT_EQ(FPM_OK, FPM_EnrollContinue(77, &id, &quality));
        EXPECT_EQ(77u, id);
        EXPECT_EQ(41u, quality);
        EXPECT_EQ(r.reports, EnrollRecorder::take());
        p.finish();
        closeLink();
    }
}

// A continue sent after a complete two-scan enrolment ends at its success instead of waiting for a third.
TEST_P(EnrollTest, EnrollContinueAfterACompleteTwoScanEnrolmentEndsAtItsSuccess) {
    // Gives the elapsed-time check below its meaning: a continue that waited for one more success
    // would sit out these 3000 ms and miss the limit of 2000 ms.
    FPM_SetInputCommandTimeout(3000);
    answerParameter(peer.script(), false, FPM_PARAM_ENROLL_MODE, 0x31);
    peer.expect(packet(FPM_CMD_ENROLL, 8, 0, 0));
    answers(peer.script(), FPM_CMD_ENROLL, {kOk}, 8, 1, kOk);
    // One success and nothing after it. In mode 0x31 a count begun again at 0 would take it for
    // the first of two, so the continue has to start from the count that the finished enrolment
    // left.
    peer.expect(packet(FPM_CMD_ENROLL, 8, 0, FPM_ENROLL_OPTION_CONTINUE)).reply(packet(FPM_CMD_ENROLL, 8, 2, kOk));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t id = 0, quality = 0;
    ASSERT_EQ(FPM_OK, FPM_Enroll(8, 0, &id, &quality));
    Stopwatch sw;
    EXPECT_EQ(FPM_OK, FPM_EnrollContinue(8, &id, &quality));
    EXPECT_EQ(2u, quality);
    EXPECT_LT(sw.ms(), 2000);
    peer.finish();
}

// Verification and enrolment share one command and one filter. The first scan and the continue
// belong to the verification and leave the count at 0; the success after the next scan raises it
// to 1, and the last success is final because the mode is 0x31.
TEST_P(EnrollTest, EnrollAfterVerificationReportsTheAdministratorsVerification) {
    FPM_SetEnrollCallback(EnrollRecorder::record);
    answerParameter(peer.script(), false, FPM_PARAM_ENROLL_MODE, 0x31);
    peer.expect(packet(FPM_CMD_ES_WITH_ADMINS_VERIFICATION, 300, 0, 0x79));
    answers(peer.script(), FPM_CMD_ES_WITH_ADMINS_VERIFICATION, {kScan, kContinue, kScan, kOk, kScan}, 301, 90, kOk);
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t id = 0, quality = 0;
    EXPECT_EQ(FPM_OK, FPM_EnrollAfterVerification(300, 0x79, &id, &quality));
    EXPECT_EQ(301u, id);
    EXPECT_EQ(90u, quality);
    const std::vector<Report> expected{
        {kScan, 0x31, 0}, {kContinue, 0x31, 0}, {kScan, 0x31, 0}, {kOk, 0x31, 1}, {kScan, 0x31, 1}};
    EXPECT_EQ(expected, EnrollRecorder::take());
    peer.finish();
}

// The size field of the template enrolment, the data packets (one per template), the final answer after
// skipped scan successes.
TEST_P(EnrollTest, MultipleTemplatesSendTheSizeFieldAndOneDataPacketPerTemplate) {
    struct Row {
        const char* what;
        bool network;
        bool ex;
        std::uint32_t count, secondary, templateSize;
        // The template size fills the low 16 bits, the secondary count bits 16 to 23 and the count
        // bits 24 to 31. Count 2, secondary count 1 and size 384 give 0x02010180. The plain
        // function leaves a count of 1 out and sends 0x00000180, where the Ex function sends
        // 0x01000180.
        std::uint32_t sizeField;
    };
    const Row rows[] = {
        {"one template: the size alone", false, false, 1, 0, 384, 384},
        {"three templates: count in bits 24 to 31", false, false, 3, 0, 384, 3u * (1u << 24) + 384},
        {"two of 1016", false, false, 2, 0, 1016, 2u * (1u << 24) + 1016},
        {"network", true, false, 2, 0, 256, 2u * (1u << 24) + 256},
        {"ex: count and secondary count", false, true, 2, 1, 384, 2u * (1u << 24) + (1u << 16) + 384},
        {"ex: the count even when it is 1", false, true, 1, 0, 384, (1u << 24) + 384},
        {"ex: largest fields", false, true, 255, 255, 1, 0xFFFF0001u},
    };
    FPM_SetEnrollCallback(EnrollRecorder::record);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The buffer holds count times templateSize bytes. The secondary count appears in the size
        // field alone and adds no data: the row with 2 and 1 still sends two packets of 384 bytes.
        const Bytes templates = testPattern(r.count * r.templateSize, r.count);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(framed(r.network, 0x87, 555, r.sizeField, 0x71)).reply(framed(r.network, 0x87, 555, r.sizeField, kOk));
        takeDataPackets(p.script(), r.network, 0x87, templates, r.templateSize);
        // The scan success has to be skipped on the way to the final answer, and the ID must come
        // from that last answer: 556, not the 555 of the request and of the first answer.
        p.reply(framed(r.network, 0x87, 0, 0, kScan)).reply(framed(r.network, 0x87, 556, 0, kOk));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        std::uint32_t id = 0;
        const int rc = r.ex ? FPM_EnrollMultipleTemplatesEx(555, 0x71, r.count, r.secondary, r.templateSize,
                                                            templates.data(), &id)
                            : FPM_EnrollMultipleTemplates(555, 0x71, r.count, r.templateSize, templates.data(), &id);
        EXPECT_EQ(FPM_OK, rc);
        EXPECT_EQ(556u, id);
        EXPECT_TRUE(EnrollRecorder::take().empty()) << "scan success over data packets reaches no callback";
        p.finish();
        closeLink();
        FPM_SetProtocol(0, 0);
    }
}

TEST_P(EnrollTest, MultipleTemplatesFailures) {
    const Bytes templates = testPattern(768);
    // Builds both the request and the module's first answer, which differ only in the flag: 0 in
    // the request, the result code in the answer. The size field is that of two templates of 384
    // bytes, 0x02000180.
    const auto first = [](std::uint8_t flag) { return packet(0x87, 9, 2u * (1u << 24) + 384, flag); };
    struct Row {
        const char* what;
        Script script;
        int rc;
    };
    Script refused;
    refused.expect(first(0)).reply(first(FPM_RESULT_MEMORY_FULL));  // no data follows
    // The first of the two data packets is refused. The script ends there, so the call must return
    // the error of that acknowledgement without sending the second packet or waiting for a final
    // answer.
    Script nak;
    nak.expect(first(0))
        .reply(first(kOk))
        .expect(dataChunk(false, 0x87, 0, 2, Bytes(templates.begin(), templates.begin() + 384)))
        .reply(dataAck(false, 0x87, FPM_RESULT_DATA_ERROR));
    // All data is accepted and the refusal comes only in the final answer, after a scan success.
    // The result of the enrolment is therefore known only from that last answer, not from the
    // acknowledged packets.
    Script finalRefusal;
    finalRefusal.expect(first(0)).reply(first(kOk));
    takeDataPackets(finalRefusal, false, 0x87, templates, 384)
        .reply(packet(0x87, 9, 0, kScan))
        .reply(packet(0x87, 9, 0, 0x86));
    Script unsupported;  // the multi-template function itself does not fall back
    unsupported.expect(first(0)).reply(first(FPM_RESULT_UNSUPPORTED));
    const Row rows[] = {
        {"first answer refuses", refused, FPM_ERR_MEMORY_FULL},
        {"a data packet rejected", nak, FPM_ERR_DATA_ERROR},
        {"final answer refuses", finalRefusal, FPM_ERR_EXIST_FINGER},
        {"unsupported", unsupported, FPM_ERR_UNSUPPORTED},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.run(r.script);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // A value that no answer in these scripts carries, so finding it again proves that a
        // failure at any of the four stages leaves the caller's ID alone.
        std::uint32_t id = 12345;
        EXPECT_EQ(r.rc, FPM_EnrollMultipleTemplates(9, 0, 2, 384, templates.data(), &id));
        EXPECT_EQ(12345u, id);
        p.finish();
        closeLink();
    }
}

// 0x87 first; the raw-block command 0x07 only when the module answered "Unsupported".
TEST_P(EnrollTest, EnrollTemplateFallsBackToTheRawCommandOnlyOnUnsupported) {
    const Bytes tpl = testPattern(384, 3);
    struct Row {
        const char* what;
        std::uint8_t firstAnswer;
        bool fallback;
        int rc;
    };
    const Row rows[] = {
        {"unsupported: raw block", FPM_RESULT_UNSUPPORTED, true, FPM_OK},
        {"exist ID: no second try", FPM_RESULT_EXIST_ID, false, FPM_ERR_EXIST_ID},
        {"busy: no second try", 0x80, false, FPM_ERR_BUSY},
        {"data packets accepted", kOk, false, FPM_OK},
    };
    FPM_SetEnrollCallback(EnrollRecorder::record);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EnrollRecorder::take();
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(packet(0x87, 40, 384, 0x79)).reply(packet(0x87, 40, 384, r.firstAnswer));
        if (r.firstAnswer == kOk) {
            takeDataPackets(p.script(), false, 0x87, tpl, 384).reply(packet(0x87, 41, 0, kOk));
        }
        if (r.fallback) {
            // The block follows its request directly, with no answer in between, so both are
            // expected as one run of bytes. This differs from 0x87, where the module first answers
            // the request and then acknowledges data packets.
            p.expect(packet(FPM_CMD_ENROLL_TEMPLATE, 40, 384, 0x79) + rawBlock(tpl))
                .reply(packet(FPM_CMD_ENROLL_TEMPLATE, 0, 0, kScan))
                .reply(packet(FPM_CMD_ENROLL_TEMPLATE, 41, 0, kOk));
        }
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t id = 0;
        EXPECT_EQ(r.rc, FPM_EnrollTemplate(40, 0x79, 384, tpl.data(), &id));
        if (r.rc == FPM_OK) {
            EXPECT_EQ(41u, id);
        }
        const auto reports = EnrollRecorder::take();
        if (r.fallback) {
            // The raw-block command waits through the enrol filter, in the one-scan mode.
            ASSERT_EQ(1u, reports.size());
            EXPECT_EQ(kScan, reports[0].result);
            // No parameter read is scripted in this test, so the 0x30 is supplied by the library
            // for this command and is not the module's enrol mode. With it the first success is
            // final.
            EXPECT_EQ(0x30, reports[0].mode);
        } else {
            EXPECT_TRUE(reports.empty());
        }
        p.finish();
        closeLink();
    }
}

TEST_P(EnrollTest, EnrollImageOverDataPacketsOrAsOneRawBlock) {
    const Bytes pixels = testPattern(600, 5);
    struct Row {
        const char* what;
        std::uint8_t firstAnswer;
        int rc;
    };
    const Row rows[] = {
        {"data packets of the default packet size", kOk, FPM_OK},
        {"older module: raw block", FPM_RESULT_UNSUPPORTED, FPM_OK},
        {"busy", 0x80, FPM_ERR_BUSY},
    };
    FPM_SetEnrollCallback(EnrollRecorder::record);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EnrollRecorder::take();
        // Sets how the image is cut up: 600 bytes go out as packets of 256, 256 and 88. Templates
        // are cut by their own size instead.
        FPM_SetDefaultPacketSize(256);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(packet(0x80, 70, 600, 0x70)).reply(packet(0x80, 70, 600, r.firstAnswer));
        if (r.firstAnswer == kOk) {
            takeDataPackets(p.script(), false, 0x80, pixels, 256)
                .reply(packet(0x80, 0, 0, kScan))
                .reply(packet(0x80, 71, 66, kOk));
        } else if (r.firstAnswer == FPM_RESULT_UNSUPPORTED) {
            p.expect(packet(FPM_CMD_ENROLL_IMAGE, 70, 600, 0x70) + rawBlock(pixels))
                .reply(packet(FPM_CMD_ENROLL_IMAGE, 0, 0, kScan))
                .reply(packet(FPM_CMD_ENROLL_IMAGE, 71, 66, kOk));
        }
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t id = 0, quality = 0;
        EXPECT_EQ(r.rc, FPM_EnrollImage(70, 0x70, 600, pixels.data(), &id, &quality));
        if (r.rc == FPM_OK) {
            EXPECT_EQ(71u, id);
            EXPECT_EQ(66u, quality);
        }
        // Only the raw-block path goes through the enrol filter.
        EXPECT_EQ(r.firstAnswer == FPM_RESULT_UNSUPPORTED ? 1u : 0u, EnrollRecorder::take().size());
        p.finish();
        closeLink();
    }
}

// Arguments that cannot be sent: refused before anything goes out (there is no link at all here).
TEST(EnrollArguments, RefusedBeforeAnythingIsSent) {
    // This is a plain TEST without a fixture, so it has to put the library into a known state
    // itself.
    resetLibrary();
    // Large enough for the template cases with a buffer, the largest being 256 times 384, or 98304
    // bytes. If one of those checks were lost, the test would fail by its return code and not by
    // reading past the buffer.
    const Bytes t = testPattern(2 * 65536);
    std::uint32_t id = 99, q = 99;
    struct Row {
        const char* what;
        int rc;
    };
    // The calls run while this table is being filled; the loop below only compares their results.
    // The limits are those of the size field: a count of 256 no longer fits in 8 bits, nor a
    // template size of 65536 in 16, while 255 is accepted in the test of the size field.
    const Row rows[] = {
        {"count 0", FPM_EnrollMultipleTemplates(1, 0, 0, 384, t.data(), &id)},
        {"count 256", FPM_EnrollMultipleTemplates(1, 0, 256, 384, t.data(), &id)},
        {"template size 0", FPM_EnrollMultipleTemplates(1, 0, 2, 0, t.data(), &id)},
        {"template size 65536", FPM_EnrollMultipleTemplates(1, 0, 1, 65536, t.data(), &id)},
        {"no templates", FPM_EnrollMultipleTemplates(1, 0, 1, 384, nullptr, &id)},
        {"ex: count 0", FPM_EnrollMultipleTemplatesEx(1, 0, 0, 0, 384, t.data(), &id)},
        {"ex: count 256", FPM_EnrollMultipleTemplatesEx(1, 0, 256, 0, 384, t.data(), &id)},
        {"ex: secondary count 256", FPM_EnrollMultipleTemplatesEx(1, 0, 1, 256, 384, t.data(), &id)},
        {"ex: template size 65536", FPM_EnrollMultipleTemplatesEx(1, 0, 1, 0, 65536, t.data(), &id)},
        {"template: size 0", FPM_EnrollTemplate(1, 0, 0, t.data(), &id)},
        {"template: size 65536", FPM_EnrollTemplate(1, 0, 65536, t.data(), &id)},
        {"template: no data", FPM_EnrollTemplate(1, 0, 384, nullptr, &id)},
        {"image: no pixels", FPM_EnrollImage(1, 0, 600, nullptr, &id, &q)},
        {"image: beyond a block", FPM_EnrollImage(1, 0, 0x80000000u, t.data(), &id, &q)},
    };
    for (const Row& r : rows) EXPECT_EQ(FPM_ERR_INVALID_PARAM, r.rc) << r.what;
    // Both outputs are shared by the calls above, so one check at the end covers them together.
    EXPECT_EQ(99u, id);
    EXPECT_EQ(99u, q);
}

// How long each enrolment waits for a silent module after its request (and data).
struct EnrollWaitRow {
    const char* name;
    bool network;
    // Selects the script in the first switch and the call in the second. 3 and 4 make the same
    // call of FPM_EnrollImage; the scripted answer to its first request decides between data
    // packets and the raw block.
    int function;  // 0 Enroll, 1 EnrollTemplate fallback, 2 EnrollMultipleTemplates ending, 3 EnrollImage
                   // ending, 4 EnrollImage fallback
    int expectMs;
};
// Makes GoogleTest show a row by its name instead of dumping the bytes of the structure.
void PrintTo(const EnrollWaitRow& r, std::ostream* os) { *os << r.name; }

class EnrollWaitTest : public LinkTestWithParam<EnrollWaitRow> {
protected:
    // Cache and packet size are library-wide settings that other tests change. The Enroll row
    // needs an empty cache for its scripted mode read, and the image rows need a packet size that
    // takes their 64 bytes in one packet.
    void SetUp() override {
        LinkTest::SetUp();
        FPM_InitSysParameter();
        FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
    }
};

// Twice as long as each other at least (see endedOnTimeout): generic, twice generic, input.
constexpr int kGeneric = 1000;
constexpr int kInput = 4000;

// The raw-block fallback waits 2000 ms in single protocol but 1000 ms in network protocol, and the
// endings over data packets wait 1000 ms. Only the live scan uses the input time-out, 4000 ms.
INSTANTIATE_TEST_SUITE_P(Waits, EnrollWaitTest,
                         ::testing::Values(EnrollWaitRow{"EnrollInput", false, 0, kInput},
                                           EnrollWaitRow{"TemplateFallbackSingleTwiceGeneric", false, 1, 2 * kGeneric},
                                           EnrollWaitRow{"TemplateFallbackNetworkGeneric", true, 1, kGeneric},
                                           EnrollWaitRow{"TemplatesDataPacketsGeneric", false, 2, kGeneric},
                                           EnrollWaitRow{"ImageDataPacketsGeneric", false, 3, kGeneric},
                                           EnrollWaitRow{"ImageFallbackSingleTwiceGeneric", false, 4, 2 * kGeneric}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EnrollWaitTest, WaitsWithTheRightTimeout) {
    const EnrollWaitRow& r = GetParam();
    FPM_SetGenericCommandTimeout(kGeneric);
    FPM_SetInputCommandTimeout(kInput);
    const Bytes data = testPattern(64);
    ScriptedPeer p = ScriptedPeer::tcp();
    // Each script stops just before the final answer, so the call runs into the wait under test.
    // Everything before that point is answered at once and adds little to the measured time.
    switch (r.function) {
    case 0:
        answerParameter(p.script(), r.network, FPM_PARAM_ENROLL_MODE, 0x30);
        // A scan success comes first, so the time-out measured is the one for the read after an
        // intermediate answer; the full input time-out has to apply there as well.
        p.expect(framed(r.network, 0x05, 1, 0, 0)).reply(framed(r.network, 0x05, 0, 0, kScan));
        break;
    case 1:
        p.expect(framed(r.network, 0x87, 1, 64, 0)).reply(framed(r.network, 0x87, 1, 64, FPM_RESULT_UNSUPPORTED));
        p.expect(framed(r.network, 0x07, 1, 64, 0) + rawBlock(data));
        break;
    case 2:
        p.expect(framed(r.network, 0x87, 1, 64, 0)).reply(framed(r.network, 0x87, 1, 64, kOk));
        // The scan success after the data is skipped, and the wait that follows it must still last
        // the generic time-out.
        takeDataPackets(p.script(), r.network, 0x87, data, 64).reply(framed(r.network, 0x87, 0, 0, kScan));
        break;
    case 3:
        p.expect(framed(r.network, 0x80, 1, 64, 0)).reply(framed(r.network, 0x80, 1, 64, kOk));
        // The chunk size of 4096 exceeds the 64 bytes of data, so a single packet is expected. No
        // answer follows its acknowledgement.
        takeDataPackets(p.script(), r.network, 0x80, data, 4096);
        break;
    default:
        p.expect(framed(r.network, 0x80, 1, 64, 0)).reply(framed(r.network, 0x80, 1, 64, FPM_RESULT_UNSUPPORTED));
        p.expect(framed(r.network, 0x06, 1, 64, 0) + rawBlock(data));
    }
    // A finger wait given up by the host is cancelled on the module, and the cancel's answer consumed.
    if (r.expectMs == kInput) p.expect(framed(r.network, 0x60)).reply(framed(r.network, 0x60, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(p));
    p.start();
    FPM_SetProtocol(r.network ? 1 : 0, kModule);
    std::uint32_t id = 0, q = 0;
    int rc = 0;
    Stopwatch sw;
    switch (r.function) {
    case 0: rc = FPM_Enroll(1, 0, &id, &q); break;
    case 1: rc = FPM_EnrollTemplate(1, 0, 64, data.data(), &id); break;
    case 2: rc = FPM_EnrollMultipleTemplates(1, 0, 1, 64, data.data(), &id); break;
    default: rc = FPM_EnrollImage(1, 0, 64, data.data(), &id, &q);
    }
    // The last wait alone: the exchanges before it are quick.
    const long long ms = sw.ms();
    // This test runs over TCP alone, which is why the read failure can be the fixed socket code
    // and is not looked up for the line.
    EXPECT_EQ(FPM_ERR_SOCKET_READ, rc);
    EXPECT_TRUE(endedOnTimeout(ms, r.expectMs));
    p.finish();
}
