// SPDX-License-Identifier: Apache-2.0
// Enrolment: live scans (0x05, and 0x70 after an administrator's finger), host templates (0x87 over
// data packets, 0x07 as a raw block) and host images (0x80 over data packets, 0x06 as a raw block).
//
// The option byte of the request says where the fingerprint goes:
//   0x00 "None"                  a new user: the ID must be free (0x6E otherwise)
//   0x79 "Auto ID"               a new user under the lowest free ID from 1, returned in param
//   0x71 "Add New"               the user's next free slot; the user is created when absent
//   0x70 "Check ID"              the next free slot of an existing user (0x69 when absent)
//   0x84 "Check Finger"          as "None", refused with 0x86 when the finger is enrolled already
//   0x85 "Check Finger Auto ID"  as "Auto ID", refused with 0x86 likewise
//   0x92 "Add Duress"            a duress finger of an existing user (0x69 when absent, 0x86 when it
//                                is one of the user's fingers already)
// ID 0 is refused with 0x76 where the ID is not chosen by the module; ten templates per user (0x72)
// and the store's capacity (0x6D) are the limits; any other option byte is refused with 0x75.
//
// Live scans follow the enrol mode (parameter 0x65): 0x30 one scan; 0x31 two scans in one command,
// one template, an intermediate 0x61 after the first; 0x41 the same with two templates; 0x32 and
// 0x42 one scan per command, the second command being 0x05 with flag 0x74 ("Continue") and the same
// ID (or the ID 0 of an automatic enrolment). A second scan of another finger ends with 0x6A. Every
// final and intermediate 0x61 carries the ID in param and the image quality in size. Templates made
// while provisional enrol (parameter 0x85) is on are provisional until fixed (0x23).
#include <vector>

#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;
using fp::Scan;
using fp::Want;

constexpr std::uint8_t kOptNone = 0x00;
constexpr std::uint8_t kOptCheckId = 0x70;
constexpr std::uint8_t kOptAddNew = 0x71;
constexpr std::uint8_t kOptAutoId = 0x79;
constexpr std::uint8_t kOptCheckFinger = 0x84;
constexpr std::uint8_t kOptCheckFingerAuto = 0x85;
constexpr std::uint8_t kOptAddDuress = 0x92;
constexpr std::uint8_t kContinueFlag = 0x74;

bool automatic(std::uint8_t option) { return option == kOptAutoId || option == kOptCheckFingerAuto; }
bool new_user_only(std::uint8_t option) { return option == kOptNone || option == kOptCheckFinger || automatic(option); }

struct Plan {
    std::uint8_t result = kSuccess;
    std::uint32_t id = 0;
};

// Where `count` templates of a request go, before any finger is looked at.
Plan plan(const Store& s, std::uint32_t requested, std::uint8_t option, std::size_t count) {
    Plan p{kSuccess, requested};
    switch (option) {
    case kOptAutoId:
    case kOptCheckFingerAuto: {
        const auto id = s.lowest_free_id();
        if (!id) return {kMemoryFull, requested};
        p.id = *id;
        break;
    }
    case kOptNone:
    case kOptCheckFinger:
        if (requested == 0) return {kInvalidId, requested};
        if (s.find(requested)) return {kExistId, requested};
        break;
    case kOptAddNew:
        if (requested == 0) return {kInvalidId, requested};
        break;
    case kOptCheckId:
    case kOptAddDuress:
        if (requested == 0) return {kInvalidId, requested};
        if (!s.find(requested)) return {kNotFound, requested};
        break;
    default: return {kUnsupported, requested};
    }
    p.result = s.room_for(p.id, count);
    return p;
}

// The option's check of a finger (nullopt: a template of no known finger). `who` gets the user who
// holds the finger already.
std::uint8_t check_finger(const Store& s, std::uint32_t id, std::uint8_t option, std::optional<std::uint32_t> finger,
                          std::uint32_t& who) {
    who = id;
    if (!finger) return kSuccess;
    if (option == kOptCheckFinger || option == kOptCheckFingerAuto) {
        if (const auto m = s.identify(*finger)) {
            who = m->user;
            return m->duress ? kDuressFinger : kExistFinger;
        }
    }
    if (option == kOptAddDuress && s.verify(id, *finger)) return kExistFinger;
    return kSuccess;
}

// Stores the templates under `id` (all or none). The plan is made again: the store may have changed
// while the module waited for fingers.
std::uint8_t store_templates(Module& m, std::uint32_t id, std::uint8_t option, std::vector<Bytes> templates) {
    Store& s = m.store();
    if (new_user_only(option) && s.find(id)) return kExistId;
    if ((option == kOptCheckId || option == kOptAddDuress) && !s.find(id)) return kNotFound;
    if (const std::uint8_t r = s.room_for(id, templates.size()); r != kSuccess) return r;
    const std::size_t size = fp::template_size(m);
    for (Bytes& t : templates) {
        StoredTemplate st = StoredTemplate::of(sensor::resize_template(t, size));
        st.provisional = fp::provisional_enroll(m);
        st.duress = option == kOptAddDuress;
        s.add(id, std::move(st));
    }
    return kSuccess;
}

