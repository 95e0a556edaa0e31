// SPDX-License-Identifier: Apache-2.0
// Fingerprint images: records from the module, 8-bit grey .bmp files, and grey bitmaps for display.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "fpm/fileio.h"
#include "fpm/services.h"

namespace fpm {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kPaletteBytes = kPaletteEntries * 4;
constexpr uint32_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes + kPaletteBytes;  // 1078

// Rows of an 8-bit bitmap are padded to a multiple of four bytes.
uint64_t strideOf(uint64_t width) { return (width + 3) & ~uint64_t{3}; }

// Width and height that a bitmap can state (signed 32-bit) and that are not empty.
bool drawable(const ImageRecord& r) {
    return r.width > 0 && r.height > 0 && r.width <= INT32_MAX && r.height <= INT32_MAX;
}

// The pixel bytes a record needs when its data covers the whole width x height.
uint64_t wholeImageBytes(const ImageRecord& r) {
    const uint64_t n = static_cast<uint64_t>(r.width) * r.height;
    switch (r.format) {
    case FPM_IMAGE_FORMAT_GREY: return n;
    case FPM_IMAGE_FORMAT_BINARY: return (n + 7) / 8;
    default: return (n + 1) / 2;
    }
}

// The packed area of a 4-bit record: origin and size, each row (width + 1) / 2 bytes, no fill between rows.
struct Area {
    uint32_t x, y, width, height;
    uint64_t rowBytes() const { return (static_cast<uint64_t>(width) + 1) / 2; }
    uint64_t bytes() const { return rowBytes() * height; }
};
Area areaOf(const ImageRecord& r) {
    return {r.areaOrigin & 0xFFFF, r.areaOrigin >> 16, r.areaSize & 0xFFFF, r.areaSize >> 16};
}

// The largest image a record can carry whole: its pixel bytes fit FPM_MAX_IMAGE_RECORD.
constexpr uint64_t kMaxPixelBytes = FPM_MAX_IMAGE_RECORD - FPM_IMAGE_HEADER_SIZE;

// Whether the record's data holds what its format needs: the whole image, or for display of a 4-bit
// record its packed area. Neither the data nor the image may be larger than the largest record, so that
// a header alone never makes the host read or allocate more than such a record.
bool consistent(const ImageRecord& r, bool display) {
    if (!drawable(r)) return false;
    if (r.dataSize > kMaxPixelBytes || wholeImageBytes(r) > kMaxPixelBytes) return false;
    const bool fourBit = r.format != FPM_IMAGE_FORMAT_GREY && r.format != FPM_IMAGE_FORMAT_BINARY;
    const uint64_t needed = display && fourBit ? areaOf(r).bytes() : wholeImageBytes(r);
    return needed <= r.dataSize;
}

// Writes the record's pixels as 8-bit grey into rows of the given stride, the bottom image row first. The
// rows must be zeroed beforehand (fill bytes, and the black around a 4-bit area).
void renderBottomUp(const ImageRecord& r, bool display, uint8_t* rows, uint64_t stride) {
    const uint8_t* pix = reinterpret_cast<const uint8_t*>(&r) + FPM_IMAGE_HEADER_SIZE;
    const uint64_t w = r.width, h = r.height;
    auto row = [&](uint64_t y) { return rows + (h - 1 - y) * stride; };
    if (r.format == FPM_IMAGE_FORMAT_GREY) {
        for (uint64_t y = 0; y < h; ++y) std::memcpy(row(y), pix + y * w, w);
        return;
    }
    if (r.format == FPM_IMAGE_FORMAT_BINARY) {
        uint64_t i = 0;
        for (uint64_t y = 0; y < h; ++y) {
            uint8_t* out = row(y);
            for (uint64_t x = 0; x < w; ++x, ++i) out[x] = (pix[i / 8] >> (i % 8)) & 1 ? 255 : 0;
        }
        return;
    }
    if (!display) {
        // Saving reads the packed bytes as covering the whole image.
        uint64_t i = 0;
        for (uint64_t y = 0; y < h; ++y) {
            uint8_t* out = row(y);
            for (uint64_t x = 0; x < w; ++x, ++i) {
                const uint8_t b = pix[i / 2];
                out[x] = static_cast<uint8_t>((i % 2 ? b >> 4 : b & 0x0F) * 16);
            }
        }
        return;
    }
    // Display draws the packed area on black; what lies outside the image is not drawn.
    const Area a = areaOf(r);
    for (uint64_t ay = 0; ay < a.height && a.y + ay < h; ++ay) {
        const uint8_t* in = pix + ay * a.rowBytes();
        uint8_t* out = row(a.y + ay);
        for (uint64_t ax = 0; ax < a.width && a.x + ax < w; ++ax) {
            const uint8_t b = in[ax / 2];
            out[a.x + ax] = static_cast<uint8_t>((ax % 2 ? b >> 4 : b & 0x0F) * 16);
        }
    }
}

void writeGreyPalette(uint8_t* p) {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = static_cast<uint8_t>(i);
        p[4 * i + 3] = 0;
    }
}

