// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "Enroll" page of the main view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::EnrollTabCtl {
inline constexpr int UserId = 1732;
inline constexpr int Option = 1733;
inline constexpr int Method = 1734;
inline constexpr int AdminVerification = 1736;
inline constexpr int EnrollMode = 1020;
inline constexpr int Displacement = 1023;
inline constexpr int ImageQuality = 1029;
inline constexpr int Provisional = 1032;
inline constexpr int Enroll = 1125;
inline constexpr int Cancel = 1119;
inline constexpr int FixProvisional = 1735;
inline constexpr int SaveOption = 1219;
}  // namespace orv::EnrollTabCtl
