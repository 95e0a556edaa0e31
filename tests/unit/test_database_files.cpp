// SPDX-License-Identifier: Apache-2.0
// .db files without a module: FPM_ReadDB refuses what FPM_LoadDB refuses and reports each record,
// FPM_CheckDB asks the module only what FPM_LoadDB asks before its erase, and FPM_WriteDB writes only
// files FPM_LoadDB takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

constexpr std::uint32_t kSize = 384;
constexpr std::uint32_t kFirmware = 0x53313530;  // "S1.50"

struct Record {
    std::uint32_t id, rules, count;
    std::uint8_t seed;
    Bytes templates() const { return testPattern(count * kSize, seed); }
};

Bytes dbFile(const std::vector<Record>& records, std::uint32_t size = kSize) {
    Bytes body;
    std::uint32_t templates = 0;
    for (const Record& r : records) {
        const Bytes t = testPattern(r.count * size, r.seed);
        body = body + le32(r.id) + le32(r.rules) + le32(r.count) + le32(sum32(t)) + t;
        templates += r.count;
    }
    return le32(0x1F2F3F4F) + le32(static_cast<std::uint32_t>(records.size())) + le32(templates) + le32(size) +
           le32(static_cast<std::uint32_t>(body.size())) + body;
}

struct Seen {
    std::vector<TemplateDBRecord> records;
    std::vector<Bytes> templates;
    std::uint32_t headerSizeAtFirst = 0;
    TemplateDBHeader* header = nullptr;
    std::size_t stopAfter = 1000;
};

int collect(const TemplateDBRecord* r, const uint8_t* t, void* context) {
    auto& s = *static_cast<Seen*>(context);
    if (s.records.empty()) s.headerSizeAtFirst = s.header->templateSize;
    s.records.push_back(*r);
    s.templates.emplace_back(t, t + static_cast<std::size_t>(r->numOfTemplate) * s.header->templateSize);
    return s.records.size() >= s.stopAfter ? 1 : 0;
}

class DatabaseFileTest : public TcpServiceTest {
protected:
    TempDir dir;
};

TEST_F(DatabaseFileTest, ReadReportsEveryRecordWithoutALink) {
    const std::vector<Record> recs{{7, 0x05010203, 2, 1}, {9, 0, 0, 2}, {7, 0x00000001, 1, 3}};
    const auto path = dir / "three.db";
    writeFile(path, dbFile(recs));
    TemplateDBHeader header{};
    Seen seen;
    seen.header = &header;
    ASSERT_EQ(FPM_OK, FPM_ReadDB(path.c_str(), &header, collect, &seen));
    EXPECT_EQ(kSize, seen.headerSizeAtFirst) << "the header is there before the first record";
    EXPECT_EQ(3u, header.numOfUser);
    EXPECT_EQ(3u, header.numOfTemplate);
    ASSERT_EQ(3u, seen.records.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].id, seen.records[i].userID);
        EXPECT_EQ(recs[i].rules, seen.records[i].rules);
        EXPECT_EQ(recs[i].templates(), seen.templates[i]);
    }
    // A callback's stop ends the reading.
    Seen two;
    two.header = &header;
    two.stopAfter = 2;
    EXPECT_EQ(FPM_ERR_CANCELED, FPM_ReadDB(path.c_str(), &header, collect, &two));
    EXPECT_EQ(2u, two.records.size());
    EXPECT_EQ(FPM_OK, FPM_ReadDB(path.c_str(), nullptr, nullptr, nullptr));
    // No users: the header still comes back.
    writeFile(dir / "empty.db", dbFile({}));
    header.templateSize = 0;
    EXPECT_EQ(FPM_OK, FPM_ReadDB((dir / "empty.db").c_str(), &header, nullptr, nullptr));
    EXPECT_EQ(kSize, header.templateSize);
}

