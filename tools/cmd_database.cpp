// SPDX-License-Identifier: Apache-2.0
// fpmctl db save and load: the whole template store to a .db file and back.
#include <cstring>

#include "fpm/fpm.h"
#include "jobs/database.h"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

int db_load(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    if (!ctx.confirm(a.has("yes"), text_of(58028))) return kExitFailed;
    // A file that cannot be read is refused before the store is backed up or touched; one that is no
    // template database at all is refused by the load before the erase, with no backup needed.
    std::vector<uint8_t> head;
    if (!read_file(file, head, FPM_DB_HEADER_SIZE)) return ctx.fail(FPM_ERR_FILE, file);
    const bool database = head.size() == FPM_DB_HEADER_SIZE && (head[0] | head[1] << 8 | head[2] << 16 |
                                                                static_cast<uint32_t>(head[3]) << 24) == FPM_DB_MAGIC;
    NEED_LINK(ctx);
    // From here a signal stops the load between users (see Steps).
    Steps steps;
    fpmjobs::Backup backup;
    if (database) {
        if (const int code = take_backup(ctx, a, backup)) return code;
    }
    if (steps.stop_requested()) return stopped(ctx, steps, "nothing was loaded or erased", &backup);
    fpmjobs::LoadOutcome out;
    {
        Progress bar("Loading", Progress::kJob);
        out = fpmjobs::loadDatabase(file.c_str(), bar.job());
    }
    // "Send Scan Success" is put back on every path; when the link failed just then, once more.
    if (!out.scanSuccessRestored && FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, out.scanSuccess) != FPM_OK)
        ctx.note(format("Send Scan Success (0x75) could not be given back its value 0x%02llx", out.scanSuccess));
    const int rc = out.rc;
    if (rc == FPM_ERR_CANCELED && steps.stop_requested())
        return stopped(ctx, steps,
                       out.storeTouched ? "the load of " + file + " ended after the user being sent"
                                        : "nothing was loaded or erased",
                       &backup);
    if (rc != FPM_OK) {
        const int code = ctx.fail(rc, rc == FPM_ERR_FILE || rc == FPM_ERR_FILE_FORMAT ? file : "");
        if (backup.written) ctx.note("The store before the load is saved to " + backup.path);
        return code;
    }
    ctx.result(Json{{"file", file}, {"loaded", true}, {"backup", backup_json(backup)}}, text_of(58027));
    if (steps.stop_requested()) return steps.exit_status();  // came after the last user
    return kExitOk;
}

int db_save(Context& ctx, const Args& a) {
    need_args(a, 2, 2, "file");
    const std::string& file = a.positional()[1];
    NEED_LINK(ctx);
    // From here a signal stops the save between users; the file stays as it was.
    Steps steps;
    int rc;
    {
        Progress bar("Saving", Progress::kJob);
        rc = fpmjobs::saveDatabase(file.c_str(), bar.job(), FPM_MAX_STORE_TEMPLATES);
    }
    if (rc == FPM_ERR_CANCELED && steps.stop_requested())
        return stopped(ctx, steps, "nothing was written to " + file, nullptr);
    if (rc != FPM_OK) return ctx.fail(rc, rc == FPM_ERR_FILE ? file : "");
    // What the file holds, from its header.
    std::vector<uint8_t> head;
    Json j{{"file", file}};
    if (read_file(file, head, FPM_DB_HEADER_SIZE) && head.size() == FPM_DB_HEADER_SIZE) {
        TemplateDBHeader h;
        std::memcpy(&h, head.data(), sizeof h);
        j["users"] = h.numOfUser;
        j["templates"] = h.numOfTemplate;
        j["template_size"] = h.templateSize;
    }
    ctx.result(j, text_of(58026));
    if (steps.stop_requested()) return steps.exit_status();  // came after the last user
    return kExitOk;
}

}  // namespace

int cmd_db(Context& ctx, const Args& a) {
    // show, check, diff, merge and extract read files only (dbfile.cpp).
    if (!a.positional().empty() && is_db_file_command(a.positional()[0])) return cmd_db_file(ctx, a);
    return run_subcommand(ctx, a, "db", {{"save", db_save}, {"load", db_load}});
}

}  // namespace fpmctl
