// What the configuration views share: their message boxes, and the file dialogs and file comment of
// Save File and Load File.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace orv {

// The frame's notice box (the application's title as caption) with message `message`.
void view_notice(QWidget* view, int message);
// The frame's error box (caption "Error") with the text for library return code `rc`.
void view_error(QWidget* view, int rc);
// The text for library return code `rc`, by the connection state.
QString code_text(int rc);

// The comment of a configuration file, "<module>: <what>" for the connected module; 0 or the
// return code of the module query.
int config_comment(const char* what, QByteArray* comment);
// Asks for the configuration file to write (`save`) or to read; empty when the dialog was cancelled.
QByteArray ask_config_path(QWidget* view, bool save);

}  // namespace orv
