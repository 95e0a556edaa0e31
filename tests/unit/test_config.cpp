// SPDX-License-Identifier: Apache-2.0
// Configuration files: the parameter block built from the module, the file layout written, the header read
// back, loading chosen blocks into the module, damaged files, and a save that fails half way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fpm/fpm.h"
#include "support/check.hpp"
#include "support/files.hpp"
#include "support/library_link.hpp"

using namespace fpmtest;
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kWrite = 0x01;
constexpr std::uint8_t kRead = 0x03;

// The parameters a parameter block holds, in this order.
const std::uint8_t kBlockIds[] = {0x62, 0x65, 0x66, 0x67, 0x6C, 0x6D, 0x71, 0x72, 0x73, 0x75, 0x76, 0x77,
                                  0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x8A, 0x64, 0x78,
                                  0x90, 0x91, 0x92, 0x93, 0x94, 0x96, 0x97, 0x98, 0x9A, 0x9B, 0x9C};
static_assert(std::size(kBlockIds) == 35);

struct Entry {
    std::uint32_t id;
    std::uint32_t value;
};

Bytes parameterBlock(const std::vector<Entry>& entries) {
    Bytes b;
    appendLe32(b, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        appendLe32(b, e.id);
        appendLe32(b, e.value);
    }
    return b;
}

struct Block {
    std::uint32_t type;
    Bytes data;
};

// A configuration file as the module's tools write it.
Bytes cfgFile(const std::string& comment, const std::vector<Block>& blocks) {
    Bytes f;
    appendLe32(f, 0xF1F2F3F4u);
    appendLe32(f, static_cast<std::uint32_t>(blocks.size()));
    Bytes c(256, 0);
    std::copy(comment.begin(), comment.end(), c.begin());
    f = f + c;
    for (const Block& b : blocks) {
        appendLe32(f, b.type);
        appendLe32(f, static_cast<std::uint32_t>(b.data.size()));
        appendLe32(f, sum32(b.data));
        f = f + b.data;
    }
    return f;
}

class ConfigTest : public EmptyCacheTest<> {
protected:
    void SetUp() override {
        EmptyCacheTest::SetUp();
        ASSERT_TRUE(dir.ok());
    }
    TempDir dir;
};

// Runs body in a child process and returns its exit status (-1 when it did not exit normally).
template <class Body>
int inChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// 35 reads in the block's order; an unsupported parameter is stored as all bits set. The file with this
// one block is 264 + 12 + 284 = 560 bytes.
TEST_F(ConfigTest, ParameterBlockFromTheModuleMakesA560ByteFile) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    std::vector<Entry> expected;
    for (std::size_t i = 0; i < std::size(kBlockIds); ++i) {
        const std::uint8_t id = kBlockIds[i];
        peer.expect(packet(kRead, 0, 0, id));
        if (id == 0x72) {
            peer.reply(packet(kRead, 0, 0, 0x69));
            expected.push_back({id, 0xFFFFFFFFu});
        } else {
            const std::uint32_t value = 0x30 + static_cast<std::uint32_t>(i) + (i % 3 == 0 ? 0x12340000u : 0);
            peer.reply(packet(kRead, 0, value, 0x61));
            expected.push_back({id, value});
        }
    }
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    ConfigBlockHeader header{};
    std::uint8_t block[300];
    std::memset(block, 0xEE, sizeof block);
    ASSERT_EQ(FPM_OK, FPM_MakeParameterConfiguration(&header, block));
    const Bytes want = parameterBlock(expected);
    ASSERT_EQ(284u, want.size());
    EXPECT_EQ(1u, header.type);
    EXPECT_EQ(284u, header.length);
    EXPECT_EQ(sum32(want), header.checksum);
    EXPECT_PRED_FORMAT2(SameBytes, want, Bytes(block, block + 284));
    EXPECT_PRED_FORMAT2(SameBytes, Bytes(16, 0xEE), Bytes(block + 284, block + 300));

    // A second block comes from the cache alone, the unsupported entry included.
    ConfigBlockHeader again{};
    std::uint8_t block2[300];
    ASSERT_EQ(FPM_OK, FPM_MakeParameterConfiguration(&again, block2));
    EXPECT_PRED_FORMAT2(SameBytes, want, Bytes(block2, block2 + 284));
    peer.finish();

    const std::string path = dir.file("module.cfg");
    const std::uint8_t* blocks[] = {block};
    ASSERT_EQ(FPM_OK, FPM_SaveConfiguration(path.c_str(), "ORV module", 1, &header, blocks));
    const Bytes file = readFile(path);
    EXPECT_EQ(560u, file.size());
    EXPECT_PRED_FORMAT2(SameBytes, cfgFile("ORV module", {{1, want}}), file);
}

