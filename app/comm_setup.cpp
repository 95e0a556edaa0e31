// SPDX-License-Identifier: Apache-2.0
#include "app/comm_setup.hpp"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>


#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "texts/strings.hpp"
#include "fpm/fpm.h"

namespace orv {
namespace {

// Dialog 203, 200 x 170 dialog units.
constexpr Control kSetup[] = {
    {1513, Kind::Edit, "", 7, 7, 186, 20, kReadOnly | kCenter},
    {1141, Kind::Radio, "Com Port", 10, 36, 50, 10, kFirst},
    {1231, Kind::ComboEdit, "", 84, 34, 106, 12},
    {0, Kind::Label, "Baudrate", 22, 54, 56, 8, 0, nullptr, 1234},
    {1234, Kind::Combo, "", 84, 52, 106, 12, 0, "9600|19200|38400|57600|115200"},
    {1149, Kind::Radio, "IP Address", 10, 74, 60, 10},
    {1744, Kind::IpAddress, "", 84, 72, 106, 12},
    {0, Kind::Label, "TCP Port (must be 10001):", 22, 92, 100, 8, 0, nullptr, 1097},
    {1097, Kind::Edit, "", 130, 90, 60, 12, kNumber},
    {1181, Kind::Check, "BEACon", 22, 108, 60, 10},
    {0, Kind::Label, "Protocol", 10, 128, 56, 8, 0, nullptr, 1238},
    {1238, Kind::Combo, "", 84, 126, 106, 12, 0, "Single|Network"},
    {0, Kind::Label, "Module ID", 10, 180, 56, 8, kHidden, nullptr, 1247},
    {1247, Kind::Edit, "", 84, 178, 50, 12, kHidden | kNumber},
    {1244, Kind::Check, "AscII Mode", 140, 180, 50, 10, kHidden},
    {1509, Kind::Button, "Search", 10, 196, 50, 14, kHidden},
    {1, Kind::Button, "OK", 84, 148, 50, 14, kDefault},
    {2, Kind::Button, "Cancel", 140, 148, 50, 14},
};

// Everything the search disables while it runs.
constexpr std::initializer_list<int> kSearchLocked = {1, 2, 1141, 1149, 1231, 1234, 1238, 1247,
                                                       1244, 1509, 1744, 1097, 1181};

// The running search, for the library's progress callback (which has no context of its own): its
// request and the dialog that receives the reports (used only in what the request posts, which runs
// on the window thread while the dialog lives). Set on the session thread while the search runs.
struct SearchContext {
    ModuleSession::Job* job = nullptr;
    CCommSetupDlg* dialog = nullptr;
};
thread_local SearchContext t_search;

int on_search_progress(const char* port, int baud) {
    const SearchContext c = t_search;
    if (!c.job) return 0;
    // Cancel stops the search before the next rate.
    if (c.job->cancelled()) return 1;
    const QString text = QString::asprintf("Search %s at %d bps", port ? port : "", baud);
    c.job->post([dialog = c.dialog, text] { set_text(dialog, 1513, text); });
    return 0;
}

// What a search found (rc 0) or why it failed.
struct SearchResult {
    int rc = 0;
    ConnectionSettings found;
};

SearchResult run_search(ModuleSession::Job& job, CCommSetupDlg* dialog, const ConnectionSettings& req) {
    SearchResult r;
    r.found = req;
    int ascii = 0, network = 0, id = 0, baud = 0;
    if (req.channelType == 1) {
        const QByteArray ip = ip_to_text(req.ipAddress).toLatin1();
        r.rc = FPM_SearchModuleBySocket(ip.constData(), req.tcpPort, &ascii, &network, &id);
    } else {
        const QByteArray port = req.serialPort.toLocal8Bit();
        t_search = {&job, dialog};
        r.rc = FPM_SearchModule(port.constData(), &baud, &ascii, &network, &id, on_search_progress);
        t_search = {};
        r.found.baudrate = QString::number(baud);
    }
    // A cancel that came while the last attempt ran counts too: the link is not left open for it.
    if (r.rc == 0 && job.cancelled()) r.rc = FPM_ERR_CANCELED;
    if (r.rc != 0) {
        if (req.channelType == 1) FPM_CloseSocket();
        else FPM_CloseCommPort();
        return r;
    }
    r.found.protocol = network ? 1 : 0;
    r.found.asciiMode = ascii;
    r.found.moduleId = id;
    return r;
}

}  // namespace

QStringList CCommSetupDlg::portNames() {
    QStringList names;
    for (int i = 1; i <= 20; ++i) names << QStringLiteral("COM%1").arg(i);
    const QDir dev(QStringLiteral("/dev"));
    for (const char* pattern : {"ttyS*", "ttyUSB*", "ttyACM*"}) {
        QStringList found = dev.entryList({QString::fromLatin1(pattern)}, QDir::System | QDir::Files);
        // ttyS2 before ttyS10.
        std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& f : found) names << dev.filePath(f);
    }
    return names;
}

