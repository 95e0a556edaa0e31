// SPDX-License-Identifier: Apache-2.0
#include "views/user_list_model.hpp"

#include <algorithm>

#include "texts/strings.hpp"

namespace orv {
namespace {

QString level_text(const char* t) { return QString::fromLatin1(t ? t : ""); }

const char* const kHeaders[UserListModel::kColumns] = {"User", "No.", "Admin", "Security"};

}  // namespace

QString UserRow::text(int column) const {
    switch (column) {
    case 0: return QString::asprintf("%7u", info.userID);
    case 1: return QString::number(info.numOfTemplate);
    case 2: return level_text(admin_level_text(info.adminLevel));
    case 3: return level_text(security_level_text(info.securityLevel));
    default: return {};
    }
}

UserListModel::UserListModel(QObject* parent) : QAbstractItemModel(parent) {
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &UserListModel::putSlice);
}

QModelIndex UserListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= kColumns) return {};
    return createIndex(row, column);
}

QModelIndex UserListModel::parent(const QModelIndex&) const { return {}; }

int UserListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UserListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant UserListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const UserRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return r.text(index.column());
    case Qt::UserRole: return r.info.userID;
    case Qt::TextAlignmentRole: return index.column() == 0 ? QVariant() : QVariant(int(Qt::AlignCenter));
    default: return {};
    }
}

QVariant UserListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kHeaders[section]);
    if (role == Qt::TextAlignmentRole)
        return section == 0 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    return {};
}

// By the column's value (numbers as numbers), then by the user ID.
bool UserListModel::before(const UserInfo& a, const UserInfo& b) const {
    auto key = [this](const UserInfo& u) -> std::uint32_t {
        switch (sortColumn_) {
        case 1: return u.numOfTemplate;
        case 2: return u.adminLevel;
        case 3: return u.securityLevel;
        default: return u.userID;
        }
    };
    const std::uint32_t ka = key(a), kb = key(b);
    if (ka != kb) return order_ == Qt::AscendingOrder ? ka < kb : ka > kb;
    return order_ == Qt::AscendingOrder ? a.userID < b.userID : a.userID > b.userID;
}

void UserListModel::sort(int column, Qt::SortOrder order) {
    finishFilling();
    sortColumn_ = column >= 0 && column < kColumns ? column : 0;
    order_ = order;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before_ = persistentIndexList();
    std::vector<std::uint32_t> ids;
    ids.reserve(static_cast<std::size_t>(before_.size()));
    for (const QModelIndex& i : before_) ids.push_back(rows_[static_cast<std::size_t>(i.row())].info.userID);
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const UserRow& a, const UserRow& b) { return before(a.info, b.info); });
    QModelIndexList after;
    after.reserve(before_.size());
    for (qsizetype i = 0; i < before_.size(); ++i)
        after << index(rowNumberOf(ids[static_cast<std::size_t>(i)]), before_[i].column());
    changePersistentIndexList(before_, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void UserListModel::setUsers(std::vector<UserInfo> records) {
    slices_.stop();
    std::sort(records.begin(), records.end(), [this](const UserInfo& a, const UserInfo& b) { return before(a, b); });
    beginResetModel();
    rows_.clear();
    rows_.reserve(records.size());
    pending_ = std::move(records);
    pendingNext_ = 0;
    endResetModel();
    if (pending_.empty()) {
        Q_EMIT filled();
        return;
    }
    putSlice();
    if (filling()) slices_.start();
}

void UserListModel::putSlice() {
    const std::size_t n = std::min<std::size_t>(kSlice, pending_.size() - pendingNext_);
    if (n > 0) {
        const int first = rowCount();
        beginInsertRows({}, first, first + static_cast<int>(n) - 1);
        for (std::size_t i = 0; i < n; ++i) rows_.push_back(UserRow{pending_[pendingNext_ + i]});
        pendingNext_ += n;
        endInsertRows();
    }
    if (pendingNext_ >= pending_.size()) {
        slices_.stop();
        pending_.clear();
        pending_.shrink_to_fit();
        pendingNext_ = 0;
        Q_EMIT filled();
    }
}

void UserListModel::finishFilling() {
    if (!filling()) return;
    slices_.stop();
    const int first = rowCount();
    const std::size_t n = pending_.size() - pendingNext_;
    beginInsertRows({}, first, first + static_cast<int>(n) - 1);
    for (std::size_t i = pendingNext_; i < pending_.size(); ++i) rows_.push_back(UserRow{pending_[i]});
    pending_.clear();
    pendingNext_ = 0;
    endInsertRows();
    Q_EMIT filled();
}

std::size_t UserListModel::find(std::uint32_t userID) const {
    if (sortColumn_ == 0) {
        // Ordered by ID: a binary search.
        auto it = std::lower_bound(rows_.begin(), rows_.end(), userID, [this](const UserRow& r, std::uint32_t id) {
            return order_ == Qt::AscendingOrder ? r.info.userID < id : r.info.userID > id;
        });
        return it != rows_.end() && it->info.userID == userID ? static_cast<std::size_t>(it - rows_.begin())
                                                              : rows_.size();
    }
    auto it = std::find_if(rows_.begin(), rows_.end(), [userID](const UserRow& r) { return r.info.userID == userID; });
    return static_cast<std::size_t>(it - rows_.begin());
}

int UserListModel::rowNumberOf(std::uint32_t userID) const {
    const std::size_t i = find(userID);
    return i < rows_.size() ? static_cast<int>(i) : -1;
}

const UserRow* UserListModel::rowOf(std::uint32_t userID) const {
    const std::size_t i = find(userID);
    return i < rows_.size() ? &rows_[i] : nullptr;
}

void UserListModel::upsert(const UserInfo& u) {
    finishFilling();
    const std::size_t i = find(u.userID);
    if (i < rows_.size()) {
        // Changed in place; a changed sort key moves the row.
        rows_[i].info = u;
        Q_EMIT dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), kColumns - 1));
        if (sortColumn_ != 0) sort(sortColumn_, order_);
        return;
    }
    auto it = std::lower_bound(rows_.begin(), rows_.end(), u,
                               [this](const UserRow& r, const UserInfo& v) { return before(r.info, v); });
    const int at = static_cast<int>(it - rows_.begin());
    beginInsertRows({}, at, at);
    rows_.insert(it, UserRow{u});
    endInsertRows();
}

