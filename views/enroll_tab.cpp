// SPDX-License-Identifier: Apache-2.0
#include "views/enroll_tab.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QTimer>

#include <array>
#include <iterator>

#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "texts/enroll_choices.hpp"
#include "texts/param_choices.hpp"
#include "texts/strings.hpp"
#include "views/enroll_tab_ctl.hpp"
#include "views/main_tab.hpp"
#include "views/main_view.hpp"

namespace orv {
namespace {

// Dialog 209, 266 x 81 dialog units.
constexpr Control kPage[] = {
    {0, Kind::Label, "User ID", 7, 9, 30, 8, 0, nullptr, EnrollTabCtl::UserId},
    {EnrollTabCtl::UserId, Kind::Edit, "", 38, 7, 98, 12, kNumber},
    {0, Kind::Label, "Option", 7, 24, 30, 8, 0, nullptr, EnrollTabCtl::Option},
    {EnrollTabCtl::Option, Kind::Combo, "", 38, 22, 98, 12, 0, kEnrollOptionItems},
    {0, Kind::Label, "Method", 7, 39, 30, 8, 0, nullptr, EnrollTabCtl::Method},
    {EnrollTabCtl::Method, Kind::Combo, "", 38, 37, 98, 12, 0, "Scan|Template|Image"},
    {EnrollTabCtl::AdminVerification, Kind::Check, "Admin's Verification", 7, 53, 110, 10},
    {0, Kind::Label, "Enroll Mode", 141, 9, 49, 8, 0, nullptr, EnrollTabCtl::EnrollMode},
    {EnrollTabCtl::EnrollMode, Kind::Combo, "", 191, 7, 69, 12},
    {0, Kind::Label, "Displacement", 141, 24, 49, 8, 0, nullptr, EnrollTabCtl::Displacement},
    {EnrollTabCtl::Displacement, Kind::Combo, "", 191, 22, 69, 12},
    {0, Kind::Label, "Image Quality", 141, 39, 49, 8, 0, nullptr, EnrollTabCtl::ImageQuality},
    {EnrollTabCtl::ImageQuality, Kind::Combo, "", 191, 37, 69, 12},
    {0, Kind::Label, "Provisional", 141, 54, 49, 8, 0, nullptr, EnrollTabCtl::Provisional},
    {EnrollTabCtl::Provisional, Kind::Combo, "", 191, 52, 69, 12},
    {EnrollTabCtl::Enroll, Kind::Button, "&Enroll", 7, 66, 60, 14},
    {EnrollTabCtl::Cancel, Kind::Button, "&Cancel", 71, 66, 60, 14},
    {EnrollTabCtl::FixProvisional, Kind::Button, "&Fix Prov.", 135, 66, 60, 14},
    {EnrollTabCtl::SaveOption, Kind::Button, "Save Option", 199, 66, 61, 14},
};

// Controls that enableJob() switches together while an enrolment runs. Cancel is among them, so
// enroll() has to enable it again by itself once the job can be cancelled.
constexpr std::initializer_list<int> kJobControls = {
    EnrollTabCtl::Enroll,     EnrollTabCtl::Cancel,       EnrollTabCtl::FixProvisional, EnrollTabCtl::SaveOption,
    EnrollTabCtl::UserId,     EnrollTabCtl::Method,       EnrollTabCtl::Option,         EnrollTabCtl::AdminVerification,
    EnrollTabCtl::EnrollMode, EnrollTabCtl::ImageQuality, EnrollTabCtl::Displacement,   EnrollTabCtl::Provisional};

// The parameter lists: control, parameter (the choices are the parameter table's, without its
// default marks).
struct ParameterList {
    // Control number of the combo box, which is also the key parameterChosen() searches by.
    int control;
    // Module parameter whose choice table fills the list and translates between list index and
    // module value.
    int parameter;
};
// One row ties a list to its parameter for filling, reading and writing alike. A new parameter
// list needs a row here, and also its control in kPage, in kJobControls and in the dx_ bindings.
constexpr ParameterList kLists[] = {
    {EnrollTabCtl::EnrollMode, FPM_PARAM_ENROLL_MODE},
    {EnrollTabCtl::Displacement, FPM_PARAM_ENROLL_DISPLACEMENT},
    {EnrollTabCtl::ImageQuality, FPM_PARAM_IMAGE_QUALITY},
    {EnrollTabCtl::Provisional, FPM_PARAM_PROVISIONAL_ENROLL},
};

// Adds the texts in table order, so that a list index is also the choice index that choice_index()
// and choice_value() work with. Sorting or skipping items here would make the page write the wrong
// value.
void fill_choices(QComboBox* list, int parameter) {
    for (const std::string& text : choice_texts(parameter))
        list->addItem(QString::fromStdString(without_default_mark(text)));
}

}  // namespace

// Builds the controls first, fills the four parameter lists next and binds the variables last, so
// that dx_.show() finds items for the indexes it sets.
CEnrollTab::CEnrollTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Advanced Enroll")) {
    const DialogUnits du = build_controls(this, kPage);
    setFixedSize(du.size(266, 81));
    for (const ParameterList& l : kLists) fill_choices(ctl<QComboBox>(this, l.control), l.parameter);
    // The ID may be any unsigned 32-bit number, 0 to 4294967295.
    dx_.number(EnrollTabCtl::UserId, &userId_, 0, 0xFFFFFFFFu);
    dx_.combo(EnrollTabCtl::Option, &option_);
    dx_.combo(EnrollTabCtl::Method, &source_);
    dx_.check(EnrollTabCtl::AdminVerification, &admin_);
    dx_.combo(EnrollTabCtl::EnrollMode, &mode_);
    dx_.combo(EnrollTabCtl::Displacement, &displacement_);
    dx_.combo(EnrollTabCtl::ImageQuality, &quality_);
    dx_.combo(EnrollTabCtl::Provisional, &provisional_);
    dx_.show();

