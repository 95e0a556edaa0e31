// SPDX-License-Identifier: Apache-2.0
// Fingerprint images: the bytes of saved bitmaps and the pixel expansions, loading and what is refused,
// grey bitmaps for display, and image records read from a scripted module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "services_fixture.hpp"
#include "support/files.hpp"

using namespace fpmtest;
using namespace fpmtest::services;

namespace {

// Builds image records and bitmap files byte by byte, passes them through the library's save,
// load, convert, read and scan calls, and compares the results byte for byte. The helpers lay out
// the expected bytes themselves, so saving and loading are each checked against an independent
// layout. Most tests walk a table of rows holding input, expected result code and expected bytes.
// Output goes into a buffer filled with 0xEE beforehand, which shows both overruns and writes made
// by a refused call. For module transfers a script lists the expected requests and the replies in
// order, and the call under test runs against it.
class ImageTest : public TcpServiceTest {
protected:
    // The framework builds a new fixture object for each test, so each test constructs its own
    // dir; within one test, rows that reuse a file name meet the file of the row before.
    TempDir dir;
};

// Low byte first, as bitmap headers need it: 1078 is 0x0436 and becomes 0x36, 0x04.
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// An image record: the seven header words, then the pixel bytes.
Bytes recordBytes(std::uint32_t width, std::uint32_t height, std::uint32_t format, const Bytes& pixels,
                  std::uint32_t areaOrigin = 0, std::uint32_t areaSize = 0,
                  std::optional<std::uint32_t> dataSize = std::nullopt) {
    // The seven words make 28 bytes, so a 100 x 50 grey record is 28 + 5000 = 5028 bytes. The data
    // size follows the pixel bytes unless dataSize is given, which lets a test build a header that
    // disagrees with its pixels.
    return le32(width) + le32(height) + le32(areaOrigin) + le32(areaSize) + le32(format) +
           le32(dataSize.value_or(static_cast<std::uint32_t>(pixels.size()))) + le32(0) + pixels;
}

// Room for the largest record, aligned, filled with 0xEE so that untouched bytes show.
class RecordBuffer {
public:
    RecordBuffer() : words_(FPM_MAX_IMAGE_RECORD / 4 + 16, 0xEEEEEEEEu) {}
    explicit RecordBuffer(const Bytes& record) : RecordBuffer() {
        std::memcpy(words_.data(), record.data(), record.size());
    }
    ImageRecord* get() { return reinterpret_cast<ImageRecord*>(words_.data()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
    Bytes first(std::size_t n) const { return Bytes(bytes(), bytes() + n); }
    // Whether every byte from offset to the end still holds the fill.
    bool untouchedFrom(std::size_t offset) const {
        for (std::size_t i = offset; i < words_.size() * 4; ++i)
            if (bytes()[i] != 0xEE) return false;
        return true;
    }

private:
    std::vector<std::uint32_t> words_;
};

// An 8-bit grey bitmap file as the format lays it out, from rows given top to bottom.
Bytes bitmapFile(std::int32_t width, std::int32_t height, const std::vector<Bytes>& rowsTopDown, std::uint16_t bits = 8,
                 std::uint32_t compression = 0) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(width) + 3) / 4 * 4;
    Bytes palette;
    for (int i = 0; i < 256; ++i)
        palette = palette +
                  Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0};
    Bytes pixels;
    for (auto it = rowsTopDown.rbegin(); it != rowsTopDown.rend(); ++it) {
        Bytes row = *it;
        row.resize(stride, 0);
        pixels = pixels + row;
    }
    const std::uint32_t size = 1078 + static_cast<std::uint32_t>(pixels.size());
    return Bytes{'B', 'M'} + le32(size) + le16(0) + le16(0) + le32(1078) + le32(40) +
           le32(static_cast<std::uint32_t>(width)) + le32(static_cast<std::uint32_t>(height)) + le16(1) + le16(bits) +
           le32(compression) + Bytes(20, 0) + palette + pixels;
}

// Width must not be zero, or the loop would never advance. The grey bytes should be a whole number
// of rows.
std::vector<Bytes> rowsOf(const Bytes& grey, std::size_t width) {
    std::vector<Bytes> rows;
    for (std::size_t i = 0; i < grey.size(); i += width) rows.push_back(slice(grey, i, width));
    return rows;
}

