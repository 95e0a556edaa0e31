// SPDX-License-Identifier: Apache-2.0
// The library keeps one observer of sent and one of received packets per process. The tool has two
// users of them: the packet trace window and, in the GUI tests, the check that no packet leaves from
// the window thread. The tap is the one observer installed in the library and passes every packet on
// to both.
#pragma once

#include "fpm/fpm.h"

namespace orv {

// The trace window's observers (nullptr: none).
void set_trace_observers(FPM_PacketCallback send, FPM_PacketCallback receive);
// A second observer of sent packets (the tests' own; nullptr: none).
void set_send_watch(FPM_PacketCallback send);

}  // namespace orv