    // activated comes from a choice by the user and not from setCurrentIndex(), so the values
    // onActivate() puts in the lists are not written back to the module.
    for (const ParameterList& l : kLists) {
        const int list = l.control;
        connect(ctl<QComboBox>(this, list), &QComboBox::activated, this, [this, list] { parameterChosen(list); });
    }
    connect(ctl<QAbstractButton>(this, EnrollTabCtl::Enroll), &QAbstractButton::clicked, this, &CEnrollTab::enroll);
    connect(ctl<QAbstractButton>(this, EnrollTabCtl::Cancel), &QAbstractButton::clicked, this, [] { jobs::cancel(); });
    connect(ctl<QAbstractButton>(this, EnrollTabCtl::FixProvisional), &QAbstractButton::clicked, this,
            &CEnrollTab::fixProvisional);
    connect(ctl<QAbstractButton>(this, EnrollTabCtl::SaveOption), &QAbstractButton::clicked, this,
            &CEnrollTab::saveOption);
}

// Changes the variable and the field together. The field matters because enroll() takes the ID
// from the screen again through dx_.take().
void CEnrollTab::setUserId(std::uint32_t id) {
    userId_ = id;
    set_text(this, EnrollTabCtl::UserId, QString::number(id));
}

void CEnrollTab::onActivate() {
    // The session runs the reading after whatever runs now (the receive-only mode of the "Main"
    // page ends when the page is left), and the lists follow when it has ended.
    struct Values {
        int rc = 0;
        // Raw module values in the order of kLists: v[i] belongs to kLists[i].
        std::array<std::uint32_t, std::size(kLists)> v{};
    };
    session().submit(
        this,
        [](ModuleSession::Job& job) {
            Values out;
            int ids[std::size(kLists)];
            // The parameter numbers are collected in kLists order, which lets the result step
            // match values to lists by position.
            for (std::size_t i = 0; i < std::size(kLists); ++i) ids[i] = kLists[i].parameter;
            out.rc = job.note(fpmjobs::readParameters(static_cast<int>(std::size(kLists)), ids, out.v.data()));
            return out;
        },
        [this](Values r) {
            // After a failed read the lists stay as they were and listsRead() is not emitted.
            if (r.rc != 0) return;
            for (std::size_t i = 0; i < std::size(kLists); ++i) {
                auto* c = ctl<QComboBox>(this, kLists[i].control);
                const int index = choice_index(kLists[i].parameter, r.v[i]);
                // A value outside the list (or a parameter the module lacks) leaves the list as it was.
                if (index >= 0 && index < c->count()) c->setCurrentIndex(index);
            }
            Q_EMIT listsRead();
        },
        {"reading the enrolment parameters"});
}

