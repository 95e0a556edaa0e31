// SPDX-License-Identifier: Apache-2.0
// FPM_ConvertToBitmap over image records as a module could send them: the record lies in a buffer of the
// documented room (FPM_MAX_IMAGE_RECORD), and whatever its header says, the bitmap stays within what such a
// record can describe and every row of it can be read.
#include "fuzz_support.hpp"

using namespace fpmfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > FPM_MAX_IMAGE_RECORD) return -1;
    auto* room = static_cast<std::uint8_t*>(std::calloc(1, FPM_MAX_IMAGE_RECORD));
    std::memcpy(room, data, size);
    const auto* record = reinterpret_cast<const ImageRecord*>(room);
    GreyBitmap* bitmap = FPM_ConvertToBitmap(record);
    if (bitmap != nullptr) {
        check(bitmap->width == static_cast<std::int32_t>(record->width) &&
                  bitmap->height == static_cast<std::int32_t>(record->height),
              "bitmap dimensions");
        check(bitmap->stride >= bitmap->width && bitmap->stride % 4 == 0, "stride", bitmap->stride);
        const std::uint64_t rows = static_cast<std::uint64_t>(bitmap->stride) *
                                   static_cast<std::uint64_t>(bitmap->height);
        // Grey is one byte per pixel; binary packs eight pixels in a byte of the record.
        check(rows <= 8ull * FPM_MAX_IMAGE_RECORD + 4ull * static_cast<std::uint64_t>(bitmap->height),
              "bitmap beyond what a record can describe", static_cast<long>(rows));
        const std::uint8_t* px = FPM_BITMAP_ROWS(bitmap);
        unsigned sum = 0;
        for (std::uint64_t i = 0; i < rows; i += 4096) sum += px[i];
        sum += px[rows - 1];
        check(sum < 0xFFFFFFFFu, "rows readable");
        std::free(bitmap);
    }
    std::free(room);
    return 0;
}
