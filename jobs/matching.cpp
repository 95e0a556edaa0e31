// SPDX-License-Identifier: Apache-2.0
#include "jobs/matching.h"

namespace fpmjobs {
namespace {

bool hasTemplate(const Fingerprint& f) { return f.templates && f.templates->count > 0 && f.templates->size > 0; }
bool hasImage(const Fingerprint& f) { return f.image && f.image->width > 0 && f.image->height > 0; }
std::uint32_t pixelCount(const ImageRecord& r) { return r.width * r.height; }

// A finger wait: marked for the caller's cancel, nothing sent when it asked to stop already.
template <class Call>
int fingerWait(const Progress& p, Call call) {
    p.waiting(true);
    const int rc = p.stop() ? FPM_ERR_CANCELED : call();
    p.waiting(false);
    return rc;
}

}  // namespace

MatchOutcome identify(const Fingerprint& f, const Progress& p) {
    MatchOutcome out;
    switch (f.kind) {
    case Fingerprint::Scan: out.rc = fingerWait(p, [&] { return FPM_Identify(&out.userID, &out.subID); }); break;
    case Fingerprint::Template:
        out.rc = hasTemplate(f)
                     ? FPM_IdentifyTemplate(f.templates->size, f.templates->data.data(), &out.userID, &out.subID)
                     : FPM_ERR_INVALID_PARAM;
        break;
    case Fingerprint::Image:
        out.rc = hasImage(f)
                     ? FPM_IdentifyImage(pixelCount(*f.image), FPM_IMAGE_PIXELS(f.image), &out.userID, &out.subID)
                     : FPM_ERR_INVALID_PARAM;
        break;
    }
    return out;
}

MatchOutcome verify(std::uint32_t userID, const Fingerprint& f, const Progress& p) {
    MatchOutcome out;
    out.userID = userID;
    switch (f.kind) {
    case Fingerprint::Scan: out.rc = fingerWait(p, [&] { return FPM_Verify(userID, &out.subID); }); break;
    case Fingerprint::Template:
        out.rc = hasTemplate(f) ? FPM_VerifyTemplate(f.templates->size, f.templates->data.data(), userID, &out.subID)
                                : FPM_ERR_INVALID_PARAM;
        break;
    case Fingerprint::Image:
        out.rc = hasImage(f) ? FPM_VerifyImage(pixelCount(*f.image), FPM_IMAGE_PIXELS(f.image), userID, &out.subID)
                             : FPM_ERR_INVALID_PARAM;
        break;
    }
    return out;
}

int verifyHostTemplates(const TemplateSet& set, const Progress& p) {
    if (set.count == 0 || set.size == 0) return FPM_ERR_INVALID_PARAM;
    return fingerWait(p, [&] { return FPM_VerifyHostTemplate(set.count, set.size, set.data.data()); });
}

}  // namespace fpmjobs