// A record announced by the module must fit the caller's room; what arrived must hold the header and the
// pixel bytes the header states, and its width and height must fit those bytes and the largest record.
int checkReceived(const ImageRecord* record, uint32_t bytes) {
    if (bytes < FPM_IMAGE_HEADER_SIZE || record->dataSize > bytes - FPM_IMAGE_HEADER_SIZE) return FPM_ERR_DATA_ERROR;
    if (!consistent(*record, true)) return FPM_ERR_DATA_ERROR;
    return FPM_OK;
}

int transfer(int command, bool scan, uint32_t& param, uint32_t& size, uint8_t& flag) {
    return scan ? FPM_CommandEx(command, &param, &size, &flag, scanFilter) : FPM_Command(command, &param, &size, &flag);
}

int receiveImage(ImageRecord* record, int command, int olderCommand, bool scan) {
    if (record == nullptr) return FPM_ERR_INVALID_PARAM;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(record);
    uint32_t param = 0, size = static_cast<uint32_t>(FPM_GetDefaultPacketSize());
    uint8_t flag = 0;
    int rc = transfer(command, scan, param, size, flag);
    if (rc != FPM_OK) return rc;
    if (flag == FPM_RESULT_SUCCESS) {
        if (size > FPM_MAX_IMAGE_RECORD) return FPM_ERR_DATA_ERROR;
        rc = receiveDataPacketsWhole(command, buffer, size);
        return rc != FPM_OK ? rc : checkReceived(record, size);
    }
    if (flag != FPM_RESULT_UNSUPPORTED) return FPM_GetErrorCode(flag);
    // An older module sends the record as one raw block.
    param = 0, size = 0, flag = 0;
    rc = transfer(olderCommand, scan, param, size, flag);
    if (rc != FPM_OK) return rc;
    if (flag != FPM_RESULT_SUCCESS) return FPM_GetErrorCode(flag);
    if (size > FPM_MAX_IMAGE_RECORD) return FPM_ERR_DATA_ERROR;
    const int n = static_cast<int>(size);
    rc = FPM_ReceiveRawData(buffer, n, transferTimeout(n), 1);
    return rc != FPM_OK ? rc : checkReceived(record, size);
}

