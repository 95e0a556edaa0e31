// SPDX-License-Identifier: Apache-2.0
// The control numbers of the smart card setup dialog, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::SmartcardSetupCtl {
inline constexpr int ChangePrimaryKey = 1726;
inline constexpr int ChangeSecondaryKey = 1010;
inline constexpr int UseSecondaryKey = 1716;
inline constexpr int AutoUpdate = 1717;
inline constexpr int ChangeKeyOptions = 1011;
inline constexpr int Disable = 1149;
inline constexpr int VerifyIdOnly = 1150;
inline constexpr int VerifyTemplate = 1151;
inline constexpr int ChangeOperationMode = 1012;
inline constexpr int TemplateSize = 1718;
inline constexpr int Blocks = 1719;
inline constexpr int HeaderBlock = 1720;
inline constexpr int HeaderBlockSpin = 1710;
inline constexpr int Template1 = 1704;
inline constexpr int Template1First = 1098;
inline constexpr int Template1FirstSpin = 1713;
inline constexpr int Template1Last = 1721;
inline constexpr int Template2 = 1705;
inline constexpr int Template2First = 1099;
inline constexpr int Template2FirstSpin = 1715;
inline constexpr int Template2Last = 1019;
inline constexpr int ChangeLayout = 3;
inline constexpr int DefaultLayout = 4;
inline constexpr int Close = 2;
}  // namespace orv::SmartcardSetupCtl
