// SPDX-License-Identifier: Apache-2.0
#include "views/template_tab.hpp"

#include <QAbstractButton>
#include <QMessageBox>

#include <vector>

#include "fpm/fpm.h"
#include "jobs/templates.h"
#include "texts/strings.hpp"
#include "views/main_tab.hpp"
#include "views/main_view.hpp"
#include "views/template_tab_ctl.hpp"

namespace orv {
namespace {

// Dialog 101, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Group, "Scan Template", 7, 3, 70, 74},
    {TemplateTabCtl::Scan, Kind::Button, "Scan", 14, 20, 56, 14},
    {TemplateTabCtl::Cancel, Kind::Button, "Cancel", 14, 40, 56, 14},
    {0, Kind::Group, "Read/Delete Template", 82, 3, 177, 74},
    {0, Kind::Label, "User ID", 89, 19, 50, 8, 0, nullptr, TemplateTabCtl::UserId},
    {TemplateTabCtl::UserId, Kind::Edit, "", 172, 17, 30, 12, kNumber},
    {TemplateTabCtl::UseSubIndex, Kind::Check, "Sub Index (0 ~ 9)", 89, 35, 80, 10},
    {TemplateTabCtl::SubIndex, Kind::Edit, "", 172, 34, 30, 12, kNumber | kDisabled},
    {TemplateTabCtl::DeleteMultiple, Kind::Check, "Delete Multiple IDs", 89, 51, 80, 10},
    {TemplateTabCtl::LastUserId, Kind::Edit, "", 172, 50, 30, 12, kNumber | kDisabled},
    {TemplateTabCtl::Read, Kind::Button, "Read", 208, 17, 44, 14},
    {TemplateTabCtl::Delete, Kind::Button, "Delete", 208, 36, 44, 14},
};

constexpr std::initializer_list<int> kScanLocked = {TemplateTabCtl::Scan, TemplateTabCtl::Read, TemplateTabCtl::Delete,
                                                    TemplateTabCtl::UserId};

}  // namespace

CTemplateTab::CTemplateTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Template")) {
    const DialogUnits du = build_controls(this, kPage);
    name_controls(this,
                  {{TemplateTabCtl::SubIndex, "Sub index"}, {TemplateTabCtl::LastUserId, "Last user ID to delete"}});
    setFixedSize(du.size(266, 81));
    dx_.number(TemplateTabCtl::UserId, &userId_, 0, 0xFFFFFFFFu);
    dx_.number(TemplateTabCtl::SubIndex, &subIndex_, 0, FPM_MAX_TEMPLATES_PER_USER - 1);
    dx_.number(TemplateTabCtl::LastUserId, &lastId_, 0, 0xFFFFFFFFu);
    dx_.check(TemplateTabCtl::UseSubIndex, &useSubIndex_);
    dx_.check(TemplateTabCtl::DeleteMultiple, &useRange_);
    dx_.show();

    connect(ctl<QAbstractButton>(this, TemplateTabCtl::UseSubIndex), &QAbstractButton::clicked, this,
            &CTemplateTab::subIndexClicked);
    connect(ctl<QAbstractButton>(this, TemplateTabCtl::DeleteMultiple), &QAbstractButton::clicked, this,
            &CTemplateTab::multipleClicked);
    connect(ctl<QAbstractButton>(this, TemplateTabCtl::Scan), &QAbstractButton::clicked, this, &CTemplateTab::scan);
    connect(ctl<QAbstractButton>(this, TemplateTabCtl::Cancel), &QAbstractButton::clicked, this,
            [] { jobs::cancel(); });
    connect(ctl<QAbstractButton>(this, TemplateTabCtl::Read), &QAbstractButton::clicked, this, &CTemplateTab::read);
    connect(ctl<QAbstractButton>(this, TemplateTabCtl::Delete), &QAbstractButton::clicked, this, &CTemplateTab::remove);
}

void CTemplateTab::setUserId(std::uint32_t id) {
    userId_ = id;
    set_text(this, TemplateTabCtl::UserId, QString::number(id));
}

// The two boxes exclude each other; each one's edit box is usable while it is set.
void CTemplateTab::subIndexClicked() {
    if (ctl<QAbstractButton>(this, TemplateTabCtl::UseSubIndex)->isChecked())
        ctl<QAbstractButton>(this, TemplateTabCtl::DeleteMultiple)->setChecked(false);
    showBoxes();
}

void CTemplateTab::multipleClicked() {
    if (ctl<QAbstractButton>(this, TemplateTabCtl::DeleteMultiple)->isChecked())
        ctl<QAbstractButton>(this, TemplateTabCtl::UseSubIndex)->setChecked(false);
    showBoxes();
}

void CTemplateTab::showBoxes() {
    enable(this, TemplateTabCtl::SubIndex, ctl<QAbstractButton>(this, TemplateTabCtl::UseSubIndex)->isChecked());
    enable(this, TemplateTabCtl::LastUserId, ctl<QAbstractButton>(this, TemplateTabCtl::DeleteMultiple)->isChecked());
}

