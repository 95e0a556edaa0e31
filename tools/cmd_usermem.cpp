// SPDX-License-Identifier: Apache-2.0
// fpmctl usermem: the module's 256 bytes of user memory.
#include <algorithm>
#include <cstdio>

#include "fpm/fpm.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

std::string hex_rows(const uint8_t* data, std::size_t n) {
    std::string out;
    char b[24];  // room for any row offset
    for (std::size_t row = 0; row < n; row += 16) {
        std::snprintf(b, sizeof b, "%04zx ", row);
        out += b;
        for (std::size_t i = row; i < row + 16 && i < n; ++i) {
            std::snprintf(b, sizeof b, " %02x", data[i]);
            out += b;
        }
        out += "\n";
    }
    return out;
}

}  // namespace

int cmd_usermem(Context& ctx, const Args& a) {
    const std::string& sub = subcommand(a, {"read", "write"}, "usermem");
    std::vector<uint8_t> memory(FPM_MAX_USER_MEMORY, 0);
    if (sub == "read") {
        need_args(a, 1, 2, "");
        NEED_LINK(ctx);
        const int rc = FPM_ReadUserMemory(memory.data());
        if (rc != FPM_OK) return ctx.fail(rc);
        std::string hex;
        for (uint8_t x : memory) hex += format("%02llx", x);
        if (a.positional().size() == 2) {
            const std::string& file = a.positional()[1];
            if (!write_file(file, memory.data(), memory.size())) return ctx.fail(FPM_ERR_FILE, file);
            ctx.result(Json{{"file", file}, {"size", memory.size()}, {"hex", hex}},
                       "User memory (" + std::to_string(memory.size()) + " bytes) saved to " + file);
        } else {
            ctx.result(Json{{"size", memory.size()}, {"hex", hex}}, hex_rows(memory.data(), memory.size()));
        }
        return kExitOk;
    }
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    std::vector<uint8_t> data;
    if (!read_file(file, data, FPM_MAX_USER_MEMORY + 1)) return ctx.fail(FPM_ERR_FILE, file);
    if (data.size() > FPM_MAX_USER_MEMORY)
        throw UsageError(file + " holds more than the " + std::to_string(FPM_MAX_USER_MEMORY) +
                         " bytes of user memory");
    NEED_LINK(ctx);
    // A shorter file replaces the first bytes; the rest keeps what the module holds.
    int rc = FPM_OK;
    Steps steps;
    if (data.size() < memory.size() && (rc = FPM_ReadUserMemory(memory.data())) != FPM_OK) return ctx.fail(rc);
    if (steps.stop_requested()) return stopped(ctx, steps, "nothing was written", nullptr);
    std::copy(data.begin(), data.end(), memory.begin());
    if ((rc = FPM_WriteUserMemory(memory.data())) != FPM_OK) return ctx.fail(rc);
    if (a.has("save") && steps.stop_requested())
        return stopped(ctx, steps, "the user memory was written, not saved", nullptr);
    if (a.has("save") && (rc = FPM_Save()) != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"file", file}, {"written", data.size()}, {"saved", a.has("save")}},
               text_of(a.has("save") ? 58003 : 58008));
    return kExitOk;
}

}  // namespace fpmctl
