// SPDX-License-Identifier: Apache-2.0
// Names of the I/O terminal's input functions and output events (the output event names are also
// those of the module's event log). Plain C++ without Qt.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace orv {

struct InputFunctionName {
    std::uint32_t code;
    const char* longName;   // in the function list
    const char* shortName;  // in the summary
};

// The sixteen functions the host knows, in the order of the function list.
std::span<const InputFunctionName> input_functions();
// The list position of function `code`, or -1 when the host does not know it.
int input_function_item(std::uint32_t code);
// The short name of `code`; "Unknown %d" for a code the host does not know.
std::string input_function_short_name(std::uint32_t code);

// The name of output event `code`; "Unknown" for a code without a name.
const char* output_event_name(int code);
// The events an output may be given, in the order the event lists show them.
std::span<const int> selectable_output_events();

}  // namespace orv
