// SPDX-License-Identifier: Apache-2.0
// The application object: the connection settings, the connect operation and the state of the
// connection that the views read (module type, firmware version, sensor type).
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "app/session.hpp"
#include "app/settings.hpp"
#include "jobs/link.h"

namespace orv {

class CMainFrame;

class COrvantaApp : public QObject {
    Q_OBJECT
public:
    explicit COrvantaApp(SettingsStore store, QObject* parent = nullptr);
    ~COrvantaApp() override;

    // The one application object of the process (nullptr before it is made).
    static COrvantaApp* instance();

    const ConnectionSettings& settings() const { return settings_; }
    const SettingsStore& store() const { return store_; }
    // The module session: every library call that talks to the module runs on its thread.
    ModuleSession& session() { return session_; }

    // Writes every changed field to the store; if anything changed, takes `next` as the current
    // settings and refreshes the four link panes. Returns whether anything changed.
    bool applySettings(const ConnectionSettings& next);

    // The start-up connection: the link panes from the settings, then connect; on success the
    // main view reads the user list, on failure the Communication Setup dialog opens (modal).
    void startUp();

    // Closes the link, opens it again with the current settings, sets the link timing and the
    // protocol, checks that a module answers and identifies it, all on the session thread; then,
    // on the window thread, reports a failure in the error box, sets the connection state and
    // calls `done(connected)` while `receiver` lives. The window thread does not wait for it.
    void connectAsync(QObject* receiver, std::function<void(bool)> done);

    bool connected() const { return connected_; }
    void setConnected(bool on) { connected_ = on; }
    // The module type and firmware version number while connected, else -1.
    int moduleType() const { return connected_ ? moduleType_ : -1; }
    int firmwareVersion() const { return connected_ ? version_ : -1; }
    int sensorType() const { return sensorType_; }

    // "Connected: " and the module's description, as the main view's message line shows it.
    QString connectionLine() const;
    // Shows the connection line in the main view's message line.
    void showConnectionLine() const;

    void setFrame(CMainFrame* frame) { frame_ = frame; }
    CMainFrame* frame() const { return frame_; }

    // Puts the serial port or "TCP", the rate or TCP port, the protocol and the encoding into
    // status panes 2 to 5.
    void showLinkPanes() const;

    // Why a serial port could not be opened, when the operating system refused access to it; empty
    // otherwise. On Linux the usual cause is membership of the "dialout" group.
    static QString serialPermissionHint(const QString& port);

private:
    struct ConnectOutcome;
    static ConnectOutcome connectOnSession(const ConnectionSettings& s, ModuleSession::Job& job);
    void applyOutcome(const ConnectOutcome& outcome);

    ModuleSession session_;  // first made, last gone: the windows' requests end before it does
    SettingsStore store_;
    ConnectionSettings settings_;
    CMainFrame* frame_ = nullptr;
    bool connected_ = false;
    int moduleType_ = -1;
    int version_ = -1;
    int sensorType_ = -1;
};

// The serial device a port name stands for: an absolute path as it is, "COMn" is /dev/ttyS(n-1),
// any other name /dev/<name>.
QString serial_device_path(const QString& port);

// The link the settings describe, as the procedures of jobs/link.h take it.
fpmjobs::LinkSettings module_link(const ConnectionSettings& s);

// Names the process for the desktop: organisation, application, desktop entry, and a display name
// equal to the main window's title, so that the window system shows the product name once (it
// appends the display name to every title that does not already end with it).
void name_application();

}  // namespace orv
