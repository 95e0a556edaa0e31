// SPDX-License-Identifier: Apache-2.0
// The control numbers of the Wiegand view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::WiegandViewCtl {
inline constexpr int EnableInput = 1112;
inline constexpr int EnableOutput = 1113;
inline constexpr int TotalBits = 1027;
inline constexpr int FcBits = 1028;
inline constexpr int FcCode = 1029;
inline constexpr int Format = 1401;
inline constexpr int Output = 1017;
inline constexpr int Input = 1016;
inline constexpr int FormatSheet = 1339;
inline constexpr int UseDefault = 1198;
inline constexpr int PulseWidth = 1026;
inline constexpr int PulseInterval = 1044;
inline constexpr int FailId = 1188;
inline constexpr int FailIdValue = 1021;
inline constexpr int InverseParity = 1194;
inline constexpr int Action = 1049;
inline constexpr int Cards = 1097;
inline constexpr int CardId = 1103;
inline constexpr int Add = 1174;
inline constexpr int ClearAll = 1200;
inline constexpr int Write = 1203;
inline constexpr int Save = 1159;
inline constexpr int SaveFile = 1160;
inline constexpr int LoadFile = 1161;
}  // namespace orv::WiegandViewCtl
