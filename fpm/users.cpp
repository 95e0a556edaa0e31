// SPDX-License-Identifier: Apache-2.0
// The user list and the per-user access rules: administrator level, security level, authentication type,
// blacklist and entrance limit.
#include "fpm/users.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <optional>
#include <unordered_map>

#include "fpm/fileio.h"
#include "fpm/link.h"

namespace fpm {
namespace {

constexpr int kListTimeoutMs = 20000;
constexpr int kListTimeoutExMs = 10000;
constexpr uint32_t kWireRecordBytes = 8;  // one per stored template
constexpr uint32_t kIdBytes = 4;
constexpr uint32_t kIdListBytes = FPM_MAX_ID_LIST * kIdBytes;

std::atomic<FPM_UserInfoCallback> g_userInfoCallback{nullptr};

// The users found so far, in the order first seen, with a lookup by ID. Either the caller's array with a
// fixed room or a list that grows.
template <class Rec>
class UserTable {
public:
    UserTable(Rec* fixed, uint32_t room) : fixed_(fixed), room_(room) {}
    explicit UserTable(std::vector<Rec>& grow) : grow_(&grow) {}

    Rec* find(uint32_t id) {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &at(it->second);
    }
    // The record of a new user, or null when the caller's room is full.
    Rec* add(uint32_t id) {
        if (grow_ != nullptr) grow_->emplace_back();
        else if (count_ >= room_) return nullptr;
        index_.emplace(id, count_);
        return &at(count_++);
    }
    uint32_t count() const { return count_; }

private:
    Rec& at(uint32_t i) { return grow_ != nullptr ? (*grow_)[i] : fixed_[i]; }