bool UserListModel::remove(std::uint32_t userID) {
    finishFilling();
    const std::size_t i = find(userID);
    if (i >= rows_.size()) return false;
    beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
    endRemoveRows();
    return true;
}

std::size_t UserListModel::removeRange(std::uint32_t first, std::uint32_t last) {
    finishFilling();
    if (first > last) return 0;
    std::vector<UserRow> kept;
    kept.reserve(rows_.size());
    for (const UserRow& r : rows_)
        if (r.info.userID < first || r.info.userID > last) kept.push_back(r);
    const std::size_t removed = rows_.size() - kept.size();
    if (removed == 0) return 0;
    beginResetModel();
    rows_.swap(kept);
    endResetModel();
    return removed;
}

void UserListModel::clear() {
    slices_.stop();
    beginResetModel();
    rows_.clear();
    pending_.clear();
    pendingNext_ = 0;
    endResetModel();
}

bool UserListModel::setAdminLevel(std::uint32_t userID, std::uint8_t level) {
    finishFilling();
    const std::size_t i = find(userID);
    if (i >= rows_.size()) return false;
    rows_[i].info.adminLevel = level;
    Q_EMIT dataChanged(index(static_cast<int>(i), 2), index(static_cast<int>(i), 2));
    if (sortColumn_ == 2) sort(sortColumn_, order_);
    return true;
}

bool UserListModel::setSecurityLevel(std::uint32_t userID, std::uint8_t level) {
    finishFilling();
    const std::size_t i = find(userID);
    if (i >= rows_.size()) return false;
    rows_[i].info.securityLevel = level;
    Q_EMIT dataChanged(index(static_cast<int>(i), 3), index(static_cast<int>(i), 3));
    if (sortColumn_ == 3) sort(sortColumn_, order_);
    return true;
}

std::vector<UserInfo> UserListModel::users() const {
    std::vector<UserInfo> out;
    out.reserve(rows_.size() + pending_.size() - pendingNext_);
    for (const UserRow& r : rows_) out.push_back(r.info);
    for (std::size_t i = pendingNext_; i < pending_.size(); ++i) out.push_back(pending_[i]);
    std::sort(out.begin(), out.end(), [](const UserInfo& a, const UserInfo& b) { return a.userID < b.userID; });
    return out;
}

std::uint32_t UserListModel::templateCount() const {
    std::uint32_t n = 0;
    for (const UserRow& r : rows_) n += r.info.numOfTemplate;
    for (std::size_t i = pendingNext_; i < pending_.size(); ++i) n += pending_[i].numOfTemplate;
    return n;
}

}  // namespace orv
