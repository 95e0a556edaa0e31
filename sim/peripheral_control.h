/* SPDX-License-Identifier: Apache-2.0 */
// Control-channel commands for the module's event log and smart-card reader ("log", "smartcard").
// Kept apart from control.cpp, which hands them over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/module.h"

namespace fpmsim {

// Runs the command in `tok` when it is one of these (nullopt otherwise) against `m`, the module
// tok[1] names. Bad arguments throw std::invalid_argument with the reason.
std::optional<std::string> run_peripheral_control(Module& m, const std::vector<std::string>& tok);

bool is_peripheral_control(const std::string& command);

}  // namespace fpmsim
