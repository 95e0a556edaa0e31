/* SPDX-License-Identifier: Apache-2.0 */
// Control-channel commands that reach a module's I/O hardware ("io", "input", "card"). Kept apart from
// control.cpp, which hands them over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/module.h"

namespace fpmsim {

// Whether tok[0] is one of these commands.
bool is_io_control(const std::string& command);

// Runs the command in `tok` when it is one of these (nullopt otherwise) against `m`, the module tok[1]
// names. Bad arguments and refusals throw std::invalid_argument with the reason.
std::optional<std::string> run_io_control(Module& m, const std::vector<std::string>& tok);

// The lines "help" prints for them.
extern const char* const kIoControlHelp;

}  // namespace fpmsim
