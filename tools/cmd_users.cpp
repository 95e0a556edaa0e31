// SPDX-License-Identifier: Apache-2.0
// fpmctl users and delete: the module's users.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "fpm/fpm.h"
#include "jobs/database.h"
#include "jobs/templates.h"
#include "jobs/users.h"
#include "texts/strings.hpp"
#include "tools/commands.hpp"

namespace fpmctl {
namespace {

// Keeps a null text from reaching the %s of snprintf or the JSON value; such a level is shown as
// "?".
const char* or_mark(const char* text) { return text ? text : "?"; }

const char* auth_text(unsigned type) {
    switch (type) {
    case FPM_AUTH_FINGERPRINT: return "Fingerprint";
    case FPM_AUTH_BYPASS: return "Bypass";
    case FPM_AUTH_REJECT: return "Reject";
    default: return "?";
    }
}

}  // namespace

int cmd_users(Context& ctx, const Args& a) {
    // The CSV form leaves before the argument check and the link below, with the arguments as they
    // came.
    if (a.has("csv")) return users_csv(ctx, a);
    need_args(a, 0, 0, "");
    NEED_LINK(ctx);
    std::vector<fpmjobs::UserRow> rows;
    uint32_t templates = 0;
    // The same call fills in the total of templates that both forms print after the rows.
    if (const int rc = fpmjobs::listUsersWithRules(rows, templates, FPM_MAX_STORE_TEMPLATES)) return ctx.fail(rc);
    const std::size_t users = rows.size();
    // Written as it goes: a store of a million users never stands in memory as one document.
    std::ostream& out = std::cout;
    char line[160];
    // The frame of the document is written by hand and only one user at a time becomes a Json
    // value, so the commas and brackets here must be kept valid by hand.
    if (ctx.json) {
        out << "{\n  \"schema\": " << kJsonSchema << ",\n  \"users\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const fpmjobs::UserRow& r = rows[i];
            Json u{{"id", r.userID}, {"templates", r.templates}, {"admin_level", r.adminLevel}};
            u["admin_level_name"] = or_mark(orv::admin_level_text(r.adminLevel));
            u["security_level"] = r.securityLevel;
            u["security_level_name"] = or_mark(orv::security_level_text(r.securityLevel));
            // A negative type means that the user has none: null in JSON, a blank in the table.
            // Both branches are spelled as Json because the conditional needs one common type.
            u["auth_type"] = r.authType < 0 ? Json(nullptr) : Json(r.authType);
            u["auth_type_name"] = r.authType < 0 ? Json(nullptr) : Json(auth_text(static_cast<unsigned>(r.authType)));
            // The comma goes before every row but the first, so none is left hanging after the
            // last.
            out << (i ? ",\n    " : "\n    ") << u.dump();
        }
        // An empty list closes on the line that opened it, as "users": [].
        out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"count\": " << users << ",\n  \"templates\": " << templates
            << "\n}" << std::endl;
        // The endl above has flushed the stream, so output that could not be written shows here
        // and becomes a failed exit status.
        return out ? kExitOk : kExitFailed;
    }
    std::snprintf(line, sizeof line, "%10s  %9s  %-6s  %-14s  %s\n", "ID", "Templates", "Admin", "Security", "Auth");
    out << line;
    for (const auto& r : rows) {
        // The widths must match those of the heading. Ten places hold the largest 32-bit ID,
        // 4294967295.
        std::snprintf(line, sizeof line, "%10u  %9u  %-6s  %-14s  %s\n", r.userID, r.templates,
                      or_mark(orv::admin_level_text(r.adminLevel)), or_mark(orv::security_level_text(r.securityLevel)),
                      r.authType < 0 ? "" : auth_text(static_cast<unsigned>(r.authType)));
        out << line;
    }
    out << users << " users, " << templates << " templates" << std::endl;
    return out ? kExitOk : kExitFailed;
}

