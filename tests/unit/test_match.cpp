// SPDX-License-Identifier: Apache-2.0
// Identification and verification against the scripted module: live scans, host templates, the host-template
// block of the live verification, images over data packets with the fallback to the raw-block commands,
// argument checks and the wait of each function.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "fpm/fpm.h"
#include "services_fixture.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// Scripts a module peer with the requests it should receive and the answers it gives, then calls a
// library function and compares return code, outputs and callback records with a table row. The
// callbacks write to two shared lists that takeSeen() copies and empties, so a row sees its own
// records and not those of the row before. The script must be complete before the peer needs it,
// and finish() comes before the link is closed. The argument test needs no peer, because its calls
// must fail before they touch a link. The wait tests leave the peer silent after the request and
// time how long the call lasts.
class MatchTest : public ServiceTest {};
INSTANTIATE_TEST_SUITE_P(Lines, MatchTest, bothLines(), lineName);

// An answer with kScan does not end a command: the call goes on reading until an answer with
// another result, such as kOk, arrives.
constexpr std::uint8_t kScan = FPM_RESULT_SCAN_SUCCESS;
constexpr std::uint8_t kOk = FPM_RESULT_SUCCESS;

// The identify callback records into one list, the verify callback into another.
class Identified : public CallbackRecorder<Identified, int, int> {};
class Verified : public CallbackRecorder<Verified, int, int> {};
struct Seen {
    std::vector<int> identify, verify;
};
Seen takeSeen() { return Seen{Identified::take(), Verified::take()}; }
void installBoth() {
    FPM_SetIdentifyCallback(Identified::record);
    FPM_SetVerifyCallback(Verified::record);
    takeSeen();
}

// The defaults are markers that no successful row expects as an answer, so an output still holding
// 0xDEAD or 0xEE was not written by the call.
struct Outs {
    std::uint32_t userID = 0xDEAD;
    std::uint8_t subID = 0xEE;
};

using Call = std::function<int(Outs&)>;

}  // namespace

// Live scans and host templates: the request, the intermediate answers through the family's callback, the
// outputs of the final answer (user ID from param, sub-ID from the low byte of size).
TEST_P(MatchTest, LiveScanAndHostTemplateMatching) {
    const Bytes tpl = testPattern(384, 11);
    struct Row {
        const char* what;
        Bytes request;
        std::vector<std::uint8_t> intermediate;
        std::uint32_t finalParam, finalSize;
        std::uint8_t final;
        Call call;
        int rc;
        std::uint32_t userID;  // expected outputs (0xDEAD / 0xEE: untouched)
        std::uint8_t subID;
        Seen seen;
    };
    const Row rows[] = {
        {"identify",
         packet(0x11),
         {kScan},
         7,
         0x0102,
         kOk,
         [](Outs& o) { return FPM_Identify(&o.userID, &o.subID); },
         FPM_OK,
         7,
         2,
         {{kScan}, {}}},
        {"identify: not found",
         packet(0x11),
         {kScan},
         0,
         0,
         FPM_RESULT_NOT_FOUND,
         [](Outs& o) { return FPM_Identify(&o.userID, &o.subID); },
         FPM_ERR_NOT_FOUND,
         0xDEAD,
         0xEE,
         {{kScan}, {}}},
        {"verify: not matched",
         packet(0x08, 31, 0, 0),
         {},
         31,
         0,
         FPM_RESULT_NOT_MATCH,
         [](Outs& o) { return FPM_Verify(31, &o.subID); },
         FPM_ERR_NOT_MATCH,
         0xDEAD,
         0xEE,
         {}},
        {"verify: sub-ID 3",
         packet(0x08, 31, 0, 0),
         {kScan, kScan},
         31,
         3,
         kOk,
         [](Outs& o) { return FPM_Verify(31, &o.subID); },
         FPM_OK,
         0xDEAD,
         3,
         {{}, {kScan, kScan}}},
        {"identify template",
         packet(0x13, 0, 384, 0) + rawBlock(tpl),
         {kScan},
         9,
         0xFF04,
         kOk,
         [&](Outs& o) { return FPM_IdentifyTemplate(384, tpl.data(), &o.userID, &o.subID); },
         FPM_OK,
         9,
         4,
         {{kScan}, {}}},
        {"verify template",
         packet(0x10, 0x80000001u, 384, 0) + rawBlock(tpl),
         {kScan},
         0,
         5,
         kOk,
         [&](Outs& o) { return FPM_VerifyTemplate(384, tpl.data(), 0x80000001u, &o.subID); },
         FPM_OK,
         0xDEAD,
         5,
         {{}, {kScan}}},
        {"verify template: timeout match",
         packet(0x10, 2, 384, 0) + rawBlock(tpl),
         {},
         0,
         0,
         0x7A,
         [&](Outs& o) { return FPM_VerifyTemplate(384, tpl.data(), 2, &o.subID); },
         FPM_ERR_TIMEOUT_MATCH,
         0xDEAD,
         0xEE,
         {}},
    };
    installBoth();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(r.request);
        for (auto b : r.intermediate) p.reply(packet(r.request[1], 0, 0, b));
        p.reply(packet(r.request[1], r.finalParam, r.finalSize, r.final));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        Outs o;
        EXPECT_EQ(r.rc, r.call(o));
        EXPECT_EQ(r.userID, o.userID);
        EXPECT_EQ(r.subID, o.subID);
        const Seen seen = takeSeen();
        EXPECT_EQ(r.seen.identify, seen.identify);
        EXPECT_EQ(r.seen.verify, seen.verify);
        p.finish();
        closeLink();
    }
}

