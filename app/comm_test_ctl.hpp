// SPDX-License-Identifier: Apache-2.0
// The control numbers of the comm test dialog, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::CommTestCtl {
inline constexpr int Information = 1015;
inline constexpr int PacketSize = 1008;
inline constexpr int Tries = 1007;
inline constexpr int ReaderId = 1010;
inline constexpr int Results = 1036;
inline constexpr int Start = 1002;
inline constexpr int Stop = 1006;
inline constexpr int Clear = 1009;
inline constexpr int Close = 1;
}  // namespace orv::CommTestCtl
