// SPDX-License-Identifier: Apache-2.0
// FPM_LoadImage over damaged .bmp files, into a record buffer of exactly the documented room, then the
// record made into a bitmap. The save (an atomic write flushed to disk) is left out: it would take most
// of the time and none of the loader's paths.
#include "fuzz_support.hpp"

using namespace fpmfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile file("in.bmp", data, size);
    auto* record = static_cast<ImageRecord*>(std::malloc(FPM_MAX_IMAGE_RECORD));
    const int rc = FPM_LoadImage(file.path(), record);
    check(rc == FPM_OK || rc == FPM_ERR_MEMORY || rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT, "FPM_LoadImage", rc);
    if (rc == FPM_OK) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(record->width) * record->height;
        check(record->format == FPM_IMAGE_FORMAT_GREY && record->dataSize == pixels, "record header", record->dataSize);
        check(FPM_IMAGE_HEADER_SIZE + pixels <= FPM_MAX_IMAGE_RECORD, "record beyond the room",
              static_cast<long>(pixels));
        GreyBitmap* bitmap = FPM_ConvertToBitmap(record);
        check(bitmap != nullptr, "a loaded record converts");
        check(bitmap->width == static_cast<std::int32_t>(record->width) &&
                  bitmap->height == static_cast<std::int32_t>(record->height),
              "bitmap dimensions");
        std::free(bitmap);
    }
    std::free(record);
    return 0;
}
