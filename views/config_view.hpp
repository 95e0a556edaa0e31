// What the configuration views (system parameters, GPIO, ...) share: the file dialog of their Save File
// and Load File buttons, and their notice and error boxes.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "fpm/fpm.h"

class QWidget;

namespace orv {

// Asks for a configuration file ("Config Files (*.cfg)", default extension cfg): one to write (the
// operator confirms overwriting) or an existing one to read. The local path, or empty on cancel.
QByteArray config_file_dialog(QWidget* parent, bool save);

// The notice box (the application's title) and the error box for a library return code, through
// the frame when the view is in one.
void view_notice(QWidget* view, int message);
void view_error(QWidget* view, int rc);
// The text for library return code `rc`, by the connection state (as the error box shows it).
QString code_text(int rc);

// The comment of a configuration file, "<module>: <what>" for the connected module; 0 or the
// return code of the module query. Session thread.
int config_comment(const char* what, QByteArray* comment);

// Save File of a view that keeps one block (copied here): the comment "<module>: <what>" read on the
// module session first (a module that does not answer stops here), then the file the operator picks,
// then the block written and the notice 58029 shown. Failures go to the error box. The view is
// disabled until the module's answer is there; `what` must outlive the request (a literal).
void save_config_block(QWidget* view, const char* what, const ConfigBlockHeader& header, const std::uint8_t* block);
// Load File of a view: the file the operator picks, its blocks of `kind` applied on the module
// session (the view disabled meanwhile), the notice 58030 shown, then `loaded` (on the window thread,
// after a load that succeeded only). Failures go to the error box.
void load_config_kind(QWidget* view, int kind, std::function<void()> loaded);

}  // namespace orv
