// SPDX-License-Identifier: Apache-2.0
#include "jobs/database.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <unordered_map>
#include <vector>

#include "fpm/fileio.h"
#include "fpm/fpm.h"
#include "jobs/users.h"

namespace fpmjobs {
namespace {

// Saves the module's users and templates to a database file, and rebuilds the module's store from
// such a file. Both directions work record by record through one buffer of kMaxTemplateBytes, with
// numbers stored in little-endian order. A save writes a provisional header, then the records,
// then the final header, and only then commits the file. A load reads the file twice: once to
// check it before the erase, and once to enrol from it. The public functions turn exceptions into
// a return code, so none derived from std::exception reaches the caller.
constexpr std::size_t kMaxTemplateBytes = std::size_t{FPM_MAX_TEMPLATES_PER_USER} * FPM_MAX_TEMPLATE_SIZE;
constexpr std::uint32_t kScanSuccessOff = 0x30;

// Lowest byte first, whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void put32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The top byte is cast before the shift: as a promoted int, a byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t get32(const std::uint8_t* in) {
    return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

// The record checksum, used for both writing and checking. No bytes give 0, so a record without
// templates must carry the checksum 0.
std::uint32_t byte_sum(const std::uint8_t* p, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

// Each field has a fixed offset, so the file layout does not depend on the struct's padding;
// read_header() reads the same offsets.
void put_header(std::uint8_t* out, const TemplateDBHeader& h) {
    put32(out, h.magic);
    put32(out + 4, h.numOfUser);
    put32(out + 8, h.numOfTemplate);
    put32(out + 12, h.templateSize);
    put32(out + 16, h.totalLength);
}

// Progress is reported as int, so larger counts are held at INT_MAX instead of turning negative.
int step_total(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, INT_MAX)); }

// Written beside the target and renamed into place when complete (a new file 0600, an old one's
// permission bits kept, a symbolic link replaced, never written through); read only from a regular file.
using fpm::AtomicFile;
using fpm::InputFile;

int read_header(InputFile& f, TemplateDBHeader& h) {
    if (!f.ok()) return FPM_ERR_FILE;
    std::uint8_t b[FPM_DB_HEADER_SIZE];
    if (!f.read(b, sizeof b)) return FPM_ERR_FILE;
    h = {get32(b), get32(b + 4), get32(b + 8), get32(b + 12), get32(b + 16)};
    if (h.magic != FPM_DB_MAGIC) return FPM_ERR_FILE_FORMAT;
    // This upper bound also keeps read_record() inside its buffer, which is sized for templates of
    // at most this size.
    if (h.templateSize == 0 || h.templateSize > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_FILE_FORMAT;
    return 0;
}

// `templates` must have room for kMaxTemplateBytes. The template count is checked before the data
// is read, so the count times a size accepted by read_header() cannot exceed that.
int read_record(InputFile& f, std::uint32_t templateSize, TemplateDBRecord& r, std::uint8_t* templates) {
    std::uint8_t b[FPM_DB_RECORD_HEADER_SIZE];
    if (!f.read(b, sizeof b)) return FPM_ERR_FILE;
    r = {get32(b), get32(b + 4), get32(b + 8), get32(b + 12)};
    if (r.numOfTemplate > FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_FILE_FORMAT;
    const std::size_t n = std::size_t{r.numOfTemplate} * templateSize;
    if (!f.read(templates, n)) return FPM_ERR_FILE;
    if (byte_sum(templates, n) != r.checksum) return FPM_ERR_PACKET;
    return 0;
}

// Counts a rule the module does not support as applied, so that it does not end the load.
int apply_rule(int rc) { return rc == FPM_ERR_UNSUPPORTED ? 0 : rc; }

// `older` carries over between records: once the module rejects the multiple-template command as
// unsupported, this and all later records are enrolled one template at a time.
int enrol_record(const TemplateDBRecord& r, std::uint32_t templateSize, const std::uint8_t* templates, bool& older) {
    if (r.numOfTemplate == 0) return 0;
    std::uint32_t enrolled = 0;
    int rc = 0;
    if (!older) {
        rc = FPM_EnrollMultipleTemplates(r.userID, FPM_ENROLL_OPTION_ADD_NEW, r.numOfTemplate, templateSize, templates,
                                         &enrolled);
        if (rc == FPM_ERR_UNSUPPORTED) older = true;
    }
    if (older) {
        rc = 0;
        // Stops at the first failure; templates of this user that were already enrolled stay in
        // the module.
        for (std::uint32_t t = 0; t < r.numOfTemplate && rc == 0; ++t)
            rc = FPM_EnrollTemplate(r.userID, FPM_ENROLL_OPTION_ADD_NEW, templateSize,
                                    templates + std::size_t{t} * templateSize, &enrolled);
    }
    if (rc != 0) return rc;
    // Unpacks the word save() packs, one byte per rule: 0x0A010203 gives administrator level 3,
    // authentication type 2, security level 1 and entrance limit 10. The user must be enrolled
    // before the rules are set.
    if ((rc = apply_rule(FPM_SetAdminLevel(r.userID, r.rules & 0xFF))) != 0) return rc;
    if ((rc = apply_rule(FPM_SetAuthType(r.userID, r.rules >> 8 & 0xFF))) != 0) return rc;
    if ((rc = apply_rule(FPM_SetSecurityLevel(r.userID, r.rules >> 16 & 0xFF))) != 0) return rc;
    return apply_rule(FPM_SetEntranceLimit(r.userID, r.rules >> 24));
}

// Each early return comes before commit(), so it leaves the file at `path` as it was.
int save(const char* path, const Progress& p, std::uint32_t maxUsers) {
    std::vector<UserInfo> users;
    std::uint32_t numOfTemplate = 0;
    int rc = listUsers(users, numOfTemplate, maxUsers);
    if (rc != 0) return rc;
    std::uint32_t templateSize = 0;
    if ((rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize)) != 0) return rc;
    if (templateSize == 0 || templateSize > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_DATA_ERROR;

    AtomicFile file(path);
    if (!file.ok()) return FPM_ERR_FILE;
    const auto userCount = static_cast<std::uint32_t>(users.size());
    // Holds the header's place in the file: the total length is known only after the last record.
    TemplateDBHeader header{0, userCount, numOfTemplate, templateSize, 0};
    std::uint8_t headerBytes[FPM_DB_HEADER_SIZE];
    put_header(headerBytes, header);
    if (!file.write(headerBytes, sizeof headerBytes)) return FPM_ERR_FILE;

    std::vector<std::uint8_t> templates(kMaxTemplateBytes);
    // Kept in 64 bits so that a length too large for the header's 32-bit field is noticed instead
    // of wrapping.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < userCount; ++i) {
        if (p.stop()) return FPM_ERR_CANCELED;
        p.report(static_cast<int>(std::min<std::uint32_t>(i, INT_MAX)), step_total(userCount));
        const UserInfo& u = users[i];
        // An older module without entrance limits or authentication types leaves them 0.
        std::uint32_t limit = 0, auth = 0;
        if (FPM_GetEntranceLimit(u.userID, &limit, nullptr) != 0) limit = 0;
        if (FPM_GetAuthType(u.userID, &auth) != 0) auth = 0;
        std::uint32_t n = 0, sent = 0;
        if ((rc = FPM_ReadTemplateSized(u.userID, templates.data(), &n, &sent)) != 0) return rc;
        // Every byte written comes from the module for this user's templates: templates of another size
        // than the header states would leave bytes of the buffer (another user's) in the record.
        if (n > FPM_MAX_TEMPLATES_PER_USER || (n > 0 && sent != templateSize)) return FPM_ERR_DATA_ERROR;
        const std::size_t bytes = std::size_t{n} * templateSize;
        std::uint8_t record[FPM_DB_RECORD_HEADER_SIZE];
        put32(record, u.userID);
        // One byte per rule, lowest first: administrator level 3, authentication type 2, security
        // level 1 and entrance limit 10 give 0x0A010203.
        put32(record + 4, (u.adminLevel & 0xFFu) | (auth & 0xFF) << 8 | std::uint32_t{u.securityLevel} << 16 |
                              (limit & 0xFF) << 24);
        put32(record + 8, n);
        put32(record + 12, byte_sum(templates.data(), bytes));
        if (!file.write(record, sizeof record) || !file.write(templates.data(), bytes)) return FPM_ERR_FILE;
        // The total covers the records alone, without the file header.
        total += sizeof record + bytes;
    }
    p.report(step_total(userCount), step_total(userCount));
    if (total > UINT32_MAX) return FPM_ERR_FILE;  // the header cannot state the length
    // The magic number goes in last: a file without it was not completed.
    header.magic = FPM_DB_MAGIC;
    header.totalLength = static_cast<std::uint32_t>(total);
    put_header(headerBytes, header);
    if (!file.writeAt(0, headerBytes, sizeof headerBytes) || !file.commit()) return FPM_ERR_FILE;
    return 0;
}

struct FileSummary {
    TemplateDBHeader header{};
    // Counted from the records themselves, not taken from the header's numOfTemplate;
    // check_module() compares it with the capacity.
    std::uint64_t templates = 0;
};

// Reads every record once without talking to the module; `buffer` is only scratch space for
// read_record().
int check_file(const char* path, std::vector<std::uint8_t>& buffer, FileSummary& s) {
    InputFile file(path);
    int rc = read_header(file, s.header);
    if (rc != 0) return rc;
    std::unordered_map<std::uint32_t, std::uint32_t> perUser;
    for (std::uint32_t i = 0; i < s.header.numOfUser; ++i) {
        TemplateDBRecord r{};
        if ((rc = read_record(file, s.header.templateSize, r, buffer.data())) != 0) return rc;
        // Tested before the user ID, so an empty record with ID 0 is passed over, while one with
        // templates is rejected.
        if (r.numOfTemplate == 0) continue;
        if (r.userID == 0) return FPM_ERR_FILE_FORMAT;
        // A user may appear in several records, so the counts are added up: with a limit of ten,
        // records of 6 and 5 templates make 11 and fail. A new ID starts at 0.
        std::uint32_t& held = perUser[r.userID];
        held += r.numOfTemplate;
        if (held > FPM_MAX_TEMPLATES_PER_USER) return FPM_ERR_FINGER_LIMIT;
        s.templates += r.numOfTemplate;
    }
    return 0;
}

// FPM_ERR_NOT_FOUND from either query skips that comparison instead of refusing the file; other
// errors end the load before the erase.
int check_module(const FileSummary& s) {
    std::uint32_t templateSize = 0;
    int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &templateSize);
    if (rc == 0 && templateSize != s.header.templateSize) return FPM_ERR_FILE_FORMAT;
    if (rc != 0 && rc != FPM_ERR_NOT_FOUND) return rc;
    std::uint32_t capacity = 0;
    rc = FPM_GetMaxNumOfTemplate(&capacity);
    if (rc == 0 && s.templates > capacity) return FPM_ERR_MEMORY_FULL;
    if (rc != 0 && rc != FPM_ERR_NOT_FOUND) return rc;
    return 0;
}

void load(const char* path, const Progress& p, LoadOutcome& out) {
    std::vector<std::uint8_t> templates(kMaxTemplateBytes);
    FileSummary summary;
    if ((out.rc = check_file(path, templates, summary)) != 0) return;
    // Opened anew because check_file() has read its own handle through to the last record.
    InputFile file(path);
    TemplateDBHeader header{};
    if ((out.rc = read_header(file, header)) != 0) return;
    std::uint32_t version = 0;
    // Queried before the erase, so that a failure here still leaves the store as it was.
    if ((out.rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &version)) != 0) return;
    if ((out.rc = check_module(summary)) != 0) return;
    if ((out.rc = FPM_GetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, &out.scanSuccess)) != 0) return;
    if (p.stop()) {
        out.rc = FPM_ERR_CANCELED;
        return;
    }
    // Set before the command is sent, so an erase that fails or gets no answer also counts as
    // having touched the store.
    out.storeTouched = true;
    if ((out.rc = FPM_DeleteAll()) != 0) return;
    // From here on the parameter is put back on every path.
    out.scanSuccessRestored = false;
    // The destructor runs on every way out of load(), exceptions included. The object exists
    // before the parameter is changed, so even a failed change is followed by putting the old
    // value back.
    struct Restore {
        LoadOutcome& out;
        ~Restore() {
            const int rc = FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, out.scanSuccess);
            out.scanSuccessRestored = rc == 0;
            // After a load that went through, a parameter that could not be put back is its error.
            if (out.rc == 0) out.rc = rc;
        }
    } restore{out};
    if ((out.rc = FPM_SetSysParameter(FPM_PARAM_SEND_SCAN_SUCCESS, kScanSuccessOff)) != 0) return;
    // The version holds characters: 0x313400 gives '1' and '4', so `older` starts true and the
    // multiple-template command is not tried at all.
    const char major = static_cast<char>(version >> 16), minor = static_cast<char>(version >> 8);
    bool older = major == '1' && minor >= '0' && minor <= '4';
    for (std::uint32_t i = 0; i < header.numOfUser; ++i) {
        if (p.stop()) {
            out.rc = FPM_ERR_CANCELED;
            return;
        }
        p.report(static_cast<int>(std::min<std::uint32_t>(i, INT_MAX)), step_total(header.numOfUser));
        // Checked before, and checked again: the file may have changed since.
        TemplateDBRecord r{};
        if ((out.rc = read_record(file, header.templateSize, r, templates.data())) != 0) return;
        if ((out.rc = enrol_record(r, header.templateSize, templates.data(), older)) != 0) return;
    }
    p.report(step_total(header.numOfUser), step_total(header.numOfUser));
}

}  // namespace

int saveDatabase(const char* path, const Progress& p, std::uint32_t maxUsers) {
    if (!path) return FPM_ERR_INVALID_PARAM;
    try {
        return save(path, p, maxUsers);
    } catch (const std::exception&) {
        return FPM_ERR_MEMORY;
    }
}

// `out` lives outside the try block, so after an exception the caller still sees whether the store
// was touched and the parameter put back.
LoadOutcome loadDatabase(const char* path, const Progress& p) {
    LoadOutcome out;
    if (!path) {
        out.rc = FPM_ERR_INVALID_PARAM;
        return out;
    }
    try {
        load(path, p, out);
    } catch (const std::exception&) {
        out.rc = FPM_ERR_MEMORY;
    }
    return out;
}

int deleteUser(std::uint32_t userID) { return FPM_Delete(userID); }

int deleteAllUsers(bool adminVerification, const Progress& p) {
    if (!adminVerification) return FPM_DeleteAll();
    // The wait is marked before p.stop() is asked, and its mark is removed whether or not the
    // command was sent.
    p.waiting(true);
    const int rc = p.stop() ? FPM_ERR_CANCELED : FPM_DeleteAllAfterVerification();
    p.waiting(false);
    return rc;
}

}  // namespace fpmjobs
