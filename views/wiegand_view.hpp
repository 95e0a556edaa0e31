// SPDX-License-Identifier: Apache-2.0
// COrvantaWiegandView: the Wiegand view (form 208). On firmware below version 4 it edits the legacy
// settings (enable input and output, facility-code bits and code); from version 4 on the extended
// configuration: the format with its embedded editor (CWiegandProperty), the port modes, the signal
// timing and the options. In both modes it keeps a list of command cards, and it edits a local copy
// that only Write and Save send to the module.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "fpm/fpm.h"
#include "jobs/module_settings.h"
#include "views/view_requests.hpp"

namespace orv {

class CWiegandProperty;

// The command-card actions of list 1049, in order, and their input function codes.
constexpr int kWiegandActionCount = 11;
int wiegand_action_code(int index);

class COrvantaWiegandView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaWiegandView(QWidget* parent = nullptr);

    int refreshOnShow() override { return refresh(); }
    // Reads everything from the module (the mode by the connected firmware) on the session and
    // shows it when read (a failure in the error box). Returns 0.
    int refresh() {
        read(true, {});
        return 0;
    }

    // The handlers of the controls.
    void formatChanged();  // WiegandViewCtl::Format
    void useDefault();     // WiegandViewCtl::UseDefault "Use Default"
    void failId();         // WiegandViewCtl::FailId "Fail ID"
    void actionChanged();  // WiegandViewCtl::Action
    void addCard();        // WiegandViewCtl::Add "Add"
    void clearCards();     // WiegandViewCtl::ClearAll "Clear All"
    void write();          // WiegandViewCtl::Write "&Write"
    void save();           // WiegandViewCtl::Save "&Save"
    void saveFile();       // WiegandViewCtl::SaveFile "Save File"
    void loadFile();       // WiegandViewCtl::LoadFile "Load File"

    bool legacyMode() const { return legacy_; }
    CWiegandProperty* editor() const { return editor_; }
    const WiegandFormatHeader& header() const { return header_; }
    const WiegandFieldRecord& record() const { return record_; }
    int cardCount() const { return cardCount_; }
    const WiegandCommandCard& card(int i) const { return cards_[static_cast<std::size_t>(i)]; }
    bool hasAltValue(int field) const { return altFlags_[static_cast<std::size_t>(field)] != 0; }
    std::uint32_t altValue(int field) const { return altValues_[static_cast<std::size_t>(field)]; }

private:
    // Enables the controls of the mode.
    void switchMode(bool legacy);
    void showCards(int actionIndex);
    // Reads everything (see refresh()), then runs `then`; a failure goes to the error box when
    // `report`, and `then` does not run.
    void read(bool report, std::function<void()> then);
    // Takes what was read, part by part as far as it came; returns its code.
    int show(bool legacy, const fpmjobs::WiegandRead& r);
    void reportRead(int rc);
    // The settings as the view holds them (the port modes as the module's list positions are not
    // among them).
    fpmjobs::WiegandSettings held() const;
    // The write sequence on the session (and the save when `andSave`), then the outcome in a box.
    // Nothing is sent when a field held no valid value (the operator has been told).
    void writeAll(bool andSave);
    // The error box with a message number.
    void errorMessage(int message);

    CWiegandProperty* editor_ = nullptr;
    bool legacy_ = true;

    // Legacy settings.
    int enableInput_ = 0, enableOutput_ = 0;
    std::uint32_t fcBits_ = 0, fcCode_ = 0;
    int legacyTotalBits_ = 0;  // shown in 1027, never filled

    // Extended settings.
    int formatIndex_ = -1;  // 0 "26bit Standard", 1 "Pass Through", 2 "Custom", -1 none
    WiegandFormatHeader header_{};
    WiegandFieldRecord record_{};
    int pulseWidth_ = 0, pulseInterval_ = 0;
    int useDefault_ = 0;
    int inputIndex_ = -1, outputIndex_ = -1;
    int useFailId_ = 0;
    std::uint32_t failIdValue_ = 0;
    int inverseParity_ = 0;
    std::array<std::uint32_t, FPM_WIEGAND_MAX_FIELDS> altValues_{};
    std::array<int, FPM_WIEGAND_MAX_FIELDS> altFlags_{};

    // Command cards.
    std::array<WiegandCommandCard, FPM_MAX_WIEGAND_COMMAND_CARDS> cards_{};
    int cardCount_ = 0;
    int actionIndex_ = 0;
    std::uint32_t cardId_ = 0;
    QString cardText_;

    DataExchange dx_;
    ViewRequests requests_;
};

}  // namespace orv
