// SPDX-License-Identifier: Apache-2.0
// CBlacklistDialog (dialog 231, "Blacklist"): the module's blacklisted user IDs, sorted, with
// Add, Delete and Delete All. The list is read each time the dialog opens. The commands run on the
// module session; the buttons wait (disabled) for each outcome.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>

#include "app/dialog.hpp"

class QListWidget;

namespace orv {

class CBlacklistDialog : public QDialog {
    Q_OBJECT
public:
    explicit CBlacklistDialog(QWidget* parent = nullptr);

    void add();        // BlacklistDialogCtl::Add "Add"
    void remove();     // BlacklistDialogCtl::Delete "Delete"
    void removeAll();  // BlacklistDialogCtl::DeleteAll "Delete All"

    QListWidget* list() const;
    // Whether a command of the dialog is still out.
    bool busy() const { return pending_ > 0; }
    // The IDs as the list shows them, in its order.
    std::vector<std::uint32_t> ids() const;

private:
    void load();
    void addRow(std::uint32_t id);
    void setId(std::uint32_t id);
    void fail(int message);
    void pending(int delta);
    // Sends `change` (an add or a delete) for the ID in the box on the session; a failure shows
    // `failure`, a success calls `done` with the ID and the module's new count.
    void changeList(int (*change)(std::uint32_t, std::uint32_t&), int failure, const char* what,
                    std::function<void(std::uint32_t id, std::uint32_t count)> done);

    DataExchange dx_;
    std::uint32_t id_ = 0;
    int pending_ = 0;
};

}  // namespace orv
