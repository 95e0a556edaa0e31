// SPDX-License-Identifier: Apache-2.0
// The Comm Test dialog (dialog 232): a loop of echo exchanges that checks the link. Each try sends
// the echo command with a data block of the chosen size whose bytes and checksum the module can
// check; every try's outcome and a summary go into the list. The test runs in the protocol the link
// uses (network: addressed to the reader ID; single: no reader). The loop (jobs/comm_test.h) runs as a
// job of the module session, so that "Stop" can end it after the try in progress.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/dialog.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "jobs/comm_test.h"

class QListWidget;

namespace orv {

class COrvantaApp;

class CCommTestDlg : public QDialog {
    Q_OBJECT
public:
    // The echo command and the largest data block of one try.
    static constexpr int kEchoCommand = fpmjobs::kEchoCommand;
    static constexpr int kMaxData = fpmjobs::kMaxEchoData;

    explicit CCommTestDlg(COrvantaApp* app, QWidget* parent = nullptr);
    // Ends the test after the try in progress and gives the library back the protocol, module ID
    // and answer time-out it had before the test, and closes a link it opened itself (on the session).
    ~CCommTestDlg() override;

    void start();  // CommTestCtl::Start "Start"
    void stop();   // CommTestCtl::Stop "Stop"
    void clear();  // CommTestCtl::Clear "Clear"

    bool running() const { return running_; }
    QListWidget* list() const;
    QStringList lines() const;

    // The data block of try `t` with `n` data bytes: n bytes of t modulo 255, then their sum as
    // an unsigned 32-bit little-endian value. `n` is limited to kMaxData.
    static std::vector<std::uint8_t> block(int t, int n);
    // The result line of try `t` (and whether it counts as an error) for an exchange that
    // returned `rc` with the answer's fields.
    static QString resultLine(int t, int rc, std::uint8_t flag, std::uint32_t param, std::uint32_t size, bool* error);

    void done(int r) override;

    // The information line: the link (serial port and rate, or TCP address and port) and the
    // protocol the test runs in (the single protocol addresses no reader).
    static QString linkLine(const ConnectionSettings& s, int protocol);
    // The protocol the test runs in (FPM_PROTOCOL_SINGLE or FPM_PROTOCOL_NETWORK).
    int protocol() const { return protocol_; }

private:
    struct Options {
        int packetSize = 0;
        int tries = 1;
        std::uint32_t readerId = 0;
    };
    // The test loop (session thread).
    void run(ModuleSession::Job& job, const Options& o);
    void addLine(const QString& line, bool select);
    void showLink(const ConnectionSettings& s, int protocol);

    DataExchange dx_;
    int packetSize_ = 0;
    int tries_ = 1;
    std::uint32_t readerId_ = 0;

    // The library's link before the test and the test's protocol, as the session thread set them up
    // (written there before the dialog's first test request runs, read there after it).
    std::shared_ptr<fpmjobs::CommTestLink> link_ = std::make_shared<fpmjobs::CommTestLink>();
    int protocol_ = 0;
    ModuleSession::RequestId test_ = 0;
    bool running_ = false;
    bool closed_ = false;  // done() ran: nothing more goes into the list
};

}  // namespace orv
