// What the configuration views (system parameters, GPIO, ...) share: the file dialog of their Save File
// and Load File buttons, and their notice and error boxes.
#pragma once

#include <QByteArray>

class QWidget;

namespace orv {

// Asks for a configuration file ("Config Files (*.cfg)", default extension cfg): one to write (the
// operator confirms overwriting) or an existing one to read. The local path, or empty on cancel.
QByteArray config_file_dialog(QWidget* parent, bool save);

// The notice box (the application's title) and the error box for a library return code, through
// the frame when the view is in one.
void view_notice(QWidget* view, int message);
void view_error(QWidget* view, int rc);

}  // namespace orv
