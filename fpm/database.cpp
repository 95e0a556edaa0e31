// SPDX-License-Identifier: Apache-2.0
// Template database files (.db): the module's whole template store with each user's access rules, saved to
// a file and loaded back.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <vector>

#include "fpm/fileio.h"
#include "fpm/link.h"
#include "fpm/services.h"
#include "fpm/users.h"

namespace fpm {
namespace {

constexpr uint32_t kMaxTemplateBytes = FPM_MAX_TEMPLATES_PER_USER * FPM_MAX_TEMPLATE_SIZE;
constexpr uint32_t kScanSuccessOff = 0x30;

uint32_t rulesWord(const UserInfoEx& u, uint32_t entranceLimit) {
    const uint32_t admin = u.rule >> 4;
    const uint32_t auth = u.rule & 0x0F;
    return admin | auth << 8 | static_cast<uint32_t>(u.securityLevel) << 16 | (entranceLimit & 0xFF) << 24;
}

void putHeader(uint8_t* out, const TemplateDBHeader& h) {
    putLE32(out, h.magic);
    putLE32(out + 4, h.numOfUser);
    putLE32(out + 8, h.numOfTemplate);
    putLE32(out + 12, h.templateSize);
    putLE32(out + 16, h.totalLength);
}

void putRecord(uint8_t* out, uint32_t userID, uint32_t rules, uint32_t n, uint32_t checksum) {
    putLE32(out, userID);
    putLE32(out + 4, rules);
    putLE32(out + 8, n);
    putLE32(out + 12, checksum);
}

TemplateDBHeader getHeader(const uint8_t* in) {
    return {getLE32(in), getLE32(in + 4), getLE32(in + 8), getLE32(in + 12), getLE32(in + 16)};
}

TemplateDBRecord getRecord(const uint8_t* in) {
    return {getLE32(in), getLE32(in + 4), getLE32(in + 8), getLE32(in + 12)};
}

// The store's capacity in templates, read afresh: the cached counts may be from before the store filled
// or emptied, and a stale sum would refuse a sound listing or a file that fits. A module that does not
// report a count is not held to a capacity (UINT64_MAX).
int freshCapacity(uint64_t& capacity) {
    int rc = storeCapacity(true, capacity);
    if (rc == FPM_ERR_NOT_FOUND) capacity = UINT64_MAX;
    return rc == FPM_ERR_NOT_FOUND ? FPM_OK : rc;
}

int save(const char* path) {
    uint32_t stored = 0;
    int rc = readSysParameterAfresh(FPM_PARAM_ENROLLED_TEMPLATES, &stored);
    if (rc != FPM_OK) return rc;
    uint32_t available = 0;
    rc = readSysParameterAfresh(FPM_PARAM_AVAILABLE_TEMPLATES, &available);
    if (rc != FPM_OK && rc != FPM_ERR_NOT_FOUND) return rc;
    // The capacity bounds what the listing may announce (a module that does not report its free places is
    // not held to one); the list grows with what the listing returns, the count only sizes its first
    // allocation.
    const uint64_t capacity = rc == FPM_OK ? static_cast<uint64_t>(stored) + available : UINT64_MAX;
    std::vector<UserInfoEx> users;
    users.reserve(std::min<uint32_t>(stored, 100000));
    uint32_t numOfTemplate = 0;
    rc = listAllUsersEx(users, static_cast<uint32_t>(std::min<uint64_t>(capacity, UINT32_MAX)), numOfTemplate);
    if (rc != FPM_OK) return rc;
    uint32_t templateSize = 0;
    rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize);
    if (rc != FPM_OK) return rc;
    // The templates of one user are read into a buffer of ten of the largest size.
    if (templateSize == 0 || templateSize > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_DATA_ERROR;

    AtomicFile file(path);
    if (!file.ok()) return FPM_ERR_FILE;
    const uint32_t userCount = static_cast<uint32_t>(users.size());
    TemplateDBHeader header{0, userCount, numOfTemplate, templateSize, 0};
    uint8_t headerBytes[FPM_DB_HEADER_SIZE];
    putHeader(headerBytes, header);
    if (!file.write(headerBytes, sizeof headerBytes)) return FPM_ERR_FILE;

    std::vector<uint8_t> templates(kMaxTemplateBytes);
    uint64_t total = 0;
    const int progressTotal = static_cast<int>(std::min<uint32_t>(userCount, INT32_MAX));
    for (uint32_t i = 0; i < userCount; ++i) {
        const UserInfoEx& u = users[i];
        reportUserProgress(static_cast<int>(std::min<uint32_t>(i, INT32_MAX)), progressTotal);
        // An older module without entrance limits leaves them 0.
        uint32_t limit = 0;
        if (FPM_GetEntranceLimit(u.userID, &limit, nullptr) != FPM_OK) limit = 0;
        uint32_t n = 0, sent = 0;
        rc = readTemplates(u.userID, templates.data(), n, sent);
        if (rc != FPM_OK) return rc;
        // Every byte written comes from the module for this user's templates: templates of another size
        // than the header states would leave bytes of the buffer in the record.
        if (n > FPM_MAX_TEMPLATES_PER_USER || (n > 0 && sent != templateSize)) return FPM_ERR_DATA_ERROR;
        const uint32_t bytes = n * templateSize;
        uint8_t record[FPM_DB_RECORD_HEADER_SIZE];
        putRecord(record, u.userID, rulesWord(u, limit), n, byteSum(templates.data(), bytes));
        if (!file.write(record, sizeof record) || !file.write(templates.data(), bytes)) return FPM_ERR_FILE;
        total += sizeof record + bytes;
    }
    if (total > UINT32_MAX) return FPM_ERR_FILE;  // the header cannot state the length
    // The magic number goes in last: a file without it was not completed.
    header.magic = FPM_DB_MAGIC;
    header.totalLength = static_cast<uint32_t>(total);
    putHeader(headerBytes, header);
    if (!file.writeAt(0, headerBytes, sizeof headerBytes) || !file.commit()) return FPM_ERR_FILE;
    return FPM_OK;
}

// Reads a file's header and checks it: -202 when it cannot be read, -203 for a file that is not a
// template database or names a template size the working buffer cannot take.
int readHeader(InputFile& file, TemplateDBHeader& header) {
    if (!file.ok()) return FPM_ERR_FILE;
    uint8_t bytes[FPM_DB_HEADER_SIZE];
    if (!file.read(bytes, sizeof bytes)) return FPM_ERR_FILE;
    header = getHeader(bytes);
    if (header.magic != FPM_DB_MAGIC) return FPM_ERR_FILE_FORMAT;
    if (header.templateSize == 0 || header.templateSize > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_FILE_FORMAT;
    return FPM_OK;
}

// Reads the next user record and its templates into the buffer and checks them: -203 for more than ten
// templates, -202 for templates the file does not hold, -7 for a checksum that does not match.
int readRecord(InputFile& file, uint32_t templateSize, TemplateDBRecord& record, uint8_t* templates) {
    uint8_t bytes[FPM_DB_RECORD_HEADER_SIZE];
    if (!file.read(bytes, sizeof bytes)) return FPM_ERR_FILE;
    record = getRecord(bytes);
    if (record.numOfTemplate > FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_FILE_FORMAT;
    const uint32_t n = record.numOfTemplate * templateSize;
    if (static_cast<long>(n) > file.remaining() || !file.read(templates, n)) return FPM_ERR_FILE;
    if (byteSum(templates, n) != record.checksum) return FPM_ERR_PACKET;
    return FPM_OK;
}

// What the whole file holds, as the module will be asked to take it.
struct FileSummary {
    TemplateDBHeader header{};
    uint64_t templates = 0;  // in records that hold templates
};

// The whole file is read and checked before the module is touched: besides its own integrity, every record
// must name a user the module can take (not ID 0), and no user may end up with more than ten templates
// over all of its records. Each record that passed is handed to visit (when given) with its templates;
// a non-zero answer stops the reading with FPM_ERR_CANCELED.
template <typename Visit>
int checkFile(const char* path, std::vector<uint8_t>& templates, FileSummary& summary, Visit visit) {
    InputFile file(path);
    int rc = readHeader(file, summary.header);
    if (rc != FPM_OK) return rc;
    std::unordered_map<uint32_t, uint32_t> perUser;
    for (uint32_t i = 0; i < summary.header.numOfUser; ++i) {
        TemplateDBRecord record{};
        rc = readRecord(file, summary.header.templateSize, record, templates.data());
        if (rc != FPM_OK) return rc;
        if (record.numOfTemplate != 0) {  // a record without templates is skipped on loading
            if (record.userID == 0) return FPM_ERR_FILE_FORMAT;
            uint32_t& held = perUser[record.userID];
            held += record.numOfTemplate;
            if (held > FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_FINGER_LIMIT;
            summary.templates += record.numOfTemplate;
        }
        if (!visit(record, templates.data())) return FPM_ERR_CANCELED;
    }
    return FPM_OK;
}

int checkFile(const char* path, std::vector<uint8_t>& templates, FileSummary& summary) {
    return checkFile(path, templates, summary, [](const TemplateDBRecord&, const uint8_t*) { return true; });
}

// What the module's parameters tell about taking the file: its template size must be the file's, and the
// store must have room for all of the file's templates once emptied (free plus stored, read afresh and
// summed without a wrap). A module that does not report a parameter is not checked against it.
int checkModule(const FileSummary& summary) {
    uint32_t templateSize = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize);
    if (rc == FPM_OK && templateSize != summary.header.templateSize) return FPM_ERR_FILE_FORMAT;
    if (rc != FPM_OK && rc != FPM_ERR_NOT_FOUND) return rc;
    uint64_t capacity = 0;
    if ((rc = freshCapacity(capacity)) != FPM_OK) return rc;
    return summary.templates > capacity ? FPM_ERR_MEMORY_FULL : FPM_OK;
}

int applyRule(int rc) { return rc == FPM_ERR_UNSUPPORTED ? FPM_OK : rc; }

// older: one template per request. A module that turns down the request for several templates as
// unsupported (one without data packets for templates) is given them one by one from then on.
int enrolRecord(const TemplateDBRecord& record, uint32_t templateSize, const uint8_t* templates, bool& older) {
    // A record without templates holds nothing the module could store.
    if (record.numOfTemplate == 0) return FPM_OK;
    uint32_t enrolled = 0;
    int rc = FPM_OK;
    if (!older) {
        rc = FPM_EnrollMultipleTemplates(record.userID, FPM_ENROLL_OPTION_ADD_NEW, record.numOfTemplate, templateSize,
                                         templates, &enrolled);
        if (rc == FPM_ERR_UNSUPPORTED) older = true;
    }
    if (older) {
        rc = FPM_OK;
        for (uint32_t t = 0; t < record.numOfTemplate && rc == FPM_OK; ++t)
            rc = FPM_EnrollTemplate(record.userID, FPM_ENROLL_OPTION_ADD_NEW, templateSize,
                                    templates + static_cast<size_t>(t) * templateSize, &enrolled);
    }
    if (rc != FPM_OK) return rc;
    const uint32_t rules = record.rules;
    if ((rc = applyRule(FPM_SetAdminLevel(record.userID, rules & 0xFF))) != FPM_OK) return rc;
    if ((rc = applyRule(FPM_SetAuthType(record.userID, rules >> 8 & 0xFF))) != FPM_OK) return rc;
    if ((rc = applyRule(FPM_SetSecurityLevel(record.userID, rules >> 16 & 0xFF))) != FPM_OK) return rc;
    return applyRule(FPM_SetEntranceLimit(record.userID, rules >> 24));
}

// Scan-success reports are off while the templates go in; the remembered value is put back on every path.
class ScanSuccessOff {
public:
    explicit ScanSuccessOff(uint32_t saved) : saved_(saved) {}
    ~ScanSuccessOff() { (void)restore(); }
    ScanSuccessOff(const ScanSuccessOff&) = delete;
    ScanSuccessOff& operator=(const ScanSuccessOff&) = delete;
    int restore() {
        if (restored_) return FPM_OK;
        restored_ = true;
        return FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, saved_);
    }

private:
    uint32_t saved_;
    bool restored_ = false;
};

// Everything FPM_LoadDB checks before the erase: the whole file, then what the module's parameters tell.
// Leaves the firmware version and the scan-success setting for the load.
int checkBeforeErase(const char* path, std::vector<uint8_t>& templates, FileSummary& summary, uint32_t& version,
                     uint32_t& scanSuccess) {
    int rc = checkFile(path, templates, summary);
    if (rc != FPM_OK) return rc;
    if ((rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &version)) != FPM_OK) return rc;
    if ((rc = checkModule(summary)) != FPM_OK) return rc;
    return FPM_GetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, &scanSuccess);
}

int load(const char* path) {
    std::vector<uint8_t> templates(kMaxTemplateBytes);
    FileSummary summary;
    // Everything the file and the module's parameters tell is checked before its store is erased.
    uint32_t version = 0, scanSuccess = 0;
    int rc = checkBeforeErase(path, templates, summary, version, scanSuccess);
    if (rc != FPM_OK) return rc;

    InputFile file(path);
    TemplateDBHeader header{};
    if ((rc = readHeader(file, header)) != FPM_OK) return rc;
    if ((rc = FPM_DeleteAll()) != FPM_OK) return rc;
    ScanSuccessOff quiet(scanSuccess);
    if ((rc = FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, kScanSuccessOff)) != FPM_OK) return rc;
    bool older = templatesOneByOne(version);
    const int progressTotal = static_cast<int>(std::min<uint32_t>(header.numOfUser, INT32_MAX));
    for (uint32_t i = 0; i < header.numOfUser; ++i) {
        // The caller may stop the load between users; the quiet guard then gives back 0x75.
        if (reportUserProgress(static_cast<int>(std::min<uint32_t>(i, INT32_MAX)), progressTotal) != 0)
            return FPM_ERR_CANCELED;
        // Checked before, and checked again: the file may have changed since.
        TemplateDBRecord record{};
        if ((rc = readRecord(file, header.templateSize, record, templates.data())) != FPM_OK) return rc;
        if ((rc = enrolRecord(record, header.templateSize, templates.data(), older)) != FPM_OK) return rc;
    }
    return quiet.restore();
}

