// SPDX-License-Identifier: Apache-2.0
// The template store against the scripted module: deletes, counts through the parameter cache, the user
// check, reading templates over data packets and from older modules as raw blocks, reading one template,
// scanning a template by firmware version, and the room checks on everything the module announces.
#include <gtest/gtest.h>

#include <functional>

#include "fpm/fpm.h"
#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// Every TEST_P on this fixture runs once for each line that bothLines() yields, with lineName
// naming the runs. Tests that loop over rows build a fresh peer from GetParam() for each row; the
// others script the fixture's own peer.
class TemplatesTest : public ServiceTest {};
INSTANTIATE_TEST_SUITE_P(Lines, TemplatesTest, bothLines(), lineName);

constexpr std::uint8_t kScan = FPM_RESULT_SCAN_SUCCESS;
constexpr std::uint8_t kOk = FPM_RESULT_SUCCESS;
constexpr std::uint8_t kContinue = FPM_RESULT_CONTINUE;
// FPM_ReadTemplate tries kRead first and turns to kReadOld only when the module answers
// "Unsupported". FPM_ReadOneTemplate uses kRead alone.
constexpr std::uint8_t kRead = FPM_CMD_RT_WITH_EXTENDED_DATA_PROTOCOL;
constexpr std::uint8_t kReadOld = FPM_CMD_READ_TEMPLATE;

// Room for the templates of one user, filled with a mark so that writes past the data show.
constexpr std::size_t kRoom = FPM_MAX_TEMPLATES_PER_USER * FPM_MAX_TEMPLATE_SIZE;
// The mark makes untouched memory recognisable: holds() expects it in every byte after the
// expected data.
constexpr std::uint8_t kMark = 0xA5;

::testing::AssertionResult holds(const Bytes& buffer, const Bytes& data) {
    if (!std::equal(data.begin(), data.end(), buffer.begin()))
        return ::testing::AssertionFailure()
               << "the data differs:\n"
               << describeMismatch(data, Bytes(buffer.begin(), buffer.begin() + static_cast<long>(data.size())));
    for (std::size_t i = data.size(); i < buffer.size(); ++i)
        if (buffer[i] != kMark) return ::testing::AssertionFailure() << "byte " << i << " past the data was written";
    return ::testing::AssertionSuccess();
}

// Packs four characters into one value, the first in the highest byte: "S130" gives 0x53313330.
// The string must hold at least four characters.
std::uint32_t version(const char* four) {
    return static_cast<std::uint32_t>(four[0]) << 24 | static_cast<std::uint32_t>(four[1]) << 16 |
           static_cast<std::uint32_t>(four[2]) << 8 | static_cast<std::uint32_t>(four[3]);
}

}  // namespace

