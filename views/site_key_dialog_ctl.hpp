// SPDX-License-Identifier: Apache-2.0
// The control numbers of the site key dialog, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::SiteKeyDialogCtl {
inline constexpr int Label1 = 1722;
inline constexpr int Key1 = 1725;
inline constexpr int Label2 = 1723;
inline constexpr int Key2 = 1006;
inline constexpr int Label3 = 1724;
inline constexpr int Key3 = 1007;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
}  // namespace orv::SiteKeyDialogCtl
