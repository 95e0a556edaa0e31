// SPDX-License-Identifier: Apache-2.0
// Names of the module's command codes and answer result bytes, as the packet trace shows them.
#pragma once

namespace orv {

// "ES: Enroll" for 0x05 and so on; nullptr for a code without a label.
const char* command_label(int command);
// "Success" for 0x61 and so on; nullptr for a byte without a label.
const char* result_label(int result);

}  // namespace orv
