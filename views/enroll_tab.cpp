// SPDX-License-Identifier: Apache-2.0
#include "views/enroll_tab.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>

#include <array>
#include <iterator>

#include "app/session.hpp"
#include "app/strings.hpp"
#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "views/main_tab.hpp"
#include "views/main_view.hpp"

namespace orv {
namespace {

// Dialog 209, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Label, "User ID", 7, 9, 30, 8, 0, nullptr, 1732},
    {1732, Kind::Edit, "", 38, 7, 98, 12, kNumber},
    {0, Kind::Label, "Option", 7, 24, 30, 8, 0, nullptr, 1733},
    {1733, Kind::Combo, "", 38, 22, 98, 12, 0,
     "None|Auto ID|Add New|Check ID|Check Finger|Check Finger Auto ID|Add Duress"},
    {0, Kind::Label, "Method", 7, 39, 30, 8, 0, nullptr, 1734},
    {1734, Kind::Combo, "", 38, 37, 98, 12, 0, "Scan|Template|Image"},
    {1736, Kind::Check, "Admin's Verification", 7, 53, 110, 10},
    {0, Kind::Label, "Enroll Mode", 141, 9, 49, 8, 0, nullptr, 1020},
    {1020, Kind::Combo, "", 191, 7, 69, 12, 0, "1 Time|2 Times I|2 Times II|2 Templates I|2 Templates II"},
    {0, Kind::Label, "Displacement", 141, 24, 49, 8, 0, nullptr, 1023},
    {1023, Kind::Combo, "", 191, 22, 69, 12, 0,
     "No Check|1 mm|2 mm|3 mm|4 mm|5 mm|6 mm|7 mm|8 mm|9 mm|10 mm"},
    {0, Kind::Label, "Image Quality", 141, 39, 49, 8, 0, nullptr, 1029},
    {1029, Kind::Combo, "", 191, 37, 69, 12, 0, "Weak|Moderate|Strong|Strongest"},
    {0, Kind::Label, "Provisional", 141, 54, 49, 8, 0, nullptr, 1032},
    {1032, Kind::Combo, "", 191, 52, 69, 12, 0, "Off|On"},
    {1125, Kind::Button, "&Enroll", 7, 66, 60, 14},
    {1119, Kind::Button, "&Cancel", 71, 66, 60, 14},
    {1735, Kind::Button, "&Fix Prov.", 135, 66, 60, 14},
    {1219, Kind::Button, "Save Option", 199, 66, 61, 14},
};

constexpr std::initializer_list<int> kJobControls = {1125, 1119, 1735, 1219, 1732, 1734,
                                                     1733, 1736, 1020, 1029, 1023, 1032};

// The option byte of each entry of the option list.
constexpr std::uint8_t kOptions[] = {FPM_ENROLL_OPTION_NONE,         FPM_ENROLL_OPTION_AUTO_ID,
                                     FPM_ENROLL_OPTION_ADD_NEW,      FPM_ENROLL_OPTION_CHECK_ID,
                                     FPM_ENROLL_OPTION_CHECK_FINGER, FPM_ENROLL_OPTION_CHECK_FINGER_AUTO_ID,
                                     FPM_ENROLL_OPTION_ADD_DURESS};

// The parameter lists: control, parameter.
struct ParameterList {
    int control;
    int parameter;
};
constexpr ParameterList kLists[] = {
    {1020, FPM_PARAM_ENROLL_MODE},
    {1023, FPM_PARAM_ENROLL_DISPLACEMENT},
    {1029, FPM_PARAM_IMAGE_QUALITY},
    {1032, FPM_PARAM_PROVISIONAL_ENROLL},
};

// List entry <-> parameter value. The enrol mode jumps from "2 Times II" (0x32) to 0x41.
std::uint32_t value_of(int parameter, int index) {
    if (parameter == FPM_PARAM_ENROLL_MODE && index >= 3) return 0x3E + static_cast<std::uint32_t>(index);
    return 0x30 + static_cast<std::uint32_t>(index);
}

int index_of(int parameter, std::uint32_t value) {
    const long long v = value;
    if (parameter == FPM_PARAM_ENROLL_MODE && v >= 0x41) return static_cast<int>(v - 0x3E);
    return static_cast<int>(v - 0x30);
}

}  // namespace

