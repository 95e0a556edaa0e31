// SPDX-License-Identifier: Apache-2.0
// Names of the module's event codes and log sources, as the log view and fpmctl show them. Plain C++
// without Qt.
#pragma once

#include <string>

namespace orv {

// "Enroll Success" for 23, ...; "Unknown" for a code without a name.
const char* event_name(int code);

// "Host" for 1, ...; other sources as their hexadecimal number ("%#x").
std::string source_name(int code);

}  // namespace orv
