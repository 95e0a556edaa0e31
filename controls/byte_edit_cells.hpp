// SPDX-License-Identifier: Apache-2.0
// What CByteEditCtrl's editing and painting both reckon with: the digits and characters of a cell, and
// positions counted in rows from the top row.
#pragma once

#include "controls/byte_edit.hpp"

namespace orv::byte_cells {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline bool printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// Division and remainder rounded towards minus infinity (positions above the top row).
inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline int floor_mod(int a, int b) { return a - floor_div(a, b) * b; }

inline bool is_hex_mode(int mode) { return mode == CByteEditCtrl::kHigh || mode == CByteEditCtrl::kLow; }

}  // namespace orv::byte_cells
