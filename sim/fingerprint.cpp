// SPDX-License-Identifier: Apache-2.0
#include "sim/fingerprint.h"

#include <algorithm>

#include "sim/params.h"

namespace fpmsim::fp {

using namespace wire::result;

namespace {
// Turns finger presentations into numbered scans, and store lookups into logged answers.
// scan_finger waits for a finger, records the scan through record_scan and hands it to the
// caller's callback. answer_identify and answer_verify look the finger up in the store, pass a
// match through admit for the access rules, and finish in answer_match, which writes the log event
// and then the answer. The module's ScanState carries the scan counter, the last scan and the demo
// policy's position from one command to the next.
constexpr std::uint8_t kPassWhenEmpty = 0x86;
constexpr std::uint8_t kProvisionalEnroll = 0x85;
constexpr std::uint8_t kImageFormat = 0x6C;

// The finger the demo policy presents for `want`. Evaluated only when the policy presents one.
Finger demo_finger(Module& m, Want want, std::uint32_t arg) {
    Store& s = m.store();
    ScanState& st = m.scan_state();
    auto fresh = [&] {
        // Stays above both the highest finger in the store and those already handed out, so a
        // finger presented but never enrolled is not reused: with next_fresh 5 and max_finger 7
        // this gives 8 and leaves next_fresh at 9.
        std::uint32_t f = std::max(st.next_fresh, s.max_finger() + 1);
        if (f == 0) f = 1;
        st.next_fresh = f + 1;
        return f;
    };
    std::optional<std::uint32_t> f;
    switch (want) {
    case Want::Fresh: return Finger{fresh(), false};
    case Want::Same: return Finger{arg, false};
    case Want::Enrolled: f = s.nth_finger(st.demo_turn++); break;
    case Want::OfUser: f = s.finger_of(arg); break;
    case Want::Admin: f = s.admin_finger(false); break;
    case Want::AdminDel: f = s.admin_finger(true); break;
    }
    // When no finger fits the request, the next enrolled one in turn stands in, and a fresh one if
    // that lookup fails too.
    if (!f) f = s.nth_finger(st.demo_turn++);
    return Finger{f ? *f : fresh(), false};
}
}  // namespace

std::size_t template_size(const Module& m) {
    const std::uint32_t v = m.parameter(params::kTemplateSize).value_or(384);
    // A value out of range is replaced by 384, not clamped to the nearest bound.
    return v >= sensor::kMinTemplate && v <= 0xFFFF ? v : 384;
}

sensor::ImageFormat image_format(const Module& m) {
    return sensor::image_format(m.parameter(kImageFormat).value_or(0x31));
}

bool provisional_enroll(const Module& m) { return m.parameter(kProvisionalEnroll).value_or(0x30) == 0x31; }

bool early_firmware(const Module& m) {
    const std::uint32_t fw = m.parameter(params::kFirmware).value_or(0);
    // The characters sit in bits 16-23 and 8-15: 0x00313200 gives '1' and '2', which counts as
    // early. An absent parameter reads as 0 and does not.
    const char second = static_cast<char>(fw >> 16), third = static_cast<char>(fw >> 8);
    return second == '1' && third >= '0' && third <= '4';
}

std::size_t chunk_size(std::uint32_t requested, std::size_t total, std::size_t fallback) {
    const std::size_t c = requested ? requested : fallback;
    // The middle term is total / 65535 rounded up: 200000 bytes need chunks of at least 4, so a
    // request for 1 becomes 4. The final 1 rules out a zero chunk size.
    return std::max<std::size_t>({c, (total + 0xFFFE) / 0xFFFF, 1});
}

Scan record_scan(Module& m, std::uint32_t finger) {
    ScanState& st = m.scan_state();
    // Scan numbers run from 1 (0 is the number of templates made without a scan) in 16 bits.
    st.scans = st.scans % 0xFFFF + 1;
    st.last = ScanState::Scan{finger, st.scans};
    return Scan{finger, st.scans, sensor::quality(finger, st.scans)};
}

void scan_finger(Exchange& x, Want want, std::uint32_t arg, ScanDone done) {
    Module& m = x.module();
    x.wait_for_finger(
        [done = std::move(done)](Exchange& x, const Finger& f) {
            // Returns before record_scan, so a fake finger neither uses up a scan number nor
            // replaces the last scan.
            if (f.fake) return x.answer(kFakeFinger);
            const Scan s = record_scan(x.module(), f.id);
            x.scan_success();
            done(x, s);
        },
        [&m, want, arg] { return demo_finger(m, want, arg); });
}

std::uint8_t admit(Module& m, const Store::Match& match) {
    Store& s = m.store();
    User* u = s.find(match.user);
    if (!u) return kNotFound;
    // The order of checks decides which refusal is reported: a blacklisted user matched by a
    // duress finger gets kRejectedId. Every refusal returns before the count below.
    if (s.blacklisted(u->id)) return kRejectedId;
    if (u->auth_type == 3) return kProhibited;
    if (match.duress) return kDuressFinger;
    // A limit of 0 means unlimited. With a limit of 3, entrances 0 to 2 pass and the fourth
    // attempt is refused.
    if (u->entrance_limit && u->entrances >= u->entrance_limit) return kEntranceLimit;
    ++u->entrances;
    return kSuccess;
}

namespace {

// The log event of a match's outcome: success, duress, prohibited, or failure.
std::uint8_t match_event(std::uint8_t result, bool identification) {
    switch (result) {
    case kSuccess: return identification ? event::kIdentifySuccess : event::kVerifySuccess;
    case kDuressFinger: return identification ? event::kIdentifyDuress : event::kVerifyDuress;
    case kProhibited: return identification ? event::kIdentifyProhibited : event::kVerifyProhibited;
    // Blacklist and entrance-limit refusals are logged as plain failures; only the answer tells
    // them apart.
    default: return identification ? event::kIdentifyFail : event::kVerifyFail;
    }
}

void answer_match(Exchange& x, bool identification, std::uint8_t result, std::uint32_t user, std::uint32_t size) {
    x.module().log_event(match_event(result, identification), x.module().command_source(), user);
    x.answer(result, user, size);
}

}  // namespace

void answer_identify(Exchange& x, std::optional<std::uint32_t> finger) {
    Module& m = x.module();
    const Store& s = m.store();
    // Decided before the finger is looked at, so even an absent finger passes here.
    if (s.templates() == 0 && m.parameter(kPassWhenEmpty).value_or(0x30) == 0x31)
        return answer_match(x, true, kSuccess, 0, 0);
    const auto match = finger ? s.identify(*finger) : std::nullopt;
    if (!match) return answer_match(x, true, kNotFound, 0, 0);
    answer_match(x, true, admit(m, *match), match->user, match->slot);
}

void answer_verify(Exchange& x, std::uint32_t user, std::optional<std::uint32_t> finger) {
    Module& m = x.module();
    const Store& s = m.store();
    const User* u = s.find(user);
    if (!u) return answer_match(x, false, kNotFound, user, 0);
    // Skips admit, so a bypass entrance is neither counted nor held to the entrance limit.
    if (u->auth_type == 1) {
        // "Bypass": the user passes without a fingerprint check, unless the ID is barred.
        return answer_match(x, false, s.blacklisted(user) ? kRejectedId : kSuccess, user, 0);
    }
    const auto match = finger ? s.verify(user, *finger) : std::nullopt;
    if (!match) return answer_match(x, false, kNotMatch, user, 0);
    answer_match(x, false, admit(m, *match), user, match->slot);
}

}  // namespace fpmsim::fp
