// SPDX-License-Identifier: Apache-2.0
// The Packet Trace window (dialog 218): every command packet sent or received while it is open, as
// hexadecimal bytes, with the selected line decoded into its fields. The packet observers format on
// the thread that moves the packet and hand the line over without waiting; the list takes the
// lines in batches on the window thread.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class QListWidget;

namespace orv {

class CPacketTraceDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;

    explicit CPacketTraceDlg(QWidget* parent = nullptr);
    ~CPacketTraceDlg() override;

    // Installs the send-packet and receive-packet observers; closing the window removes them.
    void startTracing();
    void stopTracing();

    // Adds one line ("Send:    40 05 ..." or "Receive: ...") with its command byte. Window thread.
    void addLine(const QString& text, int command);
    // The same from any thread, without waiting; lines reach the list in order.
    void post(std::string text, int command);
    // Waits until the lines posted so far are in the list (window thread).
    void flush();

    QListWidget* list() const;

    // "Send:    " or "Receive: " and the packet's 13 or 15 bytes (by its start code), and the
    // packet's command byte.
    static std::string formatPacket(const std::uint8_t* packet, bool sent, int* command);

    // Escape closes the window as its close button does: tracing stops.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void decode(int row);
    void clear();

    int next_ = 0;  // running number of the next line
    std::mutex mu_;
    std::vector<std::pair<std::string, int>> pending_;
    bool flushPosted_ = false;
};

}  // namespace orv
