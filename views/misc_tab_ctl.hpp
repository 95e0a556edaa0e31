// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "Misc" page of the main view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::MiscTabCtl {
inline constexpr int Calibrate = 1246;
inline constexpr int Reset = 1002;
inline constexpr int CommTest = 1006;
inline constexpr int PowerOff = 1009;
inline constexpr int Edit = 1003;
}  // namespace orv::MiscTabCtl
