/* SPDX-License-Identifier: Apache-2.0 */
// A user's access rules (administrator level, security level, authentication type, entrance limit) and
// the module's blacklist, as plain C++ on top of libfpm, for the windowed tool and the command line.
#pragma once

#include <cstdint>
#include <vector>

namespace fpmjobs {

enum class Rule { AdminLevel, SecurityLevel, AuthType, EntranceLimit };

// The rules of one user; a rule the module did not give stays unread (have* false).
struct UserRules {
    std::uint32_t userID = 0;
    bool haveAdmin = false, haveSecurity = false, haveAuth = false, haveLimit = false;
    std::uint32_t adminLevel = 0, securityLevel = 0, authType = 0, entranceLimit = 0;
    int rc = 0;  // the result of the last read made
};

// Reads the four rules of `userID`. A module that does not answer is asked once, not four times:
// after a link failure nothing more is sent (rc says which).
UserRules readUserRules(std::uint32_t userID);

// Writes one rule (the library's encoding: FPM_AUTH_* for the authentication type). Returns the
// library's result, FPM_ERR_INVALID_PARAM for an unknown rule.
int setUserRule(Rule rule, std::uint32_t userID, std::uint32_t value);

// Clears every user's administrator level, then reads the level of `userID` again (*level, may be
// null; -1 when it could not be read) after giving the module a moment (100 ms) before its list is
// read. Returns the clearing's result.
int clearAllAdminLevels(std::uint32_t userID, int* level);

// The blacklist: IDs (at most FPM_MAX_ID_LIST) the module refuses. Each change gives the module's
// count after it (an ID already listed leaves it as it was).
int readBlacklist(std::vector<std::uint32_t>& ids);
int addToBlacklist(std::uint32_t userID, std::uint32_t& count);
int deleteFromBlacklist(std::uint32_t userID, std::uint32_t& count);
int clearBlacklist();

}  // namespace fpmjobs
