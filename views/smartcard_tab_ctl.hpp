// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "Smart Card" page of the main view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::SmartcardTabCtl {
inline constexpr int UserId = 1706;
inline constexpr int CardUserId = 1007;
inline constexpr int SerialNo = 1006;
inline constexpr int Security = 1703;
inline constexpr int EnterLimit = 1709;
inline constexpr int Template1 = 1704;
inline constexpr int Template2 = 1705;
inline constexpr int Duress1 = 1708;
inline constexpr int Duress2 = 1707;
inline constexpr int Wiegand = 1702;
inline constexpr int Scan = 1017;
inline constexpr int Write = 1012;
inline constexpr int Read = 1013;
inline constexpr int Format = 1016;
inline constexpr int Cancel = 1018;
inline constexpr int Setup = 1014;
}  // namespace orv::SmartcardTabCtl
