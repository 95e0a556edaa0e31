// SPDX-License-Identifier: Apache-2.0
// The control numbers of the About box, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::AboutCtl {
inline constexpr int Icon = 1000;
inline constexpr int Ok = 1;
}  // namespace orv::AboutCtl
