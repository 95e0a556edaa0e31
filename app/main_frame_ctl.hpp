// SPDX-License-Identifier: Apache-2.0
// The control numbers of the frame's view-selection bar (dialog 200), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::MainFrameCtl {
inline constexpr int Main = 20036;
inline constexpr int System = 20037;
inline constexpr int Io = 20038;
inline constexpr int Wiegand = 20039;
inline constexpr int Log = 20040;
inline constexpr int UserMemory = 20035;
inline constexpr int Upgrade = 20041;
}  // namespace orv::MainFrameCtl
