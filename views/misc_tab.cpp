// SPDX-License-Identifier: Apache-2.0
#include "views/misc_tab.hpp"

#include <QApplication>
#include <QPushButton>

#include "app/application.hpp"
#include "app/comm_test.hpp"
#include "app/dialog.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "texts/strings.hpp"
#include "views/blacklist_dialog.hpp"
#include "views/main_view.hpp"
#include "views/misc_tab_ctl.hpp"

namespace orv {
namespace {

// Dialog 212, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Group, "Sensor", 7, 4, 78, 32},
    {MiscTabCtl::Calibrate, Kind::Button, "Calibrate", 16, 16, 60, 14},
    {0, Kind::Group, "Module", 92, 4, 167, 32},
    {MiscTabCtl::Reset, Kind::Button, "Reset", 100, 16, 48, 14},
    {MiscTabCtl::CommTest, Kind::Button, "Comm Test", 154, 16, 48, 14},
    {MiscTabCtl::PowerOff, Kind::Button, "Power Off", 208, 16, 44, 14},
    {0, Kind::Group, "Blacklist", 7, 42, 78, 32},
    {MiscTabCtl::Edit, Kind::Button, "Edit", 16, 54, 60, 14},
};

}  // namespace

CMiscTab::CMiscTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Misc")) {
    build_controls(this, kPage);
    connect(ctl<QPushButton>(this, MiscTabCtl::Calibrate), &QPushButton::clicked, this, &CMiscTab::calibrate);
    connect(ctl<QPushButton>(this, MiscTabCtl::Reset), &QPushButton::clicked, this, &CMiscTab::reset);
    connect(ctl<QPushButton>(this, MiscTabCtl::PowerOff), &QPushButton::clicked, this, &CMiscTab::powerOff);
    connect(ctl<QPushButton>(this, MiscTabCtl::CommTest), &QPushButton::clicked, this, &CMiscTab::commTest);
    connect(ctl<QPushButton>(this, MiscTabCtl::Edit), &QPushButton::clicked, this, &CMiscTab::editBlacklist);
}

// A code of 0 shows the given success message; any other code shows the text for that error.
void CMiscTab::report(int rc, int success) {
    if (rc != 0) mainView()->showError(rc);
    else mainView()->showMessage(success);
}

void CMiscTab::calibrate() {
    submit([](ModuleSession::Job& job) { return job.note(fpmjobs::calibrateSensor()); }, msg::kCalibrated,
           "calibrating the sensor");
}

void CMiscTab::reset() {
    if (!ask_first(this, QStringLiteral("Do you really want to reset the module?"))) return;
    submit([](ModuleSession::Job& job) { return job.note(fpmjobs::resetModule()); }, msg::kModuleReset,
           "resetting the module");
}

void CMiscTab::powerOff() {
    if (!ask_first(this, QStringLiteral("Do you really want to turn the module off? It answers nothing more until "
                                        "it is powered on again.")))
        return;
    submit([](ModuleSession::Job& job) { return job.note(fpmjobs::powerOffModule()); }, msg::kTurnedOff,
           "turning the module off");
}

void CMiscTab::submit(std::function<int(ModuleSession::Job&)> work, int success, const char* what) {
    // The buttons wait for the outcome; the window goes on serving events meanwhile.
    setEnabled(false);
    session().submit(this, std::move(work),
                     [this, success](int rc) {
                         setEnabled(true);
                         report(rc, success);
                     },
                     {what});
}

void CMiscTab::commTest() {
    CCommTestDlg dlg(COrvantaApp::instance(), window());
    dlg.exec();
}

void CMiscTab::editBlacklist() {
    CBlacklistDialog dlg(window());
    dlg.exec();
}

}  // namespace orv
