// SPDX-License-Identifier: Apache-2.0
// CMiscTab: the "Misc" page of the main view (dialog 212): calibrate the sensor, reset the module,
// turn it off, test the communication, and edit the blacklist. Each button's commands run on the
// module session; outcomes go to the main view's message line.
#pragma once

#include <functional>

#include "app/session.hpp"
#include "views/property_page.hpp"

namespace orv {

class CMiscTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CMiscTab(COrvantaMainView* view);

    void calibrate();      // MiscTabCtl::Calibrate "Calibrate"
    void reset();          // MiscTabCtl::Reset "Reset"
    void powerOff();       // MiscTabCtl::PowerOff "Power Off"
    void commTest();       // MiscTabCtl::CommTest "Comm Test"
    void editBlacklist();  // MiscTabCtl::Edit "Edit"

private:
    void report(int rc, int success);
    // Runs `work` on the session with the page disabled, then reports its return code.
    void submit(std::function<int(ModuleSession::Job&)> work, int success, const char* what);
};

}  // namespace orv