TEST_P(TemplatesTest, SimpleCommandsSendTheirFieldsAndJudgeTheAnswer) {
    struct Row {
        const char* what;
        Bytes request;
        std::uint32_t answerSize;
        std::uint8_t answer;
        std::function<int(std::uint32_t&)> call;
        int rc;
        std::uint32_t out;  // 0xDEAD: untouched
    };
    const Row rows[] = {
        {"delete a user", packet(0x16, 5, 0, 0), 0, kOk, [](std::uint32_t&) { return FPM_Delete(5); }, FPM_OK, 0xDEAD},
        {"delete an unknown user", packet(0x16, 6, 0, 0), 0, FPM_RESULT_NOT_FOUND,
         [](std::uint32_t&) { return FPM_Delete(6); }, FPM_ERR_NOT_FOUND, 0xDEAD},
        {"delete one template", packet(0x16, 5, 2, 0x70), 0, kOk,
         [](std::uint32_t&) { return FPM_DeleteOneTemplate(5, 2); }, FPM_OK, 0xDEAD},
        {"delete a range", packet(0x16, 10, 20, 0x71), 7, kOk,
         [](std::uint32_t& n) { return FPM_DeleteMultipleTemplates(10, 20, &n); }, FPM_OK, 7},
        {"delete a range, refused", packet(0x16, 10, 20, 0x71), 7, FPM_RESULT_INVALID_ID,
         [](std::uint32_t& n) { return FPM_DeleteMultipleTemplates(10, 20, &n); }, FPM_ERR_INVALID_ID, 0xDEAD},
        {"delete all", packet(0x17), 0, kOk, [](std::uint32_t&) { return FPM_DeleteAll(); }, FPM_OK, 0xDEAD},
        {"fix provisional templates", packet(0x23), 0, kOk, [](std::uint32_t&) { return FPM_FixProvisionalTemplate(); },
         FPM_OK, 0xDEAD},
        {"fix provisional templates, unsupported", packet(0x23), 0, FPM_RESULT_UNSUPPORTED,
         [](std::uint32_t&) { return FPM_FixProvisionalTemplate(); }, FPM_ERR_UNSUPPORTED, 0xDEAD},
        {"check a known user", packet(0x19, 8, 0, 0), 3, FPM_RESULT_EXIST_ID,
         [](std::uint32_t& n) { return FPM_CheckTemplate(8, &n); }, FPM_OK, 3},
        {"check: success is not the answer for a known user", packet(0x19, 8, 0, 0), 3, kOk,
         [](std::uint32_t& n) { return FPM_CheckTemplate(8, &n); }, FPM_ERR_UNKNOWN, 0xDEAD},
        {"check an unknown user", packet(0x19, 9, 0, 0), 0, FPM_RESULT_NOT_FOUND,
         [](std::uint32_t& n) { return FPM_CheckTemplate(9, &n); }, FPM_ERR_NOT_FOUND, 0xDEAD},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(r.request).reply(packet(r.request[1], 0, r.answerSize, r.answer));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::uint32_t out = 0xDEAD;
        EXPECT_EQ(r.rc, r.call(out));
        EXPECT_EQ(r.out, out);
        p.finish();
        closeLink();
    }
}

// Delete-all runs with 10000 ms and gives the caller's time-out back, also when the command fails.
TEST_P(TemplatesTest, DeleteAllRestoresTheGenericTimeout) {
    // Shorter than the 700 ms pause scripted below, so the first delete can succeed only if it
    // really waits longer than the caller's setting.
    FPM_SetGenericCommandTimeout(300);
    Bytes broken = packet(0x17, 0, 0, kOk);
    // Start code, command, four bytes of param, four of size and the flag fill bytes 0 to 10, so
    // byte 11 is the checksum. Flipping one bit makes an answer that arrives in time but fails
    // with FPM_ERR_PACKET, the error path on which the time-out must also come back.
    broken[11] ^= 1;
    peer.expect(packet(0x17)).pause(700).reply(packet(0x17, 0, 0, kOk));  // late for 300 ms, in time for 10 s
    peer.expect(packet(0x17)).reply(broken);
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    EXPECT_EQ(FPM_OK, FPM_DeleteAll());
    EXPECT_EQ(300, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(FPM_ERR_PACKET, FPM_DeleteAll());
    EXPECT_EQ(300, FPM_GetGenericCommandTimeout());
    peer.finish();
}

// One request draws several answers. The intermediate ones go to the delete callback, and the
// final one ends the command and becomes the return code.
TEST_P(TemplatesTest, DeleteAllAfterVerificationReportsThroughTheDeleteFilter) {
    struct Row {
        const char* what;
        std::vector<std::uint8_t> answers;
        int rc;
        std::vector<int> reports;
    };
    // The final answer is not reported: four answers give three reports in the first row, two
    // answers give one in the second.
    const Row rows[] = {
        {"deleted", {kScan, kContinue, kScan, kOk}, FPM_OK, {kScan, kContinue, kScan}},
        {"administrator not matched", {kScan, FPM_RESULT_NOT_MATCH}, FPM_ERR_NOT_MATCH, {kScan}},
    };
    // The setter is expected to return the very callback it was given.
    EXPECT_EQ(&ResultRecorder::record, FPM_SetDeleteCallback(ResultRecorder::record));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(packet(0x74));
        for (auto a : r.answers) p.reply(packet(0x74, 0, 0, a));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        EXPECT_EQ(r.rc, FPM_DeleteAllAfterVerification());
        // take() must also empty the recorder, or the second row would still see the three flags
        // of the first.
        EXPECT_EQ(r.reports, ResultRecorder::take());
        p.finish();
        closeLink();
    }
}

