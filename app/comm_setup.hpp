// SPDX-License-Identifier: Apache-2.0
// The Communication Setup dialog (dialog 203): serial port and baud rate, or IP address and TCP
// port, and the protocol. "OK" stores the choice and connects with it on the module session (the
// dialog's controls are off meanwhile; it closes when the connect works). The module search runs on
// the module session too; Cancel (or Escape) during it stops it before the next rate it would try.
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "app/dialog.hpp"
#include "app/settings.hpp"

namespace orv {

class COrvantaApp;

class CCommSetupDlg : public QDialog {
    Q_OBJECT
public:
    // The button that shows the search row laid out below the form (module ID, ASCII mode, Search),
    // for an operator who does not know the module's rate, protocol or ID.
    static constexpr int kMoreButton = 1520;

    CCommSetupDlg(COrvantaApp* app, QWidget* parent = nullptr);
    ~CCommSetupDlg() override;

    // "COM1" to "COM20", then the serial devices present on this machine.
    static QStringList portNames();

    // True while a search runs; while the connect of "OK" runs.
    bool searching() const { return searching_; }
    bool connecting() const { return connecting_; }

    void accept() override;  // "OK"
    void reject() override;  // "Cancel"

    // The end of the search (window thread): the found values go into the controls.
    void searchFinished(bool ok, const QString& status);

    // Shows (or hides again) the search row; whether it shows.
    void showMore(bool on);
    bool showsMore() const { return more_; }

private:
    void takeValues();
    bool readIp();
    void enableChannel();
    void startSearch();
    void setStatus(const QString& text);
    void enableAfterSearch();
    // Stores `next` and connects with it; the dialog closes when that works.
    void connectWith(const ConnectionSettings& next);

    COrvantaApp* app_;
    DataExchange dx_;
    // The dialog's values.
    int channel_ = 0;
    QString port_;
    QString baud_;
    int ip_ = -1;
    int tcpPort_ = 0;
    int beacon_ = 0;
    int protocol_ = 0;
    QString moduleId_;
    int ascii_ = 0;
    bool searching_ = false;
    bool connecting_ = false;
    bool more_ = false;
    QSize formSize_, fullSize_;
    // The search: its request, whether one ran since the dialog opened (its link is open), whether it
    // found the module, and what it found.
    std::uint64_t search_ = 0;
    bool ran_ = false;
    bool succeeded_ = false;
    ConnectionSettings found_;
};

}  // namespace orv
