// COrvantaUpgradeView: the "Upgrade" view (form 215). Three jobs, each reported in the view's own
// status line at the top and never in a message box:
// - Firmware: the upgrade command on the library's link, or the module's bootloader over the serial
//   port while the module is switched on; both run on the view's own worker thread.
// - Save System Configuration: the chosen kinds read from the module into a configuration file.
// - Load System Configuration: the kinds a file holds, the chosen ones written into the module,
//   and Save to make the module keep its parameters.
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "app/worker.hpp"
#include "jobs/firmware.h"

namespace orv {

class CMainFrame;

class COrvantaUpgradeView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaUpgradeView(QWidget* parent = nullptr);
    ~COrvantaUpgradeView() override;

    // Gives the status line its font and starts the worker.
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

    // The worker of the firmware jobs (busy while one runs).
    const JobWorker& worker() const { return *worker_; }
    // How long the bootloader job waits for the module (tests shorten it).
    void setBootloaderTiming(const fpmjobs::BootloaderTiming& timing) { timing_ = timing; }

    QString statusLine() const;

private:
    void showStatus(const QString& text);
    void showMessage(int number);
    void showError(int rc);
    void report(const fpmjobs::Status& s);
    void runFirmwareJob(int method, bool highLatency, const QString& path, fpmjobs::BootloaderTiming timing);
    void endJob();
    void holdJobControls();
    CMainFrame* frame() const;

    DataExchange dx_;
    std::unique_ptr<JobWorker> worker_;
    fpmjobs::BootloaderTiming timing_;
    std::atomic<bool> closing_{false};
    bool initialised_ = false;
    // The enabled state of the job controls when the running job started, in jobControls() order.
    std::vector<bool> heldEnabled_;
    QPointer<QWidget> heldFocus_;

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
