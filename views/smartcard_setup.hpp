// SPDX-License-Identifier: Apache-2.0
// CSmartCardSetupDlg (dialog 226, "SmartCard Setup"): the module's site keys, key options, card
// operation mode and card layout. It reads the module's settings each time it is made (started()
// tells when they are there) and sends each change through the module session, its buttons disabled
// until the answer; failures in "Error" boxes, successes in notice boxes.
//
// CUpDown: the up-down control of a number field (its buddy). The buddy shows the number; a step
// skips the blocks whose number leaves 3 when divided by 4 (the cards' trailer blocks).
#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

#include "app/dialog.hpp"
#include "fpm/fpm.h"

#include <QLineEdit>

namespace orv {

class ViewRequests;

class CUpDown : public QWidget {
    Q_OBJECT
public:
    explicit CUpDown(QWidget* parent);

    // Until both are set a step does nothing.
    void setRange(int min, int max);
    void setBuddy(QLineEdit* buddy);
    QLineEdit* buddy() const { return buddy_; }
    // One step up (+1) or down (-1), as the arrows and the Up and Down keys do.
    void step(int direction);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QLineEdit> buddy_;
    int min_ = 0, max_ = -1;
};

class CSmartCardSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSmartCardSetupDlg(QWidget* parent = nullptr);

    // The last block of a template of `blocks` blocks from block `first`, skipping trailer blocks.
    static int last_block(int first, int blocks);

    void changePrimaryKey();    // SmartcardSetupCtl::ChangePrimaryKey
    void changeSecondaryKey();  // SmartcardSetupCtl::ChangeSecondaryKey
    void changeKeyOptions();    // SmartcardSetupCtl::ChangeKeyOptions
    void changeMode();          // SmartcardSetupCtl::ChangeOperationMode
    void changeLayout();        // 3
    void defaultLayout();       // 4

    // Whether a request of the dialog runs or waits.
    bool busy() const;

Q_SIGNALS:
    // The settings were read (ok) or their read failed (its error box has been shown).
    void started(bool ok);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void start();
    // Sends `change` (session thread), then the save; the notice or the error box, then `then`
    // after a success.
    void send(std::function<int()> change, int success, bool keys, std::function<void()> then = {});
    void sizeChanged();
    void recompute();
    bool layoutValid() const;
    void report(int rc, int success, bool keys);
    int codeMessage(int rc) const;

    DataExchange dx_;
    ViewRequests* requests_ = nullptr;
    int mode_ = -1;
    int useSecondary_ = 0, autoUpdate_ = 0;
    int sizeIndex_ = -1;
    int blocks_ = 0;
    int header_ = 0;
    int useT1_ = 1, useT2_ = 0;
    int first1_ = 0, last1_ = 0;
    int first2_ = 0, last2_ = 0;
};

}  // namespace orv