TEST_P(MatchTest, CallbackSettersReturnWhatTheyInstalled) {
    EXPECT_EQ(&Identified::record, FPM_SetIdentifyCallback(Identified::record));
    EXPECT_EQ(&Verified::record, FPM_SetVerifyCallback(Verified::record));
    EXPECT_EQ(nullptr, FPM_SetIdentifyCallback(nullptr));
    // Removed: a scan success reaches nobody, the identification still completes.
    peer.expect(packet(0x11)).reply(packet(0x11, 0, 0, kScan)).reply(packet(0x11, 4, 1, kOk));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    takeSeen();
    Outs o;
    EXPECT_EQ(FPM_OK, FPM_Identify(&o.userID, &o.subID));
    EXPECT_EQ(4u, o.userID);
    const Seen seen = takeSeen();
    EXPECT_TRUE(seen.identify.empty());
    EXPECT_TRUE(seen.verify.empty());
    peer.finish();
}

// Each template followed by 0x0A; the raw block's own end byte stands in for the last separator.
TEST_P(MatchTest, VerifyHostTemplateSendsTheTemplatesSeparatedByEndBytes) {
    struct Row {
        const char* what;
        std::uint32_t count, size;
        std::uint8_t final;
        int rc;
    };
    // For the last row the block is 3 * 1016 template bytes plus 2 separators, 3050 bytes, before
    // the closing end byte. With a single template there is no separator at all.
    const Row rows[] = {
        {"two of 384: a block of 769 bytes", 2, 384, kOk, FPM_OK},
        {"one template", 1, 384, kOk, FPM_OK},
        {"three of 1016, not matched", 3, 1016, FPM_RESULT_NOT_MATCH, FPM_ERR_NOT_MATCH},
    };
    installBoth();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The templates lie back to back in one buffer, as the library call takes a single
        // pointer. Template k starts at k * size, and the separators exist only in what is sent.
        const Bytes templates = testPattern(r.count * r.size, r.count);
        Bytes block;
        for (std::uint32_t k = 0; k < r.count; ++k) {
            // The separator goes in front of each template but the first, so the block does not
            // end with one.
            if (k > 0) block.push_back(0x0A);
            block.insert(block.end(), templates.begin() + k * r.size, templates.begin() + (k + 1) * r.size);
        }
        // n templates of s bytes need n * s + (n - 1) bytes, which equals (s + 1) * n - 1. Two of
        // 384 give 385 * 2 - 1 = 769.
        ASSERT_EQ((r.size + 1) * r.count - 1, block.size());
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        // The size field holds the length of one template and param holds the count. The block
        // length itself is not sent, so the receiver has to derive it from these two.
        p.expect(packet(0x22, r.count, r.size, 0) + block + Bytes{0x0A})
            .reply(packet(0x22, 0, 0, kScan))
            .reply(packet(0x22, 0, 0, r.final));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        EXPECT_EQ(r.rc, FPM_VerifyHostTemplate(r.count, r.size, templates.data()));
        // Matching against host templates counts as a verification, so its scan goes to the verify
        // callback. The call to takeSeen() also empties the lists for the next row.
        EXPECT_EQ(std::vector<int>{kScan}, takeSeen().verify);
        p.finish();
        closeLink();
    }
}