CCommSetupDlg::CCommSetupDlg(COrvantaApp* app, QWidget* parent) : QDialog(parent), app_(app), dx_(this) {
    setWindowTitle(QStringLiteral("Communication Setup"));
    const DialogUnits du = build_controls(this, kSetup);
    name_controls(this, {{1513, "Connection status"}, {1231, "Com port"}, {1744, "IP address"}});
    setFixedSize(du.size(200, 170));
    ctl<QComboBox>(this, 1231)->addItems(portNames());

    dx_.radio({1141, 1149}, &channel_);
    dx_.text(1231, &port_);
    dx_.text(1234, &baud_);
    dx_.number(1097, &tcpPort_, 0, 65535);
    dx_.check(1181, &beacon_);
    dx_.combo(1238, &protocol_);
    dx_.text(1247, &moduleId_);
    dx_.check(1244, &ascii_);

    // 1. The current settings.
    const ConnectionSettings& s = app_->settings();
    channel_ = s.channelType ? 1 : 0;
    port_ = s.serialPort;
    baud_ = s.baudrate;
    ip_ = s.ipAddress;
    tcpPort_ = s.tcpPort;
    beacon_ = s.useBeacon;
    protocol_ = s.protocol ? 1 : 0;
    moduleId_ = QString::asprintf("%d", s.moduleId);
    ascii_ = s.asciiMode;
    dx_.show();

    // 2. The status line.
    control(this, 1513)->setFont(message_font());
    setStatus(QString::fromUtf8(message_text(app_->connected() ? msg::kConnected : msg::kDisconnected)));
    // 3. The controls of the channel, and the address.
    enableChannel();
    set_text(this, 1744, ip_to_text(ip_));

    for (int id : {1141, 1149})
        connect(ctl<QAbstractButton>(this, id), &QAbstractButton::clicked, this, [this] {
            dx_.take();
            enableChannel();
        });
    connect(ctl<QPushButton>(this, 1), &QPushButton::clicked, this, &CCommSetupDlg::accept);
    connect(ctl<QPushButton>(this, 2), &QPushButton::clicked, this, &CCommSetupDlg::reject);
    connect(ctl<QPushButton>(this, 1509), &QPushButton::clicked, this, &CCommSetupDlg::startSearch);
}

CCommSetupDlg::~CCommSetupDlg() {
    // A search still running ends on the session; its link is closed there and its result dropped.
    if (searching_) session().cancel(search_);
}

void CCommSetupDlg::setStatus(const QString& text) { set_text(this, 1513, text); }

void CCommSetupDlg::enableChannel() {
    const bool tcp = channel_ == 1;
    enable(this, {1744, 1097, 1181}, tcp);
    enable(this, {1231, 1234}, !tcp);
}

bool CCommSetupDlg::readIp() {
    if (ip_from_text(text(this, 1744), &ip_)) return true;
    error_box(this, QStringLiteral("Enter an IP address as four numbers from 0 to 255, such as 192.168.0.10."));
    control(this, 1744)->setFocus();
    return false;
}

void CCommSetupDlg::accept() {
    if (searching_) return;
    // 1. The control values and the address.
    if (!dx_.take()) return;
    if (channel_ == 1 && !readIp()) return;
    // Over the serial port the address is stored too; one that does not parse keeps the stored one.
    if (channel_ != 1) ip_from_text(text(this, 1744), &ip_);
    long long id = 0;
    if (!parse_number(moduleId_, 0, 65535, &id)) {
        error_box(this, number_range_message(0, 65535));
        return;
    }
    // 2. The settings record.
    ConnectionSettings next = app_->settings();
    next.channelType = channel_ == 1 ? 1 : 0;
    next.serialPort = port_;
    next.baudrate = baud_;
    next.ipAddress = ip_;
    next.tcpPort = tcpPort_;
    next.protocol = protocol_ == 1 ? 1 : 0;
    next.asciiMode = ascii_;
    next.moduleId = static_cast<int>(id);
    next.useBeacon = beacon_ ? 1 : 0;
    // 3. A search left the link open: close it (on the session, where the search ran), then connect.
    if (ran_) {
        ran_ = false;
        enable(this, kSearchLocked, false);
        session().submit(this, [] {
            FPM_CloseCommPort();
            FPM_CloseSocket();
        }, [this, next] {
            enableAfterSearch();
            connectWith(next);
        }, {"closing the link of the search"});
        return;
    }
    connectWith(next);
}

