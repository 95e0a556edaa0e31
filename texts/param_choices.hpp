// SPDX-License-Identifier: Apache-2.0
// The module's system parameters as both tools name them and offer their values: per identifier the
// name, the choice texts in choice order (an asterisk marks the module's default) and the value each
// choice stands for. Plain C++ without Qt, shared by the System view and fpmctl.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv {

// The parameter's name ("Security Level"), or nullptr for an identifier the table lacks.
const char* param_name(int id);

// The choice texts, '|'-separated, as a list control takes them; nullptr for a parameter without
// choices (a number or a read-only value).
const char* choice_items(int id);

// The choice texts in choice order; empty for a parameter without choices.
const std::vector<std::string>& choice_texts(int id);
int choice_count(int id);

// The choice that stands for module value `value`, or -1 when none does.
int choice_index(int id, std::uint32_t value);

// The module value of choice `index`; false (and `*value` untouched) for a position the choices do
// not have or a choice without a value (the separator of the sensor types).
bool choice_value(int id, int index, std::uint32_t* value);

// The texts of a '|'-separated list ("Off|On" gives "Off" and "On").
std::vector<std::string> split_items(const std::string& items);

// The text without its trailing default mark "*".
std::string without_default_mark(const std::string& text);

}  // namespace orv