// The expected stream is put together from two explicit halves, without the loop of the test
// above, and compared with the raw bytes the peer collected. A mistake in that loop could
// therefore not hide here.
TEST_P(MatchTest, VerifyHostTemplateBlockIsByteExact) {
    // Two templates of 384: param 2, size 384, 384 bytes, 0x0A, 384 bytes, then the end code.
    const Bytes templates = testPattern(768, 21);
    Bytes expected = packet(0x22, 2, 384, 0);
    expected.insert(expected.end(), templates.begin(), templates.begin() + 384);
    expected.push_back(0x0A);
    expected.insert(expected.end(), templates.begin() + 384, templates.end());
    expected.push_back(0x0A);
    // 13 bytes of packet, 769 of block and 1 end byte make 783.
    ASSERT_EQ(13u + 769u + 1u, expected.size());
    peer.expect(expected).reply(packet(0x22, 0, 0, kOk));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    EXPECT_EQ(FPM_OK, FPM_VerifyHostTemplate(2, 384, templates.data()));
    peer.finish();
    EXPECT_PRED_FORMAT2(SameBytes, expected, peer.received());
}

// Images: data packets of the default packet size after a successful first answer, the older raw-block command
// after "Unsupported", any other first answer final.
TEST_P(MatchTest, ImagesOverDataPacketsOrAsOneRawBlock) {
    const Bytes pixels = testPattern(600, 13);
    struct Row {
        const char* what;
        bool verify;
        bool network;
        std::uint8_t firstAnswer;
        std::uint8_t final;
        int rc;
    };
    const Row rows[] = {
        {"identify: data packets", false, false, kOk, kOk, FPM_OK},
        {"identify: data packets, network", false, true, kOk, kOk, FPM_OK},
        {"identify: raw block", false, false, FPM_RESULT_UNSUPPORTED, kOk, FPM_OK},
        {"identify: busy", false, false, 0x80, 0, FPM_ERR_BUSY},
        {"identify: not found after the data", false, false, kOk, FPM_RESULT_NOT_FOUND, FPM_ERR_NOT_FOUND},
        {"verify: data packets", true, false, kOk, kOk, FPM_OK},
        {"verify: raw block, network", true, true, FPM_RESULT_UNSUPPORTED, kOk, FPM_OK},
        {"verify: locked", true, false, FPM_RESULT_LOCKED, 0, FPM_ERR_LOCKED},
    };
    installBoth();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FPM_SetDefaultPacketSize(256);
        const std::uint8_t command = r.verify ? 0x82 : 0x81;
        const std::uint8_t older = r.verify ? 0x09 : 0x12;
        const std::uint32_t param = r.verify ? 0x10203u : 0;
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(framed(r.network, command, param, 600, 0))
            .reply(framed(r.network, command, param, 600, r.firstAnswer));
        const bool raw = r.firstAnswer == FPM_RESULT_UNSUPPORTED;
        if (r.firstAnswer == kOk) {
            takeDataPackets(p.script(), r.network, command, pixels, 256)
                .reply(framed(r.network, command, 0, 0, kScan))
                .reply(framed(r.network, command, 17, 0x0306, r.final));
        } else if (raw) {
            p.expect(framed(r.network, older, param, 600, 0) + rawBlock(pixels))
                .reply(framed(r.network, older, 0, 0, kScan))
                .reply(framed(r.network, older, 17, 0x0306, r.final));
        }
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(r.network ? 1 : 0, kModule);
        Outs o;
        const int rc = r.verify ? FPM_VerifyImage(600, pixels.data(), param, &o.subID)
                                : FPM_IdentifyImage(600, pixels.data(), &o.userID, &o.subID);
        EXPECT_EQ(r.rc, rc);
        if (rc == FPM_OK) {
            EXPECT_EQ(r.verify ? 0xDEADu : 17u, o.userID);
            EXPECT_EQ(6, o.subID);
        }
        // Scan success reaches the callback on the raw-block path only.
        const Seen seen = takeSeen();
        EXPECT_EQ(raw ? std::vector<int>{kScan} : std::vector<int>{}, r.verify ? seen.verify : seen.identify);
        p.finish();
        closeLink();
        FPM_SetProtocol(0, 0);
    }
}

