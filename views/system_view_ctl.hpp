// SPDX-License-Identifier: Apache-2.0
// The control numbers of the system parameter view (form 202), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::SystemViewCtl {
inline constexpr int SensorType = 1116;
inline constexpr int AsciiPacket = 1045;
inline constexpr int AutoResponse = 1167;
inline constexpr int AuxBaudrate = 1263;
inline constexpr int Baudrate = 1262;
inline constexpr int ResponseDelay = 1265;
inline constexpr int EnrollDisplacement = 1081;
inline constexpr int Encryption = 1177;
inline constexpr int EnrollMode = 1057;
inline constexpr int FastMode = 1062;
inline constexpr int FreeScan = 1095;
inline constexpr int FreeScanDelay = 1099;
inline constexpr int ImageFormat = 1138;
inline constexpr int ImageQuality = 1072;
inline constexpr int LightingCondition = 1132;
inline constexpr int MatchingTimeout = 1154;
inline constexpr int NetworkMode = 1264;
inline constexpr int PassWhenEmpty = 1267;
inline constexpr int ProvisionalEnroll = 1068;
inline constexpr int RotateImage = 1268;
inline constexpr int Rotation = 1076;
inline constexpr int SendScanSuccess = 1161;
inline constexpr int SecurityLevel = 1266;
inline constexpr int Sensitivity = 1123;
inline constexpr int TemplateSize = 1088;
inline constexpr int Timeout = 1145;
inline constexpr int ModuleId = 1269;
inline constexpr int Watchdog = 1011;
inline constexpr int TemplateType = 1271;
inline constexpr int EnhancedPrivacy = 1162;
inline constexpr int FakeDetection = 1272;
inline constexpr int CheckLatent = 1163;
inline constexpr int VoltageWarning = 1012;
inline constexpr int PowerOffTimeout = 1168;
inline constexpr int Firmware = 1018;
inline constexpr int SerialNo = 1184;
inline constexpr int BuildNumber = 1019;
inline constexpr int Write = 1003;
inline constexpr int Save = 1270;
inline constexpr int Refresh = 1030;
inline constexpr int SaveFile = 1025;
inline constexpr int LoadFile = 1170;
}  // namespace orv::SystemViewCtl