int saveImage(const char* path, const ImageRecord* record) {
    if (record == nullptr || !consistent(*record, false)) return FPM_ERR_INVALID_PARAM;
    const uint64_t stride = strideOf(record->width);
    const uint64_t pixelBytes = stride * record->height;
    if (kPixelOffset + pixelBytes > UINT32_MAX) return FPM_ERR_INVALID_PARAM;  // the file cannot state its size
    std::vector<uint8_t> rows;
    try {
        rows.assign(pixelBytes, 0);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
    renderBottomUp(*record, false, rows.data(), stride);

    uint8_t head[kPixelOffset] = {};
    head[0] = 'B';
    head[1] = 'M';
    putLE32(head + 2, static_cast<uint32_t>(kPixelOffset + pixelBytes));
    putLE32(head + 10, kPixelOffset);
    putLE32(head + 14, kInfoHeaderBytes);
    putLE32(head + 18, record->width);
    putLE32(head + 22, record->height);  // positive: rows stored bottom-up
    putLE16(head + 26, 1);
    putLE16(head + 28, 8);
    writeGreyPalette(head + kFileHeaderBytes + kInfoHeaderBytes);

    AtomicFile file(path);
    if (!file.ok() || !file.write(head, sizeof head) || !file.write(rows.data(), rows.size()) || !file.commit())
        return FPM_ERR_FILE;
    return FPM_OK;
}

int loadImage(const char* path, ImageRecord* record) {
    if (record == nullptr) return FPM_ERR_INVALID_PARAM;
    InputFile file(path);
    if (!file.ok()) return FPM_ERR_FILE;
    uint8_t head[kFileHeaderBytes + kInfoHeaderBytes];
    if (!file.read(head, sizeof head)) return FPM_ERR_FILE;
    const uint32_t offset = getLE32(head + 10);
    const uint32_t infoBytes = getLE32(head + 14);
    const int32_t width = static_cast<int32_t>(getLE32(head + 18));
    const int32_t height = static_cast<int32_t>(getLE32(head + 22));
    const uint16_t bitsPerPixel = getLE16(head + 28);
    const uint32_t compression = getLE32(head + 30);
    if (head[0] != 'B' || head[1] != 'M' || infoBytes < kInfoHeaderBytes) return FPM_ERR_FILE_FORMAT;
    if (bitsPerPixel != 8 || compression != 0) return FPM_ERR_FILE_FORMAT;
    // Only bottom-up bitmaps with pixels, whose record fits the largest the caller must have room for.
    if (width <= 0 || height <= 0) return FPM_ERR_FILE_FORMAT;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (FPM_IMAGE_HEADER_SIZE + pixels > FPM_MAX_IMAGE_RECORD) return FPM_ERR_FILE_FORMAT;
    if (static_cast<uint64_t>(offset) < static_cast<uint64_t>(kFileHeaderBytes) + infoBytes) return FPM_ERR_FILE_FORMAT;

    const uint64_t stride = strideOf(static_cast<uint64_t>(width));
    if (!file.skip(static_cast<long>(offset - sizeof head))) return FPM_ERR_FILE;
    if (stride * static_cast<uint64_t>(height) > static_cast<uint64_t>(file.remaining())) return FPM_ERR_FILE;
    std::vector<uint8_t> row;
    try {
        row.resize(stride);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
    uint8_t* out = reinterpret_cast<uint8_t*>(record) + FPM_IMAGE_HEADER_SIZE;
    // The file's first row is the image's bottom row.
    for (int32_t r = 0; r < height; ++r) {
        if (!file.read(row.data(), row.size())) return FPM_ERR_FILE;
        std::memcpy(out + static_cast<uint64_t>(height - 1 - r) * static_cast<uint64_t>(width), row.data(),
                    static_cast<size_t>(width));
    }
    record->width = static_cast<uint32_t>(width);
    record->height = static_cast<uint32_t>(height);
    record->areaOrigin = 0;
    record->areaSize = 0;
    record->format = FPM_IMAGE_FORMAT_GREY;
    record->dataSize = static_cast<uint32_t>(pixels);
    record->reserved = 0;
    return FPM_OK;
}

GreyBitmap* convertToBitmap(const ImageRecord* record) {
    if (record == nullptr || !consistent(*record, true)) return nullptr;
    const uint64_t stride = strideOf(record->width);
    if (stride > INT32_MAX) return nullptr;
    const uint64_t rowBytes = stride * record->height;
    const uint64_t total = sizeof(GreyBitmap) + kPaletteBytes + rowBytes;
    if (total > SIZE_MAX) return nullptr;
    void* block = std::calloc(1, static_cast<size_t>(total));
    if (block == nullptr) return nullptr;
    auto* bitmap = static_cast<GreyBitmap*>(block);
    bitmap->width = static_cast<int32_t>(record->width);
    bitmap->height = static_cast<int32_t>(record->height);
    bitmap->stride = static_cast<int32_t>(stride);
    bitmap->paletteEntries = kPaletteEntries;
    writeGreyPalette(FPM_BITMAP_PALETTE(bitmap));
    renderBottomUp(*record, true, FPM_BITMAP_ROWS(bitmap), stride);
    return bitmap;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_ScanImage(ImageRecord* record) {
    return receiveImage(record, FPM_CMD_SI_WITH_EXTENDED_DATA_PROTOCOL, FPM_CMD_SCAN_IMAGE, true);
}

FPM_API int FPM_ReadImage(ImageRecord* record) {
    return receiveImage(record, FPM_CMD_RI_WITH_EXTENDED_DATA_PROTOCOL, FPM_CMD_READ_IMAGE, false);
}

FPM_API int FPM_SaveImage(const char* path, const ImageRecord* record) { return saveImage(path, record); }

FPM_API int FPM_LoadImage(const char* path, ImageRecord* record) { return loadImage(path, record); }

FPM_API GreyBitmap* FPM_ConvertToBitmap(const ImageRecord* record) { return convertToBitmap(record); }

}  // extern "C"