    Rec* fixed_ = nullptr;
    uint32_t room_ = 0;
    std::vector<Rec>* grow_ = nullptr;
    uint32_t count_ = 0;
    std::unordered_map<uint32_t, uint32_t> index_;
};

void countTemplate(uint8_t& n) {
    if (n < UINT8_MAX) ++n;
}

// A record of the module's list: user ID, byte 4 (attribute, security level), byte 5 (administrator level,
// authentication type), template tag.
struct WireRecord {
    uint32_t userID;
    uint8_t attribute;
    uint8_t securityLevel;
    uint8_t adminLevel;
    uint8_t authType;
    uint16_t tag;
};

WireRecord parseRecord(const uint8_t* p) {
    return {getLE32(p),
            static_cast<uint8_t>(p[4] & 0x0F),
            static_cast<uint8_t>(p[4] >> 4),
            static_cast<uint8_t>((p[5] >> 4) & 0x03),
            static_cast<uint8_t>(p[5] >> 6),
            static_cast<uint16_t>(p[6] | p[7] << 8)};
}

void firstTemplate(UserInfo& u, const WireRecord& r) {
    u.userID = r.userID;
    u.numOfTemplate = 1;
    u.securityLevel = r.securityLevel;
    u.adminLevel = r.adminLevel;
}

void anotherTemplate(UserInfo& u, const WireRecord&) { countTemplate(u.numOfTemplate); }

void firstTemplate(UserInfoEx& u, const WireRecord& r) {
    u.userID = r.userID;
    u.templateTag[0] = r.tag;
    u.numOfTemplate = 1;
    u.rule = static_cast<uint8_t>(r.adminLevel << 4 | r.authType);
    u.templateAttribute[0] = r.attribute;
    u.securityLevel = r.securityLevel;
}

// The per-template slots keep the first ten templates; the count goes on.
void anotherTemplate(UserInfoEx& u, const WireRecord& r) {
    const unsigned slot = u.numOfTemplate;
    if (slot < FPM_MAX_TEMPLATES_PER_USER) {
        u.templateTag[slot] = r.tag;
        u.templateAttribute[slot] = r.attribute;
    }
    countTemplate(u.numOfTemplate);
}

// A user of the older ID list: only the ID, the count and the administrator level are known.
void listedByID(UserInfo& u, uint32_t id, uint32_t adminLevel) {
    u.userID = id;
    u.numOfTemplate = 1;
    u.adminLevel = static_cast<uint8_t>(adminLevel);
    u.securityLevel = 0;
}

void listedByID(UserInfoEx& u, uint32_t id, uint32_t adminLevel) {
    u.userID = id;
    u.numOfTemplate = 1;
    u.rule = static_cast<uint8_t>((adminLevel & 0x0F) << 4);
}

void anotherID(UserInfo& u) { countTemplate(u.numOfTemplate); }
void anotherID(UserInfoEx& u) { countTemplate(u.numOfTemplate); }

// The answer data of the user-info listing: one 8-byte record per template, folded into one record per user.
// The announcement is checked before anything is allocated: the records must lie within the data the
// module announces, and neither may exceed the capacity of the store (one record per template).
template <class Rec>
int foldUserRecords(UserTable<Rec>& table, uint32_t capacity, uint32_t records, uint32_t bytes,
                    uint32_t& numOfTemplate) {
    if (static_cast<uint64_t>(records) * kWireRecordBytes > bytes) return FPM_ERR_DATA_ERROR;
    if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(capacity) * kWireRecordBytes) return FPM_ERR_DATA_ERROR;
    std::vector<uint8_t> block;
    int rc = receiveDataPacketsGrowing(FPM_CMD_LIST_USER_INFO, block, bytes);
    if (rc != FPM_OK) return rc;
    const int total = records > INT_MAX ? INT_MAX : static_cast<int>(records);
    for (uint32_t i = 0; i < records; ++i) {
        reportUserProgress(static_cast<int>(std::min<uint32_t>(i, INT_MAX)), total);
        const WireRecord r = parseRecord(block.data() + static_cast<size_t>(i) * kWireRecordBytes);
        if (Rec* u = table.find(r.userID)) {
            anotherTemplate(*u, r);
            continue;
        }
        Rec* u = table.add(r.userID);
        if (u == nullptr) return FPM_ERR_DATA_ERROR;  // more users than the caller has room for
        firstTemplate(*u, r);
    }
    numOfTemplate = records;
    return FPM_OK;
}

// A module without the user-info listing: the older list of one user ID per template, and the
// administrator level of each user read one by one.
template <class Rec>
int listByUserID(UserTable<Rec>& table, uint32_t capacity, uint32_t& numOfTemplate) {
    uint32_t ids = 0, bytes = 0;
    int rc = serviceCommand(FPM_CMD_LIST_USER_ID, &ids, &bytes);
    if (rc != FPM_OK) return rc;
    if (ids == 0) {
        numOfTemplate = 0;
        return FPM_OK;
    }
    // One ID per template: the list cannot be longer than the store holds.
    if (static_cast<uint64_t>(ids) * kIdBytes > bytes ||
        static_cast<uint64_t>(bytes) > static_cast<uint64_t>(capacity) * kIdBytes ||
        bytes > static_cast<uint32_t>(INT_MAX))
        return FPM_ERR_DATA_ERROR;
    std::vector<uint8_t> block(bytes);
    const int n = static_cast<int>(bytes);
    rc = FPM_ReceiveRawData(block.data(), n, transferTimeout(n), 1);
    if (rc != FPM_OK) return rc;
    const int total = ids > INT_MAX ? INT_MAX : static_cast<int>(ids);
    for (uint32_t i = 0; i < ids; ++i) {
        reportUserProgress(static_cast<int>(std::min<uint32_t>(i, INT_MAX)), total);
        const uint32_t id = getLE32(block.data() + static_cast<size_t>(i) * kIdBytes);
        if (Rec* u = table.find(id)) {
            anotherID(*u);
            continue;
        }
        Rec* u = table.add(id);
        if (u == nullptr) return FPM_ERR_DATA_ERROR;
        uint32_t level = 0;
        rc = FPM_GetAdminLevel(id, &level);
        if (rc == FPM_ERR_UNSUPPORTED) level = 0;
        else if (rc != FPM_OK) return rc;
        listedByID(*u, id, level);
    }
    numOfTemplate = ids;
    return FPM_OK;
}

// capacity: the store's capacity in templates as the module reported it; no listing can be longer.
template <class Rec>
int listUsers(UserTable<Rec>& table, uint32_t capacity, int listTimeoutMs, uint32_t& numOfTemplate) {
    {
        // The listing and its data run with a longer time-out; the older command with the caller's own.
        ScopedGenericTimeout longer(listTimeoutMs);
        uint32_t param = 0, size = static_cast<uint32_t>(FPM_GetDefaultPacketSize());
        uint8_t flag = 0;
        int rc = FPM_Command(FPM_CMD_LIST_USER_INFO, &param, &size, &flag);
        if (rc != FPM_OK) return rc;
        if (flag == FPM_RESULT_SUCCESS) return foldUserRecords(table, capacity, param, size, numOfTemplate);
        if (flag != FPM_RESULT_UNSUPPORTED) return FPM_GetErrorCode(flag);
    }
    return listByUserID(table, capacity, numOfTemplate);
}

// A listing into the caller's array of room records, held to bound records on the wire.
template <class Rec>
int listIntoRoom(Rec* users, uint32_t room, uint32_t bound, int listTimeoutMs, uint32_t* numOfUser,
                 uint32_t* numOfTemplate) {
    try {
        UserTable<Rec> table(users, room);
        uint32_t templates = 0;
        const int rc = listUsers(table, bound, listTimeoutMs, templates);
        if (rc != FPM_OK) return rc;
        *numOfUser = table.count();
        *numOfTemplate = templates;
        return FPM_OK;
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

// The public listings: the caller's array holds FPM_GetMaxNumOfTemplate() records, the room the header
// documents; a list with more users is refused before it overruns the array.
template <class Rec>
int listIntoArray(Rec* users, uint32_t* numOfUser, uint32_t* numOfTemplate, int listTimeoutMs) {
    if (users == nullptr || numOfUser == nullptr || numOfTemplate == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t room = 0;
    int rc = FPM_GetMaxNumOfTemplate(&room);
    if (rc != FPM_OK) return rc;
    return listIntoRoom(users, room, room, listTimeoutMs, numOfUser, numOfTemplate);
}

int setRule(int command, uint32_t userID, uint32_t value) {
    uint32_t param = userID, size = value;
    return serviceCommand(command, &param, &size);
}

int getRule(int command, uint32_t userID, uint32_t* value) {
    if (value == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = userID, size = 0;
    int rc = serviceCommand(command, &param, &size);
    if (rc == FPM_OK) *value = size;
    return rc;
}

// An announced ID list must fit the caller's room of FPM_MAX_ID_LIST IDs, and its IDs must lie within the
// bytes that come.
bool idListFits(uint32_t ids, uint32_t bytes) {
    return ids <= FPM_MAX_ID_LIST && bytes <= kIdListBytes && ids * kIdBytes <= bytes;
}

int blacklistChange(int command, uint32_t userID, uint32_t* count) {
    uint32_t param = userID, size = 0;
    int rc = serviceCommand(command, &param, &size);
    if (rc == FPM_OK && count != nullptr) *count = size;
    return rc;
}

}  // namespace

int reportUserProgress(int index, int total) {
    if (auto cb = g_userInfoCallback.load()) return cb(index, total);
    return 0;
}

int listAllUsersEx(std::vector<UserInfoEx>& users, uint32_t capacity, uint32_t& numOfTemplate) {
    try {
        UserTable<UserInfoEx> table(users);
        return listUsers(table, capacity, kListTimeoutExMs, numOfTemplate);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API FPM_UserInfoCallback FPM_SetUserInfoCallback(FPM_UserInfoCallback callback) {
    g_userInfoCallback.store(callback);
    return callback;
}

FPM_API int FPM_GetAllUserInfo(UserInfo* users, uint32_t* numOfUser, uint32_t* numOfTemplate) {
    return listIntoArray(users, numOfUser, numOfTemplate, kListTimeoutMs);
}

FPM_API int FPM_GetAllUserInfoEx(UserInfoEx* users, uint32_t* numOfUser, uint32_t* numOfTemplate) {
    return listIntoArray(users, numOfUser, numOfTemplate, kListTimeoutExMs);
}

FPM_API int FPM_GetAllUserInfoExRoom(UserInfoEx* users, uint32_t room, uint32_t* numOfUser, uint32_t* numOfTemplate) {
    if (users == nullptr || numOfUser == nullptr || numOfTemplate == nullptr || room == 0 ||
        room > FPM_MAX_STORE_TEMPLATES)
        return FPM_ERR_INVALID_PARAM;
    // The listing is held to the capacity and to what the room's users can hold, whichever is smaller.
    uint32_t capacity = 0;
    int rc = FPM_GetMaxNumOfTemplate(&capacity);
    if (rc == FPM_ERR_NOT_FOUND) capacity = UINT32_MAX;
    else if (rc != FPM_OK) return rc;
    const uint64_t byRoom = static_cast<uint64_t>(room) * FPM_MAX_TEMPLATES_PER_USER;
    const auto bound = static_cast<uint32_t>(std::min<uint64_t>(capacity, byRoom));
    return listIntoRoom(users, room, bound, kListTimeoutExMs, numOfUser, numOfTemplate);
}

FPM_API void FPM_SortUserInfo(UserInfo* users, uint32_t count) {
    if (users == nullptr) return;
    std::sort(users, users + count, [](const UserInfo& a, const UserInfo& b) { return a.userID < b.userID; });
}

FPM_API int FPM_SetAdminLevel(uint32_t userID, uint32_t level) {
    return setRule(FPM_CMD_WRITE_ADMINISTRATION_LEVEL, userID, level);
}
FPM_API int FPM_GetAdminLevel(uint32_t userID, uint32_t* level) {
    return getRule(FPM_CMD_READ_ADMINISTRATION_LEVEL, userID, level);
}
FPM_API int FPM_ClearAllAdminLevel(void) { return serviceCommand(FPM_CMD_CLEAR_ADMINISTRATION_LEVEL); }

FPM_API int FPM_SetSecurityLevel(uint32_t userID, uint32_t level) {
    return setRule(FPM_CMD_WRITE_SECURITY_LEVEL_OF_A_USER, userID, level);
}
FPM_API int FPM_GetSecurityLevel(uint32_t userID, uint32_t* level) {
    return getRule(FPM_CMD_READ_SECURITY_LEVEL_OF_A_USER, userID, level);
}

FPM_API int FPM_SetAuthType(uint32_t userID, uint32_t type) {
    return setRule(FPM_CMD_WRITE_AUTHENTICATION_MODE_OF_A_USER, userID, type);
}
FPM_API int FPM_GetAuthType(uint32_t userID, uint32_t* type) {
    return getRule(FPM_CMD_READ_AUTHENTICATION_MODE_OF_A_USER, userID, type);
}
FPM_API int FPM_ResetAllAuthType(void) { return serviceCommand(FPM_CMD_RESET_AUTHENTICATION_MODES_OF_ALL_USERS); }

FPM_API int FPM_GetUserIDByAuthType(uint32_t type, uint32_t* ids, uint32_t* count) {
    if (ids == nullptr || count == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = type;
    int rc = serviceCommand(FPM_CMD_LIST_USER_ID_BY_AUTHENTICATION_MODE, &param, &size);
    if (rc != FPM_OK) return rc;
    if (param == 0) {
        *count = 0;
        return FPM_OK;
    }
    if (!idListFits(param, size)) return FPM_ERR_DATA_ERROR;
    const int n = static_cast<int>(size);
    rc = FPM_ReceiveRawData(reinterpret_cast<uint8_t*>(ids), n, transferTimeout(n), 1);
    if (rc == FPM_OK) *count = param;
    return rc;
}

FPM_API int FPM_AddBlacklist(uint32_t userID, uint32_t* count) {
    return blacklistChange(FPM_CMD_ADD_A_USER_TO_THE_BLACKLIST, userID, count);
}
FPM_API int FPM_DeleteBlacklist(uint32_t userID, uint32_t* count) {
    return blacklistChange(FPM_CMD_DELETE_A_USER_FROM_THE_BLACKLIST, userID, count);
}

FPM_API int FPM_GetBlacklist(uint32_t* ids, uint32_t* count) {
    if (ids == nullptr || count == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t param = 0, size = static_cast<uint32_t>(FPM_GetDefaultPacketSize());
    int rc = serviceCommand(FPM_CMD_READ_THE_BLACKLIST, &param, &size);
    if (rc != FPM_OK) return rc;
    if (!idListFits(param, size)) return FPM_ERR_DATA_ERROR;
    rc = receiveDataPacketsWhole(FPM_CMD_READ_THE_BLACKLIST, reinterpret_cast<uint8_t*>(ids), size);
    if (rc == FPM_OK) *count = param;
    return rc;
}

FPM_API int FPM_DeleteAllBlacklist(void) { return serviceCommand(FPM_CMD_CLEAR_THE_BLACKLIST); }

FPM_API int FPM_SetEntranceLimit(uint32_t userID, uint32_t limit) {
    return setRule(FPM_CMD_WRITE_ENTRANCE_LIMIT, userID, limit);
}

FPM_API int FPM_GetEntranceLimit(uint32_t userID, uint32_t* limit, uint32_t* param) {
    if (limit == nullptr) return FPM_ERR_INVALID_PARAM;
    uint32_t p = userID, size = 0;
    int rc = serviceCommand(FPM_CMD_READ_ENTRANCE_LIMIT, &p, &size);
    if (rc != FPM_OK) return rc;
    *limit = size;
    if (param != nullptr) *param = p;
    return FPM_OK;
}

FPM_API int FPM_ClearAllEntranceLimit(void) { return serviceCommand(FPM_CMD_CLEAR_ENTRANCE_LIMIT); }

}  // extern "C"
