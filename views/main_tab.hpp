// SPDX-License-Identifier: Apache-2.0
// CMainTab: the "Main" page of the main view (dialog 210): enrol, identify, verify against the
// module or against template files, delete one or all users, save and load the template store,
// cancel, and a receive-only mode that shows what the module reports on its own.
// The pieces the pages share for their jobs are in views/page_jobs.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "app/dialog.hpp"
#include "jobs/matching.h"
#include "views/page_jobs.hpp"
#include "views/property_page.hpp"

namespace orv {

class CMainTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CMainTab(COrvantaMainView* view);

    void setUserId(std::uint32_t id) override;
    void setJobRunning(bool running) override;

    bool receiveOnly() const { return receiveOnly_.load(); }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing the main window ends the receive-only mode before the frame waits for the job.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void take();
    std::uint32_t userId() const;
    // The job control list on the window thread (Cancel included), and Cancel alone.
    void enablePage(bool on);
    void enableCancel(bool on);
    void pageFromJob(bool on, std::initializer_list<int> except = {});

    // The fingerprint of an identify or verify job handed to `run`: a scan with the prompt and Cancel
    // usable, or a template file or bitmap the operator chooses. Returns the noted result (or the
    // file's: -113, kReported, ...) with the outcome in *out.
    int match(Source source, const std::function<fpmjobs::MatchOutcome(const fpmjobs::Fingerprint&)>& run,
              fpmjobs::MatchOutcome* out);

    void enroll();
    void identify();
    void verify();
    void verifyHost();
    void remove();
    void removeAll();
    // Save DB and Load DB: the page disabled, and the progress observers of the direction the
    // templates travel detached, while `body` runs on the session.
    void databaseJob(const QString& prompt, bool sending, const std::function<void(COrvantaMainView*)>& body,
                     const char* what);
    void saveDB();
    void loadDB();
    void receiveOnlyClicked();
    void runReceiveOnly();

    DataExchange dx_{this};
    int source_ = 0;
    int admin_ = 0;
    std::atomic<bool> receiveOnly_{false};
    QObject* watchedWindow_ = nullptr;
};

}  // namespace orv