// The largest number of templates is the free places plus the stored ones, 1700 + 300 = 2000, read
// in that order. Each parameter is scripted once per connection, so the later calls must be
// answered from the cache.
TEST_P(TemplatesTest, CountsComeFromTheParameterCache) {
    answerParameter(peer.script(), false, FPM_PARAM_AVAILABLE_TEMPLATES, 1700);
    answerParameter(peer.script(), false, FPM_PARAM_ENROLLED_TEMPLATES, 300);
    // After a reconnect: the free places read, the stored count unsupported.
    answerParameter(peer.script(), false, FPM_PARAM_AVAILABLE_TEMPLATES, 1500);
    // This refusal is scripted once, yet two calls below return FPM_ERR_NOT_FOUND. The second has
    // to come from what the library remembers, since another request would find no answer.
    peer.expect(packet(0x03, 0, 0, FPM_PARAM_ENROLLED_TEMPLATES)).reply(packet(0x03, 0, 0, FPM_RESULT_NOT_FOUND));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t count = 0;
    EXPECT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&count));
    EXPECT_EQ(2000u, count);
    EXPECT_EQ(FPM_OK, FPM_GetNumOfTemplate(&count)) << "from the cache, no traffic";
    EXPECT_EQ(300u, count);
    EXPECT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&count));
    EXPECT_EQ(2000u, count);
    // Reconnecting drops the cached values, so the next call asks the module again and sees 1500
    // instead of 1700.
    EXPECT_EQ(FPM_OK, FPM_Reconnect());
    count = 0;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetMaxNumOfTemplate(&count));
    // FPM_GetMaxNumOfTemplate writes the free places before it asks for the stored count, so a
    // failure of the second read leaves a partial sum. FPM_GetNumOfTemplate below leaves its
    // output alone on failure.
    EXPECT_EQ(1500u, count) << "what was read before the failure";
    count = 0xDEAD;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetNumOfTemplate(&count));
    EXPECT_EQ(0xDEADu, count);
    peer.finish();
}

// Counts that add up past 32 bits give the largest capacity, not a small wrapped one.
TEST_P(TemplatesTest, CapacitySaturates) {
    struct Row {
        std::uint32_t free, stored, capacity;
    };
    const Row rows[] = {
        {0xFFFFFFF0u, 0x20u, 0xFFFFFFFFu},        // wraps to 0x10 in 32 bits
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // the largest counts
        {0xFFFFFFFEu, 1u, 0xFFFFFFFFu},           // just fits: no saturation needed
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.free);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        answerParameter(p.script(), false, FPM_PARAM_AVAILABLE_TEMPLATES, r.free);
        answerParameter(p.script(), false, FPM_PARAM_ENROLLED_TEMPLATES, r.stored);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_InitSysParameter();
        std::uint32_t count = 0;
        EXPECT_EQ(FPM_OK, FPM_GetMaxNumOfTemplate(&count));
        EXPECT_EQ(r.capacity, count);
        p.finish();
        closeLink();
    }
}

// The data-packet read: count and template size in the answer's size field, the templates in data packets.
TEST_P(TemplatesTest, ReadTemplateOverDataPackets) {
    struct Row {
        const char* what;
        bool network;
        std::uint32_t count, templateSize;
        std::size_t chunk;  // the module's chunk size
    };
    const Row rows[] = {
        {"three of 384", false, 3, 384, 384},
        {"ten of 1016 in chunks of 4096", false, 10, 1016, 4096},
        {"network", true, 2, 384, 256},
        {"no templates", false, 0, 384, 384},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Bytes data = testPattern(r.count * r.templateSize, r.count + 1);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(framed(r.network, kRead, 42, 384, 0))
            .reply(framed(r.network, kRead, 42, r.count << 16 | r.templateSize, kOk));
        giveDataPackets(p.script(), r.network, kRead, data, r.chunk);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        Bytes buffer(kRoom, kMark);
        std::uint32_t count = 0xDEAD;
        EXPECT_EQ(FPM_OK, FPM_ReadTemplate(42, buffer.data(), &count));
        EXPECT_EQ(r.count, count);
        EXPECT_TRUE(holds(buffer, data));
        p.finish();
        closeLink();
        FPM_SetProtocol(0, 0);
    }
}

