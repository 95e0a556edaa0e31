// SPDX-License-Identifier: Apache-2.0
#include "sim/sensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fpmsim::sensor {

namespace {

constexpr std::size_t kHeader = 16;
constexpr std::uint8_t kVersion = 1;

// The SplitMix64 step. Each operation is invertible modulo 2^64, so different inputs never collide
// before a caller cuts the result down.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The constant's low 32 bits are zero, so the XOR keeps the finger number whole and different
// fingers get different seeds.
std::uint64_t finger_seed(std::uint32_t finger) { return mix(0xF1A6E500000000ull ^ finger); }

std::uint16_t id_check(std::uint32_t finger) { return static_cast<std::uint16_t>(mix(finger_seed(finger)) >> 17); }
std::uint32_t finger_word(std::uint32_t finger) {
    return static_cast<std::uint32_t>(mix(finger_seed(finger) + 1) >> 9);
}

// Byte `i` of a finger's body stream.
std::uint8_t stream_byte(std::uint64_t seed, std::size_t i) {
    // One hash supplies eight bytes, low byte first: byte 9 is bits 8 to 15 of mix(seed + 3). A
    // byte depends on its position only, never on the template's length.
    return static_cast<std::uint8_t>(mix(seed + 2 + i / 8) >> (8 * (i % 8)));
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// ---- identity strip of images ----

constexpr std::uint8_t kPreamble = 0xB2;
constexpr int kStripBits = 8 + 32 + 16;
constexpr int kStripPixels = 2 * kStripBits;  // every bit as two pixels
constexpr int kStripRows = 6;

// The preamble goes out high bit first, the finger number and check low bit first; read_strip must
// undo exactly this order.
bool strip_bit(std::uint32_t finger, int i) {
    if (i < 8) return (kPreamble >> (7 - i)) & 1;
    if (i < 40) return (finger >> (i - 8)) & 1;
    return (id_check(finger) >> (i - 40)) & 1;
}

// Reads the strip through `pixel(i)` (true = white). nullopt unless preamble and check agree.
template <class Pixel>
std::optional<std::uint32_t> read_strip(Pixel pixel) {
    bool bits[kStripBits];
    for (int i = 0; i < kStripBits; ++i) {
        const bool a = pixel(2 * i), b = pixel(2 * i + 1);
        // Both pixels of a bit must agree, which also exposes a wrong guess at the pixel format.
        if (a != b) return std::nullopt;
        bits[i] = a;
    }
    std::uint8_t pre = 0;
    for (int i = 0; i < 8; ++i) pre = static_cast<std::uint8_t>(pre << 1 | bits[i]);
    if (pre != kPreamble) return std::nullopt;
    std::uint32_t finger = 0;
    for (int i = 0; i < 32; ++i) finger |= std::uint32_t{bits[8 + i]} << i;
    std::uint16_t check = 0;
    for (int i = 0; i < 16; ++i) check = static_cast<std::uint16_t>(check | bits[40 + i] << i);
    if (check != id_check(finger)) return std::nullopt;
    return finger;
}

// A wrong format fails in read_strip. Binary pixels begin F3 30; taken as grey that is one white
// and one black pixel, an unequal pair. Each size test covers the whole strip: 112 bytes grey, 14
// binary, 56 at four bits.
std::optional<std::uint32_t> decode_at(std::span<const std::uint8_t> p) {
    if (p.size() >= kStripPixels)
        if (auto f = read_strip([&](int i) { return p[i] >= 128; })) return f;
    if (p.size() >= kStripPixels / 8)
        if (auto f = read_strip([&](int i) { return (p[i / 8] >> (i % 8)) & 1; })) return f;
    if (p.size() >= kStripPixels / 2)
        if (auto f = read_strip([&](int i) { return ((p[i / 2] >> (i % 2 ? 4 : 0)) & 0x0F) >= 8; })) return f;
    return std::nullopt;
}

}  // namespace

ImageFormat image_format(std::uint32_t v) {
    if (v == 0x30) return ImageFormat::Grey;
    if (v == 0x32) return ImageFormat::Grey4;
    return ImageFormat::Binary;
}

std::uint8_t quality(std::uint32_t finger, std::uint32_t scan) {
    const std::uint64_t h = finger_seed(finger);
    // The first two terms are fixed per finger (45 to 89) and the scan adds 0 to 10, so the sum
    // stays within 45 to 99.
    return static_cast<std::uint8_t>(45 + h % 45 + mix(h ^ scan) % 11);
}

Bytes make_template(std::uint32_t finger, std::uint32_t scan, std::size_t size) {
    // Raising small sizes keeps the header writes in bounds and the body non-empty, which the
    // modulo by body below relies on.
    size = std::max(size, kMinTemplate);
    Bytes t(size);
    t[0] = 'F';
    t[1] = 'P';
    t[2] = kVersion;
    t[3] = quality(finger, scan);
    put32(&t[4], finger);
    put16(&t[8], static_cast<std::uint16_t>(scan));
    put16(&t[10], id_check(finger));
    put32(&t[12], finger_word(finger));
    const std::uint64_t seed = finger_seed(finger);
    const std::size_t body = size - kHeader;
    for (std::size_t i = 0; i < body; ++i) t[kHeader + i] = stream_byte(seed, i);
    // What differs from one scan of the finger to the next.
    if (scan != 0) {
        // A 1016-byte template has a 1000-byte body and so at most 15 changed bytes, far fewer
        // than the 125 decode_template tolerates. Bodies under 64 bytes get no changes, and scan 0
        // leaves the stream untouched.
        const std::size_t changes = body / 64;
        for (std::size_t j = 0; j < changes; ++j) {
            // The XOR value taken from h is 1 to 255, never 0, so each single hit really alters
            // its byte.
            const std::uint64_t h = mix(seed ^ (std::uint64_t{scan} << 32) ^ (j * 0x100000001B3ull));
            t[kHeader + h % body] ^= static_cast<std::uint8_t>(1 + (h >> 40) % 255);
        }
    }
    return t;
}

std::optional<TemplateInfo> decode_template(std::span<const std::uint8_t> t) {
    if (t.size() < kMinTemplate || t[0] != 'F' || t[1] != 'P' || t[2] != kVersion) return std::nullopt;
    const std::uint32_t finger = wire::get_le32(&t[4]);
    if (wire::get_le16(&t[10]) != id_check(finger) || wire::get_le32(&t[12]) != finger_word(finger))
        return std::nullopt;
    const std::uint64_t seed = finger_seed(finger);
    const std::size_t body = t.size() - kHeader;
    std::size_t same = 0;
    for (std::size_t i = 0; i < body; ++i) same += t[kHeader + i] == stream_byte(seed, i);
    if (same * 8 < body * 7) return std::nullopt;
    return TemplateInfo{finger, wire::get_le16(&t[8]), t[3]};
}

Bytes resize_template(std::span<const std::uint8_t> t, std::size_t size) {
    if (t.size() == size) return Bytes(t.begin(), t.end());
    // Growing by zero padding would break the match: 384 bytes padded to 1016 keep only about 370
    // of 1000 body bytes. Sizes below the minimum are cut instead, since make_template would
    // return more bytes than asked for.
    if (const auto info = decode_template(t); info && size >= kMinTemplate) {
        Bytes r = make_template(info->finger, info->scan, size);
        r[3] = info->quality;
        return r;
    }
    Bytes r(size, 0);
    std::copy_n(t.begin(), std::min(size, t.size()), r.begin());
    return r;
}

Bytes render_grey(std::uint32_t finger, std::uint32_t scan) {
    constexpr double kPi = std::numbers::pi;
    const int w = static_cast<int>(kImageWidth), h = static_cast<int>(kImageHeight);
    const std::uint64_t s = finger_seed(finger);
    const int kind = static_cast<int>(mix(s ^ 0x4B1Dull) % 3);  // 0 whorl, 1 loop, 2 arch
    const double period = 7.0 + static_cast<double>((s >> 8) % 31) / 10.0;
    // Only the shift and the noise depend on the scan; the pattern's shape comes from the seed
    // alone.
    const std::uint64_t v = mix(s ^ (0x5CA9ull << 40) ^ scan);
    const double shift_x = static_cast<double>(v % 7) - 3.0, shift_y = static_cast<double>((v >> 8) % 7) - 3.0;
    const double cx = w / 2.0 + static_cast<double>((s >> 16) % 41) - 20.0 + shift_x;
    const double cy = h / 2.0 + 5.0 + static_cast<double>((s >> 24) % 41) - 20.0 + shift_y;
    // Loops and arches lean a little to one side, never far.
    const double angle = (static_cast<double>((s >> 32) % 61) - 30.0) * kPi / 180.0;
    const double wa = static_cast<double>((s >> 40) % 628) / 100.0, wb = static_cast<double>((s >> 48) % 628) / 100.0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // The print's outline stays put while the pattern shifts inside it. Its top is at y = 165 -
    // 138 = 27, clear of the strip rows.
    const double ex = w / 2.0, ey = h / 2.0 + 5.0, rx = w / 2.0 - 18.0, ry = h / 2.0 - 22.0;

    Bytes px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double nx = (x - ex) / rx, ny = (y - ey) / ry;
            const double e = nx * nx + ny * ny;
            if (e >= 1.0) continue;
            // The skin is not flat: bend the coordinates a little.
            const double bx = x + 5.0 * std::sin(y / 41.0 + wa), by = y + 5.0 * std::sin(x / 47.0 + wb);
            const double dx = bx - cx, dy = by - cy;
            // Coordinates relative to the core, turned by the lean: u runs across and t downwards,
            // so negative t lies above the core.
            const double u = dx * ca + dy * sa, t = -dx * sa + dy * ca;
            double phase = 0;
            if (kind == 0) {
                // Whorl: rings around the core.
                phase = 2 * kPi * std::sqrt(u * u + 0.8 * t * t) / period;
            } else if (kind == 1) {
                // Loop: half rings above the core, running on downwards as parallel ridges.
                phase = 2 * kPi * (t < 0 ? std::sqrt(u * u + t * t) : std::abs(u)) / period;
            } else {
                // Arch: ridges from side to side with a rise in the middle.
                phase = 2 * kPi * (t + 22.0 * std::exp(-u * u / (2 * 45.0 * 45.0))) / period;
            }
            const std::uint64_t n = mix(s ^ (std::uint64_t(y) << 16 | std::uint64_t(x)) ^ (std::uint64_t{scan} << 40));
            const double noise = static_cast<double>(n % 25) - 12.0;
            // Pressure fades towards the edge of the print.
            const double fade = e < 0.8 ? 1.0 : (1.0 - e) / 0.2;
            // At full pressure ridges come out near 16 and valleys near 240. Near the rim the
            // noise can lift g to almost 267, so it is clamped before the narrowing cast.
            const double g = 255.0 - fade * (127.0 - 112.0 * std::cos(phase)) + noise;
            px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
        }
    }
    // Pure black and white keep the bits readable after thresholding or loss of the low four bits.
    for (int r = 0; r < kStripRows; ++r)
        for (int i = 0; i < kStripPixels; ++i)
            px[static_cast<std::size_t>(r) * w + i] = strip_bit(finger, i / 2) ? 255 : 0;
    return px;
}