TEST_F(ConfigTest, ParameterBlockStopsAtAReadError) {
    ScriptedPeer peer = ScriptedPeer::tcp();
    peer.expect(packet(kRead, 0, 0, 0x62)).reply(packet(kRead, 0, 0x3A, 0x61));
    peer.expect(packet(kRead, 0, 0, 0x65)).reply(packet(kRead, 0, 0, 0x69));
    peer.expect(packet(kRead, 0, 0, 0x66)).reply(packet(kRead, 0, 0, 0x75));
    peer.start();  // nothing after the refused read
    ASSERT_EQ(FPM_OK, openLink(peer));
    ConfigBlockHeader header{};
    std::uint8_t block[300];
    EXPECT_EQ(FPM_ERR_UNSUPPORTED, FPM_MakeParameterConfiguration(&header, block));
    peer.finish();
}

TEST_F(ConfigTest, CommentIsCutTo255CharactersAndTerminated) {
    struct Row {
        const char* what;
        std::string comment;
        bool null;
    };
    std::string longText;
    for (int i = 0; i < 300; ++i) longText += static_cast<char>('A' + i % 26);
    const Row rows[] = {
        {"300 characters", longText, false},
        {"255 characters", longText.substr(0, 255), false},
        {"short", "ORV-MA20-OP V2.3", false},
        {"none", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("comment.cfg");
        ASSERT_EQ(FPM_OK,
                  FPM_SaveConfiguration(path.c_str(), r.null ? nullptr : r.comment.c_str(), 0, nullptr, nullptr));
        const std::string kept = r.comment.substr(0, 255);
        EXPECT_PRED_FORMAT2(SameBytes, cfgFile(kept, {}), readFile(path));
        ConfigFileHeader h{};
        std::memset(&h, 0x55, sizeof h);
        ASSERT_EQ(FPM_OK, FPM_ReadConfigurationHeader(path.c_str(), &h));
        EXPECT_EQ(0xF1F2F3F4u, h.signature);
        EXPECT_EQ(0u, h.blockCount);
        EXPECT_EQ(kept, std::string(h.comment));
    }
}

TEST_F(ConfigTest, HeaderReadTerminatesAnUnterminatedComment) {
    Bytes f = cfgFile("", {});
    std::fill(f.begin() + 8, f.end(), static_cast<std::uint8_t>('x'));
    const std::string path = dir.file("long.cfg");
    writeFile(path, f);
    ConfigFileHeader h{};
    ASSERT_EQ(FPM_OK, FPM_ReadConfigurationHeader(path.c_str(), &h));
    EXPECT_EQ(std::string(255, 'x'), std::string(h.comment));
}

// Only the wanted blocks are applied; a parameter block empties the cache first, so every entry is written.
TEST_F(ConfigTest, LoadAppliesOnlyTheWantedParameterBlock) {
    const Bytes gpio = testPattern(1600, 2);
    const Bytes wiegand = testPattern(12, 3);
    const Bytes params = parameterBlock({{0x62, 0x3A}, {0x72, 0xFFFFFFFFu}, {0x66, 0x34}});
    const std::string path = dir.file("three.cfg");
    writeFile(path, cfgFile("three blocks", {{2, gpio}, {1, params}, {8, wiegand}}));

    ScriptedPeer peer = ScriptedPeer::tcp();
    peer.expect(packet(kRead, 0, 0, 0x62)).reply(packet(kRead, 0, 0x3A, 0x61));
    peer.expect(packet(kWrite, 0, 0x3A, 0x62)).reply(packet(kWrite, 0, 0x3A, 0x61));
    // 0x72 carries the mark of a parameter the source module lacked: nothing is written for it.
    peer.expect(packet(kWrite, 0, 0x34, 0x66)).reply(packet(kWrite, 0, 0x34, 0x61));
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    std::uint32_t v = 0;
    ASSERT_EQ(FPM_OK, FPM_GetSysParameter(0x62, &v));  // cached now: the load must write it all the same
    const int wanted[] = {1};
    EXPECT_EQ(FPM_OK, FPM_LoadConfiguration(path.c_str(), 1, wanted));
    EXPECT_EQ(FPM_OK, FPM_LoadConfiguration(path.c_str(), 0, nullptr)) << "nothing wanted, nothing applied";
    peer.finish();
}

// Which refusals a parameter load goes on past, and that a framing parameter takes effect for the rest.
TEST_F(ConfigTest, LoadGoesOnPastToleratedRefusals) {
    struct Step {
        Bytes request;
        Bytes answer;
    };
    struct Row {
        const char* what;
        std::vector<Entry> entries;
        std::vector<Step> steps;  // entries after the last step are not sent
        int rc;
    };
    auto w = [](std::uint8_t id, std::uint32_t v) { return packet(kWrite, 0, v, id); };
    auto a = [](std::uint8_t result) { return packet(kWrite, 0, 0, result); };
    const Row rows[] = {
        {"unsupported encryption, template type, privacy; not found",
         {{0x67, 0x31}, {0x96, 0x32}, {0x97, 0x31}, {0x9C, 3000}, {0x62, 0x3A}},
         {{w(0x67, 0x31), a(0x75)},
          {w(0x96, 0x32), a(0x75)},
          {w(0x97, 0x31), a(0x75)},
          {w(0x9C, 3000), a(0x69)},
          {w(0x62, 0x3A), a(0x61)}},
         FPM_OK},
        {"unsupported elsewhere stops", {{0x66, 0x34}, {0x62, 0x3A}}, {{w(0x66, 0x34), a(0x75)}}, FPM_ERR_UNSUPPORTED},
        {"busy stops", {{0x67, 0x31}, {0x62, 0x3A}}, {{w(0x67, 0x31), a(0x80)}}, FPM_ERR_BUSY},
        {"network mode switches the framing of the rest",
         {{0x83, 0x31}, {0x62, 0x3A}},
         {{w(0x83, 0x31), a(0x61)},
          {networkPacket(0x0022, kWrite, 0, 0x3A, 0x62), networkPacket(0x0022, kWrite, 0, 0x3A, 0x61)}},
         FPM_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("params.cfg");
        writeFile(path, cfgFile("", {{1, parameterBlock(r.entries)}}));
        ScriptedPeer p = ScriptedPeer::tcp();
        for (const Step& s : r.steps) p.expect(s.request).reply(s.answer);
        ASSERT_EQ(FPM_OK, openLink(p));
        p.start();
        FPM_SetProtocol(0, 0x0022);
        const int wanted[] = {1};
        EXPECT_EQ(r.rc, FPM_LoadConfiguration(path.c_str(), 1, wanted));
        p.finish();
        closeLink();
        FPM_SetProtocol(0, 0);
    }
}

// A file is read and checked whole before the first write: a fault in a later block, or behind it, leaves
// the module as it was, although the first block alone would have switched the module's framing.
TEST_F(ConfigTest, FaultAfterAGoodBlockWritesNothing) {
    const Bytes first = parameterBlock({{0x83, 0x31}, {0x62, 0x3A}});
    const Bytes second = parameterBlock({{0x66, 0x34}});
    Bytes badChecksum = cfgFile("", {{1, first}, {1, second}});
    badChecksum.back() ^= 0x01;  // the second block's last byte
    const Bytes whole = cfgFile("", {{1, first}, {1, second}});
    const Bytes cutShort(whole.begin(), whole.end() - 3);
    Bytes oneMoreAnnounced = whole;
    oneMoreAnnounced[4] = 3;
    struct Row {
        const char* what;
        Bytes file;
        std::vector<int> wanted;
        int rc;
    };
    const Row rows[] = {
        {"second block's checksum", badChecksum, {2, 1}, FPM_ERR_PACKET},
        {"second block cut short", cutShort, {1}, FPM_ERR_FILE},
        {"a third block announced, not there", oneMoreAnnounced, {1}, FPM_ERR_FILE},
        {"a later unknown block type", cfgFile("", {{1, first}, {5, testPattern(8)}}), {1, 5}, FPM_ERR_UNKNOWN},
        {"a later GPIO block whose content does not fit",
         cfgFile("", {{1, first}, {2, testPattern(8)}}),
         {1, 2},
         FPM_ERR_FILE_FORMAT},
        {"an unknown parameter identifier",
         cfgFile("", {{1, parameterBlock({{0x83, 0x31}, {0x99, 0x30}})}}),
         {1},
         FPM_ERR_FILE_FORMAT},
        {"an unknown identifier in a later block",
         cfgFile("", {{1, first}, {1, parameterBlock({{0x01, 0x30}})}}),
         {1},
         FPM_ERR_FILE_FORMAT},
    };
    ScriptedPeer peer = ScriptedPeer::tcp();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("later.cfg");
        writeFile(path, r.file);
        EXPECT_EQ(r.rc, FPM_LoadConfiguration(path.c_str(), static_cast<int>(r.wanted.size()), r.wanted.data()));
        EXPECT_EQ(0, FPM_GetProtocol()) << "the host's framing is unchanged";
    }
    peer.finish();
    EXPECT_TRUE(peer.received().empty()) << hex(peer.received());
}

// Damaged or foreign files: the right code, and nothing reaches the module.
TEST_F(ConfigTest, DamagedFilesAreRefused) {
    const Bytes params = parameterBlock({{0x62, 0x3A}, {0x66, 0x34}});
    const Bytes good = cfgFile("ok", {{1, params}});
    Bytes zeroSignature = good;
    std::fill(zeroSignature.begin(), zeroSignature.begin() + 4, 0);
    Bytes changedByte = good;
    changedByte[264 + 12 + 8] ^= 0x01;  // the value of the first entry
    Bytes longBlock = good;
    longBlock[264 + 4] += 1;  // one byte more than the file holds
    Bytes missingBlock = good;
    missingBlock[4] = 2;  // two blocks announced, one there
    Bytes nineOfOne = parameterBlock({{0x62, 0x3A}});
    nineOfOne[0] = 9;  // nine entries announced in a block of one, checksum right
    const Bytes countTooLarge = cfgFile("", {{1, nineOfOne}});

    struct Row {
        const char* what;
        Bytes file;
        std::vector<int> wanted;
        int loadRc;
        int headerRc;
    };
    const Row rows[] = {
        {"shorter than the header", Bytes(good.begin(), good.begin() + 200), {1}, FPM_ERR_FILE, FPM_ERR_FILE},
        {"zero signature", zeroSignature, {1}, FPM_ERR_FILE_FORMAT, FPM_ERR_FILE_FORMAT},
        {"a changed data byte", changedByte, {1}, FPM_ERR_PACKET, FPM_OK},
        {"block longer than the file", longBlock, {1}, FPM_ERR_FILE, FPM_OK},
        {"unwanted block longer than the file", longBlock, {2}, FPM_ERR_FILE, FPM_OK},
        {"block header missing", missingBlock, {2}, FPM_ERR_FILE, FPM_OK},
        {"wanted block of an unknown type", cfgFile("", {{3, testPattern(20)}}), {3}, FPM_ERR_UNKNOWN, FPM_OK},
        {"more entries than the block holds", countTooLarge, {1}, FPM_ERR_FILE_FORMAT, FPM_OK},
    };
    ScriptedPeer peer = ScriptedPeer::tcp();
    ASSERT_EQ(FPM_OK, openLink(peer));
    peer.start();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string path = dir.file("damaged.cfg");
        writeFile(path, r.file);
        EXPECT_EQ(r.loadRc, FPM_LoadConfiguration(path.c_str(), static_cast<int>(r.wanted.size()), r.wanted.data()));
        ConfigFileHeader h{};
        EXPECT_EQ(r.headerRc, FPM_ReadConfigurationHeader(path.c_str(), &h));
    }
    const int wanted[] = {1};
    const std::string missing = dir.file("missing.cfg");
    EXPECT_EQ(FPM_ERR_FILE, FPM_LoadConfiguration(missing.c_str(), 1, wanted));
    ConfigFileHeader h{};
    EXPECT_EQ(FPM_ERR_FILE, FPM_ReadConfigurationHeader(missing.c_str(), &h));
    peer.finish();
}