// An older module answers "Unsupported"; then each template comes as one raw block, announced by 0x74 while
// more follow and by 0x61 for the last.
TEST_P(TemplatesTest, ReadTemplateFromAnOlderModule) {
    const std::uint32_t size = 384;
    const Bytes t = testPattern(3 * size, 9);
    const auto tpl = [&](int k) { return Bytes(t.begin() + k * size, t.begin() + (k + 1) * size); };
    Bytes badEnd = rawBlock(tpl(1));
    badEnd.back() = 0x0D;
    struct Row {
        const char* what;
        Script module;  // after the first request and its "Unsupported"
        int rc;
        std::uint32_t count;
        Bytes data;
    };
    Script two;
    two.expect(packet(kReadOld, 42, 0, 0))
        .reply(packet(kReadOld, 42, size, kContinue))
        .reply(rawBlock(tpl(0)))
        .reply(packet(kReadOld, 42, 0, kOk))
        .reply(rawBlock(tpl(1)));
    Script one;
    one.expect(packet(kReadOld, 42, 0, 0)).reply(packet(kReadOld, 42, size, kOk)).reply(rawBlock(tpl(0)));
    Script three;  // the size of the first answer is used for every block
    three.expect(packet(kReadOld, 42, 0, 0))
        .reply(packet(kReadOld, 42, size, kContinue))
        .reply(rawBlock(tpl(0)))
        .reply(packet(kReadOld, 42, 16, kContinue))
        .reply(rawBlock(tpl(1)))
        .reply(packet(kReadOld, 42, 0, kOk))
        .reply(rawBlock(tpl(2)));
    Script refused;
    refused.expect(packet(kReadOld, 42, 0, 0)).reply(packet(kReadOld, 42, 0, FPM_RESULT_NOT_FOUND));
    Script failsLater;
    failsLater.expect(packet(kReadOld, 42, 0, 0))
        .reply(packet(kReadOld, 42, size, kContinue))
        .reply(rawBlock(tpl(0)))
        .reply(packet(kReadOld, 42, 0, FPM_RESULT_TIME_OUT));
    Script wrongEnd;
    wrongEnd.expect(packet(kReadOld, 42, 0, 0))
        .reply(packet(kReadOld, 42, size, kContinue))
        .reply(rawBlock(tpl(0)))
        .reply(packet(kReadOld, 42, 0, kOk))
        .reply(badEnd);
    Script tooLarge;
    tooLarge.expect(packet(kReadOld, 42, 0, 0)).reply(packet(kReadOld, 42, FPM_MAX_TEMPLATE_SIZE + 1, kOk));
    const Row rows[] = {
        {"two templates", two, FPM_OK, 2, Bytes(t.begin(), t.begin() + 2 * size)},
        {"one template", one, FPM_OK, 1, tpl(0)},
        {"three templates", three, FPM_OK, 3, t},
        {"refused", refused, FPM_ERR_NOT_FOUND, 0xDEAD, {}},
        {"refused after the first block", failsLater, FPM_ERR_TIME_OUT, 0xDEAD, tpl(0)},
        {"a block with a wrong end byte", wrongEnd, FPM_ERR_DATA_ERROR, 0xDEAD, Bytes(t.begin(), t.begin() + 2 * size)},
        {"a template size above the room", tooLarge, FPM_ERR_DATA_ERROR, 0xDEAD, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(packet(kRead, 42, 384, 0)).reply(packet(kRead, 42, 0, FPM_RESULT_UNSUPPORTED));
        p.run(r.module);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buffer(kRoom, kMark);
        std::uint32_t count = 0xDEAD;
        EXPECT_EQ(r.rc, FPM_ReadTemplate(42, buffer.data(), &count));
        EXPECT_EQ(r.count, count);
        EXPECT_TRUE(holds(buffer, r.data));
        p.finish();
        closeLink();
    }
}

// Every announcement is checked against the room before a byte of data lands.
TEST_P(TemplatesTest, ReadTemplateRefusesWhatDoesNotFitTheRoom) {
    struct Row {
        const char* what;
        std::uint32_t sizeField;
    };
    // Count and size are limited separately. Eleven templates of 384 are only 4224 bytes, less
    // than the room for ten of the largest, and are still refused. The last row puts both halves
    // of the size field at their maximum, where the product no longer fits a signed 32-bit
    // integer.
    const Row rows[] = {
        {"eleven templates", 11u << 16 | 384},
        {"a template size above the largest", 1u << 16 | (FPM_MAX_TEMPLATE_SIZE + 1)},
        {"65535 templates of 65535", 0xFFFFFFFFu},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        // No data packets follow, so the refusal has to come from the size field alone.
        p.expect(packet(kRead, 1, 384, 0)).reply(packet(kRead, 1, r.sizeField, kOk));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buffer(kRoom, kMark);
        std::uint32_t count = 0xDEAD;
        EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadTemplate(1, buffer.data(), &count));
        EXPECT_EQ(0xDEADu, count);
        EXPECT_TRUE(holds(buffer, {}));
        p.finish();
        closeLink();
    }
}

