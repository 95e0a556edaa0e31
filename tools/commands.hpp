// SPDX-License-Identifier: Apache-2.0
// What the fpmctl command files share: the commands of each family (one file each, listed in the table
// of commands.cpp), and the helpers they use for arguments, files, finger waits and the steps that erase
// the store (command_kit.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/backup.h"
#include "tools/cli.hpp"
#include "tools/params.hpp"
#include "tools/site.hpp"

namespace fpmctl {

// ---- The commands, by family

// Finding a module and what it is (cmd_module.cpp).
int cmd_search(Context& ctx, const Args& a);
int cmd_info(Context& ctx, const Args& a);
// The users (cmd_users.cpp).
int cmd_users(Context& ctx, const Args& a);
int cmd_delete(Context& ctx, const Args& a);
// Enrol, identify and verify (cmd_finger.cpp).
int cmd_enroll(Context& ctx, const Args& a);
int cmd_identify(Context& ctx, const Args& a);
int cmd_verify(Context& ctx, const Args& a);
// Templates and images into files (cmd_templates.cpp).
int cmd_template(Context& ctx, const Args& a);
int cmd_image(Context& ctx, const Args& a);
// The template store to a .db file and back (cmd_database.cpp; the file commands are in dbfile.cpp).
int cmd_db(Context& ctx, const Args& a);
// System parameters (cmd_params.cpp).
int cmd_param(Context& ctx, const Args& a);
// Configuration files (cmd_config.cpp).
int cmd_config(Context& ctx, const Args& a);
// The event log and the clock (cmd_log.cpp).
int cmd_log(Context& ctx, const Args& a);
int cmd_time(Context& ctx, const Args& a);
// User memory (cmd_usermem.cpp).
int cmd_usermem(Context& ctx, const Args& a);
// The link and the module itself (cmd_maintenance.cpp).
int cmd_comm_test(Context& ctx, const Args& a);
int cmd_upgrade(Context& ctx, const Args& a);
int cmd_lock(Context& ctx, const Args& a);
int cmd_unlock(Context& ctx, const Args& a);
int cmd_reset(Context& ctx, const Args& a);
int cmd_calibrate(Context& ctx, const Args& a);

// ---- Helpers (command_kit.cpp unless said otherwise)

std::string format(const char* fmt, long long a);
std::string format(const char* fmt, long long a, long long b2);

// The text for a return code while connected.
std::string rc_text(int rc);

// "0x66"
std::string hex_id(int id);

// The link, once the arguments have been checked.
#define NEED_LINK(ctx)                                             \
    do {                                                           \
        if (const int link_rc_ = (ctx).connect()) return link_rc_; \
    } while (0)

// Between min and max positional arguments; what names the missing ones.
void need_args(const Args& a, std::size_t min, std::size_t max, const char* what);

// The first argument of a command with several sub-commands: one of names.
const std::string& subcommand(const Args& a, const std::vector<std::string>& names, const std::string& command);

// One sub-command of a command ("template read"): its name and what runs it.
struct Subcommand {
    const char* name;
    int (*run)(Context& ctx, const Args& a);
};

// Runs the sub-command that the first argument names (refused as subcommand() refuses it).
int run_subcommand(Context& ctx, const Args& a, const std::string& command, const std::vector<Subcommand>& table);

uint32_t user_id_arg(const std::string& s);

// A whole regular file, at most max bytes of it; false when it cannot be read or is not a regular file
// (a FIFO or a device is refused without waiting on it).
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::size_t max);

// Templates and user memory: written beside the target and renamed into place, created 0600.
bool write_file(const std::string& path, const uint8_t* data, std::size_t n);

// A .bmp through the library into a grey record.
struct LoadedImage {
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer{nullptr, &std::free};
    ImageRecord* record() const { return reinterpret_cast<ImageRecord*>(buffer.get()); }
};

// Progress reports of the finger commands, on standard error.
int report_scan(int result);

// Runs `call` (which returns a library code) as a wait for a finger or card: the prompt (a message
// number) on standard error, and Ctrl+C sends the cancel to the module. interrupted: the operator's
// Ctrl+C cancelled it (the result is then FPM_ERR_CANCELED).
template <class Call>
int wait_for_finger(Context& ctx, int prompt, bool& interrupted, Call call) {
    FingerWait wait(ctx, prompt);
    const int rc = call();
    interrupted = wait.cancelled_by_operator() && rc == FPM_ERR_CANCELED;
    return rc;
}

// After parameters were written: when the module now answers in another framing than the options
// of this run gave, says which options reach it next time.
void note_link_change(Context& ctx);

// Room for a list the module reports, checked against what a real module can hold first: an impossible
// count is the module's data error, and an allocation that fails is reported, never an abort.
template <class T>
int make_room(std::vector<T>& v, uint32_t count) {
    if (count > FPM_MAX_STORE_TEMPLATES) return FPM_ERR_DATA_ERROR;
    try {
        v.assign(std::max<uint32_t>(count, 1), T{});
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
    return FPM_OK;
}

// Saves the store to the backup directory unless --no-backup is given. Returns kExitOk (b.path is the
// file, empty when nothing was saved) or the exit status after the message; nothing is erased then.
int take_backup(Context& ctx, const Args& a, fpmjobs::Backup& b);

Json backup_json(const fpmjobs::Backup& b);

// What the module holds now, read afresh (not from the parameter cache): "N users, T templates".
std::string store_now();

// After a signal stopped a command between its steps: what happened, what the module holds, where the
// backup is; the exit status of the signal.
int stopped(Context& ctx, const Steps& steps, const std::string& what, const fpmjobs::Backup* b);

// A parameter as JSON and as a line of text (cmd_params.cpp): its value as the choice text, or "not
// supported" when value is empty.
Json parameter_json(const Parameter& p, std::optional<uint32_t> value);
std::string parameter_line(const Parameter& p, std::optional<uint32_t> value);

}  // namespace fpmctl
