// SPDX-License-Identifier: Apache-2.0
// Answers for the modal windows of a test run: every message box in a row (file dialogs:
// answerFileDialog() of the fixture).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "gui_fixture.hpp"

namespace orvtest {

// Presses OK on every message box that opens while it lives and keeps their texts and captions. With
// `yesToQuestions`, a question (Yes and No) is answered Yes; otherwise it is closed, which answers No.
class BoxAnswers {
public:
    explicit BoxAnswers(bool yesToQuestions = false) {
        QObject::connect(&timer_, &QTimer::timeout, [this, yesToQuestions] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_) return;
            last_ = box;
            texts << box->text();
            captions << box->windowTitle();
            if (QAbstractButton* yes = box->button(QMessageBox::Yes); yes && yesToQuestions) yes->click();
            else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            else box->reject();
        });
        timer_.start(10);
    }
    QStringList texts;
    QStringList captions;

private:
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

}  // namespace orvtest