// What `file` says about a path, or nothing when the program is not there.
std::optional<std::string> describe(const std::filesystem::path& p) {
    if (!std::filesystem::exists("/usr/bin/file")) return std::nullopt;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("/usr/bin/file -b '" + p.string() + "'").c_str(), "r"),
                                               ::pclose);
    if (!pipe) return std::nullopt;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe.get()) != nullptr) out += buf;
    return out;
}

class ScanReports : public CallbackRecorder<ScanReports, int, int> {};

}  // namespace

TEST_F(ImageTest, GreyRecordOfFourByTwoSavesTo1086Bytes) {
    RecordBuffer rec(recordBytes(4, 2, FPM_IMAGE_FORMAT_GREY, {1, 2, 3, 4, 5, 6, 7, 8}));
    const auto path = dir / "grey.bmp";
    ASSERT_EQ(FPM_OK, FPM_SaveImage(path.c_str(), rec.get()));
    const Bytes file = readFile(path);
    ASSERT_EQ(1086u, file.size());
    // Field by field: signature, file size, reserved, pixel offset, header size, width, height, planes, bits,
    // compression, five zero words.
    EXPECT_PRED_FORMAT2(SameBytes,
                        (Bytes{'B', 'M'} + le32(1086) + le32(0) + le32(1078) + le32(40) + le32(4) + le32(2) + le16(1) +
                         le16(8) + le32(0) + Bytes(20, 0)),
                        slice(file, 0, 54));
    for (int i = 0; i < 256; ++i)
        ASSERT_PRED_FORMAT2(
            SameBytes,
            (Bytes{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0}),
            slice(file, 54 + 4 * static_cast<std::size_t>(i), 4));
    EXPECT_PRED_FORMAT2(SameBytes, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}), slice(file, 1078, 8)) << "bottom row first";
    if (auto what = describe(path)) {
        EXPECT_NE(std::string::npos, what->find("PC bitmap")) << *what;
        EXPECT_NE(std::string::npos, what->find("4 x 2 x 8")) << *what;
    }
}

TEST_F(ImageTest, SavedPixelsPerFormat) {
    struct Row {
        const char* what;
        std::uint32_t width, height, format;
        Bytes pixels;
        Bytes grey;  // top to bottom
    };
    const Row rows[] = {
        {"binary: first byte 0x01", 8, 1, FPM_IMAGE_FORMAT_BINARY, {0x01}, {255, 0, 0, 0, 0, 0, 0, 0}},
        {"binary across bytes and rows",
         3,
         3,
         FPM_IMAGE_FORMAT_BINARY,
         {0xA5, 0x01},
         {255, 0, 255, 0, 0, 255, 0, 255, 255}},
        {"4-bit: first byte 0xA5", 2, 1, FPM_IMAGE_FORMAT_GREY4, {0xA5}, {0x50, 0xA0}},
        {"4-bit over the whole image, odd width",
         3,
         2,
         FPM_IMAGE_FORMAT_GREY4,
         {0x21, 0x43, 0x65},
         {16, 32, 48, 64, 80, 96}},
        {"any other format is 4-bit", 2, 1, 7, {0xF0}, {0x00, 0xF0}},
        {"grey, width 5", 5, 2, FPM_IMAGE_FORMAT_GREY, testPattern(10), testPattern(10)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordBuffer rec(recordBytes(r.width, r.height, r.format, r.pixels));
        const auto path = dir / "x.bmp";
        ASSERT_EQ(FPM_OK, FPM_SaveImage(path.c_str(), rec.get()));
        EXPECT_PRED_FORMAT2(SameBytes,
                            bitmapFile(static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height),
                                       rowsOf(r.grey, r.width)),
                            readFile(path));
    }
}