// The calls run while the table is being built, with no link open. Getting the parameter error
// instead of a transport error shows that the arguments are checked first. The calls share one
// Outs, so a write by one of them shows in the two checks after the loop.
TEST(MatchArguments, RefusedBeforeAnythingIsSent) {
    resetLibrary();
    const Bytes t = testPattern(1024);
    Outs o;
    struct Row {
        const char* what;
        int rc;
    };
    // In the 2 GiB row the product is 0x10000 * 0x10000 = 2^32, which wraps to 0 in 32 bits, so
    // the limit cannot be checked on a 32-bit product. The buffer has just 1024 bytes, so the
    // refusal must come before the templates are read.
    const Row rows[] = {
        {"identify template: size 0", FPM_IdentifyTemplate(0, t.data(), &o.userID, &o.subID)},
        {"identify template: no data", FPM_IdentifyTemplate(384, nullptr, &o.userID, &o.subID)},
        {"verify template: size 0", FPM_VerifyTemplate(0, t.data(), 1, &o.subID)},
        {"verify template: no data", FPM_VerifyTemplate(384, nullptr, 1, &o.subID)},
        {"host templates: count 0", FPM_VerifyHostTemplate(0, 384, t.data())},
        {"host templates: size 0", FPM_VerifyHostTemplate(2, 0, t.data())},
        {"host templates: no data", FPM_VerifyHostTemplate(2, 384, nullptr)},
        {"host templates: block beyond 2 GiB", FPM_VerifyHostTemplate(0x10000u, 0x10000u, t.data())},
        {"identify image: no pixels", FPM_IdentifyImage(600, nullptr, &o.userID, &o.subID)},
        {"verify image: no pixels", FPM_VerifyImage(600, nullptr, 1, &o.subID)},
    };
    for (const Row& r : rows) EXPECT_EQ(FPM_ERR_INVALID_PARAM, r.rc) << r.what;
    EXPECT_EQ(0xDEADu, o.userID);
    EXPECT_EQ(0xEE, o.subID);
}

// How long each function waits for a silent module after its request (and data).
struct MatchWaitRow {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    bool network;
    // Fills the peer's script up to the point where the module falls silent. The flag selects
    // network framing and the bytes are the template or image.
    std::function<void(Script&, bool, const Bytes&)> script;
    std::function<int(const Bytes&)> call;
    // Also decides whether the cancel exchange is scripted: a value equal to kInput means the call
    // waits for a finger.
    int expectMs;
};
// GoogleTest finds this by argument type and prints the row's name in messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const MatchWaitRow& r, std::ostream* os) { *os << r.name; }

class MatchWaitTest : public LinkTestWithParam<MatchWaitRow> {
protected:
    // The image test sets the packet size to 256, and imageData() expects FPM_DEFAULT_PACKET_SIZE,
    // so the size is set again here.
    void SetUp() override {
        LinkTest::SetUp();
        FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
    }
};

// Twice as long as each other at least (see endedOnTimeout): generic, twice generic, input.
constexpr int kGeneric = 1000;
constexpr int kInput = 4000;

// The table is built at namespace scope, where its lambdas have no local outputs to capture. The
// contents are not checked.
Outs g_outs;

// The data-packet image command accepted, then the data; the module says no more.
void imageData(Script& s, bool network, std::uint8_t command, std::uint32_t param, const Bytes& data) {
    s.expect(framed(network, command, param, 64, 0)).reply(framed(network, command, param, 64, kOk));
    takeDataPackets(s, network, command, data, FPM_DEFAULT_PACKET_SIZE);
}
// Refuses the data-packet command and then takes the older request with its block. The wait under
// test is the one after the block.
void imageRaw(Script& s, bool network, std::uint8_t command, std::uint8_t older, std::uint32_t param,
              const Bytes& data) {
    s.expect(framed(network, command, param, 64, 0)).reply(framed(network, command, param, 64, FPM_RESULT_UNSUPPORTED));
    s.expect(framed(network, older, param, 64, 0) + rawBlock(data));
}

