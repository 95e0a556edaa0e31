// SPDX-License-Identifier: Apache-2.0
// The GUI tests fail when the window thread sends a packet to the module: the fixture watches every
// packet the library sends (through the tool's packet tap) and Bench's end fails the running test
// for each one sent from the window thread, unless its class or function is listed in
// window_thread_check.cpp among those that still may (views not yet on the module session).
// ORVANTA_TEST_ALL_WINDOWS=1 in the environment checks the listed ones too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fpm/fpm.h"

namespace orvtest {

// Installs the watch (once, from main()).
void install_window_thread_check();
// The test class that runs now (main() sets it).
void set_current_test_class(const std::string& name);
// The PacketRecorder's observer, fed by the watch (nullptr: none).
void set_recorder(FPM_PacketCallback observer);

// The commands sent from the window thread since the last call, and forgets them.
std::vector<int> take_window_thread_sends();
// Fails the running test (QTest::qFail) when the window thread sent anything and the test may not.
void check_window_thread_sends(const char* file, int line);

}  // namespace orvtest
