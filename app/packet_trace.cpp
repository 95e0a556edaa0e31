// SPDX-License-Identifier: Apache-2.0
#include "app/packet_trace.hpp"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>

#include <atomic>
#include <cstdio>

#include "app/dialog.hpp"
#include "app/packet_tap.hpp"
#include "app/packet_trace_ctl.hpp"
#include "fpm/fpm.h"
#include "texts/packet_labels.hpp"

namespace orv {
namespace {

constexpr Control kTrace[] = {
    {PacketTraceCtl::Packets, Kind::ListBox, "", 7, 7, 286, 118},
    {0, Kind::Label, "Command", 7, 133, 44, 8, 0, nullptr, PacketTraceCtl::Command},
    {PacketTraceCtl::Command, Kind::Edit, "", 54, 131, 186, 12, kReadOnly},
    {0, Kind::Label, "Module ID", 7, 149, 44, 8, 0, nullptr, PacketTraceCtl::ModuleId},
    {PacketTraceCtl::ModuleId, Kind::Edit, "", 54, 147, 60, 12, kReadOnly},
    {0, Kind::Label, "Param", 122, 149, 40, 8, 0, nullptr, PacketTraceCtl::Param},
    {PacketTraceCtl::Param, Kind::Edit, "", 164, 147, 76, 12, kReadOnly},
    {0, Kind::Label, "Size", 7, 165, 44, 8, 0, nullptr, PacketTraceCtl::Size},
    {PacketTraceCtl::Size, Kind::Edit, "", 54, 163, 60, 12, kReadOnly},
    {0, Kind::Label, "Flag/Error", 122, 165, 40, 8, 0, nullptr, PacketTraceCtl::FlagError},
    {PacketTraceCtl::FlagError, Kind::Edit, "", 164, 163, 76, 12, kReadOnly},
    {PacketTraceCtl::Explain, Kind::Button, "?", 247, 131, 46, 14},
    {PacketTraceCtl::Clear, Kind::Button, "CLEAR", 247, 161, 46, 14},
};

std::atomic<CPacketTraceDlg*> g_trace{nullptr};

void observe(const std::uint8_t* packet, bool sent) {
    CPacketTraceDlg* t = g_trace.load();
    if (!t || !packet) return;
    int command = 0;
    std::string line = CPacketTraceDlg::formatPacket(packet, sent, &command);
    t->post(std::move(line), command);
}

int on_send(const std::uint8_t* packet) {
    observe(packet, true);
    return 0;
}

int on_receive(const std::uint8_t* packet) {
    observe(packet, false);
    return 0;
}

// printf's own forms: "%#08x" of 0 is eight zeros, of 5 is 0x000005.
QString cformat(const char* format, unsigned value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}

std::uint32_t le32(const std::uint8_t* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace

CPacketTraceDlg::CPacketTraceDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Packet Trace"));
    setModal(false);
    const DialogUnits du = build_controls(this, kTrace);
    name_controls(this, {{PacketTraceCtl::Packets, "Packets"}});
    QListWidget* l = list();
    l->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    l->setUniformItemSizes(true);
    connect(l, &QListWidget::currentRowChanged, this, [this](int row) { decode(row); });
    connect(ctl<QPushButton>(this, PacketTraceCtl::Clear), &QPushButton::clicked, this, [this] { clear(); });
    setFixedSize(du.size(300, 182));
}

CPacketTraceDlg::~CPacketTraceDlg() { stopTracing(); }

QListWidget* CPacketTraceDlg::list() const { return ctl<QListWidget>(this, PacketTraceCtl::Packets); }

void CPacketTraceDlg::startTracing() {
    g_trace.store(this);
    set_trace_observers(on_send, on_receive);
}

void CPacketTraceDlg::stopTracing() {
    if (g_trace.load() != this) return;
    set_trace_observers(nullptr, nullptr);
    g_trace.store(nullptr);
}

void CPacketTraceDlg::closeEvent(QCloseEvent* event) {
    stopTracing();
    hide();
    event->ignore();
}

void CPacketTraceDlg::reject() {
    stopTracing();
    hide();
}

// No length is passed, so `packet` must hold 13 bytes, or 15 with the network start code. That
// form has two extra bytes after the start code, which moves the command byte from 1 to 3.
std::string CPacketTraceDlg::formatPacket(const std::uint8_t* packet, bool sent, int* command) {
    const bool network = packet[0] == FPM_NETWORK_PACKET_START_CODE;
    const int n = network ? 15 : 13;
    std::string line = sent ? "Send:    " : "Receive: ";
    char hex[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, i ? " %02x" : "%02x", packet[i]);
        line += hex;
    }
    *command = packet[network ? 3 : 1];
    return line;
}

void CPacketTraceDlg::post(std::string text, int command) {
    std::lock_guard lock(mu_);
    pending_.emplace_back(std::move(text), command);
    if (flushPosted_) return;
    flushPosted_ = true;
    post_ui(this, [this] { flush(); });
}

void CPacketTraceDlg::flush() {
    std::vector<std::pair<std::string, int>> lines;
    {
        std::lock_guard lock(mu_);
        lines.swap(pending_);
        flushPosted_ = false;
    }
    if (lines.empty()) return;
    QListWidget* l = list();
    l->setUpdatesEnabled(false);
    // Only the newest lines can stay.
    const std::size_t keep = std::min<std::size_t>(lines.size(), kMaxLines);
    next_ += static_cast<int>(lines.size() - keep);
    for (std::size_t i = lines.size() - keep; i < lines.size(); ++i) {
        auto* item = new QListWidgetItem(QString::asprintf("[%05d] ", next_++) +
                                         QString::fromStdString(lines[i].first));
        item->setData(Qt::UserRole, lines[i].second);
        l->addItem(item);
    }
    while (l->count() > kMaxLines) delete l->takeItem(0);
    l->setUpdatesEnabled(true);
    l->setCurrentRow(l->count() - 1);
    l->scrollToBottom();
    decode(l->count() - 1);
}

void CPacketTraceDlg::addLine(const QString& text, int command) {
    post(text.toStdString(), command);
    flush();
}

// next_ is kept, so the numbering goes on after a clear.
void CPacketTraceDlg::clear() { list()->clear(); }

void CPacketTraceDlg::decode(int row) {
    QListWidgetItem* item = row >= 0 ? list()->item(row) : nullptr;
    if (!item) return;
    const QString line = item->text();
    const bool received = line.contains(QStringLiteral("Receive"));
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString hex = line.mid(colon + 1).trimmed().toUpper();
    std::vector<std::uint8_t> bytes;
    int digits = 0, value = 0;
    for (const QChar ch : hex) {
        if (ch == QLatin1Char(' ')) continue;
        const int c = ch.unicode();
        value = value * 16 + (c >= 'A' ? c - 55 : c - 48);
        if (++digits == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            digits = value = 0;
        }
    }
    if (bytes.empty()) return;
    const bool network = bytes[0] == FPM_NETWORK_PACKET_START_CODE;
    if ((bytes[0] != FPM_PACKET_START_CODE && !network) || bytes.size() < (network ? 15u : 13u)) return;
    const std::uint8_t* b = bytes.data() + (network ? 2 : 0);
    const char* label = command_label(b[1]);
    set_text(this, PacketTraceCtl::Command, QString::fromLatin1(label ? label : "Unknown"));
    set_text(this, PacketTraceCtl::ModuleId,
             network ? cformat("%#04x", bytes[1] | (bytes[2] << 8)) : QStringLiteral("None"));
    set_text(this, PacketTraceCtl::Param, cformat("%#08x", le32(b + 2)));
    set_text(this, PacketTraceCtl::Size, cformat("%#08x", le32(b + 6)));
    const int flag = b[10];
    if (received) {
        const char* r = result_label(flag);
        set_text(this, PacketTraceCtl::FlagError, r ? QString::fromLatin1(r) : cformat("%#x", flag));
    } else {
        set_text(this, PacketTraceCtl::FlagError, cformat("%#02x", flag));
    }
}

}  // namespace orv