TEST_F(ImageTest, ThreePixelRowsArePaddedAndLoadBack) {
    const Bytes pixels{10, 20, 30, 40, 50, 60};
    RecordBuffer rec(recordBytes(3, 2, FPM_IMAGE_FORMAT_GREY, pixels));
    const auto path = dir / "three.bmp";
    ASSERT_EQ(FPM_OK, FPM_SaveImage(path.c_str(), rec.get()));
    const Bytes file = readFile(path);
    // Each stored row carries one zero byte to fill four, and the bottom row 40, 50, 60 comes
    // first.
    EXPECT_PRED_FORMAT2(SameBytes, (Bytes{40, 50, 60, 0, 10, 20, 30, 0}), slice(file, 1078, 8));
    RecordBuffer loaded;
    ASSERT_EQ(FPM_OK, FPM_LoadImage(path.c_str(), loaded.get()));
    // Loading undoes both steps: the padding is dropped and the rows are top to bottom again, so
    // the record holds 6 pixel bytes where the file holds 8.
    EXPECT_PRED_FORMAT2(SameBytes, recordBytes(3, 2, FPM_IMAGE_FORMAT_GREY, pixels), loaded.first(28 + 6));
    EXPECT_TRUE(loaded.untouchedFrom(28 + 6));
}

// The largest bitmap whose record fits the room loads, and nothing lands past its record.
TEST_F(ImageTest, LargestLoadableBitmap) {
    // The odd width matters: the file holds 724 * 725 = 524900 pixel bytes, 725 more than the
    // record needs. Judging the fit by the padded rows, or copying the padding along, would give
    // another result.
    const std::int32_t w = 723, h = 725;  // 28 + 524175 bytes; rows padded to 724
    const Bytes grey = testPattern(static_cast<std::size_t>(w) * h, 5);
    const auto path = dir / "big.bmp";
    writeFile(path, bitmapFile(w, h, rowsOf(grey, w)));
    RecordBuffer loaded;
    ASSERT_EQ(FPM_OK, FPM_LoadImage(path.c_str(), loaded.get()));
    EXPECT_EQ(static_cast<std::uint32_t>(w * h), loaded.get()->dataSize);
    EXPECT_TRUE(loaded.first(28 + grey.size()) == recordBytes(w, h, 0, grey));
    EXPECT_TRUE(loaded.untouchedFrom(28 + grey.size()));
}

TEST_F(ImageTest, LoadFollowsThePixelOffset) {
    // No palette and four extra bytes before the pixels.
    const Bytes pixels{1, 2, 0, 0, 3, 4, 0, 0};  // bottom row first
    const Bytes file = Bytes{'B', 'M'} + le32(54 + 4 + 8) + le32(0) + le32(58) + le32(40) + le32(2) + le32(2) +
                       le16(1) + le16(8) + le32(0) + Bytes(20, 0) + Bytes{9, 9, 9, 9} + pixels;
    const auto path = dir / "offset.bmp";
    writeFile(path, file);
    RecordBuffer loaded;
    ASSERT_EQ(FPM_OK, FPM_LoadImage(path.c_str(), loaded.get()));
    EXPECT_PRED_FORMAT2(SameBytes, recordBytes(2, 2, 0, {3, 4, 1, 2}), loaded.first(28 + 4));
}

TEST_F(ImageTest, LoadRefusesWhatItCannotRead) {
    const Bytes good = bitmapFile(4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}});
    // Offsets used below: 0 signature, 10 pixel offset, 14 header size, 18 width, 22 height. Each
    // such row differs from a loadable file in one field, so the refusal can be traced to that
    // field.
    auto changed = [&](std::size_t offset, const Bytes& with) { return overwritten(good, offset, with); };
    struct Row {
        const char* what;
        std::optional<Bytes> file;  // none: no file
        int rc;
    };
    // FPM_ERR_FILE stands for a file that cannot be opened or ends too early, FPM_ERR_FILE_FORMAT
    // for headers that describe something not accepted. The 1000 x 600 file has no pixel rows at
    // all, so its size must be judged from the header before any pixels are read, or the result
    // would be FPM_ERR_FILE. The last rows cut the file to 50 of 54 header bytes and to 1085 of
    // 1086 bytes.
    const Row rows[] = {
        {"no file", std::nullopt, FPM_ERR_FILE},
        {"24 bits per pixel", bitmapFile(4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 24), FPM_ERR_FILE_FORMAT},
        {"compressed", bitmapFile(4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 8, 1), FPM_ERR_FILE_FORMAT},
        {"top-down rows", changed(22, le32(static_cast<std::uint32_t>(-2))), FPM_ERR_FILE_FORMAT},
        {"zero width", changed(18, le32(0)), FPM_ERR_FILE_FORMAT},
        {"zero height", changed(22, le32(0)), FPM_ERR_FILE_FORMAT},
        {"negative width", changed(18, le32(static_cast<std::uint32_t>(-4))), FPM_ERR_FILE_FORMAT},
        {"not a bitmap", changed(0, {'P', 'K'}), FPM_ERR_FILE_FORMAT},
        {"core header", changed(14, le32(12)), FPM_ERR_FILE_FORMAT},
        {"pixel offset inside the headers", changed(10, le32(20)), FPM_ERR_FILE_FORMAT},
        {"record larger than the room", bitmapFile(1000, 600, {}), FPM_ERR_FILE_FORMAT},
        {"headers cut short", slice(good, 0, 50), FPM_ERR_FILE},
        {"pixel rows cut short", slice(good, 0, good.size() - 1), FPM_ERR_FILE},
        {"pixel offset past the end", changed(10, le32(5000)), FPM_ERR_FILE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto path = dir / "in.bmp";
        placeFile(path, r.file);
        RecordBuffer rec;
        EXPECT_EQ(r.rc, FPM_LoadImage(path.c_str(), rec.get()));
        EXPECT_TRUE(rec.untouchedFrom(0)) << "the record is written on success only";
    }
    RecordBuffer rec;
    EXPECT_EQ(FPM_ERR_FILE, FPM_LoadImage(dir.path().c_str(), rec.get())) << "a directory";
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_LoadImage((dir / "x").c_str(), nullptr));
}

