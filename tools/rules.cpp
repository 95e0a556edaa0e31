// SPDX-License-Identifier: Apache-2.0
// User rules and the blacklist from the command line, and the user list as CSV for staff lists kept in
// spreadsheets: `users --csv` writes what `rules import` reads.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "fpm/fpm.h"
#include "jobs/user_rules.h"
#include "jobs/users.h"
#include "texts/strings.hpp"
#include "tools/site.hpp"

namespace fpmctl {

namespace {

constexpr uint32_t kMaxAdmin = FPM_ADMIN_LEVEL_ALL;
constexpr uint32_t kMaxSecurity = 13;
constexpr uint32_t kMaxLimit = 7;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A value given by name (any case) or by number. names[i] is the name of value i (nullptr: none).
std::optional<uint32_t> named_value(const std::string& text, const std::vector<std::pair<uint32_t, std::string>>& names,
                                    uint32_t max) {
    const std::string t = lower(trim(text));
    for (const auto& [v, n] : names)
        if (t == lower(n)) return v;
    try {
        const long long v = parse_number(t, 0, max, "value");
        for (const auto& [known, n] : names)
            if (static_cast<uint32_t>(v) == known) return known;
        if (names.empty()) return static_cast<uint32_t>(v);
    } catch (const UsageError&) {}
    return std::nullopt;
}

std::vector<std::pair<uint32_t, std::string>> admin_names() {
    std::vector<std::pair<uint32_t, std::string>> n;
    for (uint32_t i = 0; i <= kMaxAdmin; ++i) n.emplace_back(i, admin_name(i));
    return n;
}

std::vector<std::pair<uint32_t, std::string>> security_names() {
    std::vector<std::pair<uint32_t, std::string>> n;
    for (uint32_t i = 0; i <= kMaxSecurity; ++i) n.emplace_back(i, security_name(i));
    return n;
}

const std::vector<std::pair<uint32_t, std::string>> kAuthNames = {
    {FPM_AUTH_FINGERPRINT, "Fingerprint"}, {FPM_AUTH_BYPASS, "Bypass"}, {FPM_AUTH_REJECT, "Reject"}};

std::vector<std::pair<uint32_t, std::string>> limit_names() {
    std::vector<std::pair<uint32_t, std::string>> n{{0, "Infinite"}};
    for (uint32_t i = 1; i <= kMaxLimit; ++i) n.emplace_back(i, std::to_string(i));
    return n;
}

std::string choices(const std::vector<std::pair<uint32_t, std::string>>& names) {
    std::string s;
    for (const auto& [v, n] : names) s += (s.empty() ? "" : ", ") + n + " (" + std::to_string(v) + ")";
    return s;
}

// One rule of `rules set` or of a CSV column.
struct RuleKind {
    const char* option;  // rules set --option
    const char* column;  // CSV column
    std::vector<std::pair<uint32_t, std::string>> names;
    uint32_t max;
    fpmjobs::Rule rule;
};

const std::vector<RuleKind>& rule_kinds() {
    static const std::vector<RuleKind> k = {
        {"admin", "admin_level", admin_names(), kMaxAdmin, fpmjobs::Rule::AdminLevel},
        {"security", "security_level", security_names(), kMaxSecurity, fpmjobs::Rule::SecurityLevel},
        {"auth", "auth_type", kAuthNames, FPM_AUTH_REJECT, fpmjobs::Rule::AuthType},
        {"limit", "entrance_limit", limit_names(), kMaxLimit, fpmjobs::Rule::EntranceLimit},
    };
    return k;
}

std::vector<uint32_t> user_ids(const Args& a, std::size_t from) {
    std::vector<uint32_t> ids;
    for (std::size_t i = from; i < a.positional().size(); ++i)
        ids.push_back(static_cast<uint32_t>(parse_number(a.positional()[i], 1, 0xFFFFFFFFll, "user ID")));
    if (ids.empty()) throw UsageError("missing user ID");
    return ids;
}

// The rules the module reports for a user, read as the windows read them; a rule the firmware does not
// have is left out (null).
int read_rules(uint32_t id, Json& j, UserRules& r) {
    const fpmjobs::UserRules got = fpmjobs::readUserRules(id);
    if (got.rc != FPM_OK && got.rc != FPM_ERR_UNSUPPORTED) return got.rc;
    r.admin = got.adminLevel;
    r.security = got.securityLevel;
    r.auth = got.authType;
    r.limit = got.entranceLimit;
    j = Json{{"id", id}};
    j["admin_level"] = got.haveAdmin ? Json(r.admin) : Json(nullptr);
    j["security_level"] = got.haveSecurity ? Json(r.security) : Json(nullptr);
    j["auth_type"] = got.haveAuth ? Json(r.auth) : Json(nullptr);
    j["entrance_limit"] = got.haveLimit ? Json(r.limit) : Json(nullptr);
    return FPM_OK;
}

std::string field_text(const Json& j, const char* key, std::string (*name)(uint32_t)) {
    return j[key].is_null() ? std::string("-") : name(j[key].get<uint32_t>());
}

std::string limit_name(uint32_t v) { return v == 0 ? "Infinite" : std::to_string(v); }

// Gives every rule of `j` that has a value its name beside the number ("admin_level_name", ...).
void name_rules(Json& j) {
    const std::pair<const char*, std::string (*)(uint32_t)> names[] = {{"admin_level", admin_name},
                                                                       {"security_level", security_name},
                                                                       {"auth_type", auth_name},
                                                                       {"entrance_limit", limit_name}};
    for (auto [key, name] : names)
        if (j.contains(key))
            j[std::string(key) + "_name"] = j[key].is_null() ? Json(nullptr) : Json(name(j[key].get<uint32_t>()));
}

}  // namespace

UserRules rules_of_word(uint32_t w) { return {w & 0xFF, w >> 8 & 0xFF, w >> 16 & 0xFF, w >> 24}; }

Json rules_json(const UserRules& r) {
    Json j{
        {"admin_level", r.admin}, {"security_level", r.security}, {"auth_type", r.auth}, {"entrance_limit", r.limit}};
    name_rules(j);
    return j;
}

std::string admin_name(uint32_t level) {
    const char* t = orv::admin_level_text(level);
    return t ? t : "?";
}

std::string security_name(uint32_t level) {
    const char* t = orv::security_level_text(level);
    return t ? t : "?";
}

std::string auth_name(uint32_t type) {
    for (const auto& [v, n] : kAuthNames)
        if (v == type) return n;
    return "?";
}

std::string user_table_heading() {
    char line[160];
    std::snprintf(line, sizeof line, "%10s  %9s  %-6s  %-14s  %-11s  %s\n", "ID", "Templates", "Admin", "Security",
                  "Auth", "Limit");
    return line;
}

std::string user_table_row(uint32_t id, uint32_t templates, const UserRules& r) {
    char line[200];
    std::snprintf(line, sizeof line, "%10u  %9u  %-6s  %-14s  %-11s  %s\n", id, templates, admin_name(r.admin).c_str(),
                  security_name(r.security).c_str(), auth_name(r.auth).c_str(), limit_name(r.limit).c_str());
    return line;
}

// ---------------------------------------------------------------------------------------------------
// rules get | set | import

namespace {

// Reads a CSV file: rows of fields; quoted fields may hold the separator, quotes ("") and line breaks.
// The separator is ',' or, where the first line has none but holds ';', ';' (as some spreadsheets
// write). false with the line number of a quote left open.
bool read_csv(std::istream& in, std::vector<std::vector<std::string>>& rows, std::vector<int>& line_of, int& bad_line) {
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.rfind("\xEF\xBB\xBF", 0) == 0) all.erase(0, 3);  // a spreadsheet's byte-order mark
    const std::string first = all.substr(0, all.find('\n'));
    const char sep = first.find(',') == std::string::npos && first.find(';') != std::string::npos ? ';' : ',';
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    int line = 1, row_line = 1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char c = all[i];
        if (quoted) {
            if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == sep) {
            row.push_back(field);
            field.clear();
            any = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
            if (any || !field.empty()) {
                row.push_back(field);
                rows.push_back(row);
                line_of.push_back(row_line);
            }
            row.clear();
            field.clear();
            any = false;
            row_line = ++line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        bad_line = row_line;
        return false;
    }
    if (any || !field.empty()) {
        row.push_back(field);
        rows.push_back(row);
        line_of.push_back(row_line);
    }
    return true;
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",;\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

int rules_get(Context& ctx, const Args& a) {
    const auto ids = user_ids(a, 1);
    if (const int link_rc = ctx.connect()) return link_rc;
    Json list = Json::array();
    std::string text;
    for (uint32_t id : ids) {
        Json j;
        UserRules r;
        if (const int rc = read_rules(id, j, r); rc != FPM_OK) return ctx.fail(rc, "user " + std::to_string(id));
        name_rules(j);
        list.push_back(j);
        text += "User " + std::to_string(id) + ": admin " + field_text(j, "admin_level", admin_name) + ", security " +
                field_text(j, "security_level", security_name) + ", auth " + field_text(j, "auth_type", auth_name) +
                ", entrance limit " + field_text(j, "entrance_limit", limit_name) + "\n";
    }
    ctx.result(Json{{"users", list}}, text);
    return kExitOk;
}

int rules_set(Context& ctx, const Args& a) {
    const auto ids = user_ids(a, 1);
    std::vector<std::pair<const RuleKind*, uint32_t>> changes;
    for (const auto& k : rule_kinds()) {
        if (!a.has(k.option)) continue;
        const auto v = named_value(a.value(k.option), k.names, k.max);
        if (!v)
            throw UsageError("bad --" + std::string(k.option) + " '" + a.value(k.option) + "' (" + choices(k.names) +
                             ")");
        changes.emplace_back(&k, *v);
    }
    if (changes.empty()) throw UsageError("'rules set' needs at least one of --admin, --security, --auth, --limit");
    if (const int link_rc = ctx.connect()) return link_rc;
    Json set = Json::object();
    for (const auto& [k, v] : changes) set[k->column] = v;
    for (uint32_t id : ids)
        for (const auto& [k, v] : changes)
            if (const int rc = fpmjobs::setUserRule(k->rule, id, v); rc != FPM_OK)
                return ctx.fail(rc, "user " + std::to_string(id) + ", " + k->column);
    std::string who;
    for (uint32_t id : ids) who += (who.empty() ? "" : ", ") + std::to_string(id);
    ctx.result(Json{{"users", ids}, {"set", set}}, "Rules set for user " + who);
    return kExitOk;
}

// The file is read and checked whole before the module is asked anything: a mistake in row 90 does not
// leave 89 users changed.
int rules_import(Context& ctx, const Args& a) {
    if (a.positional().size() != 2)
        throw UsageError(a.positional().size() < 2 ? "missing CSV file"
                                                   : "unexpected argument '" + a.positional()[2] + "'");
    const std::string& file = a.positional()[1];
    std::ifstream in(file, std::ios::binary);
    if (!in) return ctx.fail(FPM_ERR_FILE, file);
    std::vector<std::vector<std::string>> rows;
    std::vector<int> line_of;
    int bad = 0;
    if (!read_csv(in, rows, line_of, bad))
        return ctx.fail_text(file + ": line " + std::to_string(bad) + ": a quote is not closed");
    if (rows.empty()) return ctx.fail_text(file + ": no heading line");
    // The heading names the columns; columns fpmctl does not set (templates, names, ...) are ignored.
    int id_col = -1;
    std::vector<std::pair<int, const RuleKind*>> cols;
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
        const std::string h = lower(trim(rows[0][c]));
        if (h == "id" || h == "user_id") id_col = static_cast<int>(c);
        for (const auto& k : rule_kinds())
            if (h == k.column) cols.emplace_back(static_cast<int>(c), &k);
    }
    if (id_col < 0) return ctx.fail_text(file + ": the heading has no 'id' column");
    if (cols.empty())
        return ctx.fail_text(file + ": the heading has none of admin_level, security_level, auth_type, entrance_limit");
    struct Change {
        uint32_t id;
        std::vector<std::pair<const RuleKind*, uint32_t>> set;
    };
    std::vector<Change> changes;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::string where = file + ": line " + std::to_string(line_of[r]);
        auto cell = [&](int c) {
            return c < static_cast<int>(row.size()) ? trim(row[static_cast<std::size_t>(c)]) : std::string();
        };
        Change ch{};
        try {
            ch.id = static_cast<uint32_t>(parse_number(cell(id_col), 1, 0xFFFFFFFFll, "user ID"));
        } catch (const UsageError& e) {
            return ctx.fail_text(where + ": " + e.what());
        }
        for (const auto& [c, k] : cols) {
            const std::string v = cell(c);
            if (v.empty()) continue;  // left as it is
            const auto value = named_value(v, k->names, k->max);
            if (!value) return ctx.fail_text(where + ": bad " + k->column + " '" + v + "' (" + choices(k->names) + ")");
            ch.set.emplace_back(k, *value);
        }
        changes.push_back(ch);
    }
    if (const int link_rc = ctx.connect()) return link_rc;
    Json done = Json::array();
    for (const auto& ch : changes) {
        for (const auto& [k, v] : ch.set) {
            if (const int rc = fpmjobs::setUserRule(k->rule, ch.id, v); rc != FPM_OK) {
                ctx.note(std::to_string(done.size()) + " of " + std::to_string(changes.size()) +
                         " users were changed before this failure");
                return ctx.fail(rc, "user " + std::to_string(ch.id) + ", " + k->column);
            }
        }
        done.push_back(ch.id);
    }
    ctx.result(Json{{"file", file}, {"users", done}, {"count", done.size()}},
               "Rules of " + std::to_string(done.size()) + " users set from " + file);
    return kExitOk;
}

}  // namespace

