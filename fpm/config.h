/* SPDX-License-Identifier: Apache-2.0 */
// Configuration blocks shared by the parameter, GPIO, I/O and Wiegand services. Private to the library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fpm {

// A configuration file is loaded in two passes: every wanted block is read, its checksum compared and its
// content checked by checkConfigurationBlock before applyConfigurationBlock writes the first of them, so
// that a file refused for any reason leaves the module as it was.

// Whether a block of the given type holds content its apply step can take: 0, FPM_ERR_FILE_FORMAT for
// content that does not fit its type (an unknown parameter identifier included), the other refusals of the
// GPIO, I/O and Wiegand checks (blocks.h), FPM_ERR_UNKNOWN for an unknown type. Sends nothing.
int checkConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length);
// Applies one checked block of the given type to the connected module.
int applyConfigurationBlock(uint32_t type, const uint8_t* data, uint32_t length);

}  // namespace fpm
