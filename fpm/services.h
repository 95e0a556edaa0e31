// Helpers shared by the fingerprint services (enrolment, matching, templates, images). Private to the library.
#pragma once

#include <cstdint>

#include "fpm/link.h"

namespace fpm {

// Reads answers in the framing of the current protocol, each with the given time-out, until one carries a
// result byte other than 0x62 (scan success); the 0x62 answers are consumed and reported to nobody. The
// ending of the commands that move their data in data packets.
int readPastScanSuccess(Answer& final, int timeout);

// Message callback of the scan commands (template and image): 0x62 goes to the scan callback, if one is
// installed, and the wait goes on; any other byte is final.
int scanFilter(int result);

// Whether a block of this many bytes fits the int byte counts of the engine and the transports.
inline bool fitsRawBlock(uint64_t bytes) { return bytes <= 0x7FFFFFFFu; }

}  // namespace fpm