int cmd_rules(Context& ctx, const Args& a) {
    if (a.positional().empty()) throw UsageError("'rules' needs one of: get, set, import");
    const std::string& sub = a.positional()[0];
    const bool options = a.has("admin") || a.has("security") || a.has("auth") || a.has("limit");
    if (sub == "get") {
        if (options) throw UsageError("--admin, --security, --auth and --limit go with 'rules set'");
        return rules_get(ctx, a);
    }
    if (sub == "set") return rules_set(ctx, a);
    if (sub == "import") {
        if (options) throw UsageError("--admin, --security, --auth and --limit go with 'rules set'");
        return rules_import(ctx, a);
    }
    throw UsageError("unknown rules command '" + sub + "' (get, set, import)");
}

// ---------------------------------------------------------------------------------------------------
// blacklist list | add | delete

int cmd_blacklist(Context& ctx, const Args& a) {
    if (a.positional().empty()) throw UsageError("'blacklist' needs one of: list, add, delete");
    const std::string& sub = a.positional()[0];
    if (sub == "list") {
        if (a.positional().size() > 1) throw UsageError("unexpected argument '" + a.positional()[1] + "'");
        if (a.has("all")) throw UsageError("--all goes with 'blacklist delete'");
        if (const int link_rc = ctx.connect()) return link_rc;
        std::vector<uint32_t> ids;
        if (const int rc = fpmjobs::readBlacklist(ids); rc != FPM_OK) return ctx.fail(rc);
        std::sort(ids.begin(), ids.end());
        std::string text;
        for (uint32_t id : ids) text += std::to_string(id) + "\n";
        text += std::to_string(ids.size()) + (ids.size() == 1 ? " user" : " users") + " on the blacklist\n";
        ctx.result(Json{{"blacklist", ids}, {"count", ids.size()}}, text);
        return kExitOk;
    }
    if (sub != "add" && sub != "delete")
        throw UsageError("unknown blacklist command '" + sub + "' (list, add, delete)");
    if (sub == "delete" && a.has("all")) {
        if (a.positional().size() > 1) throw UsageError("give either user IDs or --all");
        if (const int link_rc = ctx.connect()) return link_rc;
        if (const int rc = fpmjobs::clearBlacklist(); rc != FPM_OK) return ctx.fail(rc);
        ctx.result(Json{{"deleted", "all"}, {"count", 0}}, "The blacklist is empty");
        return kExitOk;
    }
    if (a.has("all")) throw UsageError("--all goes with 'blacklist delete'");
    const auto ids = user_ids(a, 1);
    if (const int link_rc = ctx.connect()) return link_rc;
    uint32_t count = 0;
    for (uint32_t id : ids) {
        const int rc = sub == "add" ? fpmjobs::addToBlacklist(id, count) : fpmjobs::deleteFromBlacklist(id, count);
        if (rc != FPM_OK) return ctx.fail(rc, "user " + std::to_string(id));
    }
    ctx.result(Json{{sub == "add" ? "added" : "deleted", ids}, {"count", count}},
               std::to_string(ids.size()) + (sub == "add" ? " added; " : " deleted; ") + std::to_string(count) +
                   " on the blacklist");
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------------
// users --csv

int users_csv(Context& ctx, const Args& a) {
    if (!a.positional().empty()) throw UsageError("unexpected argument '" + a.positional()[0] + "'");
    if (ctx.json) throw UsageError("give either --csv or --json");
    if (const int link_rc = ctx.connect()) return link_rc;
    // The windows' user list (sorted by ID): a capacity no store has is the module's data error, never
    // an allocation.
    std::vector<UserInfo> users;
    uint32_t templates = 0;
    int rc = fpmjobs::listUsers(users, templates, FPM_MAX_STORE_TEMPLATES);
    if (rc != FPM_OK) return ctx.fail(rc);
    struct Row {
        uint32_t id, templates;
    };
    std::vector<Row> rows;
    for (const UserInfo& u : users) rows.push_back({u.userID, u.numOfTemplate});
    std::ostringstream out;
    out << "id,templates,admin_level,security_level,auth_type,entrance_limit\r\n";
    for (const auto& r : rows) {
        Json j;
        UserRules rules;
        if ((rc = read_rules(r.id, j, rules)) != FPM_OK) return ctx.fail(rc, "user " + std::to_string(r.id));
        auto cell = [&](const char* key, std::string (*name)(uint32_t)) {
            return j[key].is_null() ? std::string() : csv_field(name(j[key].get<uint32_t>()));
        };
        out << r.id << "," << r.templates << "," << cell("admin_level", admin_name) << ","
            << cell("security_level", security_name) << "," << cell("auth_type", auth_name) << ","
            << cell("entrance_limit", limit_name) << "\r\n";
    }
    std::fputs(out.str().c_str(), stdout);
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace fpmctl
