/* SPDX-License-Identifier: Apache-2.0 */
// Reading the arguments of control-channel commands. Internal to the control commands.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace fpmsim {

// Argument i of tok as a decimal or 0x-hexadecimal number up to max; std::invalid_argument ("missing
// what", "bad what 'text'") otherwise.
inline std::uint64_t control_number(const std::vector<std::string>& tok, std::size_t i, std::uint64_t max,
                                    const char* what) {
    if (i >= tok.size()) throw std::invalid_argument(std::string("missing ") + what);
    const std::string& s = tok[i];
    char* end = nullptr;
    errno = 0;
    const bool sign = s.empty() || s[0] == '-' || s[0] == '+';
    const unsigned long long v = sign ? 0 : std::strtoull(s.c_str(), &end, 0);
    if (sign || errno || *end || v > max) throw std::invalid_argument(std::string("bad ") + what + " '" + s + "'");
    return v;
}

}  // namespace fpmsim