const MatchWaitRow kMatchWaits[] = {
    {"IdentifyInput", false,
     [](Script& s, bool n, const Bytes&) { s.expect(framed(n, 0x11)).reply(framed(n, 0x11, 0, 0, kScan)); },
     [](const Bytes&) { return FPM_Identify(&g_outs.userID, &g_outs.subID); }, kInput},
    {"VerifyInput", false, [](Script& s, bool n, const Bytes&) { s.expect(framed(n, 0x08, 3)); },
     [](const Bytes&) { return FPM_Verify(3, &g_outs.subID); }, kInput},
    {"IdentifyTemplateInput", false,
     [](Script& s, bool n, const Bytes& d) { s.expect(framed(n, 0x13, 0, 64) + rawBlock(d)); },
     [](const Bytes& d) { return FPM_IdentifyTemplate(64, d.data(), &g_outs.userID, &g_outs.subID); }, kInput},
    {"VerifyTemplateSingleTwiceGeneric", false,
     [](Script& s, bool n, const Bytes& d) { s.expect(framed(n, 0x10, 3, 64) + rawBlock(d)); },
     [](const Bytes& d) { return FPM_VerifyTemplate(64, d.data(), 3, &g_outs.subID); }, 2 * kGeneric},
    {"VerifyTemplateNetworkGeneric", true,
     [](Script& s, bool n, const Bytes& d) { s.expect(framed(n, 0x10, 3, 64) + rawBlock(d)); },
     [](const Bytes& d) { return FPM_VerifyTemplate(64, d.data(), 3, &g_outs.subID); }, kGeneric},
    {"VerifyHostTemplateInput", false,
     [](Script& s, bool n, const Bytes& d) { s.expect(framed(n, 0x22, 1, 64) + rawBlock(d)); },
     [](const Bytes& d) { return FPM_VerifyHostTemplate(1, 64, d.data()); }, kInput},
    {"IdentifyImageDataInput", false, [](Script& s, bool n, const Bytes& d) { imageData(s, n, 0x81, 0, d); },
     [](const Bytes& d) { return FPM_IdentifyImage(64, d.data(), &g_outs.userID, &g_outs.subID); }, kInput},
    {"VerifyImageDataInput", false, [](Script& s, bool n, const Bytes& d) { imageData(s, n, 0x82, 3, d); },
     [](const Bytes& d) { return FPM_VerifyImage(64, d.data(), 3, &g_outs.subID); }, kInput},
    {"IdentifyImageRawInput", false, [](Script& s, bool n, const Bytes& d) { imageRaw(s, n, 0x81, 0x12, 0, d); },
     [](const Bytes& d) { return FPM_IdentifyImage(64, d.data(), &g_outs.userID, &g_outs.subID); }, kInput},
    {"VerifyImageRawSingleTwiceGeneric", false,
     [](Script& s, bool n, const Bytes& d) { imageRaw(s, n, 0x82, 0x09, 3, d); },
     [](const Bytes& d) { return FPM_VerifyImage(64, d.data(), 3, &g_outs.subID); }, 2 * kGeneric},
};

INSTANTIATE_TEST_SUITE_P(Waits, MatchWaitTest, ::testing::ValuesIn(kMatchWaits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MatchWaitTest, WaitsWithTheRightTimeout) {
    const MatchWaitRow& r = GetParam();
    FPM_SetGenericCommandTimeout(kGeneric);
    FPM_SetInputCommandTimeout(kInput);
    const Bytes data = testPattern(64);
    ScriptedPeer p = ScriptedPeer::tcp();
    r.script(p.script(), r.network, data);
    // A finger wait given up by the host is cancelled on the module, and the cancel's answer consumed.
    if (r.expectMs == kInput) p.expect(framed(r.network, 0x60)).reply(framed(r.network, 0x60, 0, 0, 0x61));
    ASSERT_EQ(FPM_OK, openLink(p));
    p.start();
    FPM_SetProtocol(r.network ? 1 : 0, kModule);
    Stopwatch sw;
    const int rc = r.call(data);
    const long long ms = sw.ms();
    EXPECT_EQ(FPM_ERR_SOCKET_READ, rc);
    EXPECT_TRUE(endedOnTimeout(ms, r.expectMs));
    p.finish();
}
