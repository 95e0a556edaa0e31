// SPDX-License-Identifier: Apache-2.0
#include "views/view_requests.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

#include <algorithm>

#include "app/dialog.hpp"

namespace orv {

ViewRequests::ViewRequests(QWidget* host, std::initializer_list<int> controls, int refresh)
    : QObject(host), host_(host), controls_(controls), refresh_(refresh) {
    host_->installEventFilter(this);
}

void ViewRequests::begin(int cancelButton) {
    if (depth_++ == 0) {
        saved_.clear();
        focus_ = host_->focusWidget();
        for (int id : controls_)
            if (QWidget* w = control(host_, id)) saved_.emplace_back(w, w->isEnabled());
        for (auto& [w, on] : saved_) w->setEnabled(false);
    }
    if (cancelButton && !cancelButton_) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(host_, cancelButton))) {
            cancelButton_ = cancelButton;
            cancelText_ = b->text();
            // A settings view's Refresh keeps its Alt-letter.
            b->setText(cancelButton == refresh_ ? QStringLiteral("&Cancel") : QStringLiteral("Cancel"));
            b->setEnabled(true);
            b->setFocus(Qt::OtherFocusReason);
        }
    }
}

void ViewRequests::finished() {
    if (!running_.empty()) running_.erase(running_.begin());
    release();
}

void ViewRequests::release() {
    if (depth_ == 0 || --depth_ > 0) return;
    depth_ = 0;
    if (cancelButton_) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(host_, cancelButton_))) b->setText(cancelText_);
        cancelButton_ = 0;
    }
    for (auto& [w, on] : saved_)
        if (w) w->setEnabled(on);
    saved_.clear();
    // The focus goes back to where the request was started from, not to the control it fell on.
    if (focus_ && focus_->isEnabled() && focus_->isVisible()) focus_->setFocus(Qt::OtherFocusReason);
    focus_.clear();
}

bool ViewRequests::cancel() {
    if (running_.empty()) return false;
    for (ModuleSession::RequestId id : running_) session().cancel(id);
    return true;
}

bool ViewRequests::eventFilter(QObject* watched, QEvent* e) {
    if (watched == host_ && e->type() == QEvent::KeyPress && cancelButton_ &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace orv
