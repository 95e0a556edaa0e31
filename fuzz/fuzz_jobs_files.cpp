// SPDX-License-Identifier: Apache-2.0
// The jobs' file readers over damaged files: the configuration file's browse (comment and kinds held) and
// the firmware file as the bootloader job reads it and frames it (length, file, byte sum). Each must
// refuse or read the file as its header documents, never read past it.
#include <numeric>
#include <vector>

#include "fuzz_support.hpp"
#include "jobs/configuration.h"
#include "jobs/files.h"
#include "jobs/firmware.h"

using namespace fpmfuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputFile file("in.bin", data, size);

    std::string comment;
    fpmjobs::ConfigurationKinds held;
    int rc = fpmjobs::inspectConfigurationFile(file.path(), comment, held);
    check(rc == FPM_OK || rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT, "inspectConfigurationFile", rc);
    if (rc == FPM_OK) check(comment.size() < FPM_CFG_COMMENT_SIZE, "comment length", static_cast<long>(comment.size()));

    // A bounded read takes the first bytes, a whole read all of them.
    std::vector<std::uint8_t> head, whole;
    bool all = false;
    rc = fpmjobs::readRegularFile(file.path(), head, 64, &all);
    check(rc == FPM_OK && head.size() == std::min<std::size_t>(size, 64) && all == (size <= 64), "bounded read", rc);
    rc = fpmjobs::readRegularFile(file.path(), whole, size + 1, &all);
    check(rc == FPM_OK && whole.size() == size && all, "whole read", rc);
    check(std::equal(head.begin(), head.end(), data), "bytes read");

    const std::vector<std::uint8_t> image = fpmjobs::bootloaderImage(whole);
    check(image.size() == size + 6, "bootloader image size", static_cast<long>(image.size()));
    const std::uint32_t length = image[0] | image[1] << 8 | image[2] << 16 | static_cast<std::uint32_t>(image[3]) << 24;
    check(length == size + 6, "bootloader length word", static_cast<long>(length));
    const unsigned sum = std::accumulate(whole.begin(), whole.end(), 0u) & 0xFFFF;
    check((image[size + 4] | image[size + 5] << 8) == static_cast<int>(sum), "bootloader byte sum");
    return 0;
}
