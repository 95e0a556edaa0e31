// SPDX-License-Identifier: Apache-2.0
// The control numbers of the GPIO views (forms 207 and 234), by name; the mode list of GPIO g is
// Mode0 + g. The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::GpioViewCtl {
inline constexpr int Mode0 = 1294;
inline constexpr int Mode1 = 1295;
inline constexpr int Mode2 = 1296;
inline constexpr int Mode3 = 1297;
inline constexpr int Mode4 = 1298;
inline constexpr int Mode5 = 1299;
inline constexpr int Mode6 = 1300;
inline constexpr int Mode7 = 1301;
inline constexpr int Mode8 = 1302;
inline constexpr int Mode9 = 1303;
inline constexpr int InputGpio = 1746;
inline constexpr int Function = 1304;
inline constexpr int InputLevel = 1305;
inline constexpr int Timeout = 1306;
inline constexpr int OutputGpio = 1105;
inline constexpr int DisabledEvents = 1035;
inline constexpr int EnableEvent = 1040;
inline constexpr int DisableEvent = 1046;
inline constexpr int EnabledEvents = 1027;
inline constexpr int OutputLevel = 1307;
inline constexpr int BuzzerPattern = 1106;
inline constexpr int Interval = 1139;
inline constexpr int Period = 1146;
inline constexpr int TotalBits = 1168;
inline constexpr int FcBits = 1172;
inline constexpr int FcCode = 1178;
inline constexpr int Write = 1050;
inline constexpr int Default = 1134;
inline constexpr int Save = 1308;
inline constexpr int Refresh = 1078;
inline constexpr int SaveFile = 1070;
inline constexpr int LoadFile = 1074;
}  // namespace orv::GpioViewCtl
