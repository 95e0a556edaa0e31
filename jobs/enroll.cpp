// SPDX-License-Identifier: Apache-2.0
#include "jobs/enroll.h"

#include "fpm/fpm.h"

namespace fpmjobs {

// Enrols a user from a live scan, from templates or from an image, and returns the library's code
// with the resulting user ID. A scan first reads the enrolment mode, which decides whether a
// second finger scan must follow the first. Once the wait is marked, the scan has a single way
// out, so the mark is always removed. The template and image variants reject empty input before
// calling the library.
EnrollOutcome enrollByScan(const EnrollByScan& q, const std::function<void(EnrollPrompt)>& prompt, const Progress& p) {
    EnrollOutcome out;
    out.userID = q.userID;
    std::uint32_t mode = 0;
    if ((out.rc = FPM_GetSysParameter(FPM_PARAM_ENROLL_MODE, &mode)) != 0) return out;
    auto ask = [&](EnrollPrompt what) {
        if (prompt) prompt(what);
    };
    std::uint32_t got = q.userID;
    p.waiting(true);
    if (p.stop()) {
        out.rc = FPM_ERR_CANCELED;
    } else if (q.adminVerification) {
        ask(EnrollPrompt::AdministratorFinger);
        out.rc = FPM_EnrollAfterVerification(q.userID, q.option, &got, &out.quality);
    } else {
        ask(EnrollPrompt::Finger);
        out.rc = FPM_Enroll(q.userID, q.option, &got, &out.quality);
    }
    // Only these two modes need FPM_EnrollContinue(), and only after a successful first scan; a
    // cancelled or failed one skips it.
    if (out.rc == 0 && (mode == FPM_ENROLL_MODE_TWO_TIMES_II || mode == FPM_ENROLL_MODE_TWO_TEMPLATES_II)) {
        ask(EnrollPrompt::Finger);
        out.rc = FPM_EnrollContinue(q.userID, &got, &out.quality);
    }
    p.waiting(false);
    // After an administrator's finger, the module's ID counts only when it chose the ID.
    if (!q.adminVerification || q.option == FPM_ENROLL_OPTION_AUTO_ID) out.userID = got;
    return out;
}

EnrollOutcome enrollByTemplates(std::uint32_t userID, std::uint8_t option, const HostTemplates& t) {
    EnrollOutcome out;
    out.userID = userID;
    const TemplateSet& s = t.set;
    if (s.count == 0 || s.size == 0) {
        out.rc = FPM_ERR_INVALID_PARAM;
        return out;
    }
    // The single call takes no count, only the size of one template, so `s.count` matters there
    // only for the check above.
    out.rc = t.single ? FPM_EnrollTemplate(userID, option, s.size, s.data.data(), &out.userID)
                      : FPM_EnrollMultipleTemplates(userID, option, s.count, s.size, s.data.data(), &out.userID);
    return out;
}

EnrollOutcome enrollByImage(std::uint32_t userID, std::uint8_t option, const ImageRecord& image) {
    EnrollOutcome out;
    out.userID = userID;
    if (image.width == 0 || image.height == 0) {
        out.rc = FPM_ERR_INVALID_PARAM;
        return out;
    }
    out.rc = FPM_EnrollImage(userID, option, image.width * image.height, FPM_IMAGE_PIXELS(&image), &out.userID,
                             &out.quality);
    return out;
}

}  // namespace fpmjobs
