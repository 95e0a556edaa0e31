/* SPDX-License-Identifier: Apache-2.0 */
// Safe file access for the tools above the library (the command line and the windowed tool), built on the
// library's own file helpers: inputs are read only when they are regular files (opened without blocking,
// so a FIFO or a device named by mistake is refused at once instead of hanging the caller while it holds
// the module's link), and outputs are written to a temporary file beside the target and renamed into
// place, created 0600, never writing through a symbolic link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fpmjobs {

// Reads a regular file: all of it when it holds at most maxBytes, otherwise its first maxBytes bytes
// (*whole, may be null, tells which). Returns 0, or FPM_ERR_FILE when it cannot be opened, is not a
// regular file (FIFO, device, directory, socket), or cannot be read; out is then left empty.
int readRegularFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes,
                    bool* whole = nullptr);

// Writes n bytes to path: a temporary file in the same directory is written, flushed to disk and renamed
// over the target. A new file gets mode 0600; a regular file that is replaced keeps its permission bits; a
// symbolic link at path is replaced by the file, its target is left alone. Returns 0 or FPM_ERR_FILE (the
// old file, if any, is then as it was).
int writeFileAtomically(const std::string& path, const void* data, std::size_t n);

}  // namespace fpmjobs
