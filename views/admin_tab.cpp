// SPDX-License-Identifier: Apache-2.0
#include "views/admin_tab.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "texts/strings.hpp"
#include "views/admin_tab_ctl.hpp"
#include "views/main_view.hpp"

namespace orv {
namespace {

// Dialog 229, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Group, "User ID", 7, 4, 72, 30},
    {AdminTabCtl::UserId, Kind::Edit, "", 14, 16, 58, 12, kNumber},
    {AdminTabCtl::ClearAll, Kind::Button, "Clear All", 14, 42, 58, 14},
    {0, Kind::Label, "Admin Level", 88, 8, 58, 8, 0, nullptr, AdminTabCtl::AdminLevel},
    {AdminTabCtl::AdminLevel, Kind::Combo, "", 148, 6, 64, 12, 0, kAdminLevelItems},
    {AdminTabCtl::ChangeAdminLevel, Kind::Button, "Change", 216, 5, 43, 14},
    {0, Kind::Label, "Security Level", 88, 26, 58, 8, 0, nullptr, AdminTabCtl::SecurityLevel},
    {AdminTabCtl::SecurityLevel, Kind::Combo, "", 148, 24, 64, 12, 0, kSecurityLevelItems},
    {AdminTabCtl::ChangeSecurityLevel, Kind::Button, "Change", 216, 23, 43, 14},
    {0, Kind::Label, "Auth Type", 88, 44, 58, 8, 0, nullptr, AdminTabCtl::AuthType},
    {AdminTabCtl::AuthType, Kind::Combo, "", 148, 42, 64, 12, 0, "Fingerprint|Bypass|Reject"},
    {AdminTabCtl::ChangeAuthType, Kind::Button, "Change", 216, 41, 43, 14},
    {0, Kind::Label, "Entrance Limit", 88, 62, 58, 8, 0, nullptr, AdminTabCtl::EntranceLimit},
    {AdminTabCtl::EntranceLimit, Kind::Combo, "", 148, 60, 64, 12, 0, "Infinite|1|2|3|4|5|6|7"},
    {AdminTabCtl::ChangeEntranceLimit, Kind::Button, "Change", 216, 59, 43, 14},
};

// Position of "Reject" in the list of control 1012; auth_item() and changeAuthType() both depend
// on it.
constexpr int kRejectItem = 2;

// An unknown type gives -1, which leaves the list without a selection and which change() refuses
// to send.
int auth_item(std::uint32_t type) {
    switch (type) {
    case FPM_AUTH_FINGERPRINT: return 0;
    case FPM_AUTH_BYPASS: return 1;
    case FPM_AUTH_REJECT: return kRejectItem;
    default: return -1;
    }
}

}  // namespace

CAdminTab::CAdminTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("User Level")), dx_(this) {
    build_controls(this, kPage);
    name_controls(this, {{AdminTabCtl::UserId, "User ID"},
                         {AdminTabCtl::ChangeAdminLevel, "Change admin level"},
                         {AdminTabCtl::ChangeSecurityLevel, "Change security level"},
                         {AdminTabCtl::ChangeAuthType, "Change auth type"},
                         {AdminTabCtl::ChangeEntranceLimit, "Change entrance limit"}});
    dx_.number(AdminTabCtl::UserId, &userId_, 0u, 0xFFFFFFFFu);
    dx_.combo(AdminTabCtl::AdminLevel, &admin_);
    dx_.combo(AdminTabCtl::SecurityLevel, &security_);
    dx_.combo(AdminTabCtl::AuthType, &auth_);
    dx_.combo(AdminTabCtl::EntranceLimit, &limit_);
    dx_.show();
    connect(ctl<QLineEdit>(this, AdminTabCtl::UserId), &QLineEdit::textEdited, this, &CAdminTab::readRules);
    connect(ctl<QPushButton>(this, AdminTabCtl::ChangeAdminLevel), &QPushButton::clicked, this,
            &CAdminTab::changeAdminLevel);
    connect(ctl<QPushButton>(this, AdminTabCtl::ChangeSecurityLevel), &QPushButton::clicked, this,
            &CAdminTab::changeSecurityLevel);
    connect(ctl<QPushButton>(this, AdminTabCtl::ChangeAuthType), &QPushButton::clicked, this,
            &CAdminTab::changeAuthType);
    connect(ctl<QPushButton>(this, AdminTabCtl::ChangeEntranceLimit), &QPushButton::clicked, this,
            &CAdminTab::changeEntranceLimit);
    connect(ctl<QPushButton>(this, AdminTabCtl::ClearAll), &QPushButton::clicked, this, &CAdminTab::clearAll);
}

void CAdminTab::setUserId(std::uint32_t id) {
    set_text(this, AdminTabCtl::UserId, QString::asprintf("%u", id));
    readRules();
}

struct CAdminTab::Rules {
    std::uint32_t id = 0;
    int admin = -1, security = -1, limit = -1;  // -1: not read
    bool haveAuth = false;
    int auth = -1;  // the list position (-1: a type the list does not show)
};