// An older module that keeps announcing templates: the read stops at the tenth, the end of the room.
TEST_P(TemplatesTest, ReadTemplateFromAnOlderModuleStopsAtTheTenthTemplate) {
    const std::uint32_t size = FPM_MAX_TEMPLATE_SIZE;
    const Bytes t = testPattern(11 * size, 4);
    peer.expect(packet(kRead, 3, 384, 0)).reply(packet(kRead, 3, 0, FPM_RESULT_UNSUPPORTED));
    peer.expect(packet(kReadOld, 3, 0, 0)).reply(packet(kReadOld, 3, size, kContinue));
    // The first announcement stands above, so every pass sends a block and the announcement of the
    // next one. After the tenth block (k == 9) comes kOk, which promises one last template, the
    // eleventh. It must be refused although its flag reads as success.
    for (int k = 0; k < 10; ++k) {
        peer.reply(rawBlock(Bytes(t.begin() + k * size, t.begin() + (k + 1) * size)));
        peer.reply(packet(kReadOld, 3, 0, k == 9 ? kOk : kContinue));
    }
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    Bytes buffer(kRoom, kMark);
    std::uint32_t count = 0xDEAD;
    EXPECT_EQ(FPM_ERR_DATA_ERROR, FPM_ReadTemplate(3, buffer.data(), &count));
    EXPECT_EQ(0xDEADu, count);
    // The ten templates that fitted stay in the buffer, but the count above is not reported.
    EXPECT_TRUE(holds(buffer, Bytes(t.begin(), t.begin() + 10 * size)));
    peer.finish();
}

TEST_P(TemplatesTest, ReadOneTemplate) {
    const Bytes tpl = testPattern(384, 6);
    struct Row {
        const char* what;
        std::uint8_t answer;
        std::uint32_t answerSize;
        bool data;
        int rc;
    };
    // In the first row the answer has 2 in the upper half of its size field, yet one template of
    // 384 bytes follows: here that half is not a count to multiply by.
    const Row rows[] = {
        {"the template", kOk, 2u << 16 | 384, true, FPM_OK},
        {"not found", FPM_RESULT_NOT_FOUND, 0, false, FPM_ERR_NOT_FOUND},
        {"unsupported: no older command", FPM_RESULT_UNSUPPORTED, 0, false, FPM_ERR_UNSUPPORTED},
        {"a size above the room", kOk, FPM_MAX_TEMPLATE_SIZE + 1, false, FPM_ERR_DATA_ERROR},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        // The wanted template's index goes in the upper half of the size field and 384 in the
        // lower, so index 2 is sent as 0x00020180, with flag 1 marking a read of one template.
        p.expect(packet(kRead, 50, 2u << 16 | 384, 1)).reply(packet(kRead, 50, r.answerSize, r.answer));
        if (r.data) giveDataPackets(p.script(), false, kRead, tpl, 4096);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // Room for a single template, unlike the buffer of the whole-user read.
        Bytes buffer(FPM_MAX_TEMPLATE_SIZE, kMark);
        EXPECT_EQ(r.rc, FPM_ReadOneTemplate(50, 2, buffer.data()));
        EXPECT_TRUE(holds(buffer, r.data ? tpl : Bytes{}));
        p.finish();
        closeLink();
    }
}

