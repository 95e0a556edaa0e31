// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "User Level" page of the main view (dialog 229), by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::AdminTabCtl {
inline constexpr int UserId = 1727;
inline constexpr int ClearAll = 1729;
inline constexpr int AdminLevel = 1730;
inline constexpr int ChangeAdminLevel = 1728;
inline constexpr int SecurityLevel = 1011;
inline constexpr int ChangeSecurityLevel = 1002;
inline constexpr int AuthType = 1012;
inline constexpr int ChangeAuthType = 1003;
inline constexpr int EntranceLimit = 1013;
inline constexpr int ChangeEntranceLimit = 1004;
}  // namespace orv::AdminTabCtl
