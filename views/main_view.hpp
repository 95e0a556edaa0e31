// COrvantaMainView: the "Main" view (form 102). The message line through which every operation of
// the user screens reports, the user list with its counters, "&Reconnect" and "Comm >>", the tab
// sheet, the (hidden) image controls, and the background worker that runs the long jobs.
//
// Every operation below may be called from the window thread or from a job on the worker; a job's
// updates of controls are carried out by the window thread while the job waits.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "app/worker.hpp"
#include "fpm/fpm.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace orv {

class CMainFrame;
class CMainProperty;
class CImagePane;

class COrvantaMainView : public CFormView {
    Q_OBJECT
public:
    COrvantaMainView(CMainFrame* frame, QWidget* parent);
    ~COrvantaMainView() override;

    CMainFrame* frame() const { return frame_; }
    CMainProperty* sheet() const { return sheet_; }
    QTreeWidget* userList() const;

    // First display: the list's columns, the message font, the tab sheet, the worker, the enrol
    // and delete callbacks.
    void initialUpdate() override;

    // The message line.
    void showMessage(int number);  // a number without a text shows an empty line
    void showError(int rc);        // the text for a library return code
    void showText(const QString& text);
    QString messageLine() const;

    // Hands a job to the worker. Returns false when it replaced a job that had not started yet.
    bool handOver(std::function<void()> job);
    JobWorker& worker() { return *worker_; }
    // Cancels a finger wait, lets the running job end and stops the worker (the frame closes).
    void shutdown();

    // The user list.
    void refreshUserList();  // shows "Receiving template information" and hands the refresh job over
    void updateUser(std::uint32_t userID);
    void clearUserList();
    void removeUser(std::uint32_t userID);
    void removeUsers(std::uint32_t first, std::uint32_t last);
    void removeTemplate(std::uint32_t userID, int subID);
    void setUserAdminLevel(std::uint32_t userID, std::uint32_t level);
    void setUserSecurityLevel(std::uint32_t userID, std::uint32_t level);
    // The records as the view holds them (window thread), sorted by user ID.
    const std::vector<UserInfo>& users() const { return users_; }
    std::uint32_t userCount() const { return userCount_; }
    std::uint32_t templateCount() const { return templateCount_; }
    // The row of `userID`, found by its item data, or nullptr.
    QTreeWidgetItem* rowOf(std::uint32_t userID) const;

    // The image buffer (FPM_MAX_IMAGE_RECORD bytes) and the live image.
    ImageRecord* imageBuffer() const { return image_.get(); }
    bool viewFlag() const { return viewFlag_; }
    void readLiveImage();

    // Copies the view's values into its controls later, on the window thread (what a job posts
    // when it has changed many of them).
    void postReload();
    void reloadControls();

    // "&Reconnect" (1218).
    void reconnect();
    // The refresh job itself, on the calling thread (the worker, or a test).
    void runRefreshJob();

private:
    void setCounters();
    void insertRows(const std::vector<UserInfo>& records, std::uint32_t count);
    void removeAt(std::size_t index);
    void selectImageFormat();
    void listClicked();
    void scanImage();
    void saveImage();
    void workerControls(bool enable);
    std::vector<UserInfo>::iterator find(std::uint32_t userID);

    CMainFrame* frame_;
    CMainProperty* sheet_ = nullptr;
    CImagePane* pane_ = nullptr;
    std::unique_ptr<JobWorker> worker_;
    std::unique_ptr<ImageRecord, void (*)(void*)> image_;
    bool imageShown_ = false;
    bool viewFlag_ = false;
    bool initialised_ = false;

    QHash<std::uint32_t, QTreeWidgetItem*> rows_;  // the list's rows by their item data, the user ID
    std::vector<UserInfo> users_;  // sized from the module's capacity, grows with a larger module
    std::uint32_t userCount_ = 0;
    std::uint32_t templateCount_ = 0;
};

}  // namespace orv
