// SPDX-License-Identifier: Apache-2.0
// fpmctl usermem: the module's 256 bytes of user memory, through the User Memory view's jobs.
#include <algorithm>
#include <cstdio>

#include "fpm/fpm.h"
#include "jobs/user_memory.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// Builds a dump of 16 bytes a row, each row led by its offset in hexadecimal. 256 bytes give rows
// 0000 to 00f0; 20 bytes give a full row and a second one, 0010, with four bytes; no bytes give an
// empty string.
std::string hex_rows(const uint8_t* data, std::size_t n) {
    std::string out;
    char b[24];  // room for any row offset
    for (std::size_t row = 0; row < n; row += 16) {
        std::snprintf(b, sizeof b, "%04zx ", row);
        out += b;
        // The second condition ends a last row that is not full, so nothing past data[n - 1] is
        // read.
        for (std::size_t i = row; i < row + 16 && i < n; ++i) {
            std::snprintf(b, sizeof b, " %02x", data[i]);
            out += b;
        }
        out += "\n";
    }
    return out;
}

int usermem_read(Context& ctx, const Args& a) {
    // The text for a missing argument can be empty: the word "read" that led here already meets
    // the minimum of one.
    need_args(a, 1, 2, "");
    NEED_LINK(ctx);
    fpmjobs::UserMemory memory{};
    const int rc = fpmjobs::readUserMemory(memory);
    if (rc != FPM_OK) return ctx.fail(rc);
    std::string hex;
    // format() passes its number as long long, hence the ll in the pattern. Two digits a byte make
    // one unbroken string of 512 digits for 256 bytes.
    for (uint8_t x : memory) hex += format("%02llx", x);
    if (a.positional().size() == 2) {
        const std::string& file = a.positional()[1];
        if (!write_file(file, memory.data(), memory.size())) return ctx.fail(FPM_ERR_FILE, file);
        ctx.result(Json{{"file", file}, {"size", memory.size()}, {"hex", hex}},
                   "User memory (" + std::to_string(memory.size()) + " bytes) saved to " + file);
    } else {
        // JSON carries the unbroken digits, while the plain output gets the rows with offsets.
        ctx.result(Json{{"size", memory.size()}, {"hex", hex}}, hex_rows(memory.data(), memory.size()));
    }
    return kExitOk;
}

int usermem_write(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    std::vector<uint8_t> data;
    // One byte more than fits is asked for, so a file that is too long can be told from one that
    // just fills the memory: with a limit of 256, a file of 300 bytes shows up as 257.
    if (!read_file(file, data, FPM_MAX_USER_MEMORY + 1)) return ctx.fail(FPM_ERR_FILE, file);
    if (data.size() > FPM_MAX_USER_MEMORY)
        throw UsageError(file + " holds more than the " + std::to_string(FPM_MAX_USER_MEMORY) +
                         " bytes of user memory");
    NEED_LINK(ctx);
    // A shorter file replaces the first bytes; the rest keeps what the module holds.
    fpmjobs::UserMemory memory{};
    int rc = FPM_OK;
    Steps steps;
    // The present contents are needed only when the file leaves a tail to keep; a file of full
    // size replaces every byte, so the read is skipped.
    if (data.size() < memory.size() && (rc = fpmjobs::readUserMemory(memory)) != FPM_OK) return ctx.fail(rc);
    // This is the last point at which a stop leaves the module unchanged. With no backup passed,
    // stopped() does not ask the module what it holds.
    if (steps.stop_requested()) return stopped(ctx, steps, "nothing was written", nullptr);
    std::copy(data.begin(), data.end(), memory.begin());
    // The User Memory view's write: a signal after the write leaves the settings unsaved.
    fpmjobs::Steps stop;
    // The job has a Steps type of its own, so this forwards its question to the signal state of
    // the command. The lambda refers to steps, which must outlive the write.
    stop.cancelled = [&] { return steps.stop_requested(); };
    rc = fpmjobs::writeUserMemory(memory, a.has("save"), stop);
    // Both conditions are needed: a cancel code without a signal is reported as an ordinary
    // failure below.
    if (rc == FPM_ERR_CANCELED && steps.stop_requested())
        return stopped(ctx, steps, "the user memory was written, not saved", nullptr);
    if (rc != FPM_OK) return ctx.fail(rc);
    // "written" is the length of the file, although the job is handed the whole merged memory.
    ctx.result(Json{{"file", file}, {"written", data.size()}, {"saved", a.has("save")}},
               text_of(a.has("save") ? 58003 : 58008));
    return kExitOk;
}

}  // namespace

int cmd_usermem(Context& ctx, const Args& a) {
    return run_subcommand(ctx, a, "usermem", {{"read", usermem_read}, {"write", usermem_write}});
}

}  // namespace fpmctl
