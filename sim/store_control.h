/* SPDX-License-Identifier: Apache-2.0 */
// Control-channel commands that look into and change a module's template store ("users", "enroll",
// "delete"). Kept apart from control.cpp, which hands them over.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/module.h"

namespace fpmsim {

// Runs the command in `tok` when it is one of these (nullopt otherwise) against `m`, the module
// tok[1] names. Bad arguments throw std::invalid_argument with the reason.
std::optional<std::string> run_store_control(Module& m, const std::vector<std::string>& tok);

// Whether tok[0] is one of these commands.
bool is_store_control(const std::string& command);

// One line describing a user of the store, as "users" prints it.
std::string describe_user(const User& u);

}  // namespace fpmsim
