// SPDX-License-Identifier: Apache-2.0
// The control numbers of the upgrade view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::UpgradeViewCtl {
inline constexpr int Status = 1511;
inline constexpr int FirmwareFile = 1504;
inline constexpr int BrowseFirmware = 1006;
inline constexpr int UpgradeCommand = 1141;
inline constexpr int Bootloader = 1142;
inline constexpr int HighLatency = 1184;
inline constexpr int Start = 1505;
inline constexpr int SaveFileName = 1015;
inline constexpr int BrowseSaveFile = 1002;
inline constexpr int SaveParameters = 1181;
inline constexpr int SaveIo = 1182;
inline constexpr int SaveGpio = 1112;
inline constexpr int SaveWiegand = 1183;
inline constexpr int SaveComment = 1017;
inline constexpr int SaveFile = 1007;
inline constexpr int LoadFileName = 1005;
inline constexpr int BrowseLoadFile = 1009;
inline constexpr int LoadParameters = 1185;
inline constexpr int LoadIo = 1186;
inline constexpr int LoadGpio = 1197;
inline constexpr int LoadWiegand = 1187;
inline constexpr int LoadComment = 1018;
inline constexpr int LoadFile = 1008;
inline constexpr int SaveToModule = 1010;
}  // namespace orv::UpgradeViewCtl
