// SPDX-License-Identifier: Apache-2.0
// The main view's user list as a model apart from its view: one row per user with the ID, the number
// of templates and the two levels. Rows are kept in the order of the sort column (the user ID, by its
// number, unless the operator sorts by another column). A new listing is handed over whole and shown
// in slices, each in its own turn of the event loop, so that the window keeps serving events while
// 100,000 users go in.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "fpm/fpm.h"

namespace orv {

// One row: the user's record and the texts of its cells.
struct UserRow {
    UserInfo info{};
    QString text(int column) const;
};

class UserListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;
    // Rows put in per turn of the event loop while a listing goes in.
    static constexpr int kSlice = 2000;

    explicit UserListModel(QObject* parent = nullptr);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Replaces the rows by `records` (any order). The rows arrive slice by slice; filling() holds
    // until the last is in, then filled() is emitted. A call while filling starts over.
    void setUsers(std::vector<UserInfo> records);
    // Puts every pending row in at once (tests, and before a change that must see them all).
    void finishFilling();
    bool filling() const { return pendingNext_ < pending_.size(); }

    // Single changes (the rows stay in order).
    void upsert(const UserInfo& u);
    bool remove(std::uint32_t userID);
    // Removes the users from `first` to `last` (none when first > last); returns how many.
    std::size_t removeRange(std::uint32_t first, std::uint32_t last);
    void clear();
    bool setAdminLevel(std::uint32_t userID, std::uint8_t level);
    bool setSecurityLevel(std::uint32_t userID, std::uint8_t level);

    // The row of `userID`, or nullptr (valid until the next change).
    const UserRow* rowOf(std::uint32_t userID) const;
    int rowNumberOf(std::uint32_t userID) const;
    const UserRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    // The records, sorted by user ID (the pending ones included).
    std::vector<UserInfo> users() const;
    std::uint32_t templateCount() const;

Q_SIGNALS:
    void filled();

private:
    bool before(const UserInfo& a, const UserInfo& b) const;
    void putSlice();
    std::size_t find(std::uint32_t userID) const;

    std::vector<UserRow> rows_;
    std::vector<UserInfo> pending_;  // sorted by ID; rows from pendingNext_ on are still to come
    std::size_t pendingNext_ = 0;
    QTimer slices_;
    int sortColumn_ = 0;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

}  // namespace orv
