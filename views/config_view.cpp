#include "views/config_view.hpp"

#include <QApplication>
#include <QPointer>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "app/strings.hpp"
#include "fpm/fpm.h"

#include <vector>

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

namespace {

// A view waiting for its configuration request: disabled as a whole (no control of it starts
// another), and given back with its focus when the answer is there.
class HeldView {
public:
    explicit HeldView(QWidget* view) : view_(view), focus_(view->focusWidget()), wasEnabled_(view->isEnabled()) {
        view->setEnabled(false);
    }
    void release() const {
        if (!view_) return;
        view_->setEnabled(wasEnabled_);
        if (focus_ && focus_->isEnabled()) focus_->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> view_;
    QPointer<QWidget> focus_;
    bool wasEnabled_;
};

struct Comment {
    int rc = 0;
    QByteArray text;
};

}  // namespace

void save_config_block(QWidget* view, const char* what, const ConfigBlockHeader& header, const std::uint8_t* block) {
    // The block is copied: the caller's buffer is gone when the module's answer comes.
    std::vector<std::uint8_t> bytes(block, block + header.length);
    const HeldView held(view);
    session().submit(
        view,
        [what] {
            Comment c;
            c.rc = config_comment(what, &c.text);
            return c;
        },
        [view, header, bytes = std::move(bytes), held](Comment c) {
            held.release();
            if (c.rc != 0) return view_error(view, c.rc);
            const QByteArray path = config_file_dialog(view, true);
            if (path.isEmpty()) return;
            // A file of this host only: written here, nothing goes to the module.
            const std::uint8_t* blocks[] = {bytes.data()};
            if (const int rc = FPM_SaveConfiguration(path.constData(), c.text.constData(), 1, &header, blocks); rc != 0)
                return view_error(view, rc);
            view_notice(view, msg::kConfigSaved);
        },
        {"reading the module's type for a configuration file"});
}

void load_config_kind(QWidget* view, int kind, std::function<void()> loaded) {
    const QByteArray path = config_file_dialog(view, false);
    if (path.isEmpty()) return;
    const HeldView held(view);
    session().submit(
        view,
        [path, kind](ModuleSession::Job& job) {
            if (job.cancelled()) return FPM_ERR_CANCELED;
            const int kinds[] = {kind};
            job.progress(0);
            const int rc = FPM_LoadConfiguration(path.constData(), 1, kinds);
            job.progress(100);
            return rc;
        },
        [view, held, loaded = std::move(loaded)](int rc) {
            held.release();
            if (rc == FPM_ERR_CANCELED) return;
            if (rc != 0) return view_error(view, rc);
            view_notice(view, msg::kConfigLoaded);
            if (loaded) loaded();
        },
        {"loading a configuration file", ModuleSession::kJob});
}

}  // namespace orv