// Each broken file gets from FPM_ReadDB the code FPM_LoadDB gives it, and no byte goes to the module.
TEST_F(DatabaseFileTest, ReadRefusesWhatLoadRefuses) {
    const Bytes good = dbFile({{7, 0, 2, 1}, {9, 0, 1, 2}});
    const std::size_t second = 20 + 16 + 2 * kSize;
    const struct {
        const char* what;
        std::optional<Bytes> file;
        int rc;
    } rows[] = {
        {"no file", std::nullopt, FPM_ERR_FILE},
        {"header cut short", slice(good, 0, 19), FPM_ERR_FILE},
        {"no magic number", overwritten(good, 0, {0x4E}), FPM_ERR_FILE_FORMAT},
        {"template size 0", overwritten(good, 12, le32(0)), FPM_ERR_FILE_FORMAT},
        {"eleven templates in a record", overwritten(good, second + 8, le32(11)), FPM_ERR_FILE_FORMAT},
        {"last template cut short", slice(good, 0, good.size() - 1), FPM_ERR_FILE},
        {"a checksum altered", overwritten(good, 20 + 12, le32(1)), FPM_ERR_PACKET},
        {"templates for user ID 0", dbFile({{0, 0, 1, 1}}), FPM_ERR_FILE_FORMAT},
        {"eleven templates over two records", dbFile({{7, 0, 6, 1}, {7, 0, 5, 2}}), FPM_ERR_FINGER_LIMIT},
    };
    open();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const auto path = dir / "broken.db";
        placeFile(path, r.file);
        Seen seen;
        TemplateDBHeader header{};
        seen.header = &header;
        EXPECT_EQ(r.rc, FPM_ReadDB(path.c_str(), &header, collect, &seen));
        EXPECT_EQ(r.rc, FPM_LoadDB(path.c_str()));
        EXPECT_EQ(r.rc, FPM_CheckDB(path.c_str()));
    }
    EXPECT_TRUE(peer.received().empty()) << hex(peer.received());
    peer.finish();
}

// FPM_CheckDB reads the parameters FPM_LoadDB reads before its erase, and sends nothing else.
TEST_F(DatabaseFileTest, CheckAsksTheModuleAndErasesNothing) {
    const auto path = dir / "five.db";
    writeFile(path, dbFile({{7, 0, 3, 1}, {9, 0, 2, 2}}));
    const struct {
        const char* what;
        std::uint32_t size, free, stored;
        int rc;
    } rows[] = {
        {"the module can take it", kSize, 3000, 0, FPM_OK},
        {"more templates than the store holds", kSize, 3, 1, FPM_ERR_MEMORY_FULL},
        {"another template size", 256, 3000, 0, FPM_ERR_FILE_FORMAT},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        auto script = [&](Script& s) {
            answerParameter(s, false, 0x6E, kFirmware);
            answerParameter(s, false, 0x64, r.size);
            if (r.size != kSize) return;
            answerParameter(s, false, 0x74, r.free);
            answerParameter(s, false, 0x73, r.stored);
            if (r.rc == FPM_OK) answerParameter(s, false, 0x75, 0x31);
        };
        againstScriptedModule(script, [&] { EXPECT_EQ(r.rc, FPM_CheckDB(path.c_str())); });
    }
}

TEST_F(DatabaseFileTest, WriteMakesFilesThatReadBackAndRefusesWhatLoadWouldRefuse) {
    const Bytes a = testPattern(2 * kSize, 4), b = testPattern(kSize, 5);
    const TemplateDBUser users[] = {{3, 0x00010003, 2, a.data()}, {8, 0, 1, b.data()}, {12, 0x0100, 0, nullptr}};
    const auto path = dir / "written.db";
    ASSERT_EQ(FPM_OK, FPM_WriteDB(path.c_str(), kSize, users, 3));
    EXPECT_EQ(dbFile({{3, 0x00010003, 2, 4}, {8, 0, 1, 5}, {12, 0x0100, 0, 0}}), readFile(path));

    const Bytes eleven = testPattern(11 * kSize, 1);
    const TemplateDBUser tooMany[] = {{3, 0, 6, eleven.data()}, {3, 0, 5, eleven.data()}};
    const TemplateDBUser userZero[] = {{0, 0, 1, b.data()}};
    const TemplateDBUser noData[] = {{4, 0, 1, nullptr}};
    const TemplateDBUser elevenInOne[] = {{4, 0, 11, eleven.data()}};
    const struct {
        const char* what;
        uint32_t size;
        const TemplateDBUser* users;
        uint32_t count;
    } rows[] = {
        {"template size 0", 0, users, 3},
        {"template size beyond the largest", FPM_MAX_TEMPLATE_SIZE + 1, users, 3},
        {"no records", kSize, nullptr, 2},
        {"eleven templates over two records", kSize, tooMany, 2},
        {"templates for user ID 0", kSize, userZero, 1},
        {"templates without data", kSize, noData, 1},
        {"eleven templates in a record", kSize, elevenInOne, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteDB(path.c_str(), r.size, r.users, r.count));
        EXPECT_EQ(dbFile({{3, 0x00010003, 2, 4}, {8, 0, 1, 5}, {12, 0x0100, 0, 0}}), readFile(path))
            << "the file that was there stays";
    }
    EXPECT_EQ(FPM_ERR_FILE, FPM_WriteDB((dir / "no" / "such.db").c_str(), kSize, users, 3));
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_WriteDB(nullptr, kSize, users, 3));
}

}  // namespace
