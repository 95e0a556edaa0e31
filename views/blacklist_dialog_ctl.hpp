// SPDX-License-Identifier: Apache-2.0
// The control numbers of the blacklist dialog, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::BlacklistDialogCtl {
inline constexpr int Ids = 1024;
inline constexpr int UserId = 1005;
inline constexpr int Add = 1002;
inline constexpr int Delete = 1006;
inline constexpr int DeleteAll = 1009;
inline constexpr int Ok = 1;
}  // namespace orv::BlacklistDialogCtl
