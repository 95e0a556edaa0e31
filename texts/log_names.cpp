// SPDX-License-Identifier: Apache-2.0
#include "texts/log_names.hpp"

#include "texts/io_names.hpp"

#include <cstdio>
#include <iterator>

namespace orv {
namespace {

constexpr const char* kSources[] = {"System",  "Host",    "Aux",      "Wiegand",  "Input 0",
                                    "Input 1", "Input 2", "Freescan", "Smartcard"};

}  // namespace

const char* event_name(int code) { return orv::output_event_name(code); }

std::string source_name(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kSources))) return kSources[code];
    char b[16];
    std::snprintf(b, sizeof b, "%#x", static_cast<unsigned>(code));
    return b;
}

}  // namespace orv
