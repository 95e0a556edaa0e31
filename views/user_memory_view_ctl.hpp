// SPDX-License-Identifier: Apache-2.0
// The control numbers of the user memory view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::UserMemoryViewCtl {
inline constexpr int Editor = 1319;
inline constexpr int UserId = 1005;
inline constexpr int SubId = 1006;
inline constexpr int Write = 1311;
inline constexpr int Read = 1313;
inline constexpr int Save = 1314;
}  // namespace orv::UserMemoryViewCtl
