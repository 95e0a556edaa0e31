// SPDX-License-Identifier: Apache-2.0
// Identification (1:N) and verification (1:1) by live scan, host template and host image, and the
// verification of a live finger against templates the host sends (0x22).
//
// Identification answers 0x61 with the user in param and the sub-ID in size, 0x69 when no template
// matches; verification answers 0x61 with the sub-ID in size, 0x69 for an unknown user, 0x6A when the
// finger is not the user's. A match passes the user's rules first (see fp::admit): blacklist 0x90,
// authentication type "reject" 0x93, a duress finger 0x91, the entrance limit 0x94; a user of
// authentication type "bypass" passes a verification without a fingerprint check. An image the module
// cannot read a finger from is refused with 0x63.
#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;
using fp::Scan;
using fp::Want;

constexpr std::uint32_t kMaxHostTemplates = User::kMaxTemplates;

std::optional<std::uint32_t> finger_of_template(const Bytes& t) {
    const auto info = sensor::decode_template(t);
    return info ? std::optional(info->finger) : std::nullopt;
}

// 0x11: param 0.
void identify(Exchange& x) {
    fp::scan_finger(x, Want::Enrolled, 0, [](Exchange& x, const Scan& s) { fp::answer_identify(x, s.finger); });
}

// 0x08: param = user ID.
void verify(Exchange& x) {
    const User* u = x.module().store().find(x.param());
    if (!u) return x.answer(kNotFound, x.param());
    if (u->auth_type == 1) return fp::answer_verify(x, x.param(), std::nullopt);
    fp::scan_finger(x, Want::OfUser, x.param(),
                    [](Exchange& x, const Scan& s) { fp::answer_verify(x, x.param(), s.finger); });
}

// Receives the raw block a request announced in its size field (at most `max` bytes), then `use`.
void with_raw_block(Exchange& x, std::uint32_t max, std::function<void(Exchange&, Bytes&)> use) {
    if (x.size() == 0 || x.size() > max) return x.answer(kDataError, x.param());
    x.receive_raw_block(x.size(), [use = std::move(use)](Exchange& x, RawStatus st, Bytes& data) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut, x.param());
        if (st == RawStatus::BadEnd) return x.answer(kDataError, x.param());
        use(x, data);
    });
}

// 0x13: size = template size, the template as a raw block.
void identify_template(Exchange& x) {
    with_raw_block(x, 0xFFFF, [](Exchange& x, Bytes& t) { fp::answer_identify(x, finger_of_template(t)); });
}

// 0x10: param = user ID, size = template size, the template as a raw block.
void verify_template(Exchange& x) {
    with_raw_block(x, 0xFFFF, [](Exchange& x, Bytes& t) { fp::answer_verify(x, x.param(), finger_of_template(t)); });
}

// A host image is read like a scan; then the answer of identification or verification.
void match_image(Exchange& x, const Bytes& pixels, bool identification) {
    const auto finger = sensor::decode_image(pixels);
    if (!finger) return x.answer(kScanFail, x.param());
    fp::record_scan(x.module(), *finger);
    x.scan_success();
    if (identification) fp::answer_identify(x, finger);
    else fp::answer_verify(x, x.param(), finger);
}

// 0x12 and 0x09: the pixels as a raw block after the request.
void match_image_raw(Exchange& x) {
    const bool identification = x.command() == fp::cmd::kIdentifyImage;
    with_raw_block(x, fp::kMaxImageBytes,
                   [identification](Exchange& x, Bytes& pixels) { match_image(x, pixels, identification); });
}

// 0x81 and 0x82: size = image bytes; the pixels follow over data packets once the module has said yes.
void match_image_x(Exchange& x) {
    const bool identification = x.command() == fp::cmd::kIdentifyImageX;
    if (x.size() == 0 || x.size() > fp::kMaxImageBytes) return x.answer(kDataError, x.param());
    if (!identification && !x.module().store().find(x.param())) return x.answer(kNotFound, x.param());
    x.answer(kSuccess, x.param());
    x.receive_data_packets(x.size(), [identification](Exchange& x, bool ok, Bytes& pixels) {
        if (!ok) return;
        match_image(x, pixels, identification);
    });
}

// 0x22: param = template count (1 to 10), size = template size; the templates as one raw block,
// separated by 0x0A. Then a live finger is matched against them only: 0x61 with the index of the
// matching template in size, or 0x6A.
void verify_host_template(Exchange& x) {
    const std::uint32_t count = x.param(), size = x.size();
    if (count == 0 || count > kMaxHostTemplates || size == 0 || size > 0xFFFF) return x.answer(kDataError);
    x.receive_raw_block(count * (size + 1) - 1, [count, size](Exchange& x, RawStatus st, Bytes& block) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut);
        if (st == RawStatus::BadEnd) return x.answer(kDataError);
        std::vector<std::optional<std::uint32_t>> fingers;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = std::size_t{i} * (size + 1);
            if (i + 1 < count && block[at + size] != wire::kEnd) return x.answer(kDataError);
            fingers.push_back(finger_of_template(
                Bytes(block.begin() + static_cast<long>(at), block.begin() + static_cast<long>(at + size))));
        }
        std::uint32_t demo = 0;
        for (const auto& f : fingers)
            if (f) {
                demo = *f;
                break;
            }
        fp::scan_finger(x, demo ? Want::Same : Want::Enrolled, demo,
                        [fingers = std::move(fingers)](Exchange& x, const Scan& s) {
                            for (std::uint32_t i = 0; i < fingers.size(); ++i)
                                if (fingers[i] == s.finger) return x.answer(kSuccess, 0, i);
                            x.answer(kNotMatch);
                        });
    });
}

}  // namespace

void add_match_commands(Registry& r) {
    r.add(fp::cmd::kIdentify, identify);
    r.add(fp::cmd::kVerify, verify);
    r.add(fp::cmd::kIdentifyTemplate, identify_template);
    r.add(fp::cmd::kVerifyTemplate, verify_template);
    r.add(fp::cmd::kIdentifyImage, match_image_raw);
    r.add(fp::cmd::kVerifyImage, match_image_raw);
    r.add(fp::cmd::kIdentifyImageX, match_image_x);
    r.add(fp::cmd::kVerifyImageX, match_image_x);
    r.add(fp::cmd::kVerifyHostTemplate, verify_host_template);
}

}  // namespace fpmsim
