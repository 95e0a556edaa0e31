// SPDX-License-Identifier: Apache-2.0
// The control numbers of the "Template" page of the main view, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::TemplateTabCtl {
inline constexpr int Scan = 1002;
inline constexpr int Cancel = 1006;
inline constexpr int UserId = 1005;
inline constexpr int UseSubIndex = 1181;
inline constexpr int SubIndex = 1015;
inline constexpr int DeleteMultiple = 1182;
inline constexpr int LastUserId = 1016;
inline constexpr int Read = 1009;
inline constexpr int Delete = 1010;
}  // namespace orv::TemplateTabCtl
