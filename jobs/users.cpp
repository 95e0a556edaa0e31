// SPDX-License-Identifier: Apache-2.0
#include "jobs/users.h"

#include <algorithm>
#include <new>

namespace fpmjobs {

// Builds user lists from the module's bulk listings and answers short questions about one user or
// the link. Both listings first ask the module for a number that sizes the buffer, check it
// against a bound, fetch the records, then sort them and swap them into the caller's vector as the
// last step. The listing with rules falls back on the plain one when the firmware lacks the fuller
// command. Running out of memory becomes FPM_ERR_MEMORY instead of an exception.
int listUsers(std::vector<UserInfo>& users, std::uint32_t& templates, std::uint32_t maxUsers, bool* tooLarge) {
    users.clear();
    if (tooLarge) *tooLarge = false;
    std::uint32_t capacity = 0;
    int rc = FPM_GetMaxNumOfTemplate(&capacity);
    if (rc != 0) return rc;
    if (capacity > maxUsers) {
        if (tooLarge) *tooLarge = true;
        return FPM_ERR_DATA_ERROR;
    }
    try {
        // The library writes at most one record per template the module can hold.
        std::vector<UserInfo> room(std::max<std::uint32_t>(capacity, 1));
        std::uint32_t count = 0, stored = 0;
        rc = FPM_GetAllUserInfo(room.data(), &count, &stored);
        if (rc != 0) return rc;
        // The count comes from the module; without this bound a larger one would make resize() add
        // empty users.
        count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(room.size()));
        room.resize(count);
        room.shrink_to_fit();
        FPM_SortUserInfo(room.data(), count);
        users.swap(room);
        templates = stored;
        return 0;
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
}

int listUsersWithRules(std::vector<UserRow>& rows, std::uint32_t& templates, std::uint32_t maxUsers, bool* tooLarge) {
    rows.clear();
    if (tooLarge) *tooLarge = false;
    std::uint32_t stored = 0;
    int rc = FPM_GetNumOfTemplate(&stored);
    if (rc != 0) return rc;
    if (stored > FPM_MAX_STORE_TEMPLATES) return FPM_ERR_DATA_ERROR;
    try {
        std::vector<UserRow> out;
        std::uint32_t users = 0, held = 0;
        {
            // This buffer lives in its own block so that it is freed before the fallback allocates
            // another.
            std::vector<UserInfoEx> ex(std::max<std::uint32_t>(stored, 1));
            rc = FPM_GetAllUserInfoExRoom(ex.data(), static_cast<std::uint32_t>(ex.size()), &users, &held);
            if (rc == 0) {
                users = std::min<std::uint32_t>(users, static_cast<std::uint32_t>(ex.size()));
                out.reserve(users);
                // `rule` packs two values: the administrator level in the high four bits, the
                // authentication type in the low four. 0x25 gives level 2 and type 5.
                for (std::uint32_t i = 0; i < users; ++i)
                    out.push_back({ex[i].userID, ex[i].numOfTemplate, static_cast<std::uint32_t>(ex[i].rule >> 4),
                                   ex[i].securityLevel, ex[i].rule & 0x0F});
            }
        }
        // Only this code leads to the plain listing; other errors are returned, as a second
        // command would not explain them. `held` is filled again by listUsers(), and the rows keep
        // their default `authType` of -1.
        if (rc == FPM_ERR_UNSUPPORTED) {
            std::vector<UserInfo> plain;
            if ((rc = listUsers(plain, held, maxUsers, tooLarge)) != 0) return rc;
            out.reserve(plain.size());
            for (const UserInfo& u : plain) out.push_back({u.userID, u.numOfTemplate, u.adminLevel, u.securityLevel});
        } else if (rc != 0) {
            return rc;
        }
        std::sort(out.begin(), out.end(), [](const UserRow& x, const UserRow& y) { return x.userID < y.userID; });
        rows.swap(out);
        templates = held;
        return 0;
    } catch (const std::bad_alloc&) {
        return FPM_ERR_MEMORY;
    }
}

UserReading readUser(std::uint32_t userID, bool withAdmin, bool withSecurity) {
    UserReading r;
    // FPM_Command() uses these both ways: `param` carries the user ID in, and `size` brings the
    // number of templates back.
    std::uint32_t param = userID, size = 0;
    std::uint8_t flag = 0;
    r.rc = FPM_Command(FPM_CMD_CHECK_USER, &param, &size, &flag);
    // Two outcomes share this return: a failed exchange, and a good one for an unknown user, where
    // `rc` is FPM_OK and `exists` stays false.
    if (r.rc != FPM_OK || flag != FPM_RESULT_EXIST_ID) return r;
    r.exists = true;
    r.templates = size;
    // A level that cannot be read clears only its own flag; `rc` keeps the result of the existence
    // check.
    if (withAdmin) r.haveAdmin = FPM_GetAdminLevel(userID, &r.adminLevel) == FPM_OK;
    if (withSecurity) r.haveSecurity = FPM_GetSecurityLevel(userID, &r.securityLevel) == FPM_OK;
    return r;
}

int probeModule() {
    std::uint32_t param = 0, size = 0;
    std::uint8_t flag = 0;
    return FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag);
}

}  // namespace fpmjobs
