// SPDX-License-Identifier: Apache-2.0
// The About box (dialog 100).
#pragma once

#include <QDialog>

namespace orv {

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace orv
