// SPDX-License-Identifier: Apache-2.0
#include "views/user_memory_view.hpp"

#include <QApplication>
#include <QPushButton>

#include "app/dialog.hpp"
#include "controls/byte_edit.hpp"
#include "fpm/fpm.h"
#include "jobs/user_memory.h"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/user_memory_view_ctl.hpp"
#include "views/view_requests.hpp"

namespace orv {
namespace {

constexpr int kUserMemoryWritten = 58008;

// Form 213. The editor takes the area of control 1319; below it the two fields that take part in
// nothing, then the three buttons.
constexpr int kWidth = 290, kHeight = 376;
constexpr int kEditorId = UserMemoryViewCtl::Editor;
constexpr int kEditorX = 5, kEditorY = 5, kEditorW = 280, kEditorH = 307;

constexpr Control kControls[] = {
    {0, Kind::Label, "User ID", 5, 324, 30, 8, 0, nullptr, UserMemoryViewCtl::UserId},
    {UserMemoryViewCtl::UserId, Kind::Edit, "", 38, 322, 50, 12, kNumber},
    {0, Kind::Label, "Sub ID", 100, 324, 28, 8, 0, nullptr, UserMemoryViewCtl::SubId},
    {UserMemoryViewCtl::SubId, Kind::Edit, "", 131, 322, 50, 12, kNumber},
    {UserMemoryViewCtl::Write, Kind::Button, "Write", 5, 352, 50, 14},
    {UserMemoryViewCtl::Read, Kind::Button, "Read", 60, 352, 50, 14},
    {UserMemoryViewCtl::Save, Kind::Button, "Save", 115, 352, 50, 14},
};

}  // namespace

COrvantaUserMemoryView::COrvantaUserMemoryView(QWidget* parent) : CFormView(parent) {
    const DialogUnits du = build_controls(this, kControls);
    setFixedSize(du.size(kWidth, kHeight));
    editor_ = new CByteEditCtrl(this);
    editor_->setObjectName(QString::number(kEditorId));
    editor_->setAccessibleName(QStringLiteral("User memory"));
    editor_->setGeometry(du.rect(kEditorX, kEditorY, kEditorW, kEditorH));
    // The editor comes first in the tab order.
    setTabOrder(editor_, control(this, UserMemoryViewCtl::UserId));
    setMemoryShown(false);
    connect(ctl<QPushButton>(this, UserMemoryViewCtl::Write), &QPushButton::clicked, this,
            &COrvantaUserMemoryView::write);
    connect(ctl<QPushButton>(this, UserMemoryViewCtl::Read), &QPushButton::clicked, this,
            &COrvantaUserMemoryView::read);
    connect(ctl<QPushButton>(this, UserMemoryViewCtl::Save), &QPushButton::clicked, this,
            &COrvantaUserMemoryView::save);
    requests_ = new ViewRequests(this, {UserMemoryViewCtl::Write, UserMemoryViewCtl::Read, UserMemoryViewCtl::Save});
}

void COrvantaUserMemoryView::refresh(std::function<void(int)> then) {
    requests_->run(
        [start = buffer_](ModuleSession::Job& job) {
            Memory m;
            m.bytes = start;
            job.progress(0);
            m.rc = job.note(fpmjobs::readUserMemory(m.bytes));
            job.progress(100);
            return m;
        },
        [this, then = std::move(then)](Memory m) {
            shown(m);
            if (then) then(m.rc);
        },
        {"reading the user memory", ModuleSession::kJob}, UserMemoryViewCtl::Read);
}

void COrvantaUserMemoryView::shown(const Memory& m) {
    // A failed read leaves the buffer as it was; a short read leaves the bytes past it as they were
    // (the read starts from a copy of the buffer).
    if (m.rc != 0) {
        editor_->setDisplayOptions(false, false, false, false);
        setMemoryShown(false);
        return;
    }
    buffer_ = m.bytes;
    editor_->setDisplayOptions(true, true, true, false);
    editor_->setBytesPerRow(8);
    editor_->setData(buffer_.data(), kMemoryBytes);
    setMemoryShown(true);
}

// Write and Save go with the editor: with nothing read, they would overwrite the module's memory
// with bytes the operator never saw.
void COrvantaUserMemoryView::setMemoryShown(bool shown) {
    editor_->setEnabled(shown);
    enable(this, {UserMemoryViewCtl::Write, UserMemoryViewCtl::Save}, shown);
}

bool COrvantaUserMemoryView::busy() const { return requests_->busy(); }

int COrvantaUserMemoryView::refreshOnShow() {
    // The answer comes later: a failure is reported then, as the frame reports a showing's.
    refresh([this](int rc) {
        if (rc == 0) editor_->setFocus(Qt::OtherFocusReason);
        else view_error(this, rc);
    });
    return 0;
}

void COrvantaUserMemoryView::read() {
    if (requests_->cancel()) return;
    refresh([this](int rc) {
        if (rc != 0) view_error(this, rc);
        else view_notice(this, msg::kUserMemoryRead);
    });
}

void COrvantaUserMemoryView::write() {
    if (requests_->cancel()) return;
    writeBuffer(false, UserMemoryViewCtl::Write);
}

void COrvantaUserMemoryView::save() {
    if (requests_->cancel()) return;
    writeBuffer(true, UserMemoryViewCtl::Save);
}

void COrvantaUserMemoryView::writeBuffer(bool andSave, int button) {
    editor_->getData(buffer_.data(), kMemoryBytes);
    const std::array<std::uint8_t, kMemoryBytes> bytes = buffer_;
    requests_->run(
        [bytes, andSave](ModuleSession::Job& job) {
            job.progress(0);
            // Cancel before the settings are saved leaves them as they were.
            return fpmjobs::writeUserMemory(bytes, andSave, job_steps(job));
        },
        [this, andSave](int rc) {
            // Cancelled between the write and the save: the memory is written, the settings not saved.
            if (rc == FPM_ERR_CANCELED) return view_notice(this, kUserMemoryWritten);
            if (rc != 0) return view_error(this, rc);
            view_notice(this, andSave ? msg::kSaveSuccess : kUserMemoryWritten);
        },
        {andSave ? "writing and saving the user memory" : "writing the user memory", ModuleSession::kJob}, button);
}

}  // namespace orv
