// SPDX-License-Identifier: Apache-2.0
#include "views/record_picture.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace orv {

// Converts a fingerprint record into a bitmap that is freed on return, then copies it row by row,
// flipped, into a QImage that owns its pixels; a missing record, failed conversion or empty size
// gives a null image.
QImage record_picture(const ImageRecord* record) {
    if (!record) return {};
    std::unique_ptr<GreyBitmap, void (*)(void*)> bmp(FPM_ConvertToBitmap(record), std::free);
    if (!bmp || bmp->width <= 0 || bmp->height <= 0) return {};
    QImage img(bmp->width, bmp->height, QImage::Format_Grayscale8);
    const std::uint8_t* rows = FPM_BITMAP_ROWS(bmp.get());
    // The bitmap's rows run bottom to top.
    for (int y = 0; y < bmp->height; ++y)
        std::memcpy(img.scanLine(bmp->height - 1 - y), rows + static_cast<std::size_t>(y) * bmp->stride,
                    static_cast<std::size_t>(bmp->width));
    return img;
}

}  // namespace orv
