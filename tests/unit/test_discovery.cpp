// SPDX-License-Identifier: Apache-2.0
// Module discovery and identification: the module-ID question and its 4-byte answers, the searches over
// TCP and a serial line, and what the firmware version parameter says about the module.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;

namespace {

// In a read request the item wanted goes into the last field of the packet. The answer brings the
// value in the size field and the result in the last one, where 0x61 means success.
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kGetId = 0x85;

// The ID question goes to every module: network packet, module ID 0.
Bytes idQuestion(std::uint32_t param = 0) { return networkPacket(0, kGetId, param, 500, 0); }

class DiscoveryTest : public EmptyCacheTest<> {};

class DiscoveryLineTest : public DiscoveryTest, public ::testing::WithParamInterface<Line> {};
INSTANTIATE_TEST_SUITE_P(Lines, DiscoveryLineTest, bothLines(), lineName);

// Global because the search callback is a plain function pointer without a user argument. A test
// must clear it before its search, or entries of an earlier test remain.
std::vector<std::pair<std::string, int>> g_searched;
// A null port is stored as empty text, since a std::string cannot be built from a null pointer.
// With the return value 0 the search carries on to the next rate.
int recordSearch(const char* port, int rate) {
    g_searched.emplace_back(port ? port : "", rate);
    return 0;
}

}  // namespace

