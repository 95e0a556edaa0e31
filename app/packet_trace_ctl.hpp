// SPDX-License-Identifier: Apache-2.0
// The control numbers of the packet trace window, by name.
// The control table, the code and the tests use these names; each number is also the
// widget's object name.
#pragma once

namespace orv::PacketTraceCtl {
inline constexpr int Packets = 1024;
inline constexpr int Command = 1503;
inline constexpr int ModuleId = 1006;
inline constexpr int Param = 1007;
inline constexpr int Size = 1008;
inline constexpr int FlagError = 1009;
inline constexpr int Explain = 1002;
inline constexpr int Clear = 1012;
}  // namespace orv::PacketTraceCtl