// As store_templates, with the outcome in the event log.
std::uint8_t commit(Module& m, std::uint32_t id, std::uint8_t option, std::vector<Bytes> templates) {
    const std::uint8_t r = store_templates(m, id, option, std::move(templates));
    m.log_event(r == kSuccess ? event::kEnrollSuccess : event::kEnrollFail, m.command_source(), id);
    return r;
}

Bytes template_of(const Module& m, const Scan& s) {
    return sensor::make_template(s.finger, s.scan, fp::template_size(m));
}

std::uint32_t enroll_mode(const Module& m) { return m.parameter(0x65).value_or(0x41); }
bool two_templates(std::uint32_t mode) { return mode == 0x41 || mode == 0x42; }

// The scans of a live enrolment once the ID is settled (and the administrator verified).
void enroll_scans(Exchange& x, Plan p, std::uint8_t option, std::uint32_t mode) {
    fp::scan_finger(x, Want::Fresh, 0, [p, option, mode](Exchange& x, const Scan& a) {
        Module& m = x.module();
        std::uint32_t who = 0;
        if (const auto r = check_finger(m.store(), p.id, option, a.finger, who); r != kSuccess) return x.answer(r, who);
        if (mode == 0x32 || mode == 0x42) {
            m.scan_state().enroll = ScanState::EnrollHalf{x.param(), p.id, option, mode, a.finger, a.scan};
            return x.answer(kSuccess, p.id, a.quality);
        }
        if (mode != 0x31 && mode != 0x41) {
            const std::uint8_t r = commit(m, p.id, option, {template_of(m, a)});
            return x.answer(r, p.id, r == kSuccess ? a.quality : 0);
        }
        x.answer(kSuccess, p.id, a.quality);
        fp::scan_finger(x, Want::Same, a.finger, [p, option, mode, a](Exchange& x, const Scan& b) {
            Module& m = x.module();
            if (b.finger != a.finger) return x.answer(kNotMatch, p.id);
            std::vector<Bytes> t;
            if (two_templates(mode)) t.push_back(template_of(m, a));
            t.push_back(template_of(m, b));
            const std::uint8_t r = commit(m, p.id, option, std::move(t));
            x.answer(r, p.id, r == kSuccess ? b.quality : 0);
        });
    });
}

// 0x05 with flag 0x74: the second scan of modes 0x32 and 0x42.
void enroll_continue(Exchange& x) {
    auto& half = x.module().scan_state().enroll;
    if (!half) return x.answer(kNotFound, x.param());
    if (x.param() != half->id && x.param() != half->requested) return x.answer(kInvalidId, x.param());
    fp::scan_finger(x, Want::Same, half->finger, [](Exchange& x, const Scan& b) {
        Module& m = x.module();
        auto& h = m.scan_state().enroll;
        if (!h) return x.answer(kNotFound, x.param());
        const ScanState::EnrollHalf first = *h;
        if (b.finger != first.finger) return x.answer(kNotMatch, first.id);
        h.reset();
        std::vector<Bytes> t;
        if (two_templates(first.mode))
            t.push_back(sensor::make_template(first.finger, first.scan, fp::template_size(m)));
        t.push_back(template_of(m, b));
        const std::uint8_t r = commit(m, first.id, first.option, std::move(t));
        x.answer(r, first.id, r == kSuccess ? b.quality : 0);
    });
}

// 0x05 and 0x70: param = user ID, flag = option (or 0x74 to continue).
void enroll(Exchange& x) {
    if (x.flag() == kContinueFlag) return enroll_continue(x);
    Module& m = x.module();
    m.scan_state().enroll.reset();  // a new enrolment gives up a half-done one
    const std::uint32_t mode = enroll_mode(m);
    const std::uint8_t option = x.flag();
    const Plan p = plan(m.store(), x.param(), option, two_templates(mode) ? 2 : 1);
    if (p.result != kSuccess) return x.answer(p.result, x.param());
    if (x.command() != fp::cmd::kEnrollAfterAdmin) return enroll_scans(x, p, option, mode);
    // The administrator's finger first: 0x69 when it is nobody's, 0x93 when its user may not enrol.
    fp::scan_finger(x, Want::Admin, 0, [p, option, mode](Exchange& x, const Scan& s) {
        const Store& store = x.module().store();
        const auto who = store.identify(s.finger);
        if (!who) return x.answer(kNotFound);
        if (!store.find(who->user)->may_enroll()) return x.answer(kProhibited, who->user);
        x.answer(kContinue, who->user);
        enroll_scans(x, p, option, mode);
    });
}

// Size field of 0x87: count in bits 24 to 31 (0 meaning one), secondary count in bits 16 to 23,
// template size in bits 0 to 15.
struct TemplateBatch {
    std::size_t count = 1;
    std::size_t size = 0;
};

