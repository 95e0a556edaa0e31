/*
 * Runs the file dialogs, message boxes and save and load sequences that configuration views have
 * in common. Messages go through the main frame when the view's window is one, and through a plain
 * box otherwise. Saving and loading both report their own failures, so a caller only needs the
 * returned bool to decide whether to go on.
 */
#include "views/config_view.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "app/strings.hpp"
#include "fpm/fpm.h"

namespace orv {
namespace {

// Without an application object the code is worded as for a closed connection.
int message_of(int rc) {
    COrvantaApp* app = COrvantaApp::instance();
    return message_for_code(rc, app && app->connected());
}

}  // namespace

QByteArray config_file_dialog(QWidget* parent, bool save) {
    QFileDialog dlg(parent->window(), QString(), QString(), QStringLiteral("Config Files (*.cfg);;All Files (*)"));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Only reading demands an existing file; for saving a new name may be typed, and "gpio"
    // becomes "gpio.cfg".
    if (!save) dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("cfg"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first().toLocal8Bit();
}

void view_notice(QWidget* view, int message) {
    if (auto* f = qobject_cast<CMainFrame*>(view->window())) return f->noticeBox(message);
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(message_text(msg::kTitle)),
                    QString::fromUtf8(message_text(message)), QMessageBox::Ok, view->window());
    box.exec();
}

void view_error(QWidget* view, int rc) {
    if (auto* f = qobject_cast<CMainFrame*>(view->window())) return f->errorBox(message_of(rc));
    error_box(view, code_text(rc));
}

QString code_text(int rc) {
    const char* t = message_text(message_of(rc));
    // A code without a text of its own gets the general unknown-error message.
    return QString::fromUtf8(t ? t : message_text(msg::kUnknownError));
}

// `comment` is written only when 0 is returned. A module without a known name leaves the part
// before the colon empty.
int config_comment(const char* what, QByteArray* comment) {
    int type = 0, version = 0, sensor = 0;
    if (const int rc = FPM_GetModuleInfo(&type, &version, &sensor); rc != 0) return rc;
    const char* module = FPM_GetModuleString(type, version, sensor);
    *comment = QStringLiteral("%1: %2").arg(QString::fromLatin1(module ? module : ""), QString::fromLatin1(what)).toLatin1();
    return 0;
}

bool save_config_block(QWidget* view, const char* what, const ConfigBlockHeader& header, const std::uint8_t* block) {
    QByteArray comment;
    int rc = config_comment(what, &comment);
    if (rc != 0) {
        view_error(view, rc);
        return false;
    }
    const QByteArray path = config_file_dialog(view, true);
    if (path.isEmpty()) return false;
    // The library takes an array of blocks; this one has a single element, matching the count of 1
    // and the one header.
    const std::uint8_t* blocks[] = {block};
    if (rc = FPM_SaveConfiguration(path.constData(), comment.constData(), 1, &header, blocks); rc != 0) {
        view_error(view, rc);
        return false;
    }
    view_notice(view, msg::kConfigSaved);
    return true;
}

bool load_config_kind(QWidget* view, int kind) {
    const QByteArray path = config_file_dialog(view, false);
    if (path.isEmpty()) return false;
    const int kinds[] = {kind};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = FPM_LoadConfiguration(path.constData(), 1, kinds);
    // Restored before either box opens, so the operator does not answer it under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (rc != 0) {
        view_error(view, rc);
        return false;
    }
    view_notice(view, msg::kConfigLoaded);
    return true;
}

}  // namespace orv
