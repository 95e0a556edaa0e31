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
#include "texts/strings.hpp"
#include "fpm/fpm.h"

namespace orv {
namespace {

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
    return QString::fromUtf8(t ? t : message_text(msg::kUnknownError));
}

int config_comment(const char* what, QByteArray* comment) {
    int type = 0, version = 0, sensor = 0;
    if (const int rc = FPM_GetModuleInfo(&type, &version, &sensor); rc != 0) return rc;
    const char* module = FPM_GetModuleString(type, version, sensor);
    *comment = QStringLiteral("%1: %2").arg(QString::fromLatin1(module ? module : ""), QString::fromLatin1(what)).toLatin1();
    return 0;
}

void save_config_block(QWidget* view, const char* what, ConfigBlockMaker make,
                       std::function<void(bool saved)> finished) {
    struct Made {
        int rc = 0;
        ConfigBlockHeader header{};
        std::vector<std::uint8_t> block;
        QByteArray comment;
    };
    const std::string name = what;
    session().submit(view, [make = std::move(make), name] {
        Made m;
        m.rc = make(m.header, m.block);
        if (m.rc == 0) m.rc = config_comment(name.c_str(), &m.comment);
        return m;
    }, [view, finished = std::move(finished)](Made m) {
        bool saved = false;
        if (m.rc != 0) {
            view_error(view, m.rc);
        } else if (const QByteArray path = config_file_dialog(view, true); !path.isEmpty()) {
            // A file only: no module call.
            const std::uint8_t* blocks[] = {m.block.data()};
            if (const int rc = FPM_SaveConfiguration(path.constData(), m.comment.constData(), 1, &m.header, blocks);
                rc != 0) {
                view_error(view, rc);
            } else {
                view_notice(view, msg::kConfigSaved);
                saved = true;
            }
        }
        if (finished) finished(saved);
    }, {"reading a configuration block"});
}

void load_config_kind(QWidget* view, int kind, std::function<void(bool loaded)> finished) {
    const QByteArray path = config_file_dialog(view, false);
    if (path.isEmpty()) {
        if (finished) finished(false);
        return;
    }
    session().submit(view, [path, kind] {
        const int kinds[] = {kind};
        return FPM_LoadConfiguration(path.constData(), 1, kinds);
    }, [view, finished = std::move(finished)](int rc) {
        if (rc != 0) view_error(view, rc);
        else view_notice(view, msg::kConfigLoaded);
        if (finished) finished(rc == 0);
    }, {"loading a configuration file"});
}

}  // namespace orv
