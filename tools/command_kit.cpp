// SPDX-License-Identifier: Apache-2.0
// The helpers the fpmctl command files share: arguments, files, scan reports, and the steps that erase
// the store (a backup first, what the module holds when a signal stopped them).
#include <cstdio>
#include <cstring>
#include <iostream>

#include "fpm/fpm.h"
#include "jobs/files.h"
#include "jobs/users.h"
#include "texts/strings.hpp"
#include "tools/commands.hpp"

namespace fpmctl {

std::string format(const char* fmt, long long a) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, a);
    return b;
}

std::string format(const char* fmt, long long a, long long b2) {
    char b[128];
    std::snprintf(b, sizeof b, fmt, a, b2);
    return b;
}

// The text for a return code while connected.
std::string rc_text(int rc) { return text_of(orv::message_for_code(rc, true)); }

std::string hex_id(int id) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", id);
    return b;
}

void need_args(const Args& a, std::size_t min, std::size_t max, const char* what) {
    const auto n = a.positional().size();
    if (n < min) throw UsageError(std::string("missing ") + what);
    if (n > max) throw UsageError("unexpected argument '" + a.positional()[max] + "'");
}

// The first argument of a command with several sub-commands: one of names.
const std::string& subcommand(const Args& a, const std::vector<std::string>& names, const std::string& command) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    if (a.positional().empty()) throw UsageError("'" + command + "' needs one of: " + list);
    const std::string& sub = a.positional()[0];
    if (std::find(names.begin(), names.end(), sub) == names.end())
        throw UsageError("unknown " + command + " command '" + sub + "' (" + list + ")");
    return sub;
}

int run_subcommand(Context& ctx, const Args& a, const std::string& command, const std::vector<Subcommand>& table) {
    std::vector<std::string> names;
    for (const auto& s : table) names.emplace_back(s.name);
    const std::string& sub = subcommand(a, names, command);
    for (const auto& s : table)
        if (sub == s.name) return s.run(ctx, a);
    return kExitUsage;  // not reached: subcommand() refused it
}

uint32_t user_id_arg(const std::string& s) {
    return static_cast<uint32_t>(parse_number(s, 0, 0xFFFFFFFFll, "user ID"));
}

// A whole regular file, at most max bytes of it; false when it cannot be read or is not a regular file
// (a FIFO or a device is refused without waiting on it).
bool read_file(const std::string& path, std::vector<uint8_t>& out, std::size_t max) {
    return fpmjobs::readRegularFile(path, out, max) == FPM_OK;
}

// Templates and user memory: written beside the target and renamed into place, created 0600.
bool write_file(const std::string& path, const uint8_t* data, std::size_t n) {
    return fpmjobs::writeFileAtomically(path, data, n) == FPM_OK;
}

// Progress reports of the finger commands, on standard error.
int report_scan(int result) {
    if (result == FPM_RESULT_SCAN_SUCCESS) std::fprintf(stderr, "%s\n", text_of(58001).c_str());
    if (result == FPM_RESULT_CONTINUE) std::fprintf(stderr, "%s\n%s\n", text_of(58022).c_str(), text_of(58000).c_str());
    return 0;
}

// After parameters were written: when the module now answers in another framing than the options
// of this run gave, says which options reach it next time.
void note_link_change(Context& ctx) {
    uint32_t network = 0, id = 0, ascii = 0;
    if (FPM_GetSysParameter(FPM_PARAM_NETWORK_MODE, &network) != FPM_OK) return;
    const bool net = network != 0x30;
    if (net && FPM_GetSysParameter(FPM_PARAM_MODULE_ID, &id) != FPM_OK) return;
    const bool asc = FPM_GetSysParameter(FPM_PARAM_ASCII_PACKET, &ascii) == FPM_OK && ascii == 0x31;
    if (net == ctx.link.network && (!net || static_cast<int>(id) == ctx.link.module_id) && asc == ctx.link.ascii)
        return;
    std::string how = net ? "network protocol, module ID " + std::to_string(id) : std::string("single protocol");
    how += asc ? ", ASCII packets" : ", binary packets";
    std::string options = net ? "--network " + std::to_string(id) : std::string("no --network");
    options += asc ? " --ascii" : ", no --ascii";
    ctx.note("The module now answers in " + how + " (" + options + ")");
}

// ---------------------------------------------------------------------------------------------------
// Steps that erase the store: a backup first, and what the module holds when a signal stopped them

// Saves the store to the backup directory unless --no-backup is given. Returns kExitOk (b.path is the
// file, empty when nothing was saved) or the exit status after the message; nothing is erased then.
int take_backup(Context& ctx, const Args& a, fpmjobs::Backup& b) {
    b = fpmjobs::Backup{};
    if (a.has("no-backup")) return kExitOk;
    const std::string dir = fpmjobs::backupDirectory();
    if (dir.empty())
        return ctx.fail_text(
            "no home directory for the backup of the store; nothing was erased (--no-backup goes "
            "on without a backup)");
    int rc;
    {
        Progress bar("Backing up", Progress::kUsers);
        rc = fpmjobs::backupStore(b, dir);
    }
    if (rc != FPM_OK) {
        const int code = ctx.fail(rc, "backup of the store in " + dir);
        ctx.note("Nothing was erased (--no-backup goes on without a backup)");
        return code;
    }
    if (b.written) ctx.note("The store (" + std::to_string(b.templates) + " templates) is saved to " + b.path);
    return kExitOk;
}

Json backup_json(const fpmjobs::Backup& b) { return b.written ? Json(b.path) : Json(nullptr); }

// What the module holds now, read afresh (not from the parameter cache): "N users, T templates".
std::string store_now() {
    FPM_InitSysParameter();
    uint32_t stored = 0, templates = 0;
    if (FPM_GetNumOfTemplate(&stored) != FPM_OK) return "(the module did not say)";
    std::vector<fpmjobs::UserRow> users;
    if (fpmjobs::listUsersWithRules(users, templates, FPM_MAX_STORE_TEMPLATES) == FPM_OK)
        return std::to_string(users.size()) + " users, " + std::to_string(templates) + " templates";
    return std::to_string(stored) + " templates";
}

// After a signal stopped a command between its steps: what happened, what the module holds, where the
// backup is; the exit status of the signal.
int stopped(Context& ctx, const Steps& steps, const std::string& what, const fpmjobs::Backup* b) {
    std::string text = "Stopped by a signal: " + what;
    Json j{{"stopped", true}, {"message", what}};
    if (b != nullptr) {
        const std::string held = store_now();
        text += "\nThe module now holds " + held;
        j["module_holds"] = held;
        j["backup"] = backup_json(*b);
        if (b->written) text += "\nThe store before it is saved to " + b->path;
    }
    std::fprintf(stderr, "fpmctl: %s\n", text.c_str());
    if (ctx.json) std::cout << j.dump(2) << std::endl;
    return steps.exit_status();
}

}  // namespace fpmctl