TEST_F(ImageTest, SaveRefusesRecordsItCannotWrite) {
    struct Row {
        const char* what;
        Bytes record;
        std::string file;
        int rc;
    };
    // The short records lie just below the need: 7 of 8 grey bytes, 1 of 2 bytes for 9 binary
    // pixels, 1 of 2 bytes for 3 nibbles. Rounding 9 / 8 or 3 / 2 down would let the latter two
    // through.
    const Row rows[] = {
        {"grey data shorter than the image", recordBytes(4, 2, 0, testPattern(7)), "a.bmp", FPM_ERR_INVALID_PARAM},
        {"binary data shorter than the image", recordBytes(9, 1, 1, {0xFF}), "a.bmp", FPM_ERR_INVALID_PARAM},
        {"4-bit data shorter than the image", recordBytes(3, 1, 2, {0xFF}), "a.bmp", FPM_ERR_INVALID_PARAM},
        {"no pixels", recordBytes(0, 2, 0, {}), "a.bmp", FPM_ERR_INVALID_PARAM},
        {"directory missing", recordBytes(1, 1, 0, {7}), "missing/a.bmp", FPM_ERR_FILE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordBuffer rec(r.record);
        EXPECT_EQ(r.rc, FPM_SaveImage((dir / r.file).c_str(), rec.get()));
        // A refused save must leave no empty or partial file, so the record has to be checked
        // before the file is created.
        EXPECT_FALSE(std::filesystem::exists(dir / r.file));
    }
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_SaveImage((dir / "a.bmp").c_str(), nullptr));
}

TEST_F(ImageTest, ConvertToBitmap) {
    struct Row {
        const char* what;
        Bytes record;
        int width, height;
        Bytes grey;  // top to bottom
    };
    const Row rows[] = {
        {"grey", recordBytes(3, 2, 0, {1, 2, 3, 4, 5, 6}), 3, 2, {1, 2, 3, 4, 5, 6}},
        {"binary", recordBytes(3, 3, 1, {0xA5, 0x01}), 3, 3, {255, 0, 255, 0, 0, 255, 0, 255, 255}},
        // Area 3 x 2 at column 1, row 1: two bytes per area row; the high nibble of each row's last byte is
        // not drawn; everything else is black.
        {"4-bit area",
         recordBytes(5, 4, 2, {0x21, 0xF3, 0x54, 0xF6}, 1 | 1 << 16, 3 | 2 << 16),
         5,
         4,
         {0, 0, 0, 0, 0, /**/ 0, 16, 32, 48, 0, /**/ 0, 64, 80, 96, 0, /**/ 0, 0, 0, 0, 0}},
        {"4-bit area cut at the image edge",
         recordBytes(5, 4, 2, {0x21, 0xF3, 0x54, 0xF6}, 4 | 3 << 16, 3 | 2 << 16),
         5,
         4,
         {0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 16}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RecordBuffer rec(r.record);
        std::unique_ptr<GreyBitmap, void (*)(void*)> bitmap(FPM_ConvertToBitmap(rec.get()), std::free);
        ASSERT_NE(nullptr, bitmap);
        EXPECT_EQ(r.width, bitmap->width);
        EXPECT_EQ(r.height, bitmap->height);
        const int stride = (r.width + 3) / 4 * 4;
        EXPECT_EQ(stride, bitmap->stride);
        ASSERT_EQ(256u, bitmap->paletteEntries);
        const std::uint8_t* palette = FPM_BITMAP_PALETTE(bitmap.get());
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(i, palette[4 * i]);
            ASSERT_EQ(i, palette[4 * i + 1]);
            ASSERT_EQ(i, palette[4 * i + 2]);
            ASSERT_EQ(0, palette[4 * i + 3]);
        }
        const std::uint8_t* rowsBottomUp = FPM_BITMAP_ROWS(bitmap.get());
        EXPECT_EQ(palette + 1024, rowsBottomUp);
        Bytes expected;
        for (int y = r.height - 1; y >= 0; --y) {
            Bytes row = slice(r.grey, static_cast<std::size_t>(y * r.width), static_cast<std::size_t>(r.width));
            row.resize(static_cast<std::size_t>(stride), 0);
            expected = expected + row;
        }
        EXPECT_PRED_FORMAT2(SameBytes, expected, Bytes(rowsBottomUp, rowsBottomUp + expected.size()));
    }
}