TemplateBatch batch_of(std::uint32_t field) {
    TemplateBatch b;
    b.count = field >> 24 ? field >> 24 : 1;
    b.size = field & 0xFFFF;
    return b;
}

// Enrols host templates (`count` of `size` bytes, back to back).
void enroll_host_templates(Exchange& x, std::uint32_t id, std::uint8_t option, std::size_t count, std::size_t size,
                           const Bytes& data) {
    Module& m = x.module();
    std::vector<Bytes> t;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = data.data() + i * size;
        t.emplace_back(p, p + size);
        std::uint32_t who = 0;
        const auto info = sensor::decode_template(t.back());
        const auto r = check_finger(m.store(), id, option, info ? std::optional(info->finger) : std::nullopt, who);
        if (r != kSuccess) return x.answer(r, who);
    }
    x.answer(commit(m, id, option, std::move(t)), id);
}

// 0x87: templates over data packets, one per data packet.
void enroll_templates_x(Exchange& x) {
    const TemplateBatch b = batch_of(x.size());
    if (b.size == 0) return x.answer(kDataError, x.param());
    const Plan p = plan(x.module().store(), x.param(), x.flag(), b.count);
    if (p.result != kSuccess) return x.answer(p.result, x.param());
    x.answer(kSuccess, p.id);
    const std::uint8_t option = x.flag();
    x.receive_data_packets(b.count * b.size, [p, option, b](Exchange& x, bool ok, Bytes& data) {
        if (!ok) return;  // refused (0x82 went out) or the host stopped
        if (data.size() != b.count * b.size) return x.answer(kDataError, p.id);
        enroll_host_templates(x, p.id, option, b.count, b.size, data);
    });
}

// 0x07: one template as a raw block; size = template size.
void enroll_template(Exchange& x) {
    if (x.size() == 0 || x.size() > 0xFFFF) return x.answer(kDataError, x.param());
    x.receive_raw_block(x.size(), [](Exchange& x, RawStatus st, Bytes& data) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut, x.param());
        if (st == RawStatus::BadEnd) return x.answer(kDataError, x.param());
        const Plan p = plan(x.module().store(), x.param(), x.flag(), 1);
        if (p.result != kSuccess) return x.answer(p.result, x.param());
        enroll_host_templates(x, p.id, x.flag(), 1, data.size(), data);
    });
}

// An image from the host: its finger is enrolled as if it had been scanned.
void enroll_host_image(Exchange& x, const Plan& p, std::uint8_t option, const Bytes& pixels) {
    Module& m = x.module();
    const auto finger = sensor::decode_image(pixels);
    if (!finger) return x.answer(kScanFail, p.id);
    const Scan s = fp::record_scan(m, *finger);
    x.scan_success();
    std::uint32_t who = 0;
    if (const auto r = check_finger(m.store(), p.id, option, s.finger, who); r != kSuccess) return x.answer(r, who);
    const std::uint8_t r = commit(m, p.id, option, {template_of(m, s)});
    x.answer(r, p.id, r == kSuccess ? s.quality : 0);
}

// 0x80: size = image bytes; the pixels follow over data packets once the module has said yes.
void enroll_image_x(Exchange& x) {
    if (x.size() == 0 || x.size() > fp::kMaxImageBytes) return x.answer(kDataError, x.param());
    const Plan p = plan(x.module().store(), x.param(), x.flag(), 1);
    if (p.result != kSuccess) return x.answer(p.result, x.param());
    x.answer(kSuccess, p.id);
    const std::uint8_t option = x.flag();
    x.receive_data_packets(x.size(), [p, option](Exchange& x, bool ok, Bytes& data) {
        if (!ok) return;
        enroll_host_image(x, p, option, data);
    });
}

// 0x06: the pixels as a raw block after the request.
void enroll_image(Exchange& x) {
    if (x.size() == 0 || x.size() > fp::kMaxImageBytes) return x.answer(kDataError, x.param());
    x.receive_raw_block(x.size(), [](Exchange& x, RawStatus st, Bytes& data) {
        if (st == RawStatus::Timeout) return x.answer(kTimeOut, x.param());
        if (st == RawStatus::BadEnd) return x.answer(kDataError, x.param());
        const Plan p = plan(x.module().store(), x.param(), x.flag(), 1);
        if (p.result != kSuccess) return x.answer(p.result, x.param());
        enroll_host_image(x, p, x.flag(), data);
    });
}

}  // namespace

void add_enroll_commands(Registry& r) {
    r.add(fp::cmd::kEnroll, enroll);
    r.add(fp::cmd::kEnrollAfterAdmin, enroll);
    r.add(fp::cmd::kEnrollTemplatesX, enroll_templates_x);
    r.add(fp::cmd::kEnrollTemplate, enroll_template);
    r.add(fp::cmd::kEnrollImageX, enroll_image_x);
    r.add(fp::cmd::kEnrollImage, enroll_image);
}

}  // namespace fpmsim
