// SPDX-License-Identifier: Apache-2.0
// Test aid for the tab pages: every text the main view's message line shows.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QStringList>

#include "app/dialog.hpp"
#include "views/main_view.hpp"

namespace orvtest {

// Every text the message line (1249) shows while it lives.
class MessageLog {
public:
    explicit MessageLog(orv::COrvantaMainView* view) {
        QObject::connect(orv::ctl<QLineEdit>(view, 1249), &QLineEdit::textChanged, &context_,
                         [this](const QString& t) { texts_ << t; });
    }
    const QStringList& texts() const { return texts_; }
    int count(const QString& text) const { return static_cast<int>(texts_.count(text)); }

private:
    QObject context_;
    QStringList texts_;
};

}  // namespace orvtest
