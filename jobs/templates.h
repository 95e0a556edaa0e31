/* SPDX-License-Identifier: Apache-2.0 */
// Templates between the host and the module, as plain C++ on top of libfpm, for the windowed tool and
// the command line alike: the module's template size, template files (.dat: one template, its raw bytes,
// exactly the module's template size), reading, scanning and deleting templates on the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/progress.h"

namespace fpmjobs {

// The module's template size (FPM_PARAM_TEMPLATE_SIZE; the library caches it). Returns 0, the
// library's error, or FPM_ERR_DATA_ERROR for a size of 0 or above FPM_MAX_TEMPLATE_SIZE.
int moduleTemplateSize(std::uint32_t& size);

// Whether the firmware (FPM_PARAM_FIRMWARE_VERSION) has the single-template enrolment only (versions
// x.0 to x.4): one template file per enrolment. Returns 0 or the library's error.
int singleTemplateFirmware(bool& single);

// Why a template file was refused.
struct TemplateFileProblem {
    std::string file;       // the path as given
    std::size_t found = 0;  // its size in bytes (FPM_ERR_FILE_FORMAT)
    std::uint32_t wanted = 0;
};

// The one text for a template file whose size is not the module's template size, e.g. "The template
// file a.dat holds 10 bytes; the module's templates have 384 bytes". `name` may be empty.
std::string templateSizeText(const std::string& name, std::size_t found, std::uint32_t wanted);
// The text for a problem that readTemplateFile(s) reported: templateSizeText() for FPM_ERR_FILE_FORMAT
// (with the file's base name), "" otherwise.
std::string templateFileText(int rc, const TemplateFileProblem& problem);

// Reads one template file, which must be a regular file of exactly `size` bytes. Nothing is cut and
// nothing padded. Returns 0, FPM_ERR_FILE (cannot be opened or read, not a regular file, empty) or
// FPM_ERR_FILE_FORMAT (another size: `problem`, may be null, tells which). `out` is empty on failure.
int readTemplateFile(const std::string& path, std::uint32_t size, std::vector<std::uint8_t>& out,
                     TemplateFileProblem* problem = nullptr);

// Templates of one size, back to back, as the multi-template commands take them.
struct TemplateSet {
    std::uint32_t size = 0;          // bytes per template
    std::uint32_t count = 0;         // templates held
    std::vector<std::uint8_t> data;  // count x size bytes
};

// Reads template files into `set` (each file exactly `size` bytes), at most FPM_MAX_TEMPLATES_PER_USER
// of them: files past the tenth are not read. With `skipUnreadable` a file that cannot be opened is
// passed over (the window's habit with a multiple choice); a file of another size never is. Returns 0,
// FPM_ERR_DATA_ERROR (a size of 0 or above FPM_MAX_TEMPLATE_SIZE), FPM_ERR_FILE (no file, or one that
// cannot be read) or FPM_ERR_FILE_FORMAT (a file of another size); `problem` (may be null) names the
// file. `set` is empty on failure.
int readTemplateFiles(const std::vector<std::string>& paths, std::uint32_t size, TemplateSet& set,
                      TemplateFileProblem* problem = nullptr, bool skipUnreadable = false);

// The template files of an enrolment, identification or verification by template, each of the
// module's template size, which is read from the module first: up to ten, or, when `singleAllowed`
// and the firmware has the single-template enrolment only (out.single), the first of `paths` alone.
// Returns as readTemplateFiles() or the library's error; nothing is sent to the module but the
// parameter reads.
struct HostTemplates {
    TemplateSet set;
    bool single = false;  // the firmware takes one template at a time
};
int loadHostTemplates(const std::vector<std::string>& paths, bool singleAllowed, HostTemplates& out,
                      TemplateFileProblem* problem = nullptr, bool skipUnreadable = false);

// Reads templates of `userID` from the module: all of them, or the one of `subID` when `one`. `set`
// gets the module's template size and the templates (count capped at FPM_MAX_TEMPLATES_PER_USER).
// Returns 0, FPM_ERR_CANCELED (p.stop() before anything was sent), or the library's error.
int readTemplates(std::uint32_t userID, bool one, std::uint8_t subID, TemplateSet& set, const Progress& p = {});

// Scans a finger into a template (a finger wait: p marks it). Returns 0 with the template (its size
// as the module gave it, at most FPM_MAX_TEMPLATE_SIZE) and the image quality, FPM_ERR_CANCELED
// without sending when p.stop() holds, or the library's error.
struct ScannedTemplate {
    int rc = 0;
    std::vector<std::uint8_t> data;
    std::uint32_t quality = 0;
};
ScannedTemplate scanTemplate(const Progress& p = {});

// What a template deletion removes.
struct TemplateDeletion {
    enum Kind { User, OneTemplate, Range } kind = User;
    std::uint32_t userID = 0;  // the user, or the first of the range
    std::uint8_t subID = 0;    // OneTemplate
    std::uint32_t lastID = 0;  // Range: the last user ID (not below userID)
};
struct DeletionOutcome {
    int rc = 0;
    std::uint32_t deleted = 0;  // Range: templates deleted
};
// Deletes what `what` names. A range whose last ID is below its first is refused with
// FPM_ERR_INVALID_PARAM before anything is sent. Otherwise the library's result.
DeletionOutcome deleteTemplates(const TemplateDeletion& what);

}  // namespace fpmjobs
