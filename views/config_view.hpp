// SPDX-License-Identifier: Apache-2.0
// What the configuration views (system parameters, GPIO, ...) share: the file dialog of their Save File
// and Load File buttons, and their notice and error boxes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "fpm/fpm.h"
#include "jobs/configuration.h"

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

// Save File of a view that keeps one block. On the module session: `make` builds the block from the
// module (0 or its return code; jobs/configuration.h), then the comment "<module>: <what>" is read (a
// module that does not answer stops here). Then, on the window thread, the file the operator picks, the block written
// and the notice 58029 shown. Failures go to the error box. `finished(saved)` runs last, on the window thread, while
// `view` lives.
using ConfigBlockMaker = std::function<int(fpmjobs::ConfigurationBlock&)>;
void save_config_block(QWidget* view, const char* what, ConfigBlockMaker make,
                       std::function<void(bool saved)> finished);
// Load File of a view: the file the operator picks, its blocks of `kind` applied on the module
// session, the notice 58030 shown. Failures go to the error box. `finished(loaded)` runs last (at once
// with false when the operator cancels the file dialog), on the window thread, while `view` lives.
void load_config_kind(QWidget* view, int kind, std::function<void(bool loaded)> finished);

}  // namespace orv
