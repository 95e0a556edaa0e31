// SPDX-License-Identifier: Apache-2.0
// The control numbers of the I/O view (form 206), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::IoViewCtl {
inline constexpr int In0Status = 1275;
inline constexpr int In1Status = 1276;
inline constexpr int In2Status = 1277;
inline constexpr int Out0Status = 1278;
inline constexpr int Out1Status = 1279;
inline constexpr int Out2Status = 1280;
inline constexpr int Led0Status = 1281;
inline constexpr int Led1Status = 1282;
inline constexpr int Led2Status = 1128;
inline constexpr int InputPort = 1272;
inline constexpr int Function = 1273;
inline constexpr int Duration = 1287;
inline constexpr int GetStatus = 1007;
inline constexpr int Status = 1288;
inline constexpr int ClearStatus = 1289;
inline constexpr int OutputPort = 1274;
inline constexpr int On = 1083;
inline constexpr int Off = 1090;
inline constexpr int SetStatus = 1740;
inline constexpr int DisabledEvents = 1283;
inline constexpr int EnableEvent = 1290;
inline constexpr int DisableEvent = 1291;
inline constexpr int EnabledEvents = 1284;
inline constexpr int PatternDelay = 1133;
inline constexpr int PatternCount = 1285;
inline constexpr int PatternHigh = 1286;
inline constexpr int PatternLow = 1155;
inline constexpr int Write = 1292;
inline constexpr int Save = 1293;
inline constexpr int Refresh = 1743;
inline constexpr int SaveFile = 1741;
inline constexpr int LoadFile = 1742;
}  // namespace orv::IoViewCtl
