#include "views/config_view.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "app/strings.hpp"

namespace orv {

QByteArray config_file_dialog(QWidget* parent, bool save) {
    QFileDialog dlg(parent->window(), QString(), QString(), QStringLiteral("Config Files (*.cfg);;All Files (*)"));
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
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
    COrvantaApp* app = COrvantaApp::instance();
    const int message = message_for_code(rc, app && app->connected());
    if (auto* f = qobject_cast<CMainFrame*>(view->window())) return f->errorBox(message);
    error_box(view, QString::fromUtf8(message_text(message)));
}

}  // namespace orv
