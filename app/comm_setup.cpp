// SPDX-License-Identifier: Apache-2.0
#include "app/comm_setup.hpp"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>


#include "app/application.hpp"
#include "app/comm_setup_ctl.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/link.h"
#include "texts/strings.hpp"

namespace orv {
namespace {

// Dialog 203, 200 x 170 dialog units. Module ID, ASCII mode and Search lie below the form; "More >>"
// (kMore) shows them.
constexpr int kMore = CCommSetupDlg::kMoreButton;
constexpr Control kSetup[] = {
    {CommSetupCtl::Status, Kind::Edit, "", 7, 7, 186, 20, kReadOnly | kCenter},
    {CommSetupCtl::UseComPort, Kind::Radio, "Com Port", 10, 36, 50, 10, kFirst},
    {CommSetupCtl::ComPort, Kind::ComboEdit, "", 84, 34, 106, 12},
    {0, Kind::Label, "Baudrate", 22, 54, 56, 8, 0, nullptr, CommSetupCtl::Baudrate},
    {CommSetupCtl::Baudrate, Kind::Combo, "", 84, 52, 106, 12, 0, "9600|19200|38400|57600|115200"},
    {CommSetupCtl::UseIpAddress, Kind::Radio, "IP Address", 10, 74, 60, 10},
    {CommSetupCtl::IpAddress, Kind::IpAddress, "", 84, 72, 106, 12},
    {0, Kind::Label, "TCP Port (must be 10001):", 22, 92, 100, 8, 0, nullptr, CommSetupCtl::TcpPort},
    {CommSetupCtl::TcpPort, Kind::Edit, "", 130, 90, 60, 12, kNumber},
    {CommSetupCtl::Beacon, Kind::Check, "BEACon", 22, 108, 60, 10},
    {0, Kind::Label, "Protocol", 10, 128, 56, 8, 0, nullptr, CommSetupCtl::Protocol},
    {CommSetupCtl::Protocol, Kind::Combo, "", 84, 126, 106, 12, 0, "Single|Network"},
    {0, Kind::Label, "Module ID", 10, 180, 56, 8, kHidden, nullptr, CommSetupCtl::ModuleId},
    {CommSetupCtl::ModuleId, Kind::Edit, "", 84, 178, 50, 12, kHidden | kNumber},
    {CommSetupCtl::AsciiMode, Kind::Check, "AscII Mode", 140, 180, 50, 10, kHidden},
    {CommSetupCtl::Search, Kind::Button, "Search", 10, 196, 50, 14, kHidden},
    {kMore, Kind::Button, "&More >>", 10, 148, 50, 14},
    {CommSetupCtl::Ok, Kind::Button, "OK", 84, 148, 50, 14, kDefault},
    {CommSetupCtl::Cancel, Kind::Button, "Cancel", 140, 148, 50, 14},
};

// The dialog's height without and with the search row (module ID, ASCII mode, Search).
constexpr int kHeight = 170;
constexpr int kMoreHeight = 216;

// Everything the search disables while it runs.
constexpr std::initializer_list<int> kSearchLocked = {CommSetupCtl::Ok,         CommSetupCtl::Cancel,
                                                      CommSetupCtl::UseComPort, CommSetupCtl::UseIpAddress,
                                                      CommSetupCtl::ComPort,    CommSetupCtl::Baudrate,
                                                      CommSetupCtl::Protocol,   CommSetupCtl::ModuleId,
                                                      CommSetupCtl::AsciiMode,  CommSetupCtl::Search,
                                                      CommSetupCtl::IpAddress,  CommSetupCtl::TcpPort,
                                                      CommSetupCtl::Beacon,     kMore};

// What a search found (rc 0) or why it failed.
struct SearchResult {
    int rc = 0;
    ConnectionSettings found;
};

SearchResult run_search(ModuleSession::Job& job, CCommSetupDlg* dialog, const ConnectionSettings& req) {
    // The rates tried go to the status line (through the window thread, while the dialog lives);
    // Cancel stops the search before the next one.
    const auto trying = [&job, dialog](const char* port, int baud) {
        if (job.cancelled()) return true;
        const QString text = QString::asprintf("Search %s at %d bps", port, baud);
        job.post([dialog, text] { set_text(dialog, CommSetupCtl::Status, text); });
        return false;
    };
    const fpmjobs::SearchOutcome o = fpmjobs::searchModule(module_link(req), trying,
                                                           [&job] { return job.cancelled(); });
    SearchResult r;
    r.rc = o.rc;
    r.found = req;
    if (req.channelType != 1) r.found.baudrate = QString::number(o.baud);
    if (r.rc != 0) return r;
    r.found.protocol = o.protocol == FPM_PROTOCOL_NETWORK ? 1 : 0;
    r.found.asciiMode = o.asciiMode;
    r.found.moduleId = o.moduleId;
    return r;
}

}  // namespace

QStringList CCommSetupDlg::portNames() {
    QStringList names;
    for (int i = 1; i <= 20; ++i) names << QStringLiteral("COM%1").arg(i);
    const QDir dev(QStringLiteral("/dev"));
    for (const char* pattern : {"ttyS*", "ttyUSB*", "ttyACM*"}) {
        // Device nodes are not regular files; without QDir::System, Qt would leave them out.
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
    name_controls(this, {{CommSetupCtl::Status, "Connection status"},
                         {CommSetupCtl::ComPort, "Com port"},
                         {CommSetupCtl::IpAddress, "IP address"}});
    fullSize_ = du.size(200, kMoreHeight);
    formSize_ = du.size(200, kHeight);
    setFixedSize(formSize_);
    ctl<QComboBox>(this, CommSetupCtl::ComPort)->addItems(portNames());

    dx_.radio({CommSetupCtl::UseComPort, CommSetupCtl::UseIpAddress}, &channel_);
    dx_.text(CommSetupCtl::ComPort, &port_);
    dx_.text(CommSetupCtl::Baudrate, &baud_);
    dx_.number(CommSetupCtl::TcpPort, &tcpPort_, 0, 65535);
    dx_.check(CommSetupCtl::Beacon, &beacon_);
    dx_.combo(CommSetupCtl::Protocol, &protocol_);
    dx_.text(CommSetupCtl::ModuleId, &moduleId_);
    dx_.check(CommSetupCtl::AsciiMode, &ascii_);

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
    control(this, CommSetupCtl::Status)->setFont(message_font());
    setStatus(QString::fromUtf8(message_text(app_->connected() ? msg::kConnected : msg::kDisconnected)));
    // 3. The controls of the channel, and the address.
    enableChannel();
    set_text(this, CommSetupCtl::IpAddress, ip_to_text(ip_));

    for (int id : {CommSetupCtl::UseComPort, CommSetupCtl::UseIpAddress})
        connect(ctl<QAbstractButton>(this, id), &QAbstractButton::clicked, this, [this] {
            dx_.take();
            enableChannel();
        });
    connect(ctl<QPushButton>(this, CommSetupCtl::Ok), &QPushButton::clicked, this, &CCommSetupDlg::accept);
    connect(ctl<QPushButton>(this, CommSetupCtl::Cancel), &QPushButton::clicked, this, &CCommSetupDlg::reject);
    connect(ctl<QPushButton>(this, CommSetupCtl::Search), &QPushButton::clicked, this, &CCommSetupDlg::startSearch);
    connect(ctl<QPushButton>(this, kMore), &QPushButton::clicked, this, [this] { showMore(!more_); });
    // A connect that fails says so before its error box opens.
    connect(&app_->session(), &ModuleSession::linkStateChanged, this, [this](LinkState state) {
        if (connecting_ && state != LinkState::Connected)
            setStatus(QString::fromUtf8(message_text(msg::kDisconnected)));
    });
}

void CCommSetupDlg::showMore(bool on) {
    more_ = on;
    QWidget* id = control(this, CommSetupCtl::ModuleId);
    for (QWidget* w : {id, control(this, CommSetupCtl::AsciiMode), control(this, CommSetupCtl::Search)})
        w->setVisible(on);
    for (QLabel* l : findChildren<QLabel*>())
        if (l->buddy() == id) l->setVisible(on);
    set_text(this, kMore, on ? QStringLiteral("<< &Less") : QStringLiteral("&More >>"));
    setFixedSize(on ? fullSize_ : formSize_);
}

CCommSetupDlg::~CCommSetupDlg() {
    // A search still running ends on the session; its link is closed there and its result dropped.
    if (searching_) session().cancel(search_);
}

void CCommSetupDlg::setStatus(const QString& text) { set_text(this, CommSetupCtl::Status, text); }

void CCommSetupDlg::enableChannel() {
    const bool tcp = channel_ == 1;
    enable(this, {CommSetupCtl::IpAddress, CommSetupCtl::TcpPort, CommSetupCtl::Beacon}, tcp);
    enable(this, {CommSetupCtl::ComPort, CommSetupCtl::Baudrate}, !tcp);
}

bool CCommSetupDlg::readIp() {
    if (ip_from_text(text(this, CommSetupCtl::IpAddress), &ip_)) return true;
    error_box(this, QStringLiteral("Enter an IP address as four numbers from 0 to 255, such as 192.168.0.10."));
    control(this, CommSetupCtl::IpAddress)->setFocus();
    return false;
}

void CCommSetupDlg::accept() {
    if (searching_ || connecting_) return;
    // 1. The control values and the address.
    if (!dx_.take()) return;
    if (channel_ == 1 && !readIp()) return;
    // Over the serial port the address is stored too; one that does not parse keeps the stored one.
    if (channel_ != 1) ip_from_text(text(this, CommSetupCtl::IpAddress), &ip_);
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
        session().submit(
            this, [] { fpmjobs::closeLink(); },
            [this, next] {
                enableAfterSearch();
                connectWith(next);
            },
            {"closing the link of the search"});
        return;
    }
    connectWith(next);
}

void CCommSetupDlg::connectWith(const ConnectionSettings& next) {
    // 4. Store and connect, on the session: the dialog keeps serving events, its controls are off and
    // its status line says what goes on. While the connect runs (and its error box shows) the old
    // link is gone: nothing claims it.
    connecting_ = true;
    enable(this, kSearchLocked, false);
    setStatus(QStringLiteral("Connecting..."));
    setCursor(Qt::WaitCursor);
    app_->applySettings(next);
    app_->connectAsync(this, [this](bool ok) {
        connecting_ = false;
        unsetCursor();
        enableAfterSearch();
        if (!ok) {
            setStatus(QString::fromUtf8(message_text(msg::kDisconnected)));
            return;
        }
        setStatus(QString::fromUtf8(message_text(msg::kConnected)));
        QDialog::accept();
        if (CMainFrame* f = app_->frame()) f->mainPane()->refreshUserList();
    });
}

void CCommSetupDlg::reject() {
    // While a connect runs the dialog waits for its outcome (Escape and the window's close button
    // included): the connect is short, bounded by the link's time-outs.
    if (connecting_) return;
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
    if (searching_ || connecting_ || !dx_.take()) return;
    if (channel_ == 1 && !readIp()) return;
    enable(this, kSearchLocked, false);
    // Cancel stays: it stops the search.
    enable(this, CommSetupCtl::Cancel, true);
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
    enable(this, {CommSetupCtl::Ok, CommSetupCtl::Cancel}, true);
    if (channel_ == 1) enable(this, {CommSetupCtl::IpAddress, CommSetupCtl::TcpPort, CommSetupCtl::Beacon}, true);
    else enable(this, {CommSetupCtl::ComPort, CommSetupCtl::Baudrate}, true);
    enable(this,
           {CommSetupCtl::UseComPort, CommSetupCtl::UseIpAddress, CommSetupCtl::Protocol, CommSetupCtl::ModuleId,
            CommSetupCtl::AsciiMode, CommSetupCtl::Search, kMore},
           true);
}

}  // namespace orv
