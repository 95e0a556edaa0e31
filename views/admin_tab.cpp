// SPDX-License-Identifier: Apache-2.0
#include "views/admin_tab.hpp"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <utility>

#include "app/session.hpp"
#include "app/strings.hpp"
#include "fpm/fpm.h"
#include "views/main_view.hpp"

namespace orv {
namespace {

// Dialog 229, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Group, "User ID", 7, 4, 72, 30},
    {1727, Kind::Edit, "", 14, 16, 58, 12, kNumber},
    {1729, Kind::Button, "Clear All", 14, 42, 58, 14},
    {0, Kind::Label, "Admin Level", 88, 8, 58, 8, 0, nullptr, 1730},
    {1730, Kind::Combo, "", 148, 6, 64, 12, 0, "None|Enroll|Delete|All"},
    {1728, Kind::Button, "Change", 216, 5, 43, 14},
    {0, Kind::Label, "Security Level", 88, 26, 58, 8, 0, nullptr, 1011},
    {1011, Kind::Combo, "", 148, 24, 64, 12, 0,
     "Default|1/1,000|3/10,000|1/10,000|3/100,000|1/100,000|3/1,000,000|1/1,000,000|3/10,000,000|"
     "1/10,000,000|3/100,000,000|1/100,000,000|3/1,000|1/100"},
    {1002, Kind::Button, "Change", 216, 23, 43, 14},
    {0, Kind::Label, "Auth Type", 88, 44, 58, 8, 0, nullptr, 1012},
    {1012, Kind::Combo, "", 148, 42, 64, 12, 0, "Fingerprint|Bypass|Reject"},
    {1003, Kind::Button, "Change", 216, 41, 43, 14},
    {0, Kind::Label, "Entrance Limit", 88, 62, 58, 8, 0, nullptr, 1013},
    {1013, Kind::Combo, "", 148, 60, 64, 12, 0, "Infinite|1|2|3|4|5|6|7"},
    {1004, Kind::Button, "Change", 216, 59, 43, 14},
};

constexpr int kRejectItem = 2;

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
    name_controls(this, {{1727, "User ID"},
                         {1728, "Change admin level"},
                         {1002, "Change security level"},
                         {1003, "Change auth type"},
                         {1004, "Change entrance limit"}});
    dx_.number(1727, &userId_, 0u, 0xFFFFFFFFu);
    dx_.combo(1730, &admin_);
    dx_.combo(1011, &security_);
    dx_.combo(1012, &auth_);
    dx_.combo(1013, &limit_);
    dx_.show();
    connect(ctl<QLineEdit>(this, 1727), &QLineEdit::textEdited, this, &CAdminTab::readRules);
    connect(ctl<QPushButton>(this, 1728), &QPushButton::clicked, this, &CAdminTab::changeAdminLevel);
    connect(ctl<QPushButton>(this, 1002), &QPushButton::clicked, this, &CAdminTab::changeSecurityLevel);
    connect(ctl<QPushButton>(this, 1003), &QPushButton::clicked, this, &CAdminTab::changeAuthType);
    connect(ctl<QPushButton>(this, 1004), &QPushButton::clicked, this, &CAdminTab::changeEntranceLimit);
    connect(ctl<QPushButton>(this, 1729), &QPushButton::clicked, this, &CAdminTab::clearAll);
}

void CAdminTab::setUserId(std::uint32_t id) {
    set_text(this, 1727, QString::asprintf("%u", id));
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
    if (!parse_number(text(this, 1727), 0, 0xFFFFFFFFLL, &id)) return;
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
    session().submit(this, [id](ModuleSession::Job& job) {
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
    }, [this](Rules r) { rulesArrived(r); }, {"reading a user's rules"});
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
    const std::pair<int, int> lists[] = {{1730, admin_}, {1011, security_}, {1012, auth_}, {1013, limit_}};
    for (auto [id, index] : lists)
        if (auto* c = ctl<QComboBox>(this, id)) c->setCurrentIndex(index);
}

bool CAdminTab::take() { return dx_.take(); }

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
    session().submit(this, [rule, user, v] { return fpmjobs::setUserRule(rule, user, v); },
                     [this, success, rule, user, chosen](int rc) {
        report(rc, success);
        if (rc != 0) return;
        // The list's row follows the levels it shows.
        if (rule == fpmjobs::Rule::AdminLevel) mainView()->setUserAdminLevel(user, static_cast<std::uint32_t>(chosen));
        else if (rule == fpmjobs::Rule::SecurityLevel) mainView()->setUserSecurityLevel(user, static_cast<std::uint32_t>(chosen));
    }, {"changing a user's rule"});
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
    session().submit(this, [user](ModuleSession::Job& job) {
        Cleared c;
        // The job gives the module a moment before the list is read (on this thread, not the window's).
        c.rc = job.note(fpmjobs::clearAllAdminLevels(user, &c.admin));
        return c;
    }, [this](Cleared c) {
        if (c.rc != 0) return mainView()->showError(c.rc);
        if (c.admin >= 0) {
            admin_ = c.admin;
            showRules();
        }
        mainView()->showMessage(msg::kAdminLevelsCleared);
        mainView()->refreshUserList();
    }, {"clearing the administrator levels"});
}

}  // namespace orv
