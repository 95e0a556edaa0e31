// CMiscTab: the "Misc" page of the main view (dialog 212): calibrate the sensor, reset the module,
// turn it off, test the communication, and edit the blacklist. Each button acts at once on the
// window thread; outcomes go to the main view's message line.
#pragma once

#include "views/property_page.hpp"

namespace orv {

class CMiscTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CMiscTab(COrvantaMainView* view);

    void calibrate();      // 1246 "Calibrate"
    void reset();          // 1002 "Reset"
    void powerOff();       // 1009 "Power Off"
    void commTest();       // 1006 "Comm Test"
    void editBlacklist();  // 1003 "Edit"

private:
    void report(int rc, int success);
};

}  // namespace orv
