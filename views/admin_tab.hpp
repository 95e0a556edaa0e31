// SPDX-License-Identifier: Apache-2.0
// CAdminTab: the "User Level" page of the main view (dialog 229): one user's access rules
// (administrator level, security level, authentication type, entrance limit), each with its
// "Change" button, and "Clear All" for every administrator level. Every action is one or a few
// short module commands on the session thread; outcomes go to the main view's message line.
#pragma once

#include <cstdint>

#include "app/dialog.hpp"
#include "jobs/user_rules.h"
#include "views/property_page.hpp"

namespace orv {

class CAdminTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CAdminTab(COrvantaMainView* view);

    // The user list's click: the ID goes into the box and the user's rules are read.
    void setUserId(std::uint32_t id) override;

    // Reads the four rules of the user in the box (as the ID is typed). One reading runs at a time;
    // keys typed meanwhile make one more reading, of the ID the box holds when it ends. rulesRead()
    // follows each reading.
    void readRules();
    bool reading() const { return reading_; }

    // The four "Change" buttons and "Clear All".
    void changeAdminLevel();     // AdminTabCtl::ChangeAdminLevel
    void changeSecurityLevel();  // AdminTabCtl::ChangeSecurityLevel
    void changeAuthType();       // AdminTabCtl::ChangeAuthType
    void changeEntranceLimit();  // AdminTabCtl::ChangeEntranceLimit
    void clearAll();             // AdminTabCtl::ClearAll

    std::uint32_t userId() const { return userId_; }

Q_SIGNALS:
    void rulesRead(std::uint32_t userID);

private:
    struct Rules;
    void startReading(std::uint32_t id);
    void rulesArrived(const Rules& r);
    // Takes the page's values; false when the ID box holds no valid number (the operator was told).
    bool take();
    void showRules();
    // Reports one rule change: the success message or the error text.
    void report(int rc, int success);
    // Takes the page's values and writes list position `item` (through `value`, when given) as
    // `rule` of the user in the box; a list without a selection is refused. Returns whether the
    // request went out.
    bool change(const int& item, fpmjobs::Rule rule, int success, std::uint32_t (*value)(int) = nullptr);

    DataExchange dx_;
    std::uint32_t userId_ = 0;
    int admin_ = -1;
    int security_ = -1;
    int auth_ = -1;  // list position: "Reject" (2) is the module's value 3
    int limit_ = -1;
    bool reading_ = false;    // a reading is queued or runs
    bool readAgain_ = false;  // the box changed since it was asked for
};

}  // namespace orv
