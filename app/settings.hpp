// SPDX-License-Identifier: Apache-2.0
// The nine connection settings, kept in the per-user settings store in the group "Orvanta".
#pragma once

#include <QString>

#include <cstdint>

namespace orv {

struct ConnectionSettings {
    int channelType = 0;          // "Channel Type": 0 serial port, 1 TCP
    QString serialPort = "COM1";  // "Serial Port"
    QString baudrate = "115200";  // "Baudrate", decimal text
    int ipAddress = -1;           // "IP Address": first octet in the most significant byte
    int tcpPort = 1470;           // "TCP Port"
    int protocol = 0;             // "Protocol": 0 single, 1 network
    int asciiMode = 0;            // "Ascii Mode"
    int moduleId = 1;             // "Module ID"
    int useBeacon = 0;            // "Use Beacon": 0 or 1

    bool operator==(const ConnectionSettings&) const = default;
};

// The backups of the module's template store taken before a job erases it (Load DB, Delete All).
struct BackupSettings {
    bool enabled = true;  // "Backup Before Erase": 0 or 1
    int kept = 20;        // "Backups Kept": the newest backups that stay (at least 1)

    bool operator==(const BackupSettings&) const = default;
};

// Where the settings live: the operator's own store by default; a file of its own for the demo
// and for tests.
class SettingsStore {
public:
    // Empty path: the per-user store of the application (organisation and application name).
    explicit SettingsStore(QString path = {});

    ConnectionSettings load() const;
    // Writes each field of `next` that differs from `current` under its key. Returns the number of
    // keys written.
    int write_changes(const ConnectionSettings& current, const ConnectionSettings& next) const;

    // The backup settings (a kept count below 1 reads as 1).
    BackupSettings backups() const;
    void setBackups(const BackupSettings& b) const;

    // The folder a file dialog for files of `kind` ("db", "dat", "bmp", "cfg", "bin") last chose from,
    // under "Last Folder/<kind>"; empty when none was kept.
    QString lastFolder(const QString& kind) const;
    void setLastFolder(const QString& kind, const QString& folder) const;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// The text of a settings-store IP address (first octet in the most significant byte), and back.
QString ip_to_text(int ip);
bool ip_from_text(const QString& text, int* ip);

// The baud rate text converted as a plain text-to-integer conversion does: leading digits, else 0.
int baud_from_text(const QString& text);

}  // namespace orv