void CCommSetupDlg::connectWith(const ConnectionSettings& next) {
    // 4. Store and connect. While the connect runs (and its error box shows) the old link is gone:
    // the status line does not claim it.
    setStatus(QString::fromUtf8(message_text(msg::kDisconnected)));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    app_->applySettings(next);
    const bool ok = app_->connectModule();
    QApplication::restoreOverrideCursor();
    if (!ok) {
        setStatus(QString::fromUtf8(message_text(msg::kDisconnected)));
        return;
    }
    QDialog::accept();
    if (CMainFrame* f = app_->frame()) f->mainPane()->refreshUserList();
}

void CCommSetupDlg::reject() {
    // During a search, Cancel (and Escape) stops the search; the dialog stays.
    if (searching_) {
        session().cancel(search_);
        return;
    }
    const bool ran = ran_, succeeded = succeeded_;
    const ConnectionSettings found = found_;
    if (ran && succeeded) {
        // The search's channel and the values it found; the other channel keeps its settings.
        ConnectionSettings next = app_->settings();
        next.channelType = found.channelType;
        if (found.channelType == 1) {
            next.ipAddress = found.ipAddress;
            next.tcpPort = found.tcpPort;
            next.useBeacon = found.useBeacon;
        } else {
            next.serialPort = found.serialPort;
            next.baudrate = found.baudrate;
        }
        next.protocol = found.protocol;
        next.asciiMode = found.asciiMode;
        next.moduleId = found.moduleId;
        app_->applySettings(next);
        app_->setConnected(true);
        session().setLinkState(LinkState::Connected);
        if (CMainFrame* f = app_->frame()) f->setConnectionState(msg::kConnected);
    } else if (ran) {
        app_->setConnected(false);
        session().setLinkState(LinkState::Disconnected);
        if (CMainFrame* f = app_->frame()) f->setConnectionState(msg::kDisconnected);
    }
    QDialog::reject();
}

void CCommSetupDlg::startSearch() {
    if (searching_ || !dx_.take()) return;
    if (channel_ == 1 && !readIp()) return;
    enable(this, kSearchLocked, false);
    // Cancel stays: it stops the search.
    enable(this, 2, true);
    searching_ = true;
    ran_ = true;
    succeeded_ = false;
    ConnectionSettings req = app_->settings();
    req.channelType = channel_ == 1 ? 1 : 0;
    req.serialPort = port_;
    req.ipAddress = ip_;
    req.tcpPort = tcpPort_;
    req.useBeacon = beacon_ ? 1 : 0;
    search_ = session().submit(
        this, [this, req](ModuleSession::Job& job) { return run_search(job, this, req); },
        [this](SearchResult r) {
            QString status;
            if (r.rc != 0) {
                const char* t = message_text(message_for_code(r.rc, false));
                status = QString::fromUtf8(t ? t : "");
            } else {
                found_ = r.found;
                status = QString::fromUtf8(message_text(msg::kSearchSuccess));
            }
            succeeded_ = r.rc == 0;
            searchFinished(r.rc == 0, status);
        },
        {"searching for the module", ModuleSession::kJob});
}

void CCommSetupDlg::searchFinished(bool ok, const QString& status) {
    searching_ = false;
    setStatus(status);
    if (ok) {
        const ConnectionSettings& found = found_;
        protocol_ = found.protocol;
        ascii_ = found.asciiMode;
        moduleId_ = QString::asprintf("%d", found.moduleId);
        if (found.channelType == 0) {
            port_ = found.serialPort;
            baud_ = found.baudrate;
        }
        dx_.show();
    }
    enableAfterSearch();
}

void CCommSetupDlg::enableAfterSearch() {
    enable(this, {1, 2}, true);
    if (channel_ == 1) enable(this, {1744, 1097, 1181}, true);
    else enable(this, {1231, 1234}, true);
    enable(this, {1141, 1149, 1238, 1247, 1244, 1509}, true);
}

}  // namespace orv
