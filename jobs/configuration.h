/* SPDX-License-Identifier: Apache-2.0 */
// The configuration transfer of the upgrade view, as plain C++ on top of libfpm: reading the chosen kinds
// from the module into a configuration file, telling which kinds a file holds, and loading chosen kinds
// into the module. The view shows the return codes (58029, 58030 and 58037 on success, as it likes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fpm/fpm.h"

namespace fpmjobs {

// One flag per kind of configuration block (parameters 1, GPIO 2, I/O 4, Wiegand 8).
struct ConfigurationKinds {
    bool parameters = false;
    bool gpio = false;
    bool io = false;
    bool wiegand = false;
    bool any() const { return parameters || gpio || io || wiegand; }
    bool operator==(const ConfigurationKinds&) const = default;
};

// One block made from the module: its kind (FPM_CFG_*), header and bytes.
struct ConfigurationBlock {
    int kind = 0;
    ConfigBlockHeader header{};
    std::vector<uint8_t> data;
};

// Makes the chosen blocks from the module, in the order parameters, GPIO, I/O (the output events read
// from the module first), Wiegand, appending them to `blocks`. A module without the extended Wiegand
// format (FPM_ERR_UNSUPPORTED) leaves the Wiegand block out without an error. Returns 0 or the first
// error, with *failedKind (may be null) set to the kind whose block failed.
int makeConfigurationBlocks(const ConfigurationKinds& kinds, std::vector<ConfigurationBlock>& blocks,
                            int* failedKind = nullptr);

// Makes one block of `kind` from the module into `block`: FPM_CFG_PARAMETERS and FPM_CFG_GPIO read
// from the module, FPM_CFG_IO from the module's input functions and the output events the library's
// cache holds (fill it first, e.g. readOutputPatterns() of jobs/module_settings.h),
// FPM_CFG_WIEGAND from the module's format. Returns 0, FPM_ERR_INVALID_PARAM for another kind, or the
// first error.
int makeConfigurationBlock(int kind, ConfigurationBlock& block);

// The Wiegand block of a format the caller holds (the header filled, nothing sent).
ConfigurationBlock wiegandConfigurationBlock(const WiegandConfigBlock& filled);

// The comment of a configuration file for the connected module, "<module>: <what>" (the module's
// name as FPM_GetModuleString() gives it). Returns 0 or the error of the module query (the comment
// is then untouched).
int configurationComment(const std::string& what, std::string& comment);

// Load File of one kind (FPM_CFG_*): applies the file's blocks of that kind with
// FPM_LoadConfiguration(). Returns 0 or its error.
int loadConfigurationKind(const std::string& path, int kind);

// Writes `blocks` with `comment` (at most 255 characters kept) to `path` with FPM_SaveConfiguration().
int writeConfigurationFile(const std::string& path, const std::string& comment,
                           const std::vector<ConfigurationBlock>& blocks);

// Save File: makes the chosen blocks in the order parameters, GPIO, I/O (the output events read from the
// module first), Wiegand, and writes them with `comment` (at most 255 characters kept) to `path`. A
// module without the extended Wiegand format (FPM_ERR_UNSUPPORTED) leaves the Wiegand block out without
// an error. With nothing chosen, or nothing made, no file is written. *saved (may be null) receives the
// kinds written. Returns 0 or the first error; no file is written after an error.
int saveConfigurationFile(const std::string& path, const std::string& comment, const ConfigurationKinds& kinds,
                          ConfigurationKinds* saved = nullptr);

// Browse for loading: the comment and the kinds the file holds (blocks of other types are passed over).
// Returns 0, FPM_ERR_FILE (cannot be read, or shorter than its block headers say), or FPM_ERR_FILE_FORMAT
// (no configuration signature).
int inspectConfigurationFile(const std::string& path, std::string& comment, ConfigurationKinds& held);

// Load: applies the chosen kinds in the order parameters, I/O, GPIO, Wiegand with FPM_LoadConfiguration().
// With nothing chosen nothing happens and 0 is returned.
int loadConfigurationFile(const std::string& path, const ConfigurationKinds& kinds);

}  // namespace fpmjobs
