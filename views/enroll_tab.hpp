// SPDX-License-Identifier: Apache-2.0
// CEnrollTab: the "Advanced Enroll" page of the main view (dialog 209): an enrolment with every
// option (enrol option, fingerprint source, administrator verification), the four module parameters
// that shape it (read when the page is shown, written when changed), "&Fix Prov." and "Save Option".
#pragma once

#include <cstdint>

#include "app/dialog.hpp"
#include "views/property_page.hpp"

namespace orv {

class CEnrollTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CEnrollTab(COrvantaMainView* view);

    void setUserId(std::uint32_t id) override;
    // Reads the enrol mode, displacement, image quality and provisional enrolment from the module
    // (after the job that runs, if any); listsRead() follows.
    void onActivate() override;

Q_SIGNALS:
    // The four lists show what the module holds.
    void listsRead();
    // The page's enrolment has ended (whatever its outcome) and the page is usable again.
    void jobEnded();

private:
    void enableJob(bool on);
    void watchJobEnd();
    void parameterChosen(int list);
    void enroll();
    void fixProvisional();
    void saveOption();

    DataExchange dx_{this};
    std::uint32_t userId_ = 0;
    int option_ = 1;  // "Auto ID"
    int source_ = 0;
    int admin_ = 0;
    int mode_ = 0, displacement_ = 0, quality_ = 0, provisional_ = 0;
    QMetaObject::Connection jobEnd_;
};

}  // namespace orv
