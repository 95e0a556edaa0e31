// SPDX-License-Identifier: Apache-2.0
#include "jobs/templates.h"

#include <algorithm>

#include "fpm/fileio.h"
#include "fpm/fpm.h"
#include "jobs/files.h"

namespace fpmjobs {
namespace {

// The size of a file read only in part (`known` when it cannot be told again).
std::size_t fileSizeOf(const std::string& path, std::size_t known) {
    // Opens the file a second time only to ask its size. If it cannot be opened now, or gives a
    // negative size, `known` stands in, which is then only the number of bytes read so far.
    fpm::InputFile file(path.c_str());
    return file.ok() && file.size() >= 0 ? static_cast<std::size_t>(file.size()) : known;
}

}  // namespace

int moduleTemplateSize(std::uint32_t& size) {
    size = 0;
    const int rc = FPM_GetSysParameter(FPM_PARAM_TEMPLATE_SIZE, &size);
    if (rc != FPM_OK) return rc;
    // Later code multiplies by this size and fits ten templates into a buffer built for the
    // largest one, so a size outside 1 to FPM_MAX_TEMPLATE_SIZE must not get past here.
    return size == 0 || size > FPM_MAX_TEMPLATE_SIZE ? FPM_ERR_DATA_ERROR : FPM_OK;
}

int singleTemplateFirmware(bool& single) {
    std::uint32_t firmware = 0;
    const int rc = FPM_GetSysParameter(FPM_PARAM_FIRMWARE_VERSION, &firmware);
    if (rc != FPM_OK) return rc;
    // The minor version is an ASCII character in bits 8 to 15, not a number: 0x3400 gives '4' and
    // so single, 0x3500 gives '5' and so not. A byte that is no digit also counts as not single.
    const char minor = static_cast<char>(firmware >> 8);
    single = minor >= '0' && minor <= '4';
    return FPM_OK;
}

std::string templateSizeText(const std::string& name, std::size_t found, std::uint32_t wanted) {
    const std::string file = name.empty() ? "The template file" : "The template file " + name;
    return file + " holds " + std::to_string(found) + " bytes; the module's templates have " + std::to_string(wanted) +
           " bytes";
}

std::string templateFileText(int rc, const TemplateFileProblem& problem) {
    if (rc != FPM_ERR_FILE_FORMAT) return {};
    const std::size_t slash = problem.file.find_last_of('/');
    // A path without a slash is used whole; one that ends in a slash gives an empty name, which
    // templateSizeText() words without a name.
    const std::string name = slash == std::string::npos ? problem.file : problem.file.substr(slash + 1);
    return templateSizeText(name, problem.found, problem.wanted);
}

int readTemplateFile(const std::string& path, std::uint32_t size, std::vector<std::uint8_t>& out,
                     TemplateFileProblem* problem) {
    out.clear();
    // Filled in before the read, so that a file which cannot be read is named too, with `found`
    // still 0.
    if (problem) *problem = TemplateFileProblem{path, 0, size};
    // One byte more than a template shows a file that is too long without reading all of it.
    std::vector<std::uint8_t> data;
    bool whole = false;
    const int rc = readRegularFile(path, data, std::size_t{size} + 1, &whole);
    if (rc != FPM_OK) return rc;
    // An empty file holds no template at all: the file error, as for a file that cannot be read.
    if (data.empty()) return FPM_ERR_FILE;
    if (!whole || data.size() != size) {
        // With a size of 384 at most 385 bytes are read. A file of 10 bytes was read whole and
        // reports 10; one of 1000 stopped at 385, so its real size is asked for separately.
        if (problem) problem->found = whole ? data.size() : fileSizeOf(path, data.size());
        return FPM_ERR_FILE_FORMAT;
    }
    out = std::move(data);
    return FPM_OK;
}

int readTemplateFiles(const std::vector<std::string>& paths, std::uint32_t size, TemplateSet& set,
                      TemplateFileProblem* problem, bool skipUnreadable) {
    set = TemplateSet{};
    if (size == 0 || size > FPM_MAX_TEMPLATE_SIZE) return FPM_ERR_DATA_ERROR;
    // Templates are gathered in a local set and moved to the caller's only at the end, so a
    // failure at the third file does not leave two templates behind.
    TemplateSet got;
    got.size = size;
    for (const std::string& path : paths) {
        if (got.count == FPM_MAX_TEMPLATES_PER_USER) break;
        std::vector<std::uint8_t> one;
        const int rc = readTemplateFile(path, size, one, problem);
        // Only FPM_ERR_FILE is passed over, which includes an empty file. A skipped file does not
        // count towards the ten.
        if (rc == FPM_ERR_FILE && skipUnreadable) continue;
        if (rc != FPM_OK) return rc;
        got.data.insert(got.data.end(), one.begin(), one.end());
        ++got.count;
    }
    // Reached with an empty `paths` as well as when each file was skipped.
    if (got.count == 0) return FPM_ERR_FILE;
    set = std::move(got);
    return FPM_OK;
}

int loadHostTemplates(const std::vector<std::string>& paths, bool singleAllowed, HostTemplates& out,
                      TemplateFileProblem* problem, bool skipUnreadable) {
    out = HostTemplates{};
    bool single = false;
    int rc = singleAllowed ? singleTemplateFirmware(single) : FPM_OK;
    if (rc != FPM_OK) return rc;
    std::uint32_t size = 0;
    if ((rc = moduleTemplateSize(size)) != FPM_OK) return rc;
    // Cutting the list before reading means that the later files are not even opened; with
    // `skipUnreadable`, an unreadable first file then ends in FPM_ERR_FILE, as no second one takes
    // its place.
    const std::vector<std::string> files = single && paths.size() > 1 ? std::vector<std::string>{paths[0]} : paths;
    if ((rc = readTemplateFiles(files, size, out.set, problem, skipUnreadable)) != FPM_OK) return rc;
    out.single = single;
    return FPM_OK;
}

int readTemplates(std::uint32_t userID, bool one, std::uint8_t subID, TemplateSet& set, const Progress& p) {
    set = TemplateSet{};
    if (p.stop()) return FPM_ERR_CANCELED;
    std::uint32_t size = 0;
    int rc = moduleTemplateSize(size);
    if (rc != FPM_OK) return rc;
    // Room for ten templates of the largest size, whatever size the module announces.
    std::vector<std::uint8_t> buffer(std::size_t{FPM_MAX_TEMPLATES_PER_USER} * FPM_MAX_TEMPLATE_SIZE);
    // FPM_ReadOneTemplate() reports no count, so the 1 set here stands for it; FPM_ReadTemplate()
    // overwrites it.
    std::uint32_t count = 1;
    rc = one ? FPM_ReadOneTemplate(userID, subID, buffer.data()) : FPM_ReadTemplate(userID, buffer.data(), &count);
    if (rc != FPM_OK) return rc;
    count = std::min<std::uint32_t>(count, FPM_MAX_TEMPLATES_PER_USER);
    // Both factors are bounded by now, so this can only shrink the buffer, to the templates really
    // held.
    buffer.resize(std::size_t{count} * size);
    set.size = size;
    set.count = count;
    set.data = std::move(buffer);
    return FPM_OK;
}

ScannedTemplate scanTemplate(const Progress& p) {
    ScannedTemplate out;
    std::vector<std::uint8_t> t(FPM_MAX_TEMPLATE_SIZE);
    std::uint32_t size = 0;
    p.waiting(true);
    // The stop is polled after waiting(true), so a cancel asked for by then prevents the scan.
    // Either way waiting(false) follows, which keeps the two calls paired.
    out.rc = p.stop() ? FPM_ERR_CANCELED : FPM_ScanTemplate(t.data(), &size, &out.quality);
    p.waiting(false);
    if (out.rc == FPM_OK) {
        t.resize(std::min<std::uint32_t>(size, FPM_MAX_TEMPLATE_SIZE));
        out.data = std::move(t);
    }
    return out;
}

DeletionOutcome deleteTemplates(const TemplateDeletion& what) {
    DeletionOutcome out;
    switch (what.kind) {
    case TemplateDeletion::OneTemplate: out.rc = FPM_DeleteOneTemplate(what.userID, what.subID); break;
    case TemplateDeletion::Range:
        // Equal IDs are a valid range of one user. `deleted` stays 0 for a refused range and for
        // the other kinds, which do not set it.
        out.rc = what.lastID < what.userID ? FPM_ERR_INVALID_PARAM
                                           : FPM_DeleteMultipleTemplates(what.userID, what.lastID, &out.deleted);
        break;
    case TemplateDeletion::User: out.rc = FPM_Delete(what.userID); break;
    }
    return out;
}

}  // namespace fpmjobs
