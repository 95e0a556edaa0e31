// SPDX-License-Identifier: Apache-2.0
// Fingerprint images against the module simulator, over TCP and the pty: scanned and read in the grey,
// binary and 4-bit formats, saved as .bmp files and loaded back, turned into display bitmaps, and the
// loaded picture still recognised as its finger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "integration/fingerprint_sim.hpp"

using namespace fpmtest;
using fpmsim::Simulator;

namespace {

class ImageSim : public FingerprintSimTest {};
INSTANTIATE_TEST_SUITE_P(Lines, ImageSim, bothLines(), lineName);

constexpr uint32_t kWidth = 272, kHeight = 320;

// The 8-bit grey picture a record stands for: binary pixels LSB first, 1 white; 4-bit pixels low
// nibble first, nibble n as n x 16.
Bytes greyOf(const ImageRecord* r) {
    const uint8_t* p = FPM_IMAGE_PIXELS(r);
    const std::size_t n = static_cast<std::size_t>(r->width) * r->height;
    Bytes g(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (r->format) {
        case FPM_IMAGE_FORMAT_GREY: g[i] = p[i]; break;
        case FPM_IMAGE_FORMAT_BINARY: g[i] = (p[i / 8] >> (i % 8)) & 1 ? 255 : 0; break;
        default: g[i] = static_cast<uint8_t>(((i % 2) ? p[i / 2] >> 4 : p[i / 2] & 0x0F) * 16); break;
        }
    }
    return g;
}

struct FreeBitmap {
    void operator()(GreyBitmap* b) const { std::free(b); }
};
using BitmapPtr = std::unique_ptr<GreyBitmap, FreeBitmap>;

// The bitmap's rows, bottom-up in memory, as a top-down picture without fill bytes.
Bytes pictureOf(const GreyBitmap* b) {
    Bytes out;
    const uint8_t* rows = FPM_BITMAP_ROWS(const_cast<GreyBitmap*>(b));
    for (int32_t y = b->height - 1; y >= 0; --y) {
        const uint8_t* row = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(b->stride);
        out.insert(out.end(), row, row + b->width);
    }
    return out;
}

}  // namespace

