// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "Main" page of the main view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::MainTabCtl {
inline constexpr int UserId = 1261;
inline constexpr int Scan = 1144;
inline constexpr int Template = 1153;
inline constexpr int Image = 1160;
inline constexpr int AdminVerification = 1115;
inline constexpr int ReceiveOnly = 1731;
inline constexpr int Enroll = 1056;
inline constexpr int Identify = 1212;
inline constexpr int Verify = 1067;
inline constexpr int VerifyHost = 1214;
inline constexpr int Delete = 1208;
inline constexpr int DeleteAll = 1104;
inline constexpr int SaveDb = 1218;
inline constexpr int LoadDb = 1217;
inline constexpr int Cancel = 1216;
}  // namespace orv::MainTabCtl
