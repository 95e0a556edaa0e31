// SPDX-License-Identifier: Apache-2.0
// The way into the smart card page's operation controls, which its layout keeps hidden below the
// page's visible area: a dialog (opened from the frame's menu) that shows a copy of each of them. Every
// copy follows its original both ways (text, choice, check, enabled), and its buttons press the
// originals, so the page's own procedures run unchanged. The main view's message line is shown on top,
// since the dialog covers it.
#pragma once

#include <QDialog>

class QLineEdit;

namespace orv {

class COrvantaMainView;

class CSmartCardScreensDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the main view's "Smart Card" page (whose buttons work only while it is the page shown).
    CSmartCardScreensDlg(COrvantaMainView* view, QWidget* parent);

    // The copy of the page's control `id`, or nullptr.
    QWidget* copyOf(int id) const;
    QLineEdit* messageLine() const { return line_; }

private:
    QLineEdit* line_ = nullptr;
    QWidget* host_ = nullptr;
};

// Copies the controls of `page` that lie from `top` pixels down into `into`, each one tied to its
// original as above, placed as on the page with their top left corner `margin` pixels into `into`.
// Returns the height they take, margins included.
int mirror_hidden_controls(QWidget* page, QWidget* into, int top, int margin);

}  // namespace orv
