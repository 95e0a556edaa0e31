// SPDX-License-Identifier: Apache-2.0
// COrvantaUpgradeView: the "Upgrade" view (form 215). Three jobs, each reported in the view's own
// status line at the top and never in a message box:
// - Firmware: the upgrade command on the library's link, or the module's bootloader over the serial
//   port while the module is switched on; both run on the module session, which refuses to stop them.
// - Save System Configuration: the chosen kinds read from the module into a configuration file.
// - Load System Configuration: the kinds a file holds, the chosen ones written into the module,
//   and Save to make the module keep its parameters.
// Every exchange runs on the module session; while one runs the job controls are disabled (Save File
// and Load read Cancel instead).
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "jobs/firmware.h"
#include "jobs/module_settings.h"

namespace orv {

class CMainFrame;
class ViewRequests;

class COrvantaUpgradeView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaUpgradeView(QWidget* parent = nullptr);
    ~COrvantaUpgradeView() override;

    // Gives the status line its font.
    void initialUpdate() override;
    // Chooses the firmware job and the save boxes for the connected module; empties the status line.
    int refreshOnShow() override;
    bool reportsRefresh() const override { return false; }

    // The buttons.
    void browseFirmware();  // 1006 "Browse"
    void start();           // 1505 "Start"
    void browseSave();      // 1002 "Browse"
    void saveFile();        // 1007 "Save File"
    void browseLoad();      // 1009 "Browse"
    void load();            // 1008 "Load"
    void saveModule();      // 1010 "Save"

    // The controls a running firmware job holds disabled.
    static const std::initializer_list<int>& jobControls();

    // Whether a request of the view (a firmware job among them) runs or waits.
    bool busy() const;
    // How long the bootloader job waits for the module (tests shorten it).
    void setBootloaderTiming(const fpmjobs::BootloaderTiming& timing) { timing_ = timing; }

    QString statusLine() const;

private:
    void showStatus(const QString& text);
    void showMessage(int number);
    void showError(int rc);
    void report(const fpmjobs::Status& s);
    CMainFrame* frame() const;

    using ModuleInfo = fpmjobs::ModuleIdentity;
    // How a firmware job left the link.
    struct FirmwareEnd {
        bool observer = false;    // the upgrade command took the frame's send observer
        bool linkClosed = false;  // the library's link is closed
    };

    DataExchange dx_;
    ViewRequests* requests_ = nullptr;
    fpmjobs::BootloaderTiming timing_;
    bool initialised_ = false;

    QString status_;
    QString firmwarePath_;
    int method_ = 0;  // 0 upgrade command, 1 bootloader
    int highLatency_ = 0;
    QString savePath_;
    int saveParameters_ = 0, saveIo_ = 0, saveGpio_ = 0, saveWiegand_ = 0;
    QString comment_;
    QString loadPath_;
    int loadParameters_ = 0, loadIo_ = 0, loadGpio_ = 0, loadWiegand_ = 0;
    QString loadComment_;
};

}  // namespace orv
