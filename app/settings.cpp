// SPDX-License-Identifier: Apache-2.0
#include "app/settings.hpp"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace orv {
namespace {

constexpr auto kGroup = "Orvanta";

std::unique_ptr<QSettings> open(const QString& path) {
    auto s = path.isEmpty() ? std::make_unique<QSettings>() : std::make_unique<QSettings>(path, QSettings::IniFormat);
    s->beginGroup(QString::fromLatin1(kGroup));
    return s;
}

}  // namespace

SettingsStore::SettingsStore(QString path) : path_(std::move(path)) {}

ConnectionSettings SettingsStore::load() const {
    const auto s = open(path_);
    const ConnectionSettings d;
    ConnectionSettings c;
    // A missing key gives the struct's default, but stored text that is not a number gives 0.
    c.channelType = s->value("Channel Type", d.channelType).toInt();
    c.serialPort = s->value("Serial Port", d.serialPort).toString();
    c.baudrate = s->value("Baudrate", d.baudrate).toString();
    c.ipAddress = s->value("IP Address", d.ipAddress).toInt();
    c.tcpPort = s->value("TCP Port", d.tcpPort).toInt();
    c.protocol = s->value("Protocol", d.protocol).toInt();
    c.asciiMode = s->value("Ascii Mode", d.asciiMode).toInt();
    c.moduleId = s->value("Module ID", d.moduleId).toInt();
    c.useBeacon = s->value("Use Beacon", d.useBeacon).toInt() ? 1 : 0;
    return c;
}

int SettingsStore::write_changes(const ConnectionSettings& cur, const ConnectionSettings& next) const {
    const auto s = open(path_);
    int written = 0;
    auto put = [&](const char* key, const auto& a, const auto& b) {
        // An equal field leaves its key alone, so a default that was never stored stays unstored.
        if (a == b) return;
        s->setValue(QString::fromLatin1(key), b);
        ++written;
    };
    put("Channel Type", cur.channelType, next.channelType);
    put("Serial Port", cur.serialPort, next.serialPort);
    put("Baudrate", cur.baudrate, next.baudrate);
    put("IP Address", cur.ipAddress, next.ipAddress);
    put("TCP Port", cur.tcpPort, next.tcpPort);
    put("Protocol", cur.protocol, next.protocol);
    put("Ascii Mode", cur.asciiMode, next.asciiMode);
    put("Module ID", cur.moduleId, next.moduleId);
    // Reduced to 0 or 1 before the comparison, as in load: going from 1 to 5 writes nothing.
    put("Use Beacon", cur.useBeacon, next.useBeacon ? 1 : 0);
    return written;
}

BackupSettings SettingsStore::backups() const {
    const auto s = open(path_);
    const BackupSettings d;
    BackupSettings b;
    b.enabled = s->value("Backup Before Erase", d.enabled ? 1 : 0).toInt() != 0;
    b.kept = std::max(1, s->value("Backups Kept", d.kept).toInt());
    return b;
}

void SettingsStore::setBackups(const BackupSettings& b) const {
    const auto s = open(path_);
    s->setValue("Backup Before Erase", b.enabled ? 1 : 0);
    s->setValue("Backups Kept", std::max(1, b.kept));
}

QString SettingsStore::lastFolder(const QString& kind) const {
    if (kind.isEmpty()) return {};
    return open(path_)->value(QStringLiteral("Last Folder/") + kind).toString();
}

void SettingsStore::setLastFolder(const QString& kind, const QString& folder) const {
    if (kind.isEmpty() || folder.isEmpty()) return;
    open(path_)->setValue(QStringLiteral("Last Folder/") + kind, folder);
}

QString ip_to_text(int ip) {
    // Unsigned, so the shifts bring in zeros: -1 gives 255.255.255.255.
    const auto u = static_cast<std::uint32_t>(ip);
    return QStringLiteral("%1.%2.%3.%4").arg(u >> 24).arg((u >> 16) & 255).arg((u >> 8) & 255).arg(u & 255);
}

bool ip_from_text(const QString& text, int* ip) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    std::uint32_t v = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint octet = p.toUInt(&ok);
        if (!ok || octet > 255) return false;
        v = (v << 8) | octet;
    }
    *ip = static_cast<int>(v);
    return true;
}

int baud_from_text(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    // The loop tests v before taking a digit, so v ends at 999999999 at most and fits an int.
    long long v = 0;
    while (i < t.size() && t[i].isDigit() && v < 100000000) v = v * 10 + t[i++].digitValue();
    return static_cast<int>(v);
}

}  // namespace orv