// A block length the file cannot hold is refused before anything is allocated for it: with the address
// space limited, an attempt to allocate would show up as a memory error.
TEST_F(ConfigTest, HugeBlockLengthAllocatesNothing) {
    Bytes f = cfgFile("", {{1, parameterBlock({{0x62, 0x3A}})}});
    f[264 + 4] = 0xF0;
    f[264 + 5] = f[264 + 6] = f[264 + 7] = 0xFF;
    const std::string path = dir.file("huge.cfg");
    writeFile(path, f);
    const int status = withAddressSpaceLimit(256u << 20, [&] {
        const int wanted[] = {1};
        return -FPM_LoadConfiguration(path.c_str(), 1, wanted);
    });
    EXPECT_EQ(-FPM_ERR_FILE, status);
}

// The old file stays intact when a save cannot be completed (here: the file size limit stops the writes).
TEST_F(ConfigTest, FailedSaveKeepsTheFileThatWasThere) {
    const std::string path = dir.file("keep.cfg");
    const Bytes old = cfgFile("the old one", {{1, parameterBlock({{0x62, 0x3A}, {0x66, 0x34}, {0x65, 0x41}})}});
    writeFile(path, old);
    const Bytes params = parameterBlock(std::vector<Entry>(35, Entry{0x62, 0x3A}));
    const int status = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{300, 300};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 99;
        const ConfigBlockHeader header{1, 284, sum32(params)};
        const std::uint8_t* blocks[] = {params.data()};
        return -FPM_SaveConfiguration(path.c_str(), "the new one", 1, &header, blocks);
    });
    EXPECT_EQ(-FPM_ERR_FILE, status);
    EXPECT_PRED_FORMAT2(SameBytes, old, readFile(path));
    EXPECT_EQ(std::vector<std::string>{"keep.cfg"}, dir.entries()) << "nothing left behind";
}

TEST_F(ConfigTest, SaveToAnUnwritablePlaceFails) {
    const Bytes params = parameterBlock({{0x62, 0x3A}});
    const ConfigBlockHeader header{1, static_cast<std::uint32_t>(params.size()), sum32(params)};
    const std::uint8_t* blocks[] = {params.data()};
    fs::create_directory(dir.file("adir"));
    for (const std::string& path : {dir.file("nodir/x.cfg"), dir.file("adir"), std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(FPM_ERR_FILE, FPM_SaveConfiguration(path.c_str(), "", 1, &header, blocks));
    }
    EXPECT_TRUE(fs::is_directory(dir.file("adir")));
    EXPECT_EQ(std::vector<std::string>{"adir"}, dir.entries()) << "nothing left behind";
}
