// SPDX-License-Identifier: Apache-2.0
#include "views/config_view.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/configuration.h"
#include "texts/strings.hpp"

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
    if (!save) dlg.setFileMode(QFileDialog::ExistingFile);
    remember_folder(dlg);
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

void save_config_block(QWidget* view, const char* what, ConfigBlockMaker make,
                       std::function<void(bool saved)> finished) {
    struct Made {
        int rc = 0;
        fpmjobs::ConfigurationBlock block;
        std::string comment;
    };
    session().submit(
        view,
        [make = std::move(make), name = std::string(what)] {
            Made m;
            m.rc = make(m.block);
            if (m.rc == 0) m.rc = fpmjobs::configurationComment(name, m.comment);
            return m;
        },
        [view, finished = std::move(finished)](Made m) {
            bool saved = false;
            if (m.rc != 0) {
                view_error(view, m.rc);
            } else if (const QByteArray path = config_file_dialog(view, true); !path.isEmpty()) {
                // A file only: no module call.
                if (const int rc = fpmjobs::writeConfigurationFile(path.toStdString(), m.comment, {m.block}); rc != 0) {
                    view_error(view, rc);
                } else {
                    view_notice(view, msg::kConfigSaved);
                    saved = true;
                }
            }
            if (finished) finished(saved);
        },
        {"reading a configuration block"});
}

void load_config_kind(QWidget* view, int kind, std::function<void(bool loaded)> finished) {
    const QByteArray path = config_file_dialog(view, false);
    if (path.isEmpty()) {
        if (finished) finished(false);
        return;
    }
    session().submit(
        view, [path = path.toStdString(), kind] { return fpmjobs::loadConfigurationKind(path, kind); },
        [view, finished = std::move(finished)](int rc) {
            if (rc != 0) view_error(view, rc);
            else view_notice(view, msg::kConfigLoaded);
            if (finished) finished(rc == 0);
        },
        {"loading a configuration file"});
}

}  // namespace orv
