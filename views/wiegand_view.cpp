// SPDX-License-Identifier: Apache-2.0
#include "views/wiegand_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>

#include <algorithm>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/noted_steps.hpp"
#include "views/wiegand_property.hpp"
#include "views/wiegand_view_ctl.hpp"

namespace orv {
namespace {

using Request = ViewRequests::Kind;

// Texts of the string table this view shows.
constexpr int kWritten = 58034, kSaved = 58035, kNoMoreCards = 60149, kInvalidId = 60120;

// Entry i belongs to text i of kActions, so the two must change together: index 3 is "Delete" and
// gives 64. A table shorter than kWiegandActionCount would still compile, with zeros at its end.
constexpr int kActionCodes[kWiegandActionCount] = {16, 48, 17, 64, 65, 73, 26, 27, 74, 75, 76};

constexpr const char* kActions =
    "Enroll|Identify|Enroll by Wiegand ID|Delete|Delete by Wiegand ID|Delete All|"
    "Enroll with Admin's Verification|EW with Admin's Verification|Delete with Admin's Verification|"
    "DW with Admin's Verification|DA with Admin's Verification";

// Form 208, the size of the main view it takes the place of.
constexpr int kWidth = 289, kHeight = 372;

constexpr Control kForm[] = {
    {0, Kind::Group, "Legacy", 7, 3, 275, 44},
    {WiegandViewCtl::EnableInput, Kind::Check, "Enable Input", 14, 16, 66, 10},
    {WiegandViewCtl::EnableOutput, Kind::Check, "Enable Output", 86, 16, 70, 10},
    {0, Kind::Label, "Total Bits", 14, 31, 36, 8, 0, nullptr, WiegandViewCtl::TotalBits},
    {WiegandViewCtl::TotalBits, Kind::Edit, "", 52, 29, 28, 12, kReadOnly | kNumber},
    {0, Kind::Label, "FC Bits", 90, 31, 28, 8, 0, nullptr, WiegandViewCtl::FcBits},
    {WiegandViewCtl::FcBits, Kind::Edit, "", 120, 29, 30, 12, kNumber},
    {0, Kind::Label, "FC Code", 162, 31, 30, 8, 0, nullptr, WiegandViewCtl::FcCode},
    {WiegandViewCtl::FcCode, Kind::Edit, "", 194, 29, 60, 12, kNumber},

    {0, Kind::Group, "Extended Wiegand", 7, 50, 275, 240},
    {0, Kind::Label, "Format", 14, 65, 26, 8, 0, nullptr, WiegandViewCtl::Format},
    {WiegandViewCtl::Format, Kind::Combo, "", 42, 63, 84, 12, 0, "26bit Standard|Pass Through|Custom"},
    {0, Kind::Label, "Output", 136, 65, 26, 8, 0, nullptr, WiegandViewCtl::Output},
    {WiegandViewCtl::Output, Kind::Combo, "", 164, 63, 110, 12, 0, "Disable|Wiegand Only|All|ABA Track II (10)"},
    {0, Kind::Label, "Input", 14, 81, 26, 8, 0, nullptr, WiegandViewCtl::Input},
    {WiegandViewCtl::Input, Kind::Combo, "", 42, 79, 84, 12, 0, "Disable|Verify "},
    {WiegandViewCtl::FormatSheet, Kind::Frame, "", 14, 96, 261, 118},
    {0, Kind::Group, "Signal", 14, 218, 128, 66},
    {WiegandViewCtl::UseDefault, Kind::Check, "Use Default", 20, 232, 100, 10},
    {0, Kind::Label, "Pulse Width(us)", 20, 248, 68, 8, 0, nullptr, WiegandViewCtl::PulseWidth},
    {WiegandViewCtl::PulseWidth, Kind::Edit, "", 90, 246, 44, 12, kNumber},
    {0, Kind::Label, "Pulse Interval(us)", 20, 265, 68, 8, 0, nullptr, WiegandViewCtl::PulseInterval},
    {WiegandViewCtl::PulseInterval, Kind::Edit, "", 90, 263, 44, 12, kNumber},
    {0, Kind::Group, "Advanced Options", 148, 218, 127, 66},
    {WiegandViewCtl::FailId, Kind::Check, "Fail ID", 154, 233, 40, 10},
    {WiegandViewCtl::FailIdValue, Kind::Edit, "", 198, 232, 70, 12, kNumber},
    {WiegandViewCtl::InverseParity, Kind::Check, "Inverse Parity on Fail", 154, 251, 114, 10},

    {0, Kind::Group, "Command Cards", 7, 293, 275, 53},
    {WiegandViewCtl::Action, Kind::Combo, "", 14, 307, 150, 12, 0, kActions},
    {WiegandViewCtl::Cards, Kind::Edit, "", 170, 307, 105, 12, kReadOnly},
    {WiegandViewCtl::CardId, Kind::Edit, "", 14, 326, 70, 12, kNumber},
    {WiegandViewCtl::Add, Kind::Button, "Add", 90, 325, 50, 14},
    {WiegandViewCtl::ClearAll, Kind::Button, "Clear All", 146, 325, 50, 14},

    {WiegandViewCtl::Write, Kind::Button, "&Write", 7, 353, 51, 14},
    {WiegandViewCtl::Save, Kind::Button, "&Save", 63, 353, 51, 14},
    {WiegandViewCtl::SaveFile, Kind::Button, "Save File", 119, 353, 51, 14},
    {WiegandViewCtl::LoadFile, Kind::Button, "Load File", 175, 353, 51, 14},
};

constexpr std::initializer_list<int> kLegacyControls = {WiegandViewCtl::EnableInput, WiegandViewCtl::EnableOutput,
                                                        WiegandViewCtl::FcBits, WiegandViewCtl::FcCode};
constexpr std::initializer_list<int> kExtendedControls = {
    WiegandViewCtl::Format,        WiegandViewCtl::Input,         WiegandViewCtl::Output,  WiegandViewCtl::UseDefault,
    WiegandViewCtl::PulseWidth,    WiegandViewCtl::PulseInterval, WiegandViewCtl::FailId,  WiegandViewCtl::FailIdValue,
    WiegandViewCtl::InverseParity, WiegandViewCtl::SaveFile,      WiegandViewCtl::LoadFile};
constexpr std::initializer_list<int> kCardControls = {WiegandViewCtl::Action, WiegandViewCtl::Cards,
                                                      WiegandViewCtl::CardId, WiegandViewCtl::Add,
                                                      WiegandViewCtl::ClearAll};

// Without an application object the answer is legacy. Version 3 is legacy, version 4 is not.
bool legacy_firmware() {
    COrvantaApp* app = COrvantaApp::instance();
    return !app || app->firmwareVersion() < 4;
}

}  // namespace

int wiegand_action_code(int index) { return index >= 0 && index < kWiegandActionCount ? kActionCodes[index] : -1; }

COrvantaWiegandView::COrvantaWiegandView(QWidget* parent)
    : CFormView(parent),
      dx_(this),
      requests_(this, {WiegandViewCtl::Write, WiegandViewCtl::Save, WiegandViewCtl::SaveFile, WiegandViewCtl::LoadFile},
                0) {
    const DialogUnits du = build_controls(this, kForm);
    setFixedSize(du.size(kWidth, kHeight));
    QWidget* frame = control(this, WiegandViewCtl::FormatSheet);
    editor_ = new CWiegandProperty(frame);
    editor_->setGeometry(frame->rect());
    editor_->setEnabled(false);
    // In the tab order the editor follows the port modes and precedes the signal group.
    QWidget::setTabOrder(control(this, WiegandViewCtl::Input), editor_);
    QWidget::setTabOrder(editor_, control(this, WiegandViewCtl::UseDefault));
    ctl<QWidget>(this, WiegandViewCtl::CardId)->setAccessibleName(QStringLiteral("Card ID"));
    ctl<QWidget>(this, WiegandViewCtl::Cards)->setAccessibleName(QStringLiteral("Cards"));
    name_controls(this, {{WiegandViewCtl::Action, "Action"}});
    ctl<QWidget>(this, WiegandViewCtl::FailIdValue)->setAccessibleName(QStringLiteral("Fail ID value"));

    dx_.check(WiegandViewCtl::EnableInput, &enableInput_);
    dx_.check(WiegandViewCtl::EnableOutput, &enableOutput_);
    dx_.number(WiegandViewCtl::TotalBits, &legacyTotalBits_, -0x7fffffff, 0x7fffffff);
    dx_.number(WiegandViewCtl::FcBits, &fcBits_, 0u, 0xFFFFu);
    dx_.number(WiegandViewCtl::FcCode, &fcCode_, 0u, 0xFFFFFFFFu);
    dx_.combo(WiegandViewCtl::Format, &formatIndex_);
    dx_.combo(WiegandViewCtl::Input, &inputIndex_);
    dx_.combo(WiegandViewCtl::Output, &outputIndex_);
    dx_.check(WiegandViewCtl::UseDefault, &useDefault_);
    dx_.number(WiegandViewCtl::PulseWidth, &pulseWidth_, 0, 0xFFFF);
    dx_.number(WiegandViewCtl::PulseInterval, &pulseInterval_, 0, 0xFFFF);
    dx_.check(WiegandViewCtl::FailId, &useFailId_);
    dx_.number(WiegandViewCtl::FailIdValue, &failIdValue_, 0u, 0xFFFFFFFFu);
    dx_.check(WiegandViewCtl::InverseParity, &inverseParity_);
    dx_.combo(WiegandViewCtl::Action, &actionIndex_);
    dx_.text(WiegandViewCtl::Cards, &cardText_);
    dx_.number(WiegandViewCtl::CardId, &cardId_, 0u, 0xFFFFFFFFu);
    dx_.show();

    connect(ctl<QComboBox>(this, WiegandViewCtl::Format), &QComboBox::activated, this,
            &COrvantaWiegandView::formatChanged);
    connect(ctl<QCheckBox>(this, WiegandViewCtl::UseDefault), &QCheckBox::clicked, this,
            &COrvantaWiegandView::useDefault);
    connect(ctl<QCheckBox>(this, WiegandViewCtl::FailId), &QCheckBox::clicked, this, &COrvantaWiegandView::failId);
    connect(ctl<QComboBox>(this, WiegandViewCtl::Action), &QComboBox::activated, this,
            &COrvantaWiegandView::actionChanged);
    connect(ctl<QPushButton>(this, WiegandViewCtl::Add), &QPushButton::clicked, this, &COrvantaWiegandView::addCard);
    connect(ctl<QPushButton>(this, WiegandViewCtl::ClearAll), &QPushButton::clicked, this,
            &COrvantaWiegandView::clearCards);
    connect(ctl<QPushButton>(this, WiegandViewCtl::Write), &QPushButton::clicked, this, &COrvantaWiegandView::write);
    connect(ctl<QPushButton>(this, WiegandViewCtl::Save), &QPushButton::clicked, this, &COrvantaWiegandView::save);
    connect(ctl<QPushButton>(this, WiegandViewCtl::SaveFile), &QPushButton::clicked, this,
            &COrvantaWiegandView::saveFile);
    connect(ctl<QPushButton>(this, WiegandViewCtl::LoadFile), &QPushButton::clicked, this,
            &COrvantaWiegandView::loadFile);
}

void COrvantaWiegandView::switchMode(bool legacy) {
    legacy_ = legacy;
    enable(this, kLegacyControls, legacy);
    enable(this, kExtendedControls, !legacy);
    if (!legacy) {
        // The timing fields stay locked while the default timing is ticked, the fail ID field while
        // the fail ID is off.
        enable(this, {WiegandViewCtl::PulseWidth, WiegandViewCtl::PulseInterval},
               !ctl<QCheckBox>(this, WiegandViewCtl::UseDefault)->isChecked());
        enable(this, WiegandViewCtl::FailIdValue, ctl<QCheckBox>(this, WiegandViewCtl::FailId)->isChecked());
    }
}

void COrvantaWiegandView::read(bool report, std::function<void()> then) {
    if (requests_.busy()) return;
    editor_->setEnabled(false);
    formatIndex_ = -1;
    const bool legacy = legacy_firmware();
    switchMode(legacy);

    // What the module's answers replace, as the view holds it before the read.
    fpmjobs::WiegandRead start;
    static_cast<fpmjobs::WiegandSettings&>(start) = held();
    requests_.submit(
        Request::Reading,
        [legacy, start](ModuleSession::Job& job) mutable {
            note_result(job, fpmjobs::readWiegandConfiguration(legacy, start, noted_steps(job)));
            return start;
        },
        [this, legacy, report, then = std::move(then)](const fpmjobs::WiegandRead& r) {
            const int rc = show(legacy, r);
            if (rc != 0) {
                if (report) reportRead(rc);
                return;
            }
            if (then) then();
        },
        {"reading the Wiegand configuration", ModuleSession::kJob});
}

fpmjobs::WiegandSettings COrvantaWiegandView::held() const {
    fpmjobs::WiegandSettings h;
    h.enableInput = enableInput_;
    h.enableOutput = enableOutput_;
    h.fcBits = fcBits_;
    h.fcCode = fcCode_;
    h.header = header_;
    h.record = record_;
    h.pulseWidth = pulseWidth_;
    h.pulseInterval = pulseInterval_;
    h.altValues = altValues_;
    h.altFlags = altFlags_;
    h.useFailId = useFailId_;
    h.failIdValue = failIdValue_;
    h.inverseParity = inverseParity_;
    return h;
}

void COrvantaWiegandView::reportRead(int rc) {
    if (rc == FPM_ERR_UNSUPPORTED) return errorMessage(msg::kNoWiegandFormat);
    view_error(this, rc);
}

int COrvantaWiegandView::show(bool legacy, const fpmjobs::WiegandRead& r) {
    // Older firmware may have no command cards at all: its list is empty and cannot be added to, and
    // the legacy settings are still read.
    enable(this, kCardControls, !r.noCards);
    if (r.cardsRc != 0) return r.rc;
    cards_ = r.cards;
    cardCount_ = r.cardCount;
    showCards(actionIndex_);

    if (legacy) {
        // A failed second request has already given the first three values.
        enableInput_ = r.enableInput;
        enableOutput_ = r.enableOutput;
        fcBits_ = r.fcBits;
        fcCode_ = r.fcCode;
        dx_.show();
        return r.rc;
    }

    // A read that fails in its data has already given format and timing: the view keeps the
    // definition it shows, which a Write sends.
    if (r.formatRc != 0) return r.rc;
    header_ = r.header;
    record_ = r.record;
    pulseWidth_ = r.pulseWidth;
    pulseInterval_ = r.pulseInterval;
    editor_->setEnabled(true);
    altValues_ = r.altValues;
    altFlags_ = r.altFlags;
    formatIndex_ = header_.format - 1;

    if (r.ioRc != 0) return r.rc;
    inputIndex_ = r.input > 0 ? 1 : r.input;
    outputIndex_ = r.output;

    failIdValue_ = r.failIdValue;
    if (r.optionRc != 0) return r.rc;
    useFailId_ = r.useFailId != 0 ? 1 : 0;
    inverseParity_ = r.inverseParity != 0 ? 1 : 0;
    enable(this, WiegandViewCtl::FailIdValue, useFailId_ != 0);

    dx_.show();
    editor_->load(&header_, &record_, altValues_.data(), altFlags_.data());
    return r.rc;
}

void COrvantaWiegandView::formatChanged() {
    const int chosen = ctl<QComboBox>(this, WiegandViewCtl::Format)->currentIndex();
    if (chosen == formatIndex_ && editor_->isEnabled()) return;  // the same format: nothing to clear
    if (!dx_.take()) {
        ctl<QComboBox>(this, WiegandViewCtl::Format)->setCurrentIndex(header_.format - 1);
        formatIndex_ = header_.format - 1;
        return;
    }
    header_.format = formatIndex_ + 1;
    header_.totalBits = 26;
    record_ = WiegandFieldRecord{};
    altValues_.fill(0);
    altFlags_.fill(0);
    editor_->setEnabled(true);
    editor_->load(&header_, &record_, altValues_.data(), altFlags_.data());
}

void COrvantaWiegandView::useDefault() {
    if (!dx_.take()) return;
    if (useDefault_) {
        pulseWidth_ = 50;
        pulseInterval_ = 2000;
        dx_.show();
    }
    enable(this, {WiegandViewCtl::PulseWidth, WiegandViewCtl::PulseInterval}, !useDefault_);
}

void COrvantaWiegandView::failId() {
    if (!dx_.take()) return;
    enable(this, WiegandViewCtl::FailIdValue, useFailId_ != 0);
}

void COrvantaWiegandView::showCards(int actionIndex) {
    const int code = wiegand_action_code(actionIndex);
    QString list;
    for (int i = 0; i < cardCount_; ++i)
        if (cards_[static_cast<std::size_t>(i)].action == code)
            list += QString::number(cards_[static_cast<std::size_t>(i)].cardID) + QLatin1Char(' ');
    cardText_ = list;
    set_text(this, WiegandViewCtl::Cards, list);
}

void COrvantaWiegandView::actionChanged() {
    if (!dx_.take()) return;
    showCards(actionIndex_);
}

void COrvantaWiegandView::addCard() {
    if (!dx_.take()) return;
    if (cardCount_ >= FPM_MAX_WIEGAND_COMMAND_CARDS) return errorMessage(kNoMoreCards);
    if (cardId_ == 0) return errorMessage(kInvalidId);
    const int code = wiegand_action_code(actionIndex_);
    if (code < 0) return;
    // The count grows only after every check has passed, so a refused card leaves the list as it
    // was.
    WiegandCommandCard& c = cards_[static_cast<std::size_t>(cardCount_++)];
    // clearCards() resets just the count, so the slot may still hold an older card.
    c = WiegandCommandCard{};
    c.cardID = cardId_;
    c.action = static_cast<std::uint8_t>(code);
    showCards(actionIndex_);
}

void COrvantaWiegandView::clearCards() {
    cardCount_ = 0;
    actionIndex_ = 0;
    ctl<QComboBox>(this, WiegandViewCtl::Action)->setCurrentIndex(0);
    showCards(0);
}

void COrvantaWiegandView::writeAll(bool andSave) {
    if (requests_.busy()) return;
    if (!dx_.take()) return;
    if (useDefault_ && !legacy_) {
        // The tick stands for the default timing, also after a Refresh brought the module's timing
        // into the fields it keeps locked.
        pulseWidth_ = 50;
        pulseInterval_ = 2000;
        set_text(this, WiegandViewCtl::PulseWidth, QString::number(pulseWidth_));
        set_text(this, WiegandViewCtl::PulseInterval, QString::number(pulseInterval_));
    }
    fpmjobs::WiegandWrite w;
    w.legacy = legacy_;
    w.cards.assign(cards_.begin(), cards_.begin() + cardCount_);
    // The editor's frame goes into the format now; one the module's record cannot hold is not sent
    // (the cards are).
    if (!legacy_) w.formatValid = editor_->commit();
    static_cast<fpmjobs::WiegandSettings&>(w) = held();
    w.input = inputIndex_ == 1 ? FPM_WIEGAND_INPUT_VERIFY : FPM_WIEGAND_INPUT_DISABLE;
    w.output = outputIndex_;
    w.extra = outputIndex_ == FPM_WIEGAND_OUTPUT_ABA_TRACK_II ? 10 : 0;
    requests_.submit(
        Request::Writing,
        [w, andSave](ModuleSession::Job& job) {
            return fpmjobs::saveAfter(job.note(fpmjobs::writeWiegandConfiguration(w, job_steps(job))), andSave);
        },
        [this, andSave](int rc) {
            if (rc != 0) return view_error(this, rc);
            view_notice(this, andSave ? kSaved : kWritten);
        },
        {andSave ? "saving the Wiegand configuration" : "writing the Wiegand configuration"});
}

void COrvantaWiegandView::write() { writeAll(false); }

void COrvantaWiegandView::save() { writeAll(true); }

void COrvantaWiegandView::saveFile() {
    if (legacy_ || requests_.busy()) return;
    // What the module holds now goes into the file.
    read(true, [this] {
        WiegandConfigBlock block{};
        block.pulseWidth = static_cast<std::uint16_t>(pulseWidth_);
        block.pulseInterval = static_cast<std::uint16_t>(pulseInterval_);
        block.header = header_;
        block.fields = record_;
        requests_.hold();
        save_config_block(
            this, "Wiegand Configurations",
            [block](fpmjobs::ConfigurationBlock& out) {
                out = fpmjobs::wiegandConfigurationBlock(block);
                return 0;
            },
            [this](bool) { requests_.end(); });
    });
}

void COrvantaWiegandView::loadFile() {
    if (legacy_ || requests_.busy()) return;
    requests_.hold();
    load_config_kind(this, FPM_CFG_WIEGAND, [this](bool loaded) {
        requests_.end();
        if (loaded) read(false, {});
    });
}

void COrvantaWiegandView::errorMessage(int message) {
    // When the top-level window is not the main frame, the view looks up the text and opens its
    // own box.
    if (auto* f = qobject_cast<CMainFrame*>(window())) return f->errorBox(message);
    error_box(this, QString::fromUtf8(message_text(message)));
}

}  // namespace orv