// Firmware 1.0x to 1.4x sends the bare template; later firmware a 4-byte sum before the end code.
TEST_P(TemplatesTest, ScanTemplateReadsByFirmwareVersion) {
    const Bytes tpl = testPattern(384, 8);
    struct Row {
        const char* what;
        const char* firmware;
        std::uint32_t size;
        Bytes data;  // what follows the final answer
        int rc;
    };
    // S1.49 and S1.50 sit on either side of the change: 384 + 1 = 385 bytes against 384 + 4 + 1 =
    // 389. The sum is sent low byte first. A sum off by one and a wrong end code give the same
    // error.
    const Row rows[] = {
        {"S1.30: template and end code", "S130", 384, rawBlock(tpl), FPM_OK},
        {"S1.00", "S100", 384, rawBlock(tpl), FPM_OK},
        {"S1.49", "S149", 384, rawBlock(tpl), FPM_OK},
        {"S1.50: template, sum, end code", "S150", 384, tpl + rawBlock(le32(sum32(tpl))), FPM_OK},
        {"S2.10: with the sum", "S210", 384, tpl + rawBlock(le32(sum32(tpl))), FPM_OK},
        {"S1.50: a sum off by one", "S150", 384, tpl + rawBlock(le32(sum32(tpl) + 1)), FPM_ERR_DATA_ERROR},
        {"S1.30: a wrong end code", "S130", 384, tpl + Bytes{0x0D}, FPM_ERR_DATA_ERROR},
        {"size 0: no data", "S150", 0, {}, FPM_OK},
        {"a size above the room", "S150", FPM_MAX_TEMPLATE_SIZE + 1, {}, FPM_ERR_DATA_ERROR},
    };
    EXPECT_EQ(&ResultRecorder::record, FPM_SetScanCallback(ResultRecorder::record));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The firmware version is cached like any other parameter. Without this reset the second
        // row would keep the version of the first and never send the request scripted for it.
        FPM_InitSysParameter();
        ResultRecorder::take();
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        answerParameter(p.script(), false, FPM_PARAM_FIRMWARE_VERSION, version(r.firmware));
        // The first answer reports the finger scan and goes to the callback. The second is final
        // and carries the quality, 77, in param and the template size in the size field.
        p.expect(packet(0x21, 0, 0, 0x70)).reply(packet(0x21, 0, 0, kScan)).reply(packet(0x21, 77, r.size, kOk));
        if (!r.data.empty()) p.reply(r.data);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buffer(FPM_MAX_TEMPLATE_SIZE, kMark);
        std::uint32_t size = 0xDEAD, quality = 0xDEAD;
        EXPECT_EQ(r.rc, FPM_ScanTemplate(buffer.data(), &size, &quality));
        // Expected in failing rows too, because the scan is reported before the final answer and
        // the data are judged.
        EXPECT_EQ(std::vector<int>{kScan}, ResultRecorder::take());
        if (r.rc == FPM_OK) {
            EXPECT_EQ(r.size, size);
            EXPECT_EQ(77u, quality);
            EXPECT_TRUE(holds(buffer, r.size ? tpl : Bytes{}));
        }
        // A size above the room must be refused before any template byte is stored.
        if (r.size > FPM_MAX_TEMPLATE_SIZE) {
            EXPECT_TRUE(holds(buffer, {}));
        }
        p.finish();
        closeLink();
    }
}

