// SPDX-License-Identifier: Apache-2.0
// Loading one configuration block into the scripted module: the file written with the library's own save.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "services_fixture.hpp"

namespace fpmtest::services {

// Writes a file at path holding one block of `type` with `data` and its checksum, then loads that type from
// it; returns what the load returns.
inline int loadSingleBlock(const std::string& path, std::uint32_t type, const Bytes& data) {
    const ConfigBlockHeader h{type, static_cast<std::uint32_t>(data.size()), sum32(data)};
    const std::uint8_t* blocks[] = {data.data()};
    if (FPM_SaveConfiguration(path.c_str(), "", 1, &h, blocks) != FPM_OK) {
        ADD_FAILURE() << "cannot write " << path;
        return FPM_ERR_FILE;
    }
    const int types[] = {static_cast<int>(type)};
    return FPM_LoadConfiguration(path.c_str(), 1, types);
}

}  // namespace fpmtest::services
