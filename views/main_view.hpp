// SPDX-License-Identifier: Apache-2.0
// COrvantaMainView: the "Main" view (form 102). The message line through which every operation of
// the user screens reports, the user list with its counters, "&Reconnect" and "Comm >>", the tab
// sheet and the (hidden) image controls. Its jobs run on the module session.
//
// Every operation below may be called from the window thread or from a job on the session thread;
// a job's updates of controls are carried out by the window thread, in order.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"

class QTreeView;

namespace orv {

class CMainFrame;
class CMainProperty;
class CImagePane;
class UserListModel;
struct UserRow;

class COrvantaMainView : public CFormView {
    Q_OBJECT
public:
    COrvantaMainView(CMainFrame* frame, QWidget* parent);
    ~COrvantaMainView() override;

    CMainFrame* frame() const { return frame_; }
    CMainProperty* sheet() const { return sheet_; }
    QTreeView* userList() const;
    UserListModel* userModel() const { return model_; }

    // First display: the list's columns, the message font, the tab sheet, the enrol
    // and delete callbacks.
    void initialUpdate() override;

    // The message line.
    void showMessage(int number);  // a number without a text shows an empty line
    void showError(int rc);        // the text for a library return code
    void showText(const QString& text);
    QString messageLine() const;

    // Hands a job to the module session; it runs after every request submitted before it. The
    // view's controls (and the other pages) are disabled from now until the last job has ended.
    ModuleSession::RequestId handOver(std::function<void()> job, const char* what = "running a job",
                                      unsigned flags = ModuleSession::kJob);
    // The focus across a job: keepFocus() remembers the focused control before a job disables it
    // (window thread; the first call before a job counts), focusCancel() gives a job's Cancel the
    // focus once it is usable, and the remembered control gets it back when the last job has ended.
    void keepFocus();
    void focusCancel(QWidget* cancel);
    // Whether a job runs or waits, or the user list is still being filled.
    bool busy() const;
    // Whether a job (not a short request) runs or waits.
    bool jobRunning() const;
    // Cancels the jobs (a finger wait ends at once) and waits for them to end (the frame closes).
    void shutdown();

    // The user list.
    void refreshUserList();  // shows "Receiving template information" and hands the refresh job over
    // After a job that may have changed the store and did not end cleanly: the list is read again
    // (on the session thread, as part of that job); when the module cannot be reached the message
    // line says the list is not current. Returns whether the list was read.
    // With `rc` non-zero, then shows the error (and, if the list could not be read, that it may not
    // be current).
    bool relistAfterUncleanJob(int rc = 0);
    // Whether the list shows what the module held when it was last read.
    bool listCurrent() const { return listCurrent_; }
    void updateUser(std::uint32_t userID);
    void clearUserList();
    void removeUser(std::uint32_t userID);
    void removeUsers(std::uint32_t first, std::uint32_t last);
    void removeTemplate(std::uint32_t userID, int subID);
    void setUserAdminLevel(std::uint32_t userID, std::uint32_t level);
    void setUserSecurityLevel(std::uint32_t userID, std::uint32_t level);
    // The records as the view holds them (window thread), sorted by user ID.
    std::vector<UserInfo> users() const;
    std::uint32_t userCount() const { return userCount_; }
    std::uint32_t templateCount() const { return templateCount_; }
    // The row of `userID`, or nullptr (valid until the list changes).
    const UserRow* rowOf(std::uint32_t userID) const;

    // The image buffer (FPM_MAX_IMAGE_RECORD bytes) and the live image.
    ImageRecord* imageBuffer() const { return image_.get(); }
    bool viewFlag() const { return viewFlag_; }
    void readLiveImage();
    // Takes an image record a job read (FPM_MAX_IMAGE_RECORD bytes at most) as the view's image and
    // shows it while "View" is checked (window thread).
    void showImage(const std::vector<std::uint8_t>& record);

    // Copies the view's values into its controls later, on the window thread (what a job posts
    // when it has changed many of them).
    void postReload();
    void reloadControls();

    // "&Reconnect" (1218): connects on the session thread, then lists again.
    void reconnect();
    // The refresh job itself, on the session thread. Returns the listing's return code.
    int runRefreshJob();

    // The most users a listing may announce: more than any module holds, so that a module that
    // announces a larger store is refused rather than sized for.
    static constexpr std::uint32_t kMaxListedUsers = 1000000;

Q_SIGNALS:
    // The user list has been read and every row is in.
    void listFilled();

private:
    void setCounters();
    void insertRows(std::vector<UserInfo> records, std::uint32_t templates);
    void selectImageFormat();
    void listClicked(const QModelIndex& index);
    void scanImage();
    void saveImage();
    void workerControls(bool enable);
    void restoreFocus();

    CMainFrame* frame_;
    CMainProperty* sheet_ = nullptr;
    CImagePane* pane_ = nullptr;
    UserListModel* model_ = nullptr;
    bool jobControlsOff_ = false;
    QPointer<QWidget> focusBefore_;
    bool focusKept_ = false;
    bool listCurrent_ = true;
    std::unique_ptr<ImageRecord, void (*)(void*)> image_;
    bool imageShown_ = false;
    bool viewFlag_ = false;
    bool initialised_ = false;

    std::uint32_t userCount_ = 0;
    std::uint32_t templateCount_ = 0;
};

}  // namespace orv
