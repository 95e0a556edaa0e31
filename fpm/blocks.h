/* SPDX-License-Identifier: Apache-2.0 */
// The GPIO, I/O and Wiegand blocks of configuration files: the check of a stored block and the steps
// that apply it to the connected module. Private to the library.
//
// A check looks at the block alone and sends nothing; it returns 0, or the code the applier would
// give for the same block before its first command (FPM_ERR_FILE_FORMAT for a block whose counts do
// not fit its length or its room, FPM_ERR_INVALID_PARAM for a value the commands cannot carry,
// FPM_ERR_UNKNOWN for a Wiegand format other than 1 to 3). An applier checks first, so a block it
// refuses leaves the module untouched; once it has started, the first failing command ends it and
// what was sent before stays in effect.
#pragma once

#include <cstdint>

namespace fpm {

int checkGPIOBlock(const uint8_t* data, uint32_t length);
int applyGPIOBlock(const uint8_t* data, uint32_t length);

int checkIOBlock(const uint8_t* data, uint32_t length);
int applyIOBlock(const uint8_t* data, uint32_t length);

int checkWiegandBlock(const uint8_t* data, uint32_t length);
int applyWiegandBlock(const uint8_t* data, uint32_t length);

}  // namespace fpm
