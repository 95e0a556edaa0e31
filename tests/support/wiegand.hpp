// SPDX-License-Identifier: Apache-2.0
// A custom Wiegand format for the tests, and its bytes on the wire.
#pragma once

#include "fpm/fpm.h"
#include "support/wire.hpp"

namespace fpmtest {

// A 26-bit frame: facility code bits 1-8 and ID bits 9-24 (ID mask 0b10), an even parity bit in front and an
// odd one at the end (with a high mask that only the wire form carries).
inline WiegandFieldRecord customWiegand26() {
    WiegandFieldRecord r{};
    r.custom.numOfField = 2;
    r.custom.idMask = 0x0002;
    r.custom.field[0] = {1, 8};
    r.custom.field[1] = {9, 16};
    r.custom.numOfParity = 2;
    r.custom.parity[0] = {0, FPM_WIEGAND_PARITY_EVEN, 0x00001FFE, 0};
    r.custom.parity[1] = {25, FPM_WIEGAND_PARITY_ODD, 0x01FFE000, 0x80000001};
    return r;
}

// customWiegand26() as the format data of the write and read commands, after total bits 26.
inline const Bytes kCustomWiegand26Data = {26,   2,   1,    8,    9,    16,   2,              //
                                           0,    0,   0xFE, 0x1F, 0,    0,    0, 0, 0, 0,     //
                                           1,    25,  0,    0xE0, 0xFF, 0x01, 1, 0, 0, 0x80,  //
                                           0x02, 0x00};

}  // namespace fpmtest
