// SPDX-License-Identifier: Apache-2.0
// The control numbers of the main view (form 200), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::MainViewCtl {
inline constexpr int MessageLine = 1249;
inline constexpr int Users = 1000;
inline constexpr int UserCount = 1251;
inline constexpr int TemplateCount = 1253;
inline constexpr int Reconnect = 1218;
inline constexpr int Comm = 1195;
inline constexpr int Sheet = 1700;
inline constexpr int ViewImage = 1122;
inline constexpr int ImageFormat = 1257;
inline constexpr int ScanImage = 1232;
inline constexpr int SaveImage = 1235;
inline constexpr int Image = 1271;
}  // namespace orv::MainViewCtl