TEST_P(TemplatesTest, ScanTemplateFailures) {
    struct Row {
        const char* what;
        Script module;
        int rc;
    };
    Script noVersion;  // nothing is sent after the failed read
    noVersion.expect(packet(0x03, 0, 0, FPM_PARAM_FIRMWARE_VERSION)).reply(packet(0x03, 0, 0, FPM_RESULT_NOT_FOUND));
    // The refusal carries a size of 384, which must not reach the caller: size is expected to stay
    // 0xDEAD.
    Script scanFailed;
    answerParameter(scanFailed, false, FPM_PARAM_FIRMWARE_VERSION, version("S150"));
    scanFailed.expect(packet(0x21, 0, 0, 0x70)).reply(packet(0x21, 0, 384, FPM_RESULT_SCAN_FAIL));
    const Row rows[] = {
        {"firmware version unknown", noVersion, FPM_ERR_NOT_FOUND},
        {"scan failed", scanFailed, FPM_ERR_SCAN_FAIL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FPM_InitSysParameter();
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.run(r.module);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Bytes buffer(FPM_MAX_TEMPLATE_SIZE, kMark);
        std::uint32_t size = 0xDEAD, quality = 0xDEAD;
        EXPECT_EQ(r.rc, FPM_ScanTemplate(buffer.data(), &size, &quality));
        EXPECT_EQ(0xDEADu, size);
        p.finish();
        closeLink();
    }
}

// No link is opened here, so FPM_ERR_INVALID_PARAM rather than a link error shows that the
// pointers are checked first.
TEST(TemplateArguments, RefusedBeforeAnythingIsSent) {
    resetLibrary();
    std::uint32_t a = 0xDEAD, b = 0xDEAD;
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ReadTemplate(1, nullptr, &a));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ReadOneTemplate(1, 0, nullptr));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ScanTemplate(nullptr, &a, &b));
    EXPECT_EQ(0xDEADu, a);
    EXPECT_EQ(0xDEADu, b);
}

// The waits of the commands that wait for a finger, and of the older read between its templates.
struct TemplateWaitRow {
    const char* name;
    int function;  // 0 delete all after verification, 1 scan template, 2 older read
    // The time-out that has to run out, in ms; the test allows from 30 ms below to 250 ms above
    // it.
    int expectMs;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const TemplateWaitRow& r, std::ostream* os) { *os << r.name; }

class TemplateWaitTest : public LinkTestWithParam<TemplateWaitRow> {
protected:
    // Clears the cached parameters after the base set-up, so that the scan asks for the firmware
    // version as its script expects.
    void SetUp() override {
        LinkTest::SetUp();
        FPM_InitSysParameter();
    }
};

// Twice as long as each other at least (see endedOnTimeout): generic, twice generic, input.
constexpr int kGeneric = 1000;
constexpr int kInput = 4000;

INSTANTIATE_TEST_SUITE_P(Waits, TemplateWaitTest,
                         ::testing::Values(TemplateWaitRow{"DeleteAllAfterVerificationInput", 0, kInput},
                                           TemplateWaitRow{"ScanTemplateInput", 1, kInput},
                                           TemplateWaitRow{"OlderReadNextAnswerGeneric", 2, kGeneric}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TemplateWaitTest, WaitsWithTheRightTimeout) {
    const TemplateWaitRow& r = GetParam();
    FPM_SetGenericCommandTimeout(kGeneric);
    FPM_SetInputCommandTimeout(kInput);
    ScriptedPeer p = ScriptedPeer::tcp();
    Bytes buffer(kRoom, kMark);
    std::uint32_t a = 0, b = 0;
    switch (r.function) {
    case 0: p.expect(packet(0x74)).reply(packet(0x74, 0, 0, kContinue)); break;
    case 1:
        answerParameter(p.script(), false, FPM_PARAM_FIRMWARE_VERSION, version("S150"));
        p.expect(packet(0x21, 0, 0, 0x70)).reply(packet(0x21, 0, 0, kScan));
        break;
    default:
        p.expect(packet(kRead, 1, 384, 0)).reply(packet(kRead, 1, 0, FPM_RESULT_UNSUPPORTED));
        p.expect(packet(kReadOld, 1, 0, 0)).reply(packet(kReadOld, 1, 8, kContinue)).reply(rawBlock(testPattern(8)));
    }
    // A finger wait given up by the host is cancelled on the module, and the cancel's answer consumed.
    if (r.function < 2) p.expect(packet(0x60)).reply(packet(0x60, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(p));
    p.start();
    Stopwatch sw;
    int rc = 0;
    switch (r.function) {
    case 0: rc = FPM_DeleteAllAfterVerification(); break;
    case 1: rc = FPM_ScanTemplate(buffer.data(), &a, &b); break;
    default: rc = FPM_ReadTemplate(1, buffer.data(), &a);
    }
    const long long ms = sw.ms();
    EXPECT_EQ(FPM_ERR_SOCKET_READ, rc);
    EXPECT_TRUE(endedOnTimeout(ms, r.expectMs));
    p.finish();
}