// Handles three forms in turn: --all, a range FIRST-LAST, and one user or one of its templates.
// Each checks its arguments before it asks for the link, so a mistyped command ends without
// touching the module.
int cmd_delete(Context& ctx, const Args& a) {
    if (a.has("all")) {
        need_args(a, 0, 0, "");
        if (!ctx.confirm(a.has("yes"), "[WARNING] every user and template in the module will be deleted"))
            return kExitFailed;
        NEED_LINK(ctx);
        fpmjobs::Backup backup;
        {
            // The signal state covers the backup only; its block closes before the deletion
            // starts.
            Steps steps;
            // Any status but success ends the command with the store intact; take_backup() has
            // already given the message. With --no-backup it returns success and leaves the backup
            // empty.
            if (const int code = take_backup(ctx, a, backup)) return code;
            // A signal during the backup is acted on here, before anything is erased. Passing the
            // backup makes stopped() also say what the module holds and where the copy is.
            if (steps.stop_requested()) return stopped(ctx, steps, "nothing was deleted", &backup);
        }
        int rc;
        if (a.has("admin")) {
            bool interrupted = false;
            // This form waits for an administrator's finger, so it can be interrupted; the branch
            // without --admin goes straight to the job.
            rc = wait_for_finger(ctx, 58023, interrupted, [] { return fpmjobs::deleteAllUsers(true); });
            if (interrupted) return ctx.fail(rc), kExitInterrupted;
        } else {
            rc = fpmjobs::deleteAllUsers(false);
        }
        if (rc != FPM_OK) return ctx.fail(rc);
        // "backup" is the path of the file, or null when none was written.
        ctx.result(Json{{"deleted", "all"}, {"backup", backup_json(backup)}}, text_of(58004));
        return kExitOk;
    }
    need_args(a, 1, 1, "user ID, range FIRST-LAST, or --all");
    const std::string& what = a.positional()[0];
    // "10-20" splits at index 2 into 10 and 20. A dash in first place does not make a range, so
    // "-5" goes on to be parsed as a single ID. Only the first dash splits; whatever follows it
    // must parse as one number.
    if (const auto dash = what.find('-'); dash != std::string::npos && dash > 0) {
        if (a.has("sub")) throw UsageError("--sub applies to one user");
        const uint32_t first = user_id_arg(what.substr(0, dash));
        const uint32_t last = user_id_arg(what.substr(dash + 1));
        // Equal ends pass, so 7-7 is a range of one ID.
        if (first > last) throw UsageError("range '" + what + "' runs backwards");
        NEED_LINK(ctx);
        // The third field is the template number, which a range does not use; the fourth is the
        // last ID. The deletion of one template below fills them the other way round.
        const auto out = fpmjobs::deleteTemplates({fpmjobs::TemplateDeletion::Range, first, 0, last});
        if (out.rc != FPM_OK) return ctx.fail(out.rc);
        // The count is of templates, not of users.
        ctx.result(Json{{"first", first}, {"last", last}, {"deleted_templates", out.deleted}},
                   format("IDs %lld to %lld: ", first, last) + std::to_string(out.deleted) + " templates deleted");
        return kExitOk;
    }
    const uint32_t id = user_id_arg(what);
    if (a.has("sub")) {
        // The upper bound keeps the value small enough for the narrowing cast. The default is not
        // used, since --sub is known to be present.
        const auto sub = static_cast<uint8_t>(a.number("sub", 0, 0, FPM_MAX_TEMPLATES_PER_USER - 1));
        NEED_LINK(ctx);
        const int rc = fpmjobs::deleteTemplates({fpmjobs::TemplateDeletion::OneTemplate, id, sub, 0}).rc;
        if (rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"user_id", id}, {"sub_id", sub}}, format("ID %lld(%lld) is deleted", id, sub));
        return kExitOk;
    }
    NEED_LINK(ctx);
    const int rc = fpmjobs::deleteUser(id);
    if (rc != FPM_OK) return ctx.fail(rc);
    ctx.result(Json{{"user_id", id}}, format("ID %lld is deleted", id));
    return kExitOk;
}

}  // namespace fpmctl
