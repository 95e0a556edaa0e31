// SPDX-License-Identifier: Apache-2.0
// The control numbers of the pages of the Wiegand format sheet, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

// The field page of the Wiegand format sheet.
namespace orv::WiegandFieldCtl {
inline constexpr int FirstBit = 1401;
inline constexpr int TotalBits = 1309;
inline constexpr int Apply = 1002;
inline constexpr int IdBits = 1310;
inline constexpr int UserIdBit = 1321;
inline constexpr int EvenParityBit = 1322;
inline constexpr int OddParityBit = 1324;
inline constexpr int UndefinedBit = 1325;
}  // namespace orv::WiegandFieldCtl

// The parity page of the Wiegand format sheet.
namespace orv::WiegandParityCtl {
inline constexpr int FirstBit = 1601;
inline constexpr int Parity = 1005;
inline constexpr int Previous = 1007;
inline constexpr int Next = 1006;
inline constexpr int Clear = 1008;
}  // namespace orv::WiegandParityCtl

// The alternative value page of the Wiegand format sheet.
namespace orv::WiegandAltValueCtl {
inline constexpr int List = 1005;
inline constexpr int Edit1 = 1015;
inline constexpr int Edit2 = 1098;
inline constexpr int Check = 1711;
inline constexpr int Button1 = 1737;
inline constexpr int Button2 = 1738;
inline constexpr int Button3 = 1739;
}  // namespace orv::WiegandAltValueCtl