TEST_P(DiscoveryLineTest, SearchModuleIdTakesTheFirstValidAnswer) {
    struct Row {
        const char* what;
        Bytes answer;
        int rc;
        int id;
    };
    // An answer is 0x41, the ID low byte first, then the low byte of the sum of those three: 41 +
    // 34 + 12 = 87. In the noise row the first 41 starts a false answer, 41 41 05 00, whose sum is
    // 87 and not 00. The search must then move on by one byte, not four, to find the real answer.
    const Row rows[] = {
        {"valid answer", {0x41, 0x05, 0x00, 0x46}, FPM_OK, 5},
        {"high byte", {0x41, 0x34, 0x12, 0x87}, FPM_OK, 0x1234},
        {"noise before a valid answer", {0xFF, 0x00, 0x41, 0x41, 0x05, 0x00, 0x46}, FPM_OK, 5},
        {"the first of two", {0x41, 0x05, 0x00, 0x46, 0x41, 0x06, 0x00, 0x47}, FPM_OK, 5},
        {"wrong checksum is ignored", {0x41, 0x05, 0x00, 0x47}, FPM_ERR_NOT_FOUND, -7},
        {"silence", {}, FPM_ERR_NOT_FOUND, -7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        p.expect(idQuestion()).reply(r.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        // A value that no row expects as an ID, so that a failed search can be seen to leave the
        // output alone.
        int id = -7;
        Stopwatch sw;
        EXPECT_EQ(r.rc, FPM_SearchModuleID(&id));
        const long long ms = sw.ms();
        EXPECT_EQ(r.id, id);
        // The time is checked for failed searches alone; a valid answer may end the wait at once.
        if (r.rc != FPM_OK) {
            EXPECT_GE(ms, 950) << "waits about 1000 ms for an answer";
            EXPECT_LT(ms, 2500);
        }
        EXPECT_EQ(0, FPM_GetProtocol()) << "the protocol setting is not touched";
        p.finish();
        closeLink();
    }
}

TEST_P(DiscoveryLineTest, SearchModuleIdExCollectsAnswers) {
    struct Row {
        const char* what;
        std::vector<std::uint16_t> list;
        Bytes listOnWire;
        Bytes answers;
        int maxFound;
        int rc;
        std::vector<std::uint16_t> found;
    };
    const Row rows[] = {
        {"list of two, three answers",
         {0x0005, 0x1234},
         {0x05, 0x00, 0x34, 0x12},
         {0x41, 0x05, 0x00, 0x46, 0xFF, 0x41, 0x34, 0x12, 0x87, 0x41, 0x07, 0x00, 0x48},
         8,
         FPM_OK,
         {5, 0x1234, 7}},
        {"no list, more answers than room",
         {},
         {},
         {0x41, 0x05, 0x00, 0x46, 0x41, 0x34, 0x12, 0x87, 0x41, 0x07, 0x00, 0x48},
         2,
         FPM_OK,
         {5, 0x1234}},
        {"nobody answers", {0x0009}, {0x09, 0x00}, {}, 8, FPM_ERR_NOT_FOUND, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::on(GetParam());
        const auto count = static_cast<std::uint32_t>(r.list.size());
        p.expect(idQuestion(2 * count) + (r.list.empty() ? Bytes{} : rawBlock(r.listOnWire)));
        if (!r.answers.empty()) {
            // Split over time: the collection goes on after the first answers.
            const std::size_t half = r.answers.size() / 2;
            p.reply(Bytes(r.answers.begin(), r.answers.begin() + static_cast<std::ptrdiff_t>(half)))
                .pause(400)
                .reply(Bytes(r.answers.begin() + static_cast<std::ptrdiff_t>(half), r.answers.end()));
        }
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        std::vector<std::uint16_t> found(static_cast<std::size_t>(r.maxFound) + 4, 0xEEEE);
        int foundCount = -1;
        Stopwatch sw;
        EXPECT_EQ(r.rc,
                  FPM_SearchModuleIDEx(r.list.data(), static_cast<int>(count), found.data(), &foundCount, r.maxFound));
        const long long ms = sw.ms();
        EXPECT_GE(ms, 2400) << "answers are collected for 2500 ms";
        EXPECT_LT(ms, 4500);
        if (r.rc == FPM_OK) {
            ASSERT_EQ(static_cast<int>(r.found.size()), foundCount);
            EXPECT_EQ(r.found, std::vector<std::uint16_t>(found.begin(), found.begin() + foundCount));
        }
        for (std::size_t i = r.found.size(); i < found.size(); ++i) EXPECT_EQ(0xEEEE, found[i]) << "slot " << i;
        p.finish();
        closeLink();
    }
}

// Over TCP the search tries, in order: the ID question, the system check in single protocol, then both again
// with the connection switched to ASCII-hex.
TEST_F(DiscoveryTest, SearchModuleBySocket) {
    struct Row {
        const char* what;
        Script script;
        int rc;
        int ascii, networkMode, moduleId;
        int protocol, storedId;
    };
    auto single = [](std::uint8_t id, std::uint32_t v) {
        return Script().expect(packet(kRead, 0, 0, id)).reply(packet(kRead, 0, v, 0x61));
    };
    auto checkAnswered = [](std::uint8_t result) {
        return Script().expect(packet(0x04)).reply(packet(0x04, 0, 0, result));
    };
    const Row rows[] = {
        {"single protocol module",
         Script().expect(idQuestion()).append(checkAnswered(0x6B)).append(single(0x6D, 7)).append(single(0x83, 0x30)),
         FPM_OK, 0, 0, 7, 0, -1},
        {"single protocol module in network mode",
         Script().expect(idQuestion()).append(checkAnswered(0x61)).append(single(0x6D, 7)).append(single(0x83, 0x31)),
         FPM_OK, 0, 1, 7, 1, 7},
        {"network module",
         Script()
             .expect(idQuestion())
             .reply({0x41, 0x07, 0x00, 0x48})
             .expect(networkPacket(7, kRead, 0, 0, 0x83))
             .reply(networkPacket(7, kRead, 0, 0x32, 0x61)),
         FPM_OK, 0, 1, 7, 1, 7},
        {"network module set to single",
         Script()
             .expect(idQuestion())
             .reply({0x41, 0x07, 0x00, 0x48})
             .expect(networkPacket(7, kRead, 0, 0, 0x83))
             .reply(networkPacket(7, kRead, 0, 0x30, 0x61)),
         FPM_OK, 0, 0, 7, 0, 0},
        {"answers in the ASCII round",
         Script()
             .expect(idQuestion())
             .expect(packet(0x04))
             .expect(asciiHex(idQuestion()))
             .expect(asciiHex(packet(0x04)))
             .reply(asciiHex(packet(0x04, 0, 0, 0x61)))
             .expect(asciiHex(packet(kRead, 0, 0, 0x6D)))
             .reply(asciiHex(packet(kRead, 0, 3, 0x61)))
             .expect(asciiHex(packet(kRead, 0, 0, 0x83)))
             .reply(asciiHex(packet(kRead, 0, 0x30, 0x61))),
         FPM_OK, 1, 0, 3, 0, -1},
        {"nobody answers",
         Script()
             .expect(idQuestion())
             .expect(packet(0x04))
             .expect(asciiHex(idQuestion()))
             .expect(asciiHex(packet(0x04))),
         FPM_ERR_NOT_FOUND, -5, -5, -5, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScriptedPeer p = ScriptedPeer::tcp();
        p.run(r.script);
        p.start();
        FPM_SetGenericCommandTimeout(1500);
        int ascii = -5, networkMode = -5, moduleId = -5;
        EXPECT_EQ(r.rc, FPM_SearchModuleBySocket("127.0.0.1", p.port(), &ascii, &networkMode, &moduleId));
        EXPECT_EQ(1500, FPM_GetGenericCommandTimeout()) << "the caller's time-out is restored";
        EXPECT_EQ(r.ascii, ascii);
        EXPECT_EQ(r.networkMode, networkMode);
        EXPECT_EQ(r.moduleId, moduleId);
        if (r.protocol >= 0) {
            EXPECT_EQ(r.protocol, FPM_GetProtocol());
        }
        if (r.storedId >= 0) {
            EXPECT_EQ(r.storedId, FPM_GetModuleID());
        }
        p.finish();
        closeLink();
        resetLibrary();
    }
}

TEST_F(DiscoveryTest, SearchModuleBySocketReturnsTheConnectError) {
    RefusingPort refusing;
    FPM_SetGenericCommandTimeout(1500);
    int ascii = -5, networkMode = -5, moduleId = -5;
    EXPECT_EQ(FPM_ERR_SOCKET_CONNECT,
              FPM_SearchModuleBySocket("127.0.0.1", refusing.port(), &ascii, &networkMode, &moduleId));
    EXPECT_EQ(1500, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(-5, ascii);
}

// The serial search tries the rates in order, each in four ways; ASCII rounds go out as ASCII-hex.
TEST_F(DiscoveryTest, SearchModuleOnASerialLine) {
    // The first rate uses up all four ways without an answer. At the second the first question is
    // answered with ID 0x1234, so the system check and the ASCII rounds are not sent there.
    ScriptedPeer peer = ScriptedPeer::pty();
    // 115200: nothing answers, in binary or ASCII.
    peer.expect(idQuestion()).expect(packet(0x04)).expect(asciiHex(idQuestion())).expect(asciiHex(packet(0x04)));
    // 57600: a module in network protocol.
    peer.expect(idQuestion())
        .reply({0x41, 0x34, 0x12, 0x87})
        .expect(networkPacket(0x1234, kRead, 0, 0, 0x83))
        .reply(networkPacket(0x1234, kRead, 0, 0x31, 0x61));
    peer.start();
    g_searched.clear();
    FPM_SetGenericCommandTimeout(1500);
    int baud = -5, ascii = -5, networkMode = -5, moduleId = -5;
    EXPECT_EQ(FPM_OK, FPM_SearchModule(peer.slavePath().c_str(), &baud, &ascii, &networkMode, &moduleId, recordSearch));
    EXPECT_EQ(1500, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(57600, baud);
    EXPECT_EQ(0, ascii);
    EXPECT_EQ(1, networkMode);
    EXPECT_EQ(0x1234, moduleId);
    // The search leaves the library set up for the module it found, so later commands are
    // addressed to it without another FPM_SetProtocol.
    EXPECT_EQ(1, FPM_GetProtocol());
    EXPECT_EQ(0x1234, FPM_GetModuleID());
    // The callback runs once per rate and not once per way: the four attempts at 115200 leave a
    // single entry.
    const std::vector<std::pair<std::string, int>> tried{{peer.slavePath(), 115200}, {peer.slavePath(), 57600}};
    EXPECT_EQ(tried, g_searched);
    peer.finish();
}

// A callback that returns non-zero stops the search before the rate it was told.
TEST_F(DiscoveryTest, SearchModuleStopsWhenTheCallbackSaysSo) {
    ScriptedPeer peer = ScriptedPeer::pty();
    // 115200: nothing answers, in binary or ASCII; 57600 is never tried.
    peer.expect(idQuestion()).expect(packet(0x04)).expect(asciiHex(idQuestion())).expect(asciiHex(packet(0x04)));
    peer.start();
    g_searched.clear();
    FPM_SetGenericCommandTimeout(1500);
    int baud = -5, ascii = -5, networkMode = -5, moduleId = -5;
    const auto stopAtTheSecond = [](const char* port, int rate) {
        recordSearch(port, rate);
        return rate == 115200 ? 0 : 1;
    };
    EXPECT_EQ(FPM_ERR_CANCELED,
              FPM_SearchModule(peer.slavePath().c_str(), &baud, &ascii, &networkMode, &moduleId, stopAtTheSecond));
    EXPECT_EQ(1500, FPM_GetGenericCommandTimeout());
    EXPECT_EQ(-5, baud);
    const std::vector<std::pair<std::string, int>> tried{{peer.slavePath(), 115200}, {peer.slavePath(), 57600}};
    EXPECT_EQ(tried, g_searched);
    peer.finish();
    FPM_CloseCommPort();
}

TEST_F(DiscoveryTest, SearchModuleStopsWhenThePortCannotBeOpened) {
    g_searched.clear();
    int baud = -5, ascii = -5, networkMode = -5, moduleId = -5;
    EXPECT_EQ(FPM_ERR_PORT,
              FPM_SearchModule("/dev/fpm-no-such-port", &baud, &ascii, &networkMode, &moduleId, recordSearch));
    const std::vector<std::pair<std::string, int>> tried{{"/dev/fpm-no-such-port", 115200}};
    EXPECT_EQ(tried, g_searched);
    EXPECT_EQ(-5, baud);
}

namespace {

// Packs the first four characters with c[0] in the top byte: "A23C" becomes 0x41323343. The casts
// to uint8_t keep a negative char from spreading its sign into the higher bytes. The text must
// have at least four characters.
std::uint32_t firmware(const char* c) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c[2])) << 8 | static_cast<std::uint8_t>(c[3]);
}

}  // namespace

TEST_F(DiscoveryTest, GetModuleInfoDecodesTheFirmwareVersion) {
    struct Row {
        const char* fw;                   // c3 c2 c1 c0
        std::optional<std::uint8_t> aux;  // result of the 0x72 read, when it is asked for
        int rc;
        int type, version, sensor;
    };
    const Row rows[] = {
        {"A23C", {}, FPM_OK, 0, 13, 2},
        {"B15A", {}, FPM_OK, 1, 5, 0},
        {"S20H", {}, FPM_OK, 2, 10, 2},
        {"P19Z", {}, FPM_OK, 3, 9, 2},
        {"C21F", {}, FPM_OK, 6, 11, 4},
        {"D13D", {}, FPM_OK, 7, 3, 5},
        {"A12G", {}, FPM_OK, 0, 2, 6},
        {"B22E", {}, FPM_OK, 1, 12, 7},
        {"A14X", {}, FPM_OK, 0, 4, 8},
        {"A13B", {}, FPM_OK, 0, 3, 1},
        {"D13Q", {}, FPM_OK, 7, 3, -1},
        {"A15L", {}, FPM_OK, 4, 5, 1},
        {"Q15L", {}, FPM_OK, 4, 5, 1},
        {"S25T", {}, FPM_OK, 5, 15, 1},
        {"Q13A", 0x61, FPM_OK, 1, 3, 0},
        {"Q13A", 0x69, FPM_OK, 0, 3, 0},
        {"Q13A", 0x75, FPM_ERR_UNSUPPORTED, -5, -5, -5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.fw) + (r.aux ? " aux " + std::to_string(*r.aux) : ""));
        FPM_InitSysParameter();
        ScriptedPeer p = ScriptedPeer::tcp();
        p.expect(packet(kRead, 0, 0, 0x6E)).reply(packet(kRead, 0, firmware(r.fw), 0x61));
        if (r.aux) p.expect(packet(kRead, 0, 0, 0x72)).reply(packet(kRead, 0, 0x35, *r.aux));
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        int type = -5, version = -5, sensor = -5;
        EXPECT_EQ(r.rc, FPM_GetModuleInfo(&type, &version, &sensor));
        EXPECT_EQ(r.type, type);
        EXPECT_EQ(r.version, version);
        EXPECT_EQ(r.sensor, sensor);
        p.finish();
        closeLink();
    }
}

TEST_F(DiscoveryTest, GetModuleInfoReturnsTheReadError) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    // Result 0x69 on the version read is an error, unlike on the 0x72 read above, where it selects
    // a type.
    peer.expect(packet(kRead, 0, 0, 0x6E)).reply(packet(kRead, 0, 0, 0x69));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    int type = -5, version = -5, sensor = -5;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_GetModuleInfo(&type, &version, &sensor));
    EXPECT_EQ(-5, type);
    peer.finish();
}

