/* SPDX-License-Identifier: Apache-2.0 */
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

// Reads every template of userID into templates (room: FPM_MAX_TEMPLATES_PER_USER x FPM_MAX_TEMPLATE_SIZE),
// back to back; count and templateSize tell what arrived. A short transfer is FPM_ERR_DATA_ERROR.
int readTemplates(uint32_t userID, uint8_t* templates, uint32_t& count, uint32_t& templateSize);

// Firmware 1.0x to 1.4x: template scans come without their checksum, and templates are enrolled one per
// request. version is system parameter FPM_PARAM_FIRMWARE_VERSION (four characters, most significant first).
inline bool olderTemplateFirmware(uint32_t version) {
    const char major = static_cast<char>(version >> 16);
    const char minor = static_cast<char>(version >> 8);
    return major == '1' && minor >= '0' && minor <= '4';
}

// The store's capacity in templates, free plus stored, in 64 bits (no wrap), through the parameter cache or,
// with afresh, read from the module (the cache may be stale: the store fills and empties under it). partial,
// when given, receives the free count as soon as it has been read.
int storeCapacity(bool afresh, uint64_t& capacity, uint32_t* partial = nullptr);

// Template database loads: firmware whose third version character is 0 to 4 (V1.0x to V1.4x, and V2.0x to
// V2.4x alike) is given one template per enrol request.
inline bool templatesOneByOne(uint32_t version) {
    const char minor = static_cast<char>(version >> 8);
    return minor >= '0' && minor <= '4';
}

// Whether a block of this many bytes fits the int byte counts of the engine and the transports.
inline bool fitsRawBlock(uint64_t bytes) { return bytes <= 0x7FFFFFFFu; }

}  // namespace fpm
