// SPDX-License-Identifier: Apache-2.0
// The control numbers of the log view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::LogViewCtl {
inline constexpr int Date = 1325;
inline constexpr int Time = 1323;
inline constexpr int GetTime = 1327;
inline constexpr int SetTime = 1326;
inline constexpr int CustomFieldSource = 1011;
inline constexpr int CustomFieldValue = 1005;
inline constexpr int GetCustomField = 1006;
inline constexpr int SetCustomField = 1002;
inline constexpr int Records = 1036;
inline constexpr int ViewFirst = 1338;
inline constexpr int ViewLast = 1340;
inline constexpr int RecordCount = 1337;
inline constexpr int ReadSelected = 1330;
inline constexpr int SelectedFirst = 1334;
inline constexpr int SelectedLast = 1335;
inline constexpr int ReadLatest = 1332;
inline constexpr int LatestCount = 1341;
inline constexpr int Append = 1336;
inline constexpr int ReadAll = 1328;
inline constexpr int DeleteOldest = 1331;
inline constexpr int OldestCount = 1117;
inline constexpr int OldestSpin = 1333;
inline constexpr int DeleteAll = 1329;
}  // namespace orv::LogViewCtl