TEST_F(ImageTest, ConvertToBitmapRefusesInconsistentRecords) {
    // Records are refused for a zero dimension, too few bytes or a size out of range. The 3 x 2
    // area needs two bytes per row, four in all, and gets three. A width of 0x80000000 does not
    // fit a signed 32-bit number. The 2000 x 2000 record claims 4000000 bytes, exactly what its
    // dimensions need, so comparing those two alone would not catch it.
    const Bytes refused[] = {
        recordBytes(0, 2, 0, {}),
        recordBytes(2, 0, 0, {}),
        recordBytes(4, 2, 0, testPattern(7)),
        recordBytes(9, 1, 1, {0xFF}),
        recordBytes(5, 4, 2, {0x21, 0xF3, 0x54}, 0, 3 | 2 << 16),  // the area needs four bytes
        recordBytes(0x80000000u, 1, 2, {}),
        // A header alone: a 4-bit record with an empty packed area needs no pixel bytes, but would make a
        // bitmap of gigabytes; so would a data size beyond the largest record.
        recordBytes(60000, 60000, 2, {}),
        recordBytes(2000, 2000, 0, {}, 0, 0, 4000000),
    };
    for (const Bytes& r : refused) {
        RecordBuffer rec(r);
        EXPECT_EQ(nullptr, FPM_ConvertToBitmap(rec.get())) << hex(r, 28);
    }
    EXPECT_EQ(nullptr, FPM_ConvertToBitmap(nullptr));
}

