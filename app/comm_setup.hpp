// The Communication Setup dialog (dialog 203): serial port and baud rate, or IP address and TCP
// port, and the protocol. "OK" stores the choice and connects with it. The module search runs on a
// thread of its own that lives for the rest of the process.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "app/dialog.hpp"
#include "app/settings.hpp"

namespace orv {

class COrvantaApp;

class CCommSetupDlg : public QDialog {
    Q_OBJECT
public:
    CCommSetupDlg(COrvantaApp* app, QWidget* parent = nullptr);
    ~CCommSetupDlg() override;

    // "COM1" to "COM20", then the serial devices present on this machine.
    static QStringList portNames();

    // True while a search runs.
    bool searching() const { return searching_; }

    void accept() override;  // "OK"
    void reject() override;  // "Cancel"

    // Message 0x8064 of the search thread: the found values go into the controls.
    void searchFinished(bool ok, const QString& status);

private:
    void takeValues();
    bool readIp();
    void enableChannel();
    void startSearch();
    void setStatus(const QString& text);
    void enableAfterSearch();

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
};

}  // namespace orv
