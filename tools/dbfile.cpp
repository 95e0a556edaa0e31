// SPDX-License-Identifier: Apache-2.0
// Backups without a module: what a .db file holds, whether a module could take it, what changed between
// two, two joined into one, and one user's templates as .dat files. Files are read through the library
// (FPM_ReadDB), so a damaged file is refused here exactly as `db load` would refuse it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "fpm/fpm.h"
#include "tools/site.hpp"

namespace fpmctl {
namespace {

// A user as loading the file would leave it: the templates of all its records, the rules of its last.
struct DbUser {
    uint32_t id = 0;
    // The raw rules word, kept as the file gives it; rules_of_word() splits it into the admin,
    // security, auth and limit fields where they are needed.
    uint32_t rules = 0;
    uint32_t templates = 0;
    std::vector<uint8_t> data;  // templates x template size bytes
};

// Filled by read_db(): FPM_ReadDB writes the header, on_record() the users and the counts. The map
// is ordered, so tables, differences and merged records come out by ascending ID whatever the
// order in the file.
struct DbFile {
    std::string path;
    TemplateDBHeader header{};
    std::map<uint32_t, DbUser> users;  // by ID
    // Counts records, not users: a user spread over two records counts twice here and once in
    // users.
    uint32_t records = 0;
    uint64_t templates = 0;
};

// FPM_ReadDB calls this with read_db()'s DbFile as context. Records of one user are joined: if ID
// 7 has a record of 2 templates and a later one of 3, it ends with 5 templates, their bytes in
// file order, and the rules of the second record. A record with 0 templates still creates its
// user.
int on_record(const TemplateDBRecord* r, const uint8_t* templates, void* context) {
    auto& f = *static_cast<DbFile*>(context);
    DbUser& u = f.users[r->userID];
    u.id = r->userID;
    u.rules = r->rules;
    u.templates += r->numOfTemplate;
    // Keeps the length of data at the user's template count times the header's template size,
    // which db_extract() relies on to find a template by its offset. The count is widened to
    // size_t before the multiplication.
    u.data.insert(u.data.end(), templates,
                  templates + static_cast<std::size_t>(r->numOfTemplate) * f.header.templateSize);
    ++f.records;
    f.templates += r->numOfTemplate;
    return 0;
}

// What the library's checks found wrong with a file, in words a site's operator can act on.
std::string file_fault(int rc) {
    switch (rc) {
    case FPM_ERR_FILE: return "cannot be read, or ends before the records it announces";
    case FPM_ERR_FILE_FORMAT:
        return "not a complete template database (no magic number, a bad template size, more than 10 "
               "templates in a record, or templates for user ID 0)";
    case FPM_ERR_PACKET: return "a record's checksum does not match its templates (the file is damaged)";
    case FPM_ERR_FINGER_LIMIT: return "a user holds more than 10 templates over its records";
    case FPM_ERR_MEMORY: return "not enough memory to read it";
    default: return "refused (" + std::to_string(rc) + ")";
    }
}

// A refused file: the reason on standard error and, with --json, {"error": {code, message}} with the
// library's code. Exit status 1.
int refuse(Context& ctx, int rc, const std::string& text) {
    // The text goes to standard error in both modes, which leaves standard output to the JSON
    // document.
    std::fprintf(stderr, "fpmctl: %s\n", text.c_str());
    if (ctx.json) {
        Json j;
        j["error"] = {{"code", rc}, {"message", text}};
        std::printf("%s\n", j.dump(2).c_str());
    }
    return kExitFailed;
}

std::string templates_text(uint64_t n) { return std::to_string(n) + (n == 1 ? " template" : " templates"); }

// Reads the whole file; on a fault reports it (exit status 1) and returns false.
bool read_db(Context& ctx, const std::string& path, DbFile& f, int& exit_code) {
    f.path = path;
    // The header is filled in before the first record comes: the callback takes its template size.
    const int rc = FPM_ReadDB(path.c_str(), &f.header, on_record, &f);
    if (rc != FPM_OK) {
        // The fault may lie behind records that were already taken in, so the users gathered until
        // then are dropped. On success exit_code stays as the caller set it.
        f.users.clear();
        exit_code = refuse(ctx, rc, path + ": " + file_fault(rc));
        return false;
    }
    return true;
}

Json user_json(const DbUser& u) {
    Json j{{"id", u.id}, {"templates", u.templates}};
    // update() puts the rule fields beside id and templates in one flat object, the form that both
    // db_show() and db_diff() print.
    j.update(rules_json(rules_of_word(u.rules)));
    return j;
}

// Writes a file readable by its owner only: templates are biometric data.
bool write_private(const std::string& path, const uint8_t* data, std::size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    // write() may take fewer bytes than asked, so each round goes on from done. A call interrupted
    // by a signal is repeated; any other error, or a write of 0 bytes, ends the loop with done
    // below n, which makes the result false.
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    // close() stands first so that the descriptor is released after a short write too; an error it
    // reports counts as a failed write.
    return ::close(fd) == 0 && done == n;
}

// n includes the sub-command's own name, which is the first positional argument: one file means 2,
// two files mean 3. For "diff a b c" with n = 3 the message names 'c', the first argument too
// many.
void need(const Args& a, std::size_t n, const char* what) {
    if (a.positional().size() < n) throw UsageError(std::string("missing ") + what);
    if (a.positional().size() > n) throw UsageError("unexpected argument '" + a.positional()[n] + "'");
}

int db_show(Context& ctx, const Args& a) {
    need(a, 2, "file");
    DbFile f;
    int code = kExitOk;
    if (!read_db(ctx, a.positional()[1], f, code)) return code;
    Json users = Json::array();
    // Two template counts appear here: the one the header states, and the one added up from the
    // records that were read. They come from different places and need not agree.
    std::string text = "File:           " + f.path + "\n" + "Template size:  " + std::to_string(f.header.templateSize) +
                       " bytes\n" + "Saved from:     a module holding " + std::to_string(f.header.numOfTemplate) +
                       " templates\n" + "Users:          " + std::to_string(f.users.size()) + " (" +
                       std::to_string(f.templates) + " templates in " + std::to_string(f.records) + " records)\n";
    // Users whose records add up to 0 templates: they are listed with the others and then counted
    // in a line of their own.
    uint32_t empty = 0;
    if (!f.users.empty()) text += "\n" + user_table_heading();
    for (const auto& [id, u] : f.users) {
        users.push_back(user_json(u));
        text += user_table_row(id, u.templates, rules_of_word(u.rules));
        if (u.templates == 0) ++empty;
    }
    if (empty) text += std::to_string(empty) + " users without templates are skipped on loading\n";
    ctx.result(Json{{"file", f.path},
                    {"template_size", f.header.templateSize},
                    {"module_templates", f.header.numOfTemplate},
                    {"records", f.records},
                    {"templates", f.templates},
                    {"count", f.users.size()},
                    {"users", users}},
               text);
    return kExitOk;
}

int db_check(Context& ctx, const Args& a) {
    need(a, 2, "file");
    DbFile f;
    int code = kExitOk;
    if (!read_db(ctx, a.positional()[1], f, code)) return code;
    Json j{{"file", f.path},
           {"users", f.users.size()},
           {"templates", f.templates},
           {"template_size", f.header.templateSize}};
    // Set by apply_common() when an option or an environment variable names a target. Without one,
    // "ok" says only that the file was read to its end without a fault, and "module" is null.
    if (!ctx.link.given) {
        j["module"] = nullptr;
        j["ok"] = true;
        ctx.result(j, f.path + ": sound (" + std::to_string(f.users.size()) + " users, " + std::to_string(f.templates) +
                          " templates); name a module (--port or --tcp) to check that it could take it");
        return kExitOk;
    }
    // The link is opened only now, so a file that cannot be read is refused without contacting the
    // module.
    if (const int link_rc = ctx.connect()) return link_rc;
    const int rc = FPM_CheckDB(f.path.c_str());
    j["module"] = ctx.describe_link();
    if (rc == FPM_OK) {
        j["ok"] = true;
        ctx.result(j, f.path + ": the module on " + ctx.describe_link() + " can take it (" +
                          std::to_string(f.users.size()) + " users, " + std::to_string(f.templates) + " templates)");
        return kExitOk;
    }
    // Why not, with the module's own figures where they tell.
    uint32_t size = 0, capacity = 0;
    // Stays empty unless the code is one of the two below and the module also answers the question
    // for its own figure. The file has already passed FPM_ReadDB, so a format error at this point
    // is explained by the template size, not in the words of file_fault().
    std::string why;
    if (rc == FPM_ERR_FILE_FORMAT && FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &size) == FPM_OK)
        why = "the file holds " + std::to_string(f.header.templateSize) + "-byte templates, the module uses " +
              std::to_string(size) + "-byte templates";
    else if (rc == FPM_ERR_MEMORY_FULL && FPM_GetMaxNumOfTemplate(&capacity) == FPM_OK)
        why = "the file holds " + std::to_string(f.templates) + " templates, the module has room for " +
              std::to_string(capacity);
    // No explanation with figures: the library's code is reported in the general way.
    if (why.empty()) return ctx.fail(rc, f.path);
    return refuse(ctx, rc, f.path + ": the module cannot take it: " + why + "; nothing was erased");
}

// The differences of one user between two files.
std::vector<std::string> changes_of(const DbUser& x, const DbUser& y) {
    std::vector<std::string> c;
    // The bytes are compared in order, so the same templates stored in another order count as a
    // change. The count is compared as well because equal bytes can be cut differently: 2
    // templates of 100 bytes and 1 of 200 may hold the same data.
    if (x.templates != y.templates || x.data != y.data) c.emplace_back("templates");
    // Compared field by field after decoding, so that the result can name what differs. An empty
    // list means the two users are the same, which db_diff() and db_merge() both build on.
    const UserRules a = rules_of_word(x.rules), b = rules_of_word(y.rules);
    if (a.admin != b.admin) c.emplace_back("admin_level");
    if (a.security != b.security) c.emplace_back("security_level");
    if (a.auth != b.auth) c.emplace_back("auth_type");
    if (a.limit != b.limit) c.emplace_back("entrance_limit");
    return c;
}

int db_diff(Context& ctx, const Args& a) {
    need(a, 3, "two files");
    DbFile x, y;
    int code = kExitOk;
    // The second file is read only if the first was accepted, so one fault is reported at a time.
    if (!read_db(ctx, a.positional()[1], x, code) || !read_db(ctx, a.positional()[2], y, code)) return code;
    Json added = Json::array(), removed = Json::array(), changed = Json::array();
    // Added users go straight into text; removed and changed ones wait in strings of their own,
    // because the loop over the first file meets them mixed. The output is thus grouped as +, -
    // and ~, each group by ascending ID.
    std::string text, removed_text, changed_text;
    uint32_t same = 0;
    for (const auto& [id, u] : y.users)
        if (!x.users.count(id)) {
            added.push_back(user_json(u));
            text += "+ " + std::to_string(id) + " (" + templates_text(u.templates) + ")\n";
        }
    for (const auto& [id, u] : x.users) {
        const auto other = y.users.find(id);
        if (other == y.users.end()) {
            removed.push_back(user_json(u));
            removed_text += "- " + std::to_string(id) + " (" + templates_text(u.templates) + ")\n";
            continue;
        }
        const auto c = changes_of(u, other->second);
        if (c.empty()) {
            ++same;
            continue;
        }
        changed.push_back(Json{{"id", id}, {"changed", c}, {"from", user_json(u)}, {"to", user_json(other->second)}});
        std::string list;
        for (const auto& s : c) list += (list.empty() ? "" : ", ") + s;
        changed_text += "~ " + std::to_string(id) + " (" + list + ")\n";
    }
    text += removed_text + changed_text;
    // Different sizes do not stop the comparison, but then every user with templates in both files
    // shows up as changed in "templates", since the byte lengths cannot match. The extra line in
    // the text explains that.
    const bool sizes = x.header.templateSize == y.header.templateSize;
    if (!sizes)
        text += "The files hold templates of different sizes (" + std::to_string(x.header.templateSize) + " and " +
                std::to_string(y.header.templateSize) + " bytes)\n";
    text += std::to_string(added.size()) + " added, " + std::to_string(removed.size()) + " removed, " +
            std::to_string(changed.size()) + " changed, " + std::to_string(same) + " the same\n";
    ctx.result(Json{{"from", x.path},
                    {"to", y.path},
                    {"same_template_size", sizes},
                    {"added", added},
                    {"removed", removed},
                    {"changed", changed},
                    {"unchanged", same}},
               text);
    // Differences are a result, not a failure: the exit status is the same whether or not any were
    // found.
    return kExitOk;
}

int db_merge(Context& ctx, const Args& a) {
    need(a, 3, "two files");
    if (!a.has("output")) throw UsageError("'db merge' needs -o FILE");
    std::string prefer = a.value("prefer");
    if (a.has("prefer") && prefer != "first" && prefer != "second")
        throw UsageError("bad --prefer '" + prefer + "' (first or second)");
    DbFile x, y;
    int code = kExitOk;
    if (!read_db(ctx, a.positional()[1], x, code) || !read_db(ctx, a.positional()[2], y, code)) return code;
    // FPM_WriteDB takes one template size for the whole file, so users of both files can be joined
    // only when the sizes agree.
    if (x.header.templateSize != y.header.templateSize)
        return ctx.fail_text("the files hold templates of different sizes (" + std::to_string(x.header.templateSize) +
                             " and " + std::to_string(y.header.templateSize) + " bytes): no module takes both");
    // Points at the users inside x and y instead of copying their templates; both must stay alive
    // and unchanged until the file is written.
    std::map<uint32_t, const DbUser*> out;
    std::vector<uint32_t> conflicts;
    // Starting with all users of the first file means that --prefer first needs no further step: a
    // conflicting user simply stays.
    for (const auto& [id, u] : x.users) out[id] = &u;
    for (const auto& [id, u] : y.users) {
        const auto it = out.find(id);
        if (it == out.end()) {
            out[id] = &u;
        } else if (!changes_of(*it->second, u).empty()) {
            // Listed even when --prefer settles it, for the "overlapping" result; users equal in
            // both files are not listed. A user is taken whole and not mixed: with 2 templates for
            // ID 7 in the first file and 3 in the second, --prefer second gives 3, not 5.
            conflicts.push_back(id);
            if (prefer == "second") it->second = &u;
        }
    }
    if (!conflicts.empty() && prefer.empty()) {
        std::string list;
        // The text names at most 20 IDs: with 21 conflicts it shows the first 20 and then ", ...".
        for (std::size_t i = 0; i < conflicts.size() && i < 20; ++i)
            list += (i ? ", " : "") + std::to_string(conflicts[i]);
        if (conflicts.size() > 20) list += ", ...";
        if (ctx.json) {
            // The document names every overlapping user.
            Json j;
            // The code is null because no library call failed; the choice between the users is the
            // operator's.
            j["error"] = {{"code", nullptr}, {"message", "overlapping user IDs"}, {"users", conflicts}};
            std::printf("%s\n", j.dump(2).c_str());
            std::fprintf(stderr,
                         "fpmctl: %zu users differ between the files (%s); --prefer first|second says "
                         "which wins; nothing written\n",
                         conflicts.size(), list.c_str());
            return kExitFailed;
        }
        return ctx.fail_text(std::to_string(conflicts.size()) + " users differ between the files (" + list +
                             "); --prefer first|second says which wins; nothing written");
    }
    // One record for each user, even where a source file had several. The records borrow the
    // template bytes from x and y, so they are valid only as long as those two are.
    std::vector<TemplateDBUser> records;
    for (const auto& [id, u] : out) records.push_back({id, u->rules, u->templates, u->data.data()});
    const std::string& file = a.value("output");
    const int rc = FPM_WriteDB(file.c_str(), x.header.templateSize, records.data(),
                               static_cast<uint32_t>(records.size()));
    if (rc == FPM_ERR_INVALID_PARAM)
        return ctx.fail_text(
            "the joined users would break the rules of a template database (more than 10 "
            "templates for one user, or too large a file); nothing written");
    if (rc != FPM_OK) return ctx.fail(rc, file);
    // Counted from the records written; the totals of x and y together would count overlapping
    // users twice.
    uint64_t templates = 0;
    for (const auto& r : records) templates += r.numOfTemplate;
    ctx.result(Json{{"file", file},
                    {"users", records.size()},
                    {"templates", templates},
                    {"overlapping", conflicts},
                    {"preferred", prefer.empty() ? Json(nullptr) : Json(prefer)}},
               file + ": " + std::to_string(records.size()) + " users, " + std::to_string(templates) + " templates" +
                   (conflicts.empty() ? std::string()
                                      : " (" + std::to_string(conflicts.size()) + " overlapping users from the " +
                                            prefer + " file)"));
    return kExitOk;
}

int db_extract(Context& ctx, const Args& a) {
    need(a, 2, "file");
    if (!a.has("user")) throw UsageError("'db extract' needs --user ID");
    if (!a.has("output")) throw UsageError("'db extract' needs -o DIR");
    // The range starts at 1, so user ID 0 is refused as an argument before the file is read.
    const auto id = static_cast<uint32_t>(a.number("user", 0, 1, 0xFFFFFFFFll));
    DbFile f;
    int code = kExitOk;
    if (!read_db(ctx, a.positional()[1], f, code)) return code;
    // A user present with 0 templates is treated like a missing one, so no directory is made when
    // there is nothing to write.
    const auto it = f.users.find(id);
    if (it == f.users.end() || it->second.templates == 0)
        return ctx.fail_text(f.path + " holds no templates of user " + std::to_string(id));
    const std::string dir = a.value("output");
    std::error_code ec;
    // A directory that already exists is no error here, which is why ec is tested and not the
    // returned bool.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) return ctx.fail_text("cannot make the directory " + dir);
    Json files = Json::array();
    std::string text;
    const std::size_t size = f.header.templateSize;
    // Template s starts at byte s * size of the joined data: with a size of 100, template 2 is
    // bytes 200 to 299. For user 7 the files are 7-0.dat, 7-1.dat and so on, numbered across all
    // the user's records.
    for (uint32_t s = 0; s < it->second.templates; ++s) {
        const std::string name = dir + "/" + std::to_string(id) + "-" + std::to_string(s) + ".dat";
        // The first file that fails ends the command; those written before it stay in the
        // directory.
        if (!write_private(name, it->second.data.data() + s * size, size)) return ctx.fail(FPM_ERR_FILE, name);
        files.push_back(Json{{"sub_id", s}, {"file", name}});
        text += "Template " + std::to_string(s) + " of ID " + std::to_string(id) + " saved to " + name + "\n";
    }
    ctx.result(Json{{"file", f.path}, {"user_id", id}, {"size", size}, {"files", files}}, text);
    return kExitOk;
}

}  // namespace

// Must agree with the dispatch in cmd_db_file(): there the last case is taken without a test, so a
// name added only here would run as "extract".
bool is_db_file_command(const std::string& sub) {
    return sub == "show" || sub == "check" || sub == "diff" || sub == "merge" || sub == "extract";
}

int cmd_db_file(Context& ctx, const Args& a) {
    // The caller must have made sure that a sub-command is present and that is_db_file_command()
    // accepts it.
    const std::string& sub = a.positional()[0];
    // An option that belongs to another sub-command is refused before any file is opened, instead
    // of being silently ignored.
    if (sub != "merge" && a.has("prefer")) throw UsageError("--prefer goes with 'db merge'");
    if (sub != "extract" && a.has("user")) throw UsageError("--user goes with 'db extract'");
    if (sub != "merge" && sub != "extract" && a.has("output"))
        throw UsageError("-o goes with 'db merge' and 'db extract'");
    if (sub == "show") return db_show(ctx, a);
    if (sub == "check") return db_check(ctx, a);
    if (sub == "diff") return db_diff(ctx, a);
    if (sub == "merge") return db_merge(ctx, a);
    return db_extract(ctx, a);
}

}  // namespace fpmctl