// Each image format: the scan and the read of the last scan give the same record; saved and loaded it
// is the same grey picture, a second save of the loaded record writes the same file, the display bitmap
// shows that picture, and the loaded picture identifies the finger it was scanned from.
TEST_P(ImageSim, EveryFormatSurvivesBitmapFilesAndStaysItsFinger) {
    struct Row {
        const char* name;
        uint32_t parameter;
        uint32_t format;
        uint32_t dataSize;
    };
    const Row rows[] = {
        {"Gray", 0x30, FPM_IMAGE_FORMAT_GREY, kWidth * kHeight},
        {"Binary", 0x31, FPM_IMAGE_FORMAT_BINARY, kWidth * kHeight / 8},
        {"4 bit gray", 0x32, FPM_IMAGE_FORMAT_GREY4, kWidth * kHeight / 2},
    };
    auto sim = start();
    sim->enroll(0, 3, 7);
    sim->enroll(0, 4, 8);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, r.parameter));
        ImageBuffer scanned, read, loaded, reloaded;
        {
            FingerFeeder feeder(*sim, {7});
            ASSERT_EQ(FPM_OK, FPM_ScanImage(scanned.record()));
        }
        const ImageRecord* rec = scanned.record();
        EXPECT_EQ(kWidth, rec->width);
        EXPECT_EQ(kHeight, rec->height);
        EXPECT_EQ(r.format, rec->format);
        ASSERT_EQ(r.dataSize, rec->dataSize);
        ASSERT_EQ(FPM_OK, FPM_ReadImage(read.record()));
        EXPECT_PRED_FORMAT2(SameBytes, scanned.bytes(), read.bytes());
        const Bytes grey = greyOf(rec);

        ScratchFile bmp("fpm-image.bmp"), again("fpm-image-again.bmp");
        ASSERT_EQ(FPM_OK, FPM_SaveImage(bmp.c_str(), rec));
        const Bytes file = readFile(bmp.path());
        ASSERT_EQ(1078u + kWidth * kHeight, file.size());  // 272 is a multiple of 4: no fill bytes
        EXPECT_EQ('B', file[0]);
        EXPECT_EQ('M', file[1]);
        EXPECT_EQ(file.size(), le32At(file, 2));
        EXPECT_EQ(1078u, le32At(file, 10));
        EXPECT_EQ(kHeight, le32At(file, 22)) << "positive: bottom-up";
        EXPECT_EQ(8, file[28]);
        EXPECT_EQ((Bytes{100, 100, 100, 0}), Bytes(file.begin() + 54 + 400, file.begin() + 54 + 404));
        // The file's first row is the picture's bottom row.
        EXPECT_TRUE(std::equal(grey.end() - kWidth, grey.end(), file.begin() + 1078));

        ASSERT_EQ(FPM_OK, FPM_LoadImage(bmp.c_str(), loaded.record()));
        EXPECT_EQ(kWidth, loaded.record()->width);
        EXPECT_EQ(kHeight, loaded.record()->height);
        EXPECT_EQ(uint32_t{FPM_IMAGE_FORMAT_GREY}, loaded.record()->format);
        ASSERT_EQ(kWidth * kHeight, loaded.record()->dataSize);
        EXPECT_PRED_FORMAT2(SameBytes, grey, loaded.pixelBytes());
        ASSERT_EQ(FPM_OK, FPM_SaveImage(again.c_str(), loaded.record()));
        EXPECT_TRUE(file == readFile(again.path())) << "saving what was loaded writes the same file";
        ASSERT_EQ(FPM_OK, FPM_LoadImage(again.c_str(), reloaded.record()));
        EXPECT_TRUE(loaded.bytes() == reloaded.bytes());

        for (ImageRecord* source : {scanned.record(), loaded.record()}) {
            BitmapPtr bitmap(FPM_ConvertToBitmap(source));
            ASSERT_NE(nullptr, bitmap);
            EXPECT_EQ(static_cast<int32_t>(kWidth), bitmap->width);
            EXPECT_EQ(static_cast<int32_t>(kHeight), bitmap->height);
            EXPECT_EQ(static_cast<int32_t>(kWidth), bitmap->stride);
            EXPECT_EQ(256u, bitmap->paletteEntries);
            EXPECT_EQ(0xFF, FPM_BITMAP_PALETTE(bitmap.get())[4 * 255 + 1]);
            EXPECT_PRED_FORMAT2(SameBytes, grey, pictureOf(bitmap.get()));
        }

        uint32_t user = 0;
        uint8_t sub = 0xEE;
        ASSERT_EQ(FPM_OK, FPM_IdentifyImage(loaded.record()->dataSize, loaded.pixels(), &user, &sub));
        EXPECT_EQ(3u, user);
        EXPECT_EQ(0, sub);
        EXPECT_EQ(FPM_ERR_NOT_MATCH, FPM_VerifyImage(loaded.record()->dataSize, loaded.pixels(), 4, &sub));
    }
}

// The read image is that of the last scan, in the format in force when it is read; before any scan
// there is none.
TEST_P(ImageSim, ReadImageGivesTheLastScanInTheFormatInForce) {
    auto sim = start();
    ImageBuffer image, grey;
    EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_ReadImage(image.record()));
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x31));
    {
        FingerFeeder feeder(*sim, {42});
        uint32_t user = 0;
        uint8_t sub = 0;
        EXPECT_EQ(FPM_ERR_NOT_FOUND, FPM_Identify(&user, &sub));
    }
    ASSERT_EQ(FPM_OK, FPM_ReadImage(image.record()));
    EXPECT_EQ(uint32_t{FPM_IMAGE_FORMAT_BINARY}, image.record()->format);
    ASSERT_EQ(FPM_OK, FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, 0x30));
    ASSERT_EQ(FPM_OK, FPM_ReadImage(grey.record()));
    ASSERT_EQ(uint32_t{FPM_IMAGE_FORMAT_GREY}, grey.record()->format);
    // The grey picture of that scan enrols finger 42.
    uint32_t id = 0, quality = 0;
    ASSERT_EQ(FPM_OK,
              FPM_EnrollImage(9, FPM_ENROLL_OPTION_NONE, grey.record()->dataSize, grey.pixels(), &id, &quality));
    EXPECT_EQ(std::vector<uint32_t>{42}, fingersOf(*sim, 9));
}
