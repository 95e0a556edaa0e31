/* SPDX-License-Identifier: Apache-2.0 */
// Identification and verification, as plain C++ on top of libfpm, for the windowed tool and the command
// line alike: by a finger on the sensor, by host templates (see jobs/templates.h) or by a grey image.
#pragma once

#include <cstdint>

#include "fpm/fpm.h"
#include "jobs/progress.h"
#include "jobs/templates.h"

namespace fpmjobs {

struct MatchOutcome {
    int rc = 0;
    std::uint32_t userID = 0;  // identification: the user found
    std::uint8_t subID = 0;    // the template that matched
};

// Where the fingerprint of an identification or verification comes from.
struct Fingerprint {
    enum Kind { Scan, Template, Image } kind = Scan;
    const TemplateSet* templates = nullptr;  // Template: the first template of the set is sent
    const ImageRecord* image = nullptr;      // Image: a grey image record (width x height pixels)
};

// Identifies the fingerprint among the module's users. A scan is a finger wait (p marks it; when
// p.stop() holds at the start nothing is sent: FPM_ERR_CANCELED). FPM_ERR_INVALID_PARAM when the
// template set or the image is missing or empty. Otherwise the library's result.
MatchOutcome identify(const Fingerprint& f, const Progress& p = {});

// Verifies the fingerprint against the templates of `userID`; as identify() otherwise.
MatchOutcome verify(std::uint32_t userID, const Fingerprint& f, const Progress& p = {});

// Scans a finger and matches it against the host templates of `set` only (the module's store is not
// used); a finger wait as above. Returns 0, FPM_ERR_CANCELED, FPM_ERR_INVALID_PARAM for an empty set,
// or the library's result.
int verifyHostTemplates(const TemplateSet& set, const Progress& p = {});

}  // namespace fpmjobs