// Model text + series digits + sensor suffix + version. The model texts are the library's own, so the
// expected text is built from the bare model text (no sensor, no version) and the pieces.
TEST_F(DiscoveryTest, ModuleStringIsComposedFromItsPieces) {
    struct Row {
        int type, version, sensor;
        const char* tail;
    };
    const Row rows[] = {
        {0, 13, 2, "20-OP V2.3"}, {1, 5, 0, "00-FL V1.5"},   {2, 0, 0, "-FL V1.0"},    {3, 1, 1, "-FC V1.1"},
        {1, 1, 1, "10-FC V1.1"},  {6, 10, 2, "20-OP V2.0"},  {7, 10, 2, "20-OP V2.0"}, {3, 10, 2, "-OP V2.0"},
        {0, -1, 3, "30-OC"},      {6, 2, 3, "-OC V1.2"},     {1, 9, 4, "50-TC V1.9"},  {7, 9, 4, "-TC V1.9"},
        {7, 9, 5, "30-OC V1.9"},  {2, 9, 5, "-OC V1.9"},     {6, 1, 6, "00-TS4 V1.1"}, {0, 1, 6, "-TS4 V1.1"},
        {1, 2, 7, "40-OL V1.2"},  {7, 2, 7, "-OL V1.2"},     {7, 1, 8, "60-OH V1.1"},  {2, 1, 8, "-OH V1.1"},
        {4, 5, 1, " V1.5"},       {5, 12, 0, " V2.2"},       {4, -1, 2, ""},           {0, 3, -1, " V1.3"},
        {0, 3, 9, " V1.3"},       {1, 29, 0, "00-FL V2.19"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << ", version " << r.version << ", sensor " << r.sensor);
        const std::string model = FPM_GetModuleString(r.type, -1, -1);
        EXPECT_GE(model.size(), 5u);
        EXPECT_LE(model.size(), 14u);
        EXPECT_EQ(model + r.tail, std::string(FPM_GetModuleString(r.type, r.version, r.sensor)));
    }
    for (int t = 0; t < 8; ++t) EXPECT_NE("Unknown", std::string(FPM_GetModuleString(t, -1, -1))) << t;
    EXPECT_EQ("Unknown-OP V2.3", std::string(FPM_GetModuleString(9, 13, 2)));
    EXPECT_EQ("Unknown-FL", std::string(FPM_GetModuleString(-1, -1, 0)));
    EXPECT_EQ("Unknown", std::string(FPM_GetModuleString(8, -3, -1)));
}
