/* SPDX-License-Identifier: Apache-2.0 */
// The virtual sensor: what the module makes of a finger. Templates and images are derived from the
// finger's identity, so that matching them gives true answers, and decode back to it.
//
// Template (any size of at least kMinTemplate bytes):
//     0  'F' 'P'        marker
//     2  1              layout version
//     3  quality        image quality of the scan, 40 to 99
//     4  finger ID      32-bit little-endian
//     8  scan number    16-bit little-endian: which scan of the finger this is
//    10  ID check       16 bits derived from the finger ID
//    12  finger word    32 bits derived from the finger ID
//    16  body           one byte per position, a stream derived from the finger ID alone, with about
//                       one byte in 64 changed by the scan number
// A template matches finger F when its header names F and at least 7/8 of its body bytes are those of
// F's stream. The body does not depend on the template size, so a template cut short (a host that
// sends the first 384 bytes of a 1016-byte template) still matches its finger.
//
// Image (kImageWidth x kImageHeight pixels): a ridge pattern (whorl, loop or arch) shaped by the
// finger ID and shifted a little per scan, on a white background; the top-left corner carries the
// finger ID as a strip of black and white bars in the first pixels of the first rows, which survives
// every pixel format and a round trip through an 8-bit bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/wire.h"

namespace fpmsim::sensor {

inline constexpr std::size_t kMinTemplate = 32;
inline constexpr std::uint32_t kImageWidth = 272;
inline constexpr std::uint32_t kImageHeight = 320;
inline constexpr std::size_t kImageHeader = 28;  // seven 32-bit words before the pixels

// Image formats of parameter 0x6C (and the format word of an image record).
enum class ImageFormat : std::uint32_t { Grey = 0, Binary = 1, Grey4 = 2 };
ImageFormat image_format(std::uint32_t parameter_6c);

// Image quality (40 to 99) of scan `scan` of a finger.
std::uint8_t quality(std::uint32_t finger, std::uint32_t scan);

// The template of scan `scan` of `finger`, `size` bytes (at least kMinTemplate).
Bytes make_template(std::uint32_t finger, std::uint32_t scan, std::size_t size);

struct TemplateInfo {
    std::uint32_t finger = 0;
    std::uint16_t scan = 0;
    std::uint8_t quality = 0;
};
// The finger a template stems from, or nullopt when the bytes are not a template of any finger.
std::optional<TemplateInfo> decode_template(std::span<const std::uint8_t> t);

// The same template at another size: re-made when it decodes, otherwise cut or padded with zeros.
Bytes resize_template(std::span<const std::uint8_t> t, std::size_t size);

// The grey pixels (kImageWidth x kImageHeight, rows top to bottom, 0 black to 255 white).
Bytes render_grey(std::uint32_t finger, std::uint32_t scan);

// A whole image record: the 28-byte header, then the pixels in `format`.
Bytes image_record(std::uint32_t finger, std::uint32_t scan, ImageFormat format);

// Pixels of a record in `format` from grey pixels (width x height).
Bytes pack_pixels(std::span<const std::uint8_t> grey, ImageFormat format);
// Grey pixels of `count` pixels from packed ones, as the host expands them (binary: 0 or 255;
// 4-bit: nibble x 16, the first pixel in the low nibble).
Bytes unpack_pixels(std::span<const std::uint8_t> packed, ImageFormat format, std::size_t count);

// The finger whose identity strip an image carries. Takes grey pixels (what a host sends), and also
// packed binary or 4-bit pixels, with or without the 28-byte record header in front.
std::optional<std::uint32_t> decode_image(std::span<const std::uint8_t> pixels);

}  // namespace fpmsim::sensor