// Finds the row of the list that was used and writes its chosen value to the module at once,
// without waiting for an enrolment.
void CEnrollTab::parameterChosen(int list) {
    for (const ParameterList& l : kLists) {
        if (l.control != list) continue;
        const int index = ctl<QComboBox>(this, list)->currentIndex();
        if (index < 0) return;
        // The module keeps the value until it is reset, unless "Save Option" stores it.
        const int parameter = l.parameter;
        std::uint32_t value = 0;
        // The index is translated to the module's own value; a choice without one sends nothing.
        if (!choice_value(l.parameter, index, &value)) return;
        // Parameter and value are captured by value because the job may run after this method has
        // returned.
        session().submit(this, [parameter, value] { return fpmjobs::writeParameter(parameter, value); },
                         {"writing an enrolment parameter"});
    }
}

void CEnrollTab::enableJob(bool on) { enable(this, kJobControls, on); }

// Takes the fields, locks the page, hands the enrolment over to the main view and then waits
// through watchJobEnd() to unlock the page.
void CEnrollTab::enroll() {
    // When the fields cannot be taken, nothing has been locked or started yet, so returning here
    // is enough.
    if (!dx_.take()) return;
    jobs::EnrollRequest q;
    q.userID = userId_;
    q.option = enroll_option(option_);
    // A combo box without a selection gives -1; that case falls back to 0, the first item, "Scan".
    q.source = static_cast<Source>(source_ < 0 ? 0 : source_);
    q.adminVerification = admin_ != 0;
    COrvantaMainView* view = mainView();
    // Comes before the controls are disabled, because Qt moves the focus away from a widget that
    // becomes disabled.
    view->keepFocus();
    enableJob(false);
    view->handOver(
        [this, view, q] {
            // The request q is copied into the closure, so later edits on the page do not reach
            // the enrolment under way.
            jobs::run_enroll(view, q, [this, view](bool on) {
                later_ui(this, [this, view, on] {
                    // Cancel alone follows the job's state here; the other controls stay disabled
                    // until watchJobEnd() sees the end.
                    enable(this, EnrollTabCtl::Cancel, on);
                    if (on) view->focusCancel(control(this, EnrollTabCtl::Cancel));
                });
            });
        },
        "enrolling");
    // The session says when the enrolment has ended: the page comes back then.
    watchJobEnd();
}

void CEnrollTab::watchJobEnd() {
    // Drops a watch left from an earlier enrolment, so that one end does not unlock the page and
    // emit jobEnded() twice. Disconnecting an empty connection does nothing.
    disconnect(jobEnd_);
    jobEnd_ = connect(&session(), &ModuleSession::jobFinished, this, [this] {
        // The signal can arrive while a job is running still or again; the watch then stays
        // connected for the next one.
        if (session().jobRunning()) return;
        // The watch serves one enrolment, so jobs started elsewhere later do not touch this page.
        disconnect(jobEnd_);
        enableJob(true);
        Q_EMIT jobEnded();
    });
}

// Runs as a session job and reports its result on the main view: a message for 0, the error for
// any other code.
void CEnrollTab::fixProvisional() {
    COrvantaMainView* view = mainView();
    session().submit(
        this, [] { return fpmjobs::fixProvisionalTemplates(); },
        [view](int rc) {
            if (rc == 0) view->showMessage(58032);
            else view->showError(rc);
        },
        {"fixing the provisional templates"});
}

// Stores the module's current parameters as they are. The lists need no transfer first, since
// parameterChosen() has already submitted what was chosen in them.
void CEnrollTab::saveOption() {
    COrvantaMainView* view = mainView();
    session().submit(
        this, [] { return fpmjobs::saveParameters(); },
        [view](int rc) {
            if (rc == 0) view->showMessage(msg::kSaveSuccess);
            else view->showError(rc);
        },
        {"saving the options"});
}

}  // namespace orv