Bytes pack_pixels(std::span<const std::uint8_t> grey, ImageFormat format) {
    switch (format) {
    case ImageFormat::Grey: return Bytes(grey.begin(), grey.end());
    case ImageFormat::Binary: {
        // Rounded up, so a last partial byte is kept with its unused bits zero.
        Bytes b((grey.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < grey.size(); ++i)
            if (grey[i] >= 128) b[i / 8] = static_cast<std::uint8_t>(b[i / 8] | 1 << (i % 8));
        return b;
    }
    case ImageFormat::Grey4: {
        Bytes b((grey.size() + 1) / 2, 0);
        for (std::size_t i = 0; i < grey.size(); ++i)
            b[i / 2] = static_cast<std::uint8_t>(b[i / 2] | (grey[i] >> 4) << (i % 2 ? 4 : 0));
        return b;
    }
    }
    return {};
}

Bytes unpack_pixels(std::span<const std::uint8_t> packed, ImageFormat format, std::size_t count) {
    Bytes g(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        switch (format) {
        case ImageFormat::Grey:
            if (i < packed.size()) g[i] = packed[i];
            break;
        case ImageFormat::Binary:
            if (i / 8 < packed.size()) g[i] = (packed[i / 8] >> (i % 8)) & 1 ? 255 : 0;
            break;
        case ImageFormat::Grey4:
            if (i / 2 < packed.size())
                g[i] = static_cast<std::uint8_t>(((packed[i / 2] >> (i % 2 ? 4 : 0)) & 0x0F) * 16);
            break;
        }
    }
    return g;
}

Bytes image_record(std::uint32_t finger, std::uint32_t scan, ImageFormat format) {
    const Bytes pixels = pack_pixels(render_grey(finger, scan), format);
    // Words not written below, such as the one at offset 8, stay zero.
    Bytes r(kImageHeader, 0);
    put32(&r[0], kImageWidth);
    put32(&r[4], kImageHeight);
    if (format == ImageFormat::Grey4) put32(&r[12], kImageWidth | kImageHeight << 16);  // the packed area: all
    put32(&r[16], static_cast<std::uint32_t>(format));
    put32(&r[20], static_cast<std::uint32_t>(pixels.size()));
    put32(&r[24], quality(finger, scan));
    r.insert(r.end(), pixels.begin(), pixels.end());
    return r;
}

std::optional<std::uint32_t> decode_image(std::span<const std::uint8_t> pixels) {
    // A record's header cannot pass for a strip: it starts with the width, bytes 10 01, which
    // fails the pair or preamble test in all three formats. The second try then skips it.
    if (auto f = decode_at(pixels)) return f;
    if (pixels.size() > kImageHeader) return decode_at(pixels.subspan(kImageHeader));
    return std::nullopt;
}

}  // namespace fpmsim::sensor
