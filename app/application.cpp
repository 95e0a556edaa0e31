// SPDX-License-Identifier: Apache-2.0
#include "app/application.hpp"

#include <QGuiApplication>

#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

#include "app/comm_setup.hpp"
#include "app/main_frame.hpp"
#include "texts/strings.hpp"
#include "fpm/fpm.h"

namespace orv {
namespace {

COrvantaApp* g_app = nullptr;

struct LinkTiming {
    int networkDelay;
    int genericTimeout;
    int packetSize;
};

LinkTiming timing_for(const ConnectionSettings& s) {
    if (s.channelType == 1 && s.useBeacon) return {80, 3000, 256};
    return {40, 2500, 4096};
}

}  // namespace

COrvantaApp::COrvantaApp(SettingsStore store, QObject* parent)
    : QObject(parent), store_(std::move(store)), settings_(store_.load()) {
    g_app = this;
}

COrvantaApp::~COrvantaApp() {
    session_.shutdown();
    if (g_app == this) g_app = nullptr;
}

COrvantaApp* COrvantaApp::instance() { return g_app; }

bool COrvantaApp::applySettings(const ConnectionSettings& next) {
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
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]*)$"));
    if (const auto m = com.match(port); m.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(m.captured(1).toInt() - 1);
    return QStringLiteral("/dev/") + port;
}

QString COrvantaApp::serialPermissionHint(const QString& port) {
    const QString path = serial_device_path(port);
    const QByteArray native = QFileInfo(path).absoluteFilePath().toLocal8Bit();
    if (::access(native.constData(), F_OK) != 0 || ::access(native.constData(), R_OK | W_OK) == 0) return {};
    if (errno != EACCES) return {};
    return QStringLiteral("Permission denied for %1. Serial ports on Linux belong to the \"dialout\" group: "
                          "add your user to it (sudo usermod -aG dialout $USER), then log out and in again.")
        .arg(path);
}

struct COrvantaApp::ConnectOutcome {
    bool ok = false;
    int message = 0;   // the error box's message when not ok
    QString detail;    // added below it
    int moduleType = -1, version = -1, sensorType = -1;
};

COrvantaApp::ConnectOutcome COrvantaApp::connectOnSession(const ConnectionSettings& s, ModuleSession::Job& job) {
    ConnectOutcome out;
    FPM_CloseCommPort();
    FPM_CloseSocket();
    auto fail = [&](int message, const QString& detail = {}) {
        FPM_CloseCommPort();
        FPM_CloseSocket();
        out.message = message;
        out.detail = detail;
        return out;
    };
    if (s.channelType == 1) {
        const QByteArray ip = ip_to_text(s.ipAddress).toLatin1();
        if (job.note(FPM_InitSocket(ip.constData(), s.tcpPort, s.asciiMode)) != 0) return fail(msg::kCannotConnectSocket);
    } else {
        const QByteArray port = s.serialPort.toLocal8Bit();
        if (FPM_InitCommPort(port.constData(), baud_from_text(s.baudrate), s.asciiMode) != 0)
            return fail(msg::kCannotOpenSerial, serialPermissionHint(s.serialPort));
    }
    const LinkTiming t = timing_for(s);
    FPM_SetNetworkDelay(t.networkDelay);
    FPM_SetGenericCommandTimeout(t.genericTimeout);
    FPM_SetDefaultPacketSize(t.packetSize);
    FPM_SetProtocol(s.protocol, s.moduleId);
    FPM_Reconnect();

    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    if (job.note(FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag)) != 0)
        return fail(s.channelType == 1 ? msg::kCannotConnectSocket : msg::kCannotConnectModule);
    FPM_GetModuleInfo(&out.moduleType, &out.version, &out.sensorType);
    out.ok = true;
    return out;
}

void COrvantaApp::applyOutcome(const ConnectOutcome& o) {
    connected_ = o.ok;
    if (!o.ok) {
        session_.setLinkState(LinkState::Disconnected);
        if (frame_) frame_->errorBox(o.message, o.detail);
        return;
    }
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
    const ConnectionSettings s = settings_;
    QPointer<QObject> guard(receiver);
    session_.submit(this, [s](ModuleSession::Job& job) { return connectOnSession(s, job); },
                    [this, guard, done = std::move(done)](ConnectOutcome o) {
                        applyOutcome(o);
                        if (guard && done) done(o.ok);
                    },
                    {"connecting", ModuleSession::kJob});
}

bool COrvantaApp::connectModule() {
    bool finished = false, ok = false;
    connectAsync(this, [&](bool connected) {
        finished = true;
        ok = connected;
    });
    session_.waitIdle();
    return finished && ok;
}

QString COrvantaApp::connectionLine() const {
    const char* d = FPM_GetModuleString(moduleType_, version_, sensorType_);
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
