// SPDX-License-Identifier: Apache-2.0
#include "app/application.hpp"

#include <QGuiApplication>

#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>
#include <cerrno>

#include "app/comm_setup.hpp"
#include "app/main_frame.hpp"
#include "fpm/fpm.h"
#include "jobs/link.h"
#include "texts/strings.hpp"

namespace orv {
namespace {

// Keeps the current settings and connection state, and runs each connect in two halves.
// connectAsync hands a copy of the settings to the session thread, where connectOnSession opens
// the link and returns a plain result; applyOutcome then takes that result on the window thread
// and updates state and views before the caller's callback runs. Members are therefore changed on
// the window thread, while the session half works from its arguments alone. The frame pointer may
// be null, and the display methods then do nothing.
COrvantaApp* g_app = nullptr;

}  // namespace

// settings_ is loaded through store_, so store_ must stay declared before it in the class.
COrvantaApp::COrvantaApp(SettingsStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), settings_(store_.load()) {
    g_app = this;
}

COrvantaApp::~COrvantaApp() {
    session_.shutdown();
    // With the session's thread ended nothing else uses the link: it is closed here, at exit.
    fpmjobs::closeLink();
    // A later object may have taken over the pointer; only the object it still names clears it.
    if (g_app == this) g_app = nullptr;
}

COrvantaApp* COrvantaApp::instance() { return g_app; }

bool COrvantaApp::applySettings(const ConnectionSettings& next) {
    // The store compares against the old settings, so settings_ is replaced only after this call.
    // A result of 0 leaves the settings and panes as they were.
    if (store_.write_changes(settings_, next) == 0) return false;
    settings_ = next;
    showLinkPanes();
    return true;
}

void COrvantaApp::showLinkPanes() const {
    if (!frame_) return;
    const bool tcp = settings_.channelType == 1;
    frame_->setLinkPanes(tcp ? QStringLiteral("TCP") : settings_.serialPort,
                         tcp ? QString::asprintf("%d", settings_.tcpPort) : settings_.baudrate,
                         settings_.protocol ? QStringLiteral("NETWORK") : QStringLiteral("SINGLE"),
                         settings_.asciiMode ? QStringLiteral("ASCII") : QStringLiteral("BIN"));
}

QString serial_device_path(const QString& port) {
    if (port.startsWith(QLatin1Char('/'))) return port;
    // COM1 gives /dev/ttyS0 and COM10 gives /dev/ttyS9. COM0 and lower-case com1 do not match and
    // fall through to /dev/COM0 and /dev/com1.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"));
    if (const auto m = com.match(port); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return QStringLiteral("/dev/") + port;
}

QString COrvantaApp::serialPermissionHint(const QString& port) {
    const QString path = serial_device_path(port);
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    // A missing device ends the test at the first call and an accessible one at the second, both
    // with an empty hint. Past this line errno belongs to the failed read/write check, so no other
    // call may come between.
    if (::access(native.constData(), F_OK) != 0 || ::access(native.constData(), R_OK | W_OK) == 0) return {};
    if (errno != EACCES) return {};
    return QStringLiteral(
               "Permission denied for %1. Serial ports on Linux belong to the \"dialout\" group: "
               "add your user to it (sudo usermod -aG dialout $USER), then log out and in again.")
        .arg(path);
}

// Crosses from the session thread to the window thread by value; the three module fields stay -1
// unless the connect succeeded.
struct COrvantaApp::ConnectOutcome {
    bool ok = false;
    int message = 0;  // the error box's message when not ok
    QString detail;   // added below it
    int moduleType = -1, version = -1, sensorType = -1;
};

fpmjobs::LinkSettings module_link(const ConnectionSettings& s) {
    fpmjobs::LinkSettings l;
    l.channel = s.channelType == 1 ? fpmjobs::LinkSettings::Channel::Tcp : fpmjobs::LinkSettings::Channel::Serial;
    l.address = ip_to_text(s.ipAddress).toStdString();
    l.tcpPort = s.tcpPort;
    l.useBeacon = s.useBeacon != 0;
    l.port = s.serialPort.toLocal8Bit().toStdString();
    l.baudRate = baud_from_text(s.baudrate);
    l.ascii = s.asciiMode != 0;
    l.protocol = s.protocol ? FPM_PROTOCOL_NETWORK : FPM_PROTOCOL_SINGLE;
    l.moduleId = s.moduleId;
    return l;
}

// Static, so that the session thread cannot reach the object's members by accident; the settings
// come in as an argument.
COrvantaApp::ConnectOutcome COrvantaApp::connectOnSession(const ConnectionSettings& s, ModuleSession::Job& job) {
    const bool tcp = s.channelType == 1;
    const fpmjobs::ConnectOutcome c = fpmjobs::connectModule(module_link(s));
    ConnectOutcome out;
    switch (c.failure) {
    case fpmjobs::ConnectFailure::None:
        job.note(c.rc);
        out.ok = true;
        out.moduleType = c.moduleType;
        out.version = c.version;
        out.sensorType = c.sensorType;
        break;
    case fpmjobs::ConnectFailure::Open:
        // A serial port that cannot be opened says nothing about the link; a socket that cannot
        // connect does.
        if (tcp) job.note(c.rc);
        out.message = tcp ? msg::kCannotConnectSocket : msg::kCannotOpenSerial;
        if (!tcp) out.detail = serialPermissionHint(s.serialPort);
        break;
    case fpmjobs::ConnectFailure::NoAnswer:
        job.note(c.rc);
        // Over serial the port did open here, so the message blames the module instead of the
        // port; TCP shows the same message for both failures.
        out.message = tcp ? msg::kCannotConnectSocket : msg::kCannotConnectModule;
        break;
    }
    return out;
}

void COrvantaApp::applyOutcome(const ConnectOutcome& o) {
    connected_ = o.ok;
    if (!o.ok) {
        // Set before the error box opens: the setup dialog listens for this change and shows
        // "Disconnected" behind the box.
        session_.setLinkState(LinkState::Disconnected);
        if (frame_) frame_->errorBox(o.message, o.detail);
        return;
    }
    // These three come before showConnectionLine, which builds its text from them. After a failure
    // they keep their old values, and moduleType() and firmwareVersion() return -1 because
    // connected_ is false.
    moduleType_ = o.moduleType;
    version_ = o.version;
    sensorType_ = o.sensorType;
    session_.setLinkState(LinkState::Connected);
    showConnectionLine();
    if (frame_) frame_->adaptToModuleType(moduleType_);
}

void COrvantaApp::startUp() {
    showLinkPanes();
    connectAsync(this, [this](bool ok) {
        if (ok) {
            if (frame_) frame_->mainPane()->refreshUserList();
            return;
        }
        CCommSetupDlg dlg(this, frame_);
        dlg.exec();
    });
}

void COrvantaApp::connectAsync(QObject* receiver, std::function<void(bool)> done) {
    // Until the outcome is known the tool is not connected: nothing reads "Connected" meanwhile.
    connected_ = false;
    // A copy, because settings_ may be replaced on this thread while the job still reads its own.
    const ConnectionSettings s = settings_;
    QPointer<QObject> guard(receiver);
    session_.submit(
        this, [s](ModuleSession::Job& job) { return connectOnSession(s, job); },
        [this, guard, done = std::move(done)](ConnectOutcome o) {
            // The outcome is applied even if the receiver has gone; only the callback is dropped.
            // Callbacks can rely on connected() and the module type being up to date.
            applyOutcome(o);
            if (guard && done) done(o.ok);
        },
        {"connecting", ModuleSession::kJob});
}

QString COrvantaApp::connectionLine() const {
    const char* d = FPM_GetModuleString(moduleType_, version_, sensorType_);
    // A null description leaves just the "Connected: " prefix.
    return QStringLiteral("Connected: ") + QString::fromLatin1(d ? d : "");
}

void COrvantaApp::showConnectionLine() const {
    if (!frame_) return;
    if (auto* v = frame_->mainPane()) v->showText(connectionLine());
}

void name_application() {
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("orvanta"));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(message_text(msg::kTitle)));
    QGuiApplication::setDesktopFileName(QStringLiteral("orvanta"));
}

}  // namespace orv
