// SPDX-License-Identifier: Apache-2.0
// The module's system parameters as fpmctl names and shows them: the identifier, the name the parameter
// view gives it, and how a value reads as one of its choice texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fpmctl {

struct Parameter {
    int id;
    const char* name;
    bool read_only;
};

// Every parameter the library knows, in the library's order.
const std::vector<Parameter>& parameters();

// By identifier ("0x66", "102") or by name, compared without case, blanks and punctuation
// ("Security Level", "security-level"); nullptr when none fits.
const Parameter* find_parameter(const std::string& key);

// The value as the choice text the parameter view shows (e.g. "Auto(1/10,000)*"); values outside the
// choices read "0x%02X"-style as raw hexadecimal.
std::string value_text(int id, std::uint32_t value);

// The choice texts of a parameter, in choice order (empty for plain numbers and read-only values).
std::vector<std::string> choice_texts(int id);

// The value for a choice text (with or without its default mark "*", without case), for a plain number
// where the parameter holds one, or for a raw "0x.." value; nothing when the text fits none of these.
std::optional<std::uint32_t> parse_value(int id, const std::string& text);

}  // namespace fpmctl
