// SPDX-License-Identifier: Apache-2.0
#include "views/blacklist_dialog.hpp"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <vector>

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/user_rules.h"
#include "texts/strings.hpp"
#include "views/blacklist_dialog_ctl.hpp"

namespace orv {
namespace {

// Dialog 231, 155 x 228 dialog units.
constexpr Control kDialog[] = {
    {BlacklistDialogCtl::Ids, Kind::ListBox, "", 7, 7, 88, 214},
    {BlacklistDialogCtl::UserId, Kind::Edit, "", 102, 7, 46, 12, kNumber},
    {BlacklistDialogCtl::Add, Kind::Button, "Add", 102, 25, 46, 14},
    {BlacklistDialogCtl::Delete, Kind::Button, "Delete", 102, 43, 46, 14},
    {BlacklistDialogCtl::DeleteAll, Kind::Button, "Delete All", 102, 61, 46, 14},
    {BlacklistDialogCtl::Ok, Kind::Button, "OK", 102, 207, 46, 14, kDefault},
};

// The fixed width makes the sorted texts numeric.
QString row_text(std::uint32_t id) { return QString::asprintf("%12u", id); }

}  // namespace

CBlacklistDialog::CBlacklistDialog(QWidget* parent) : QDialog(parent), dx_(this) {
    setWindowTitle(QStringLiteral("Blacklist"));
    const DialogUnits du = build_controls(this, kDialog);
    setFixedSize(du.size(155, 228));
    QListWidget* l = list();
    l->setSortingEnabled(true);
    l->setAccessibleName(QStringLiteral("Blacklisted IDs"));
    QFont mono = l->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    l->setFont(mono);
    ctl<QWidget>(this, BlacklistDialogCtl::UserId)->setAccessibleName(QStringLiteral("User ID"));
    dx_.number(BlacklistDialogCtl::UserId, &id_, 0u, 0xFFFFFFFFu);
    connect(l, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) setId(item->data(Qt::UserRole).toUInt());
    });
    connect(ctl<QPushButton>(this, BlacklistDialogCtl::Add), &QPushButton::clicked, this, &CBlacklistDialog::add);
    // Enter in the ID box adds the ID; it does not close the dialog through its default button.
    press_on_enter(ctl<QLineEdit>(this, BlacklistDialogCtl::UserId), ctl<QPushButton>(this, BlacklistDialogCtl::Add));
    connect(ctl<QPushButton>(this, BlacklistDialogCtl::Delete), &QPushButton::clicked, this, &CBlacklistDialog::remove);
    connect(ctl<QPushButton>(this, BlacklistDialogCtl::DeleteAll), &QPushButton::clicked, this,
            &CBlacklistDialog::removeAll);
    connect(ctl<QPushButton>(this, BlacklistDialogCtl::Ok), &QPushButton::clicked, this, &QDialog::accept);
    load();
}

QListWidget* CBlacklistDialog::list() const { return ctl<QListWidget>(this, BlacklistDialogCtl::Ids); }

std::vector<std::uint32_t> CBlacklistDialog::ids() const {
    std::vector<std::uint32_t> out;
    for (int i = 0; i < list()->count(); ++i) out.push_back(list()->item(i)->data(Qt::UserRole).toUInt());
    return out;
}

void CBlacklistDialog::setId(std::uint32_t id) {
    id_ = id;
    dx_.show();
}

void CBlacklistDialog::addRow(std::uint32_t id) {
    auto* item = new QListWidgetItem(row_text(id));
    item->setData(Qt::UserRole, id);
    list()->addItem(item);
}

void CBlacklistDialog::pending(int delta) {
    pending_ += delta;
    enable(this, {BlacklistDialogCtl::Add, BlacklistDialogCtl::Delete, BlacklistDialogCtl::DeleteAll}, pending_ == 0);
}

void CBlacklistDialog::load() {
    list()->clear();
    setId(0);
    struct Listing {
        int rc = 0;
        std::vector<std::uint32_t> ids;
    };
    pending(1);
    session().submit(
        this,
        [] {
            Listing l;
            l.rc = fpmjobs::readBlacklist(l.ids);
            return l;
        },
        [this](Listing l) {
            pending(-1);
            for (std::uint32_t id : l.ids) addRow(id);
            if (!l.ids.empty()) setId(l.ids[0]);
        },
        {"reading the blacklist"});
}

void CBlacklistDialog::fail(int message) { error_box(this, QString::fromUtf8(message_text(message))); }

namespace {

struct Change {
    int rc = 0;
    std::uint32_t count = 0;
};

}  // namespace

void CBlacklistDialog::changeList(int (*change)(std::uint32_t, std::uint32_t&), int failure, const char* what,
                                  std::function<void(std::uint32_t id, std::uint32_t count)> done) {
    if (!dx_.take() || id_ == 0) return;
    const std::uint32_t id = id_;
    pending(1);
    session().submit(
        this,
        [change, id] {
            Change c;
            c.rc = change(id, c.count);
            return c;
        },
        [this, id, failure, done = std::move(done)](Change c) {
            pending(-1);
            if (c.rc != 0) return fail(failure);
            done(id, c.count);
        },
        {what});
}

void CBlacklistDialog::add() {
    changeList(fpmjobs::addToBlacklist, msg::kCannotAddBlacklist, "adding to the blacklist",
               [this](std::uint32_t id, std::uint32_t count) {
                   // An ID already on the list leaves the module's count as it was.
                   if (static_cast<std::uint32_t>(list()->count()) < count) addRow(id);
               });
}

void CBlacklistDialog::remove() {
    changeList(fpmjobs::deleteFromBlacklist, msg::kCannotDeleteBlacklist, "deleting from the blacklist",
               [this](std::uint32_t id, std::uint32_t count) {
                   const QList<QListWidgetItem*> rows = list()->findItems(row_text(id), Qt::MatchExactly);
                   for (QListWidgetItem* row : rows) delete row;
                   if (static_cast<int>(count) <= 0 || list()->count() == 0) return setId(0);
                   list()->setCurrentRow(0);
                   setId(list()->item(0)->data(Qt::UserRole).toUInt());
               });
}

void CBlacklistDialog::removeAll() {
    pending(1);
    session().submit(
        this, [] { return fpmjobs::clearBlacklist(); },
        [this](int rc) {
            pending(-1);
            if (rc != 0) return fail(msg::kCannotClearBlacklist);
            list()->clear();
            setId(0);
        },
        {"clearing the blacklist"});
}

}  // namespace orv