void CTemplateTab::scan() {
    COrvantaMainView* view = mainView();
    view->keepFocus();
    enable(this, kScanLocked, false);
    view->focusCancel(control(this, TemplateTabCtl::Cancel));
    view->handOver(
        [this, view] {
            view->showMessage(msg::kPlaceFinger);
            const fpmjobs::ScannedTemplate t = fpmjobs::scanTemplate(jobs::progress());
            const int rc = jobs::note(t.rc);
            if (rc != 0) {
                view->showError(rc);
                if (!jobs::skips_live_image(rc)) view->readLiveImage();
            } else {
                view->showText(QString::asprintf("Scan succeed: %u", t.quality));
                const int saved = jobs::save_template_file(view, t.data.data(),
                                                           static_cast<std::uint32_t>(t.data.size()));
                // A file that could not be written is said so; the scan's message would hide the loss.
                if (saved == FPM_ERR_FILE) view->showError(saved);
                if (saved != 0) view->readLiveImage();
            }
            later_ui(this, [this] { enable(this, kScanLocked, true); });
        },
        "scanning a template");
}

void CTemplateTab::read() {
    if (!dx_.take()) return;
    const std::uint32_t user = userId_;
    const bool one = useSubIndex_ != 0;
    const auto sub = static_cast<std::uint8_t>(subIndex_);
    COrvantaMainView* view = mainView();
    // Locked like the scan. Cancel stays: it stops the job before the transfer and between the
    // files (it sends nothing, there being no finger wait).
    view->keepFocus();
    enable(this, kScanLocked, false);
    view->focusCancel(control(this, TemplateTabCtl::Cancel));
    view->handOver(
        [this, view, user, one, sub] {
            readTemplates(view, user, one, sub);
            later_ui(this, [this] { enable(this, kScanLocked, true); });
        },
        "reading templates");
}

void CTemplateTab::readTemplates(COrvantaMainView* view, std::uint32_t user, bool one, std::uint8_t sub) {
    fpmjobs::TemplateSet set;
    const int rc = jobs::note(fpmjobs::readTemplates(user, one, sub, set, jobs::progress()));
    if (rc != 0) return view->showError(rc);
    view->showText(QString::asprintf("Read succeed: %u template(s)", set.count));
    for (std::uint32_t i = 0; i < set.count; ++i) {
        if (jobs::cancelled()) return view->showError(FPM_ERR_CANCELED);
        // A dialog closed with Cancel skips that template.
        const int saved = jobs::save_template_file(view, set.data.data() + std::size_t{i} * set.size, set.size);
        if (saved == FPM_ERR_FILE) view->showError(saved);
    }
}

void CTemplateTab::remove() {
    if (!dx_.take()) return;
    COrvantaMainView* view = mainView();
    const std::uint32_t user = userId_, last = lastId_;
    const int sub = subIndex_;
    const bool one = useSubIndex_ != 0, range = useRange_ != 0;
    // A range that runs backwards is refused before anything is sent, as fpmctl refuses it.
    if (!one && range && last < user) {
        QMessageBox::warning(
            window(), QString::fromUtf8(message_text(msg::kTitle)),
            QStringLiteral("The last ID of the range (%1) is below its first (%2).").arg(last).arg(user));
        control(this, TemplateTabCtl::LastUserId)->setFocus();
        return;
    }
    view->keepFocus();
    enable(this, kScanLocked, false);
    fpmjobs::TemplateDeletion what;
    what.kind = one     ? fpmjobs::TemplateDeletion::OneTemplate
                : range ? fpmjobs::TemplateDeletion::Range
                        : fpmjobs::TemplateDeletion::User;
    what.userID = user;
    what.subID = static_cast<std::uint8_t>(sub);
    what.lastID = last;
    view->handOver(
        [this, view, what] {
            const fpmjobs::DeletionOutcome out = fpmjobs::deleteTemplates(what);
            const int rc = jobs::note(out.rc);
            if (rc == 0) {
                switch (what.kind) {
                case fpmjobs::TemplateDeletion::OneTemplate:
                    view->showText(
                        QString::asprintf("%d th template of ID %u is deleted", int{what.subID}, what.userID));
                    view->removeTemplate(what.userID, what.subID);
                    break;
                case fpmjobs::TemplateDeletion::Range:
                    view->showText(QString::asprintf("%u template(s) are deleted", out.deleted));
                    view->removeUsers(what.userID, what.lastID);
                    break;
                case fpmjobs::TemplateDeletion::User:
                    view->showText(QString::asprintf("ID %u is deleted", what.userID));
                    view->removeUser(what.userID);
                    break;
                }
            }
            // Without its answer the templates may be gone or not: the list is read again.
            if (rc != 0 && is_link_failure(rc)) view->relistAfterUncleanJob(rc);
            else if (rc != 0) view->showError(rc);
            later_ui(this, [this] { enable(this, kScanLocked, true); });
        },
        "deleting templates");
}

}  // namespace orv
