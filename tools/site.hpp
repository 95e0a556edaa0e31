// SPDX-License-Identifier: Apache-2.0
// fpmctl for sites of many modules: one command against many targets, backups (.db files) read without a
// module, user rules, the blacklist and staff lists as CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli.hpp"

namespace fpmctl {

// ---- Many targets (targets.cpp)

// True when the options name more than one module (--hosts, --ids, or a list in --tcp or --port).
bool names_many_targets(const Args& global, const Args& args);
// Runs the command once per target, each in its own fpmctl process: targets on separate links in
// parallel (--jobs), the modules of one multi-drop line one after the other. tokens are the
// program's arguments (without the program name), command the command's name. Returns the exit status.
int run_targets(const std::vector<std::string>& tokens, const Args& global, const Args& args, const Command& command);

// The module IDs of a list such as "1-8,12" (each 0 to 65535, in the order given, without repeats).
std::vector<int> parse_id_list(const std::string& text);

// ---- Backups without a module (dbfile.cpp)

// db show, check, diff, merge and extract.
bool is_db_file_command(const std::string& sub);
int cmd_db_file(Context& ctx, const Args& args);

// ---- Rules, blacklist, CSV (rules.cpp)

// The access rules of a user as a .db file's record keeps them.
struct UserRules {
    uint32_t admin = 0;     // FPM_ADMIN_LEVEL_*
    uint32_t auth = 0;      // FPM_AUTH_*
    uint32_t security = 0;  // 0 (default) to 13
    uint32_t limit = 0;     // entrance limit, 0 infinite
};
UserRules rules_of_word(uint32_t word);
Json rules_json(const UserRules& r);
// "All", "1/10,000", "Fingerprint" ...; "?" for a value without a name.
std::string admin_name(uint32_t level);
std::string security_name(uint32_t level);
std::string auth_name(uint32_t type);
// The heading and one row of a user table: ID, templates, admin, security, auth, entrance limit.
std::string user_table_heading();
std::string user_table_row(uint32_t id, uint32_t templates, const UserRules& r);

int cmd_rules(Context& ctx, const Args& args);
int cmd_blacklist(Context& ctx, const Args& args);

// ---- Smart cards (card.cpp)

int cmd_card(Context& ctx, const Args& args);
// users --csv
int users_csv(Context& ctx, const Args& args);

// search on a multi-drop line: every module ID that answers on the open link, in ascending order (at
// least the one the search found). Returns a library code.
int every_module_on_line(std::vector<int>& ids);

}  // namespace fpmctl
