// SPDX-License-Identifier: Apache-2.0
#include "jobs/user_rules.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "fpm/fpm.h"

namespace fpmjobs {
namespace {

// Wraps the library's calls for one user's access rules and for the module's blacklist, handing
// its result codes back to the caller. Reading the rules begins with the administrator level,
// whose result decides through this check whether the other three are asked for. Blacklist reads
// go through a full-size buffer that is then cut to the IDs received. No state is kept between
// calls.
bool linkFailure(int rc) { return (rc <= -3 && rc >= -6) || (rc <= -301 && rc >= -307); }

}  // namespace

UserRules readUserRules(std::uint32_t userID) {
    UserRules r;
    r.userID = userID;
    r.rc = FPM_GetAdminLevel(userID, &r.adminLevel);
    r.haveAdmin = r.rc == FPM_OK;
    if (linkFailure(r.rc)) return r;
    // Each read overwrites `rc`, so a refused level followed by a readable entrance limit ends
    // with FPM_OK. The have* flags, not `rc`, tell which values are valid.
    r.haveSecurity = (r.rc = FPM_GetSecurityLevel(userID, &r.securityLevel)) == FPM_OK;
    r.haveAuth = (r.rc = FPM_GetAuthType(userID, &r.authType)) == FPM_OK;
    r.haveLimit = (r.rc = FPM_GetEntranceLimit(userID, &r.entranceLimit, nullptr)) == FPM_OK;
    return r;
}

int setUserRule(Rule rule, std::uint32_t userID, std::uint32_t value) {
    switch (rule) {
    case Rule::AdminLevel: return FPM_SetAdminLevel(userID, value);
    case Rule::SecurityLevel: return FPM_SetSecurityLevel(userID, value);
    case Rule::AuthType: return FPM_SetAuthType(userID, value);
    case Rule::EntranceLimit: return FPM_SetEntranceLimit(userID, value);
    }
    return FPM_ERR_INVALID_PARAM;
}

int clearAllAdminLevels(std::uint32_t userID, int* level) {
    if (level) *level = -1;
    const int rc = FPM_ClearAllAdminLevel();
    if (rc != FPM_OK) return rc;
    std::uint32_t v = 0;
    // A failed read here does not change the result, since the clearing itself has succeeded;
    // `*level` then keeps its -1.
    if (FPM_GetAdminLevel(userID, &v) == FPM_OK && level) *level = static_cast<int>(v);
    // The module is given a moment before its list is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return FPM_OK;
}

int readBlacklist(std::vector<std::uint32_t>& ids) {
    // The library is given no length, so the list must have its full size before the call.
    ids.assign(FPM_MAX_ID_LIST, 0);
    std::uint32_t count = 0;
    const int rc = FPM_GetBlacklist(ids.data(), &count);
    ids.resize(rc == FPM_OK ? std::min<std::uint32_t>(count, FPM_MAX_ID_LIST) : 0);
    return rc;
}

int addToBlacklist(std::uint32_t userID, std::uint32_t& count) { return FPM_AddBlacklist(userID, &count); }

int deleteFromBlacklist(std::uint32_t userID, std::uint32_t& count) { return FPM_DeleteBlacklist(userID, &count); }

int clearBlacklist() { return FPM_DeleteAllBlacklist(); }

}  // namespace fpmjobs