void CAdminTab::readRules() {
    // While the ID is being typed an empty or partial box is no error: nothing is read.
    long long id = 0;
    if (!parse_number(text(this, AdminTabCtl::UserId), 0, 0xFFFFFFFFLL, &id)) return;
    userId_ = static_cast<std::uint32_t>(id);
    if (reading_) {
        readAgain_ = true;
        return;
    }
    startReading(userId_);
}

void CAdminTab::startReading(std::uint32_t id) {
    reading_ = true;
    readAgain_ = false;
    session().submit(
        this,
        [id](ModuleSession::Job& job) {
            // A module that does not answer is asked once, not four times.
            const fpmjobs::UserRules read = fpmjobs::readUserRules(id);
            job.note(read.rc);
            Rules r;
            r.id = id;
            if (read.haveAdmin) r.admin = static_cast<int>(read.adminLevel);
            if (read.haveSecurity) r.security = static_cast<int>(read.securityLevel);
            r.haveAuth = read.haveAuth;
            if (read.haveAuth) r.auth = auth_item(read.authType);
            if (read.haveLimit) r.limit = static_cast<int>(read.entranceLimit);
            return r;
        },
        [this](Rules r) { rulesArrived(r); }, {"reading a user's rules"});
}

void CAdminTab::rulesArrived(const Rules& r) {
    reading_ = false;
    if (readAgain_ && r.id != userId_) return startReading(userId_);
    readAgain_ = false;
    if (r.admin >= 0) admin_ = r.admin;
    if (r.security >= 0) security_ = r.security;
    if (r.haveAuth) auth_ = r.auth;
    if (r.limit >= 0) limit_ = r.limit;
    showRules();
    Q_EMIT rulesRead(r.id);
}

void CAdminTab::showRules() {
    // The box keeps what the operator typed; only the lists are redrawn.
    const std::pair<int, int> lists[] = {{AdminTabCtl::AdminLevel, admin_},
                                         {AdminTabCtl::SecurityLevel, security_},
                                         {AdminTabCtl::AuthType, auth_},
                                         {AdminTabCtl::EntranceLimit, limit_}};
    for (auto [id, index] : lists)
        if (auto* c = ctl<QComboBox>(this, id)) c->setCurrentIndex(index);
}

bool CAdminTab::take() { return dx_.take(); }

// A return code of 0 means success; success is the number of the message to show in that case.
void CAdminTab::report(int rc, int success) {
    if (rc != 0) mainView()->showError(rc);
    else mainView()->showMessage(success);
}

bool CAdminTab::change(const int& item, fpmjobs::Rule rule, int success, std::uint32_t (*value)(int)) {
    if (!take()) return false;
    if (item < 0) {
        report(FPM_ERR_INVALID_PARAM, success);
        return false;
    }
    const std::uint32_t user = userId_;
    const std::uint32_t v = value ? value(item) : static_cast<std::uint32_t>(item);
    const int chosen = item;
    session().submit(
        this, [rule, user, v] { return fpmjobs::setUserRule(rule, user, v); },
        [this, success, rule, user, chosen](int rc) {
            report(rc, success);
            if (rc != 0) return;
            // The list's row follows the levels it shows.
            if (rule == fpmjobs::Rule::AdminLevel)
                mainView()->setUserAdminLevel(user, static_cast<std::uint32_t>(chosen));
            else if (rule == fpmjobs::Rule::SecurityLevel)
                mainView()->setUserSecurityLevel(user, static_cast<std::uint32_t>(chosen));
        },
        {"changing a user's rule"});
    return true;
}

void CAdminTab::changeAdminLevel() { change(admin_, fpmjobs::Rule::AdminLevel, msg::kAdminLevelChanged); }

void CAdminTab::changeSecurityLevel() { change(security_, fpmjobs::Rule::SecurityLevel, msg::kSecurityLevelChanged); }

void CAdminTab::changeAuthType() {
    change(auth_, fpmjobs::Rule::AuthType, msg::kAuthTypeChanged, [](int item) {
        return item == kRejectItem ? std::uint32_t{FPM_AUTH_REJECT} : static_cast<std::uint32_t>(item);
    });
}

void CAdminTab::changeEntranceLimit() { change(limit_, fpmjobs::Rule::EntranceLimit, msg::kEntranceLimitChanged); }

void CAdminTab::clearAll() {
    if (!ask_first(this, QStringLiteral("Do you really want to clear the administrator level of every user?"))) return;
    struct Cleared {
        int rc = 0;
        int admin = -1;
    };
    const std::uint32_t user = userId_;
    session().submit(
        this,
        [user](ModuleSession::Job& job) {
            Cleared c;
            // The job gives the module a moment before the list is read (on this thread, not the window's).
            c.rc = job.note(fpmjobs::clearAllAdminLevels(user, &c.admin));
            return c;
        },
        [this](Cleared c) {
            if (c.rc != 0) return mainView()->showError(c.rc);
            if (c.admin >= 0) {
                admin_ = c.admin;
                showRules();
            }
            mainView()->showMessage(msg::kAdminLevelsCleared);
            mainView()->refreshUserList();
        },
        {"clearing the administrator levels"});
}

}  // namespace orv
