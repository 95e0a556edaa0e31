#include "views/user_memory_view.hpp"

#include <QApplication>
#include <QPushButton>

#include "app/dialog.hpp"
#include "app/strings.hpp"
#include "controls/byte_edit.hpp"
#include "fpm/fpm.h"
#include "views/config_view.hpp"

namespace orv {
namespace {

constexpr int kUserMemoryWritten = 58008;

// Form 213. The editor takes the area of control 1319; below it the two fields that take part in
// nothing, then the three buttons.
constexpr int kWidth = 290, kHeight = 376;
constexpr int kEditorId = 1319;
constexpr int kEditorX = 5, kEditorY = 5, kEditorW = 280, kEditorH = 307;

constexpr Control kControls[] = {
    {0, Kind::Label, "User ID", 5, 324, 30, 8, 0, nullptr, 1005},
    {1005, Kind::Edit, "", 38, 322, 50, 12, kNumber},
    {0, Kind::Label, "Sub ID", 100, 324, 28, 8, 0, nullptr, 1006},
    {1006, Kind::Edit, "", 131, 322, 50, 12, kNumber},
    {1311, Kind::Button, "Write", 5, 352, 50, 14},
    {1313, Kind::Button, "Read", 60, 352, 50, 14},
    {1314, Kind::Button, "Save", 115, 352, 50, 14},
};

// A quick exchange on the window thread, under the wait cursor.
template <class F>
int waiting(F&& f) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = f();
    QApplication::restoreOverrideCursor();
    return rc;
}

}  // namespace

COrvantaUserMemoryView::COrvantaUserMemoryView(QWidget* parent) : CFormView(parent) {
    const DialogUnits du = build_controls(this, kControls);
    setFixedSize(du.size(kWidth, kHeight));
    editor_ = new CByteEditCtrl(this);
    editor_->setObjectName(QString::number(kEditorId));
    editor_->setAccessibleName(QStringLiteral("User memory"));
    editor_->setGeometry(du.rect(kEditorX, kEditorY, kEditorW, kEditorH));
    // The editor comes first in the tab order.
    setTabOrder(editor_, control(this, 1005));
    editor_->setEnabled(false);
    connect(ctl<QPushButton>(this, 1311), &QPushButton::clicked, this, &COrvantaUserMemoryView::write);
    connect(ctl<QPushButton>(this, 1313), &QPushButton::clicked, this, &COrvantaUserMemoryView::read);
    connect(ctl<QPushButton>(this, 1314), &QPushButton::clicked, this, &COrvantaUserMemoryView::save);
}

int COrvantaUserMemoryView::refresh() {
    // Read into a copy, so that a failed read leaves the buffer as it was; a short read leaves
    // the bytes past it as they were.
    std::array<std::uint8_t, kMemoryBytes> read = buffer_;
    const int rc = waiting([&] { return FPM_ReadUserMemory(read.data()); });
    if (rc != 0) {
        editor_->setDisplayOptions(false, false, false, false);
        editor_->setEnabled(false);
        return rc;
    }
    buffer_ = read;
    editor_->setDisplayOptions(true, true, true, false);
    editor_->setBytesPerRow(8);
    editor_->setData(buffer_.data(), kMemoryBytes);
    editor_->setEnabled(true);
    return 0;
}

int COrvantaUserMemoryView::refreshOnShow() {
    const int rc = refresh();
    if (rc == 0) editor_->setFocus(Qt::OtherFocusReason);
    return rc;
}

void COrvantaUserMemoryView::read() {
    if (const int rc = refresh(); rc != 0) view_error(this, rc);
}

int COrvantaUserMemoryView::writeBuffer() {
    editor_->getData(buffer_.data(), kMemoryBytes);
    return FPM_WriteUserMemory(buffer_.data());
}

void COrvantaUserMemoryView::write() {
    const int rc = waiting([&] { return writeBuffer(); });
    if (rc != 0) return view_error(this, rc);
    view_notice(this, kUserMemoryWritten);
}

void COrvantaUserMemoryView::save() {
    const int rc = waiting([&] {
        const int w = writeBuffer();
        return w != 0 ? w : FPM_Save();
    });
    if (rc != 0) return view_error(this, rc);
    view_notice(this, msg::kSaveSuccess);
}

}  // namespace orv
