// SPDX-License-Identifier: Apache-2.0
#include "jobs/files.h"

#include <algorithm>
#include <new>

#include "fpm/fileio.h"
#include "fpm/fpm.h"

namespace fpmjobs {

int readRegularFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes, bool* whole) {
    out.clear();
    fpm::InputFile file(path.c_str());
    if (!file.ok() || file.size() < 0) return FPM_ERR_FILE;
    const auto size = static_cast<unsigned long long>(file.size());
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(size, maxBytes));
    try {
        out.resize(n);
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    if (!file.read(out.data(), n)) {
        out.clear();
        return FPM_ERR_FILE;
    }
    if (whole != nullptr) *whole = size <= maxBytes;
    return FPM_OK;
}

int writeFileAtomically(const std::string& path, const void* data, std::size_t n) {
    fpm::AtomicFile file(path.c_str());
    if (!file.ok() || !file.write(data, n) || !file.commit()) return FPM_ERR_FILE;
    return FPM_OK;
}

}  // namespace fpmjobs
