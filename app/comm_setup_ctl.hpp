// SPDX-License-Identifier: Apache-2.0
// The control numbers of the connection setup dialog (dialog 203), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::CommSetupCtl {
inline constexpr int Status = 1513;
inline constexpr int UseComPort = 1141;
inline constexpr int ComPort = 1231;
inline constexpr int Baudrate = 1234;
inline constexpr int UseIpAddress = 1149;
inline constexpr int IpAddress = 1744;
inline constexpr int TcpPort = 1097;
inline constexpr int Beacon = 1181;
inline constexpr int Protocol = 1238;
inline constexpr int ModuleId = 1247;
inline constexpr int AsciiMode = 1244;
inline constexpr int Search = 1509;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
}  // namespace orv::CommSetupCtl