CEnrollTab::CEnrollTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Advanced Enroll")) {
    const DialogUnits du = build_controls(this, kPage);
    setFixedSize(du.size(266, 81));
    dx_.number(1732, &userId_, 0, 0xFFFFFFFFu);
    dx_.combo(1733, &option_);
    dx_.combo(1734, &source_);
    dx_.check(1736, &admin_);
    dx_.combo(1020, &mode_);
    dx_.combo(1023, &displacement_);
    dx_.combo(1029, &quality_);
    dx_.combo(1032, &provisional_);
    dx_.show();

    for (const ParameterList& l : kLists) {
        const int list = l.control;
        connect(ctl<QComboBox>(this, list), &QComboBox::activated, this, [this, list] { parameterChosen(list); });
    }
    connect(ctl<QAbstractButton>(this, 1125), &QAbstractButton::clicked, this, &CEnrollTab::enroll);
    connect(ctl<QAbstractButton>(this, 1119), &QAbstractButton::clicked, this, [] { jobs::cancel(); });
    connect(ctl<QAbstractButton>(this, 1735), &QAbstractButton::clicked, this, &CEnrollTab::fixProvisional);
    connect(ctl<QAbstractButton>(this, 1219), &QAbstractButton::clicked, this, &CEnrollTab::saveOption);
}

void CEnrollTab::setUserId(std::uint32_t id) {
    userId_ = id;
    set_text(this, 1732, QString::number(id));
}

void CEnrollTab::onActivate() {
    // The session runs the reading after whatever runs now (the receive-only mode of the "Main"
    // page ends when the page is left), and the lists follow when it has ended.
    struct Values {
        int rc = 0;
        std::array<std::uint32_t, std::size(kLists)> v{};
    };
    session().submit(this, [](ModuleSession::Job& job) {
        Values out;
        int ids[std::size(kLists)];
        for (std::size_t i = 0; i < std::size(kLists); ++i) ids[i] = kLists[i].parameter;
        out.rc = job.note(fpmjobs::readParameters(static_cast<int>(std::size(kLists)), ids, out.v.data()));
        return out;
    }, [this](Values r) {
        if (r.rc != 0) return;
        for (std::size_t i = 0; i < std::size(kLists); ++i) {
            auto* c = ctl<QComboBox>(this, kLists[i].control);
            const int index = index_of(kLists[i].parameter, r.v[i]);
            // A value outside the list (or a parameter the module lacks) leaves the list as it was.
            if (index >= 0 && index < c->count()) c->setCurrentIndex(index);
        }
        Q_EMIT listsRead();
    }, {"reading the enrolment parameters"});
}

void CEnrollTab::parameterChosen(int list) {
    for (const ParameterList& l : kLists) {
        if (l.control != list) continue;
        const int index = ctl<QComboBox>(this, list)->currentIndex();
        if (index < 0) return;
        // The module keeps the value until it is reset, unless "Save Option" stores it.
        const int parameter = l.parameter;
        const std::uint32_t value = value_of(l.parameter, index);
        session().submit(this, [parameter, value] { return fpmjobs::writeParameter(parameter, value); },
                         {"writing an enrolment parameter"});
    }
}

void CEnrollTab::enableJob(bool on) { enable(this, kJobControls, on); }

void CEnrollTab::enroll() {
    if (!dx_.take()) return;
    jobs::EnrollRequest q;
    q.userID = userId_;
    q.option = option_ >= 0 && option_ < static_cast<int>(std::size(kOptions)) ? kOptions[option_] : FPM_ENROLL_OPTION_NONE;
    q.source = static_cast<Source>(source_ < 0 ? 0 : source_);
    q.adminVerification = admin_ != 0;
    COrvantaMainView* view = mainView();
    view->keepFocus();
    enableJob(false);
    view->handOver([this, view, q] {
        jobs::run_enroll(view, q, [this, view](bool on) {
            later_ui(this, [this, view, on] {
                enable(this, 1119, on);
                if (on) view->focusCancel(control(this, 1119));
            });
        });
    }, "enrolling");
    // The session says when the enrolment has ended: the page comes back then.
    watchJobEnd();
}

void CEnrollTab::watchJobEnd() {
    disconnect(jobEnd_);
    jobEnd_ = connect(&session(), &ModuleSession::jobFinished, this, [this] {
        if (session().jobRunning()) return;
        disconnect(jobEnd_);
        enableJob(true);
        Q_EMIT jobEnded();
    });
}

void CEnrollTab::fixProvisional() {
    COrvantaMainView* view = mainView();
    session().submit(this, [] { return fpmjobs::fixProvisionalTemplates(); }, [view](int rc) {
        if (rc == 0) view->showMessage(58032);
        else view->showError(rc);
    }, {"fixing the provisional templates"});
}

void CEnrollTab::saveOption() {
    COrvantaMainView* view = mainView();
    session().submit(this, [] { return fpmjobs::saveParameters(); }, [view](int rc) {
        if (rc == 0) view->showMessage(msg::kSaveSuccess);
        else view->showError(rc);
    }, {"saving the options"});
}

}  // namespace orv