int readDB(const char* path, TemplateDBHeader* header, FPM_DBRecordCallback callback, void* context) {
    std::vector<uint8_t> templates(kMaxTemplateBytes);
    FileSummary summary;
    if (header) *header = TemplateDBHeader{};
    int rc = checkFile(path, templates, summary, [&](const TemplateDBRecord& r, const uint8_t* t) {
        if (header) *header = summary.header;  // before the first record, for the callback's use
        return callback == nullptr || callback(&r, t, context) == 0;
    });
    if (header) *header = summary.header;
    return rc;
}

int checkDB(const char* path) {
    std::vector<uint8_t> templates(kMaxTemplateBytes);
    FileSummary summary;
    uint32_t version = 0, scanSuccess = 0;
    return checkBeforeErase(path, templates, summary, version, scanSuccess);
}

int writeDB(const char* path, uint32_t templateSize, const TemplateDBUser* users, uint32_t count) {
    if (path == nullptr || templateSize == 0 || templateSize > FPM_MAX_TEMPLATE_SIZE || (count > 0 && !users))
        return FPM_ERR_INVALID_PARAM;
    // Nothing goes out that FPM_LoadDB would refuse.
    std::unordered_map<uint32_t, uint32_t> perUser;
    uint64_t templates = 0, total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TemplateDBUser& u = users[i];
        if (u.numOfTemplate > FPM_MAX_TEMPLATES_PER_USER || (u.numOfTemplate > 0 && !u.templates))
            return FPM_ERR_INVALID_PARAM;
        if (u.numOfTemplate > 0 && u.userID == 0) return FPM_ERR_INVALID_PARAM;
        if ((perUser[u.userID] += u.numOfTemplate) > FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_INVALID_PARAM;
        templates += u.numOfTemplate;
        total += FPM_DB_RECORD_HEADER_SIZE + static_cast<uint64_t>(u.numOfTemplate) * templateSize;
    }
    if (total > UINT32_MAX || templates > UINT32_MAX) return FPM_ERR_INVALID_PARAM;  // the header cannot state it
    AtomicFile file(path);
    if (!file.ok()) return FPM_ERR_FILE;
    TemplateDBHeader header{0, count, static_cast<uint32_t>(templates), templateSize, static_cast<uint32_t>(total)};
    uint8_t headerBytes[FPM_DB_HEADER_SIZE];
    putHeader(headerBytes, header);
    if (!file.write(headerBytes, sizeof headerBytes)) return FPM_ERR_FILE;
    for (uint32_t i = 0; i < count; ++i) {
        const TemplateDBUser& u = users[i];
        const uint32_t bytes = u.numOfTemplate * templateSize;
        uint8_t record[FPM_DB_RECORD_HEADER_SIZE];
        putRecord(record, u.userID, u.rules, u.numOfTemplate, bytes ? byteSum(u.templates, bytes) : 0);
        if (!file.write(record, sizeof record) || (bytes && !file.write(u.templates, bytes))) return FPM_ERR_FILE;
    }
    header.magic = FPM_DB_MAGIC;
    putHeader(headerBytes, header);
    if (!file.writeAt(0, headerBytes, sizeof headerBytes) || !file.commit()) return FPM_ERR_FILE;
    return FPM_OK;
}

}  // namespace
}  // namespace fpm

using namespace fpm;

extern "C" {

FPM_API int FPM_SaveDB(const char* path) {
    try {
        return save(path);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

FPM_API int FPM_LoadDB(const char* path) {
    try {
        return load(path);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

FPM_API int FPM_ReadDB(const char* path, TemplateDBHeader* header, FPM_DBRecordCallback callback, void* context) {
    try {
        return readDB(path, header, callback, context);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

FPM_API int FPM_CheckDB(const char* path) {
    try {
        return checkDB(path);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

FPM_API int FPM_WriteDB(const char* path, uint32_t templateSize, const TemplateDBUser* users, uint32_t count) {
    try {
        return writeDB(path, templateSize, users, count);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

}  // extern "C"
