// The Comm Test dialog (dialog 232): a loop of echo exchanges that checks the link. Each try sends
// the echo command with a data block of the chosen size whose bytes and checksum the module can
// check; every try's outcome and a summary go into the list. The loop runs on a thread of the
// dialog, so that "Stop" can end it after the try in progress.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/dialog.hpp"

class QListWidget;

namespace orv {

class COrvantaApp;

class CCommTestDlg : public QDialog {
    Q_OBJECT
public:
    // The echo command and the largest data block of one try.
    static constexpr int kEchoCommand = 0x91;
    static constexpr int kMaxData = 65536;

    explicit CCommTestDlg(COrvantaApp* app, QWidget* parent = nullptr);
    // Ends the thread after the try in progress and gives the library back the protocol and
    // module ID it had before the test, and closes a serial port it opened itself.
    ~CCommTestDlg() override;

    void start();  // 1002 "Start"
    void stop();   // 1006 "Stop"
    void clear();  // 1009 "Clear"

    bool running() const { return running_.load(); }
    QListWidget* list() const;
    QStringList lines() const;

    // The data block of try `t` with `n` data bytes: n bytes of t modulo 255, then their sum as
    // an unsigned 32-bit little-endian value. `n` is limited to kMaxData.
    static std::vector<std::uint8_t> block(int t, int n);
    // The result line of try `t` (and whether it counts as an error) for an exchange that
    // returned `rc` with the answer's fields.
    static QString resultLine(int t, int rc, std::uint8_t flag, std::uint32_t param, std::uint32_t size,
                              bool* error);

    void done(int r) override;

private:
    struct Options {
        int packetSize = 0;
        int tries = 1;
        std::uint32_t readerId = 0;
    };
    void run();
    void post(const QString& line, bool select = false);
    void finished();
    void endThread();

    DataExchange dx_;
    int packetSize_ = 0;
    int tries_ = 1;
    std::uint32_t readerId_ = 0;

    std::mutex mu_;
    std::condition_variable cv_;
    Options options_;
    std::atomic<bool> running_{false};
    std::atomic<int> end_{0};  // 0 running, 1 end requested, 2 ended
    std::thread thread_;
    int protocol_ = 0;  // the library's link before the test
    int moduleId_ = 0;
    bool ownPort_ = false;  // the dialog opened the serial port (the tool was not connected)
};

}  // namespace orv
