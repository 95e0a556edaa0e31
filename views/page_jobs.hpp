// SPDX-License-Identifier: Apache-2.0
// What the pages of the main view ("Main", "Advanced Enroll", "Template") share for their jobs on the
// module session: the job file dialogs, reading template and bitmap files, the enrol job, the Cancel
// handler and the running job's cancel flag, progress and finger waits for the procedures of jobs/.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/progress.h"
#include "jobs/templates.h"

class QWidget;

namespace orv {

class COrvantaMainView;

// Where the fingerprint of a job comes from.
enum class Source { Scan = 0, Template = 1, Image = 2 };

namespace jobs {

// File filters of the job dialogs.
QString template_filter();
QString image_filter();
QString db_filter();

// A return code of the helpers below for a failure whose message is already on the message line.
inline constexpr int kReported = 1;

// Largest bitmap a job loads: the image record buffer holds 640 x 480 pixels.
inline constexpr int kMaxBitmapWidth = 640;
inline constexpr int kMaxBitmapHeight = 480;

// File dialogs of a job: opened on the window thread, modal over the main window, while the
// calling job waits. An empty result means the operator closed the dialog with Cancel.
QString open_file(COrvantaMainView* view, const QString& filter);
QStringList open_files(COrvantaMainView* view, const QString& filter);
QString save_file(COrvantaMainView* view, const QString& filter, const QString& suffix);

// Whether a job skips the live image after result `rc` (no finger was scanned).
bool skips_live_image(int rc);

// Template files chosen by the operator in one dialog (several files where `several`), each of the
// module's template size, which is read first (on the session). From a multiple choice, files that
// cannot be opened are passed over and those past the tenth are not read. Returns 0 with `set`,
// -113 (dialog closed), kReported (a file of another size: its size and the module's are on the
// message line, nothing was sent), -202 (no file could be read, or a file is empty), or the error
// of the template size's reading (-114 for a size of 0 or above 1016).
int choose_templates(COrvantaMainView* view, bool several, fpmjobs::TemplateSet* set);

// Writes `size` bytes to a file the operator names in a save dialog (overwrite prompt).
// Returns 0, -113 (dialog closed) or -202 (the file cannot be written).
int save_template_file(COrvantaMainView* view, const std::uint8_t* data, std::uint32_t size);

// A bitmap chosen by the operator, loaded into `record` (sized here) as a grey image record.
// A bitmap wider than 640 or taller than 480 pixels is refused, never cut, with a message on the
// message line (kReported). Returns 0, -113 (dialog closed), kReported, or the error of
// FPM_LoadImage().
int load_bitmap(COrvantaMainView* view, std::vector<std::uint8_t>* record);

// One enrolment as the "Main" and "Advanced Enroll" pages run it on the session: the enrol mode,
// the scan (with the second command of the two-command modes), template files or a bitmap, the
// list update, the message and the live image. `cancel` enables and disables the page's Cancel.
struct EnrollRequest {
    std::uint32_t userID = 0;
    std::uint8_t option = FPM_ENROLL_OPTION_NONE;
    Source source = Source::Scan;
    bool adminVerification = false;
};
void run_enroll(COrvantaMainView* view, const EnrollRequest& request, const std::function<void(bool)>& cancel);

// Takes a user ID field: empty gives 0; anything but a number from 0 to 4294967295 is refused
// with a message (false).
bool take_user_id(QWidget* page, int id, std::uint32_t* out);

// "&Cancel" of the pages: asks the running job to stop (a finger wait is cancelled on the module,
// without waiting for the answer).
void cancel();
// In a job on the session thread: whether Cancel was pressed; notes a return code for the link state.
bool cancelled();
int note(int rc);
// The cancel flag of the running job, for the plain procedures of jobs/.
fpmjobs::Progress progress();
// Marks a finger wait of the running job: while it lives, Cancel also cancels on the module.
class InputWait {
public:
    InputWait();

private:
    std::optional<ModuleSession::InputWait> wait_;
};

}  // namespace jobs

}  // namespace orv