// Reading and scanning records from the module: data packets, the older raw block, the room, the header.
TEST_F(ImageTest, RecordsFromTheModule) {
    const Bytes image = recordBytes(100, 50, 0, testPattern(5000, 3));  // 5028 bytes: two chunks of 4096
    struct Row {
        const char* what;
        bool scan;
        std::function<void(Script&)> script;
        int rc;
        std::vector<int> scanReports;
    };
    const Row rows[] = {
        {"read",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 5028, 0x61));
             giveDataPackets(s, false, 0x84, image, 4096);
         },
         FPM_OK,
         {}},
        {"read, older module",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 0, 0x75));
             s.expect(packet(0x20)).reply(packet(0x20, 0, 5028, 0x61) + rawBlock(image));
         },
         FPM_OK,
         {}},
        {"scan: finger reported, then the image",
         true,
         [&](Script& s) {
             s.expect(packet(0x83, 0, 4096)).reply(packet(0x83, 0, 0, 0x62)).reply(packet(0x83, 0, 5028, 0x61));
             giveDataPackets(s, false, 0x83, image, 4096);
         },
         FPM_OK,
         {0x62}},
        {"scan, older module",
         true,
         [&](Script& s) {
             s.expect(packet(0x83, 0, 4096)).reply(packet(0x83, 0, 0, 0x75));
             s.expect(packet(0x15))
                 .reply(packet(0x15, 0, 0, 0x62))
                 .reply(packet(0x15, 0, 5028, 0x61) + rawBlock(image));
         },
         FPM_OK,
         {0x62}},
        {"scan times out in the module",
         true,
         [&](Script& s) { s.expect(packet(0x83, 0, 4096)).reply(packet(0x83, 0, 0, 0x6C)); },
         FPM_ERR_TIME_OUT,
         {}},
        {"read, older module refuses",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 0, 0x75));
             s.expect(packet(0x20)).reply(packet(0x20, 0, 0, 0x80));
         },
         FPM_ERR_BUSY,
         {}},
        {"record larger than the room",
         false,
         [&](Script& s) { s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, FPM_MAX_IMAGE_RECORD + 1, 0x61)); },
         FPM_ERR_DATA_ERROR,
         {}},
        {"older module, record larger than the room",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 0, 0x75));
             s.expect(packet(0x20)).reply(packet(0x20, 0, FPM_MAX_IMAGE_RECORD + 1, 0x61));
         },
         FPM_ERR_DATA_ERROR,
         {}},
        {"header claims more pixels than arrived",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 5028, 0x61));
             giveDataPackets(s, false, 0x84, recordBytes(100, 50, 0, testPattern(5000, 3), 0, 0, 5001), 4096);
         },
         FPM_ERR_DATA_ERROR,
         {}},
        {"last data packet before the announced size",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 5028, 0x61));
             s.reply(dataChunk(false, 0x84, 0, 1, slice(image, 0, 4096))).expect(dataAck(false, 0x84));
         },
         FPM_ERR_DATA_ERROR,
         {}},
        {"dimensions beyond the pixels that came",
         false,
         [&](Script& s) {
             const Bytes huge = recordBytes(60000, 60000, 2, testPattern(100));
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, static_cast<std::uint32_t>(huge.size()), 0x61));
             giveDataPackets(s, false, 0x84, huge, 4096);
         },
         FPM_ERR_DATA_ERROR,
         {}},
        {"older module, width beyond its pixels",
         false,
         [&](Script& s) {
             const Bytes wide = recordBytes(101, 50, 0, testPattern(5000, 3));
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 0, 0x75));
             s.expect(packet(0x20)).reply(packet(0x20, 0, 5028, 0x61) + rawBlock(wide));
         },
         FPM_ERR_DATA_ERROR,
         {}},
        {"shorter than a header",
         false,
         [&](Script& s) {
             s.expect(packet(0x84, 0, 4096)).reply(packet(0x84, 0, 20, 0x61));
             giveDataPackets(s, false, 0x84, testPattern(20), 4096);
         },
         FPM_ERR_DATA_ERROR,
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        againstScriptedModule(r.script, [&] {
            ScanReports::take();
            FPM_SetScanCallback(ScanReports::record);
            RecordBuffer rec;
            EXPECT_EQ(r.rc, r.scan ? FPM_ScanImage(rec.get()) : FPM_ReadImage(rec.get()));
            if (r.rc == FPM_OK) {
                EXPECT_PRED_FORMAT2(SameBytes, image, rec.first(image.size()));
                EXPECT_TRUE(rec.untouchedFrom(image.size()));
            }
            EXPECT_EQ(r.scanReports, ScanReports::take());
        });
    }
    EXPECT_EQ(FPM_ERR_INVALID_PARAM, FPM_ReadImage(nullptr));
}

// The request carries the default chunk size, and the module's chunks follow it.
TEST_F(ImageTest, ReadImageAsksForTheDefaultChunkSize) {
    // 30 * 20 binary pixels are 600 bits, 75 bytes, which makes a record of 103 bytes.
    const Bytes image = recordBytes(30, 20, 1, testPattern(75));
    // Must come before the read, since the request takes its chunk size from this setting: 256
    // here instead of the 4096 seen in the rows above.
    FPM_SetDefaultPacketSize(256);
    peer.expect(packet(0x84, 0, 256)).reply(packet(0x84, 0, static_cast<std::uint32_t>(image.size()), 0x61));
    // With 64 the 103 bytes need more than one packet, whereas 256 would hold them all in a single
    // one.
    giveDataPackets(peer.script(), false, 0x84, image, 64);
    open();
    RecordBuffer rec;
    EXPECT_EQ(FPM_OK, FPM_ReadImage(rec.get()));
    EXPECT_PRED_FORMAT2(SameBytes, image, rec.first(image.size()));
    peer.finish();
}
