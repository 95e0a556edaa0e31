#include "views/wiegand_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>

#include <algorithm>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/strings.hpp"
#include "views/config_view.hpp"
#include "views/wiegand_property.hpp"

namespace orv {
namespace {

// Texts of the string table this view shows.
constexpr int kWritten = 58034, kSaved = 58035, kNoMoreCards = 60149, kInvalidId = 60120;

constexpr int kActionCodes[kWiegandActionCount] = {16, 48, 17, 64, 65, 73, 26, 27, 74, 75, 76};

constexpr const char* kActions =
    "Enroll|Identify|Enroll by Wiegand ID|Delete|Delete by Wiegand ID|Delete All|"
    "Enroll with Admin's Verification|EW with Admin's Verification|Delete with Admin's Verification|"
    "DW with Admin's Verification|DA with Admin's Verification";

// Form 208, the size of the main view it takes the place of.
constexpr int kWidth = 289, kHeight = 372;

constexpr Control kForm[] = {
    {0, Kind::Group, "Legacy", 7, 3, 275, 44},
    {1112, Kind::Check, "Enable Input", 14, 16, 66, 10},
    {1113, Kind::Check, "Enable Output", 86, 16, 70, 10},
    {0, Kind::Label, "Total Bits", 14, 31, 36, 8, 0, nullptr, 1027},
    {1027, Kind::Edit, "", 52, 29, 28, 12, kReadOnly | kNumber},
    {0, Kind::Label, "FC Bits", 90, 31, 28, 8, 0, nullptr, 1028},
    {1028, Kind::Edit, "", 120, 29, 30, 12, kNumber},
    {0, Kind::Label, "FC Code", 162, 31, 30, 8, 0, nullptr, 1029},
    {1029, Kind::Edit, "", 194, 29, 60, 12, kNumber},

    {0, Kind::Group, "Extended Wiegand", 7, 50, 275, 240},
    {0, Kind::Label, "Format", 14, 65, 26, 8, 0, nullptr, 1401},
    {1401, Kind::Combo, "", 42, 63, 84, 12, 0, "26bit Standard|Pass Through|Custom"},
    {0, Kind::Label, "Output", 136, 65, 26, 8, 0, nullptr, 1017},
    {1017, Kind::Combo, "", 164, 63, 110, 12, 0, "Disable|Wiegand Only|All|ABA Track II (10)"},
    {0, Kind::Label, "Input", 14, 81, 26, 8, 0, nullptr, 1016},
    {1016, Kind::Combo, "", 42, 79, 84, 12, 0, "Disable|Verify "},
    {1339, Kind::Frame, "", 14, 96, 261, 118},
    {0, Kind::Group, "Signal", 14, 218, 128, 66},
    {1198, Kind::Check, "Use Default", 20, 232, 100, 10},
    {0, Kind::Label, "Pulse Width(us)", 20, 248, 68, 8, 0, nullptr, 1026},
    {1026, Kind::Edit, "", 90, 246, 44, 12, kNumber},
    {0, Kind::Label, "Pulse Interval(us)", 20, 265, 68, 8, 0, nullptr, 1044},
    {1044, Kind::Edit, "", 90, 263, 44, 12, kNumber},
    {0, Kind::Group, "Advanced Options", 148, 218, 127, 66},
    {1188, Kind::Check, "Fail ID", 154, 233, 40, 10},
    {1021, Kind::Edit, "", 198, 232, 70, 12, kNumber},
    {1194, Kind::Check, "Inverse Parity on Fail", 154, 251, 114, 10},

    {0, Kind::Group, "Command Cards", 7, 293, 275, 53},
    {1049, Kind::Combo, "", 14, 307, 150, 12, 0, kActions},
    {1097, Kind::Edit, "", 170, 307, 105, 12, kReadOnly},
    {1103, Kind::Edit, "", 14, 326, 70, 12, kNumber},
    {1174, Kind::Button, "Add", 90, 325, 50, 14},
    {1200, Kind::Button, "Clear All", 146, 325, 50, 14},

    {1203, Kind::Button, "&Write", 7, 353, 51, 14},
    {1159, Kind::Button, "&Save", 63, 353, 51, 14},
    {1160, Kind::Button, "Save File", 119, 353, 51, 14},
    {1161, Kind::Button, "Load File", 175, 353, 51, 14},
};

constexpr std::initializer_list<int> kLegacyControls = {1112, 1113, 1028, 1029};
constexpr std::initializer_list<int> kExtendedControls = {1401, 1016, 1017, 1198, 1026, 1044,
                                                          1188, 1021, 1194, 1160, 1161};
constexpr std::initializer_list<int> kCardControls = {1049, 1097, 1103, 1174, 1200};

bool legacy_firmware() {
    COrvantaApp* app = COrvantaApp::instance();
    return !app || app->firmwareVersion() < 4;
}

}  // namespace

int wiegand_action_code(int index) {
    return index >= 0 && index < kWiegandActionCount ? kActionCodes[index] : -1;
}

COrvantaWiegandView::COrvantaWiegandView(QWidget* parent) : CFormView(parent), dx_(this) {
    const DialogUnits du = build_controls(this, kForm);
    setFixedSize(du.size(kWidth, kHeight));
    QWidget* frame = control(this, 1339);
    editor_ = new CWiegandProperty(frame);
    editor_->setGeometry(frame->rect());
    editor_->setEnabled(false);
    // In the tab order the editor follows the port modes and precedes the signal group.
    QWidget::setTabOrder(control(this, 1016), editor_);
    QWidget::setTabOrder(editor_, control(this, 1198));
    ctl<QWidget>(this, 1103)->setAccessibleName(QStringLiteral("Card ID"));
    ctl<QWidget>(this, 1097)->setAccessibleName(QStringLiteral("Cards"));
    ctl<QWidget>(this, 1049)->setAccessibleName(QStringLiteral("Action"));
    ctl<QWidget>(this, 1021)->setAccessibleName(QStringLiteral("Fail ID value"));

    dx_.check(1112, &enableInput_);
    dx_.check(1113, &enableOutput_);
    dx_.number(1027, &legacyTotalBits_, -0x7fffffff, 0x7fffffff);
    dx_.number(1028, &fcBits_, 0u, 0xFFFFu);
    dx_.number(1029, &fcCode_, 0u, 0xFFFFFFFFu);
    dx_.combo(1401, &formatIndex_);
    dx_.combo(1016, &inputIndex_);
    dx_.combo(1017, &outputIndex_);
    dx_.check(1198, &useDefault_);
    dx_.number(1026, &pulseWidth_, 0, 0xFFFF);
    dx_.number(1044, &pulseInterval_, 0, 0xFFFF);
    dx_.check(1188, &useFailId_);
    dx_.number(1021, &failIdValue_, 0u, 0xFFFFFFFFu);
    dx_.check(1194, &inverseParity_);
    dx_.combo(1049, &actionIndex_);
    dx_.text(1097, &cardText_);
    dx_.number(1103, &cardId_, 0u, 0xFFFFFFFFu);
    dx_.show();

    connect(ctl<QComboBox>(this, 1401), &QComboBox::activated, this, &COrvantaWiegandView::formatChanged);
    connect(ctl<QCheckBox>(this, 1198), &QCheckBox::clicked, this, &COrvantaWiegandView::useDefault);
    connect(ctl<QCheckBox>(this, 1188), &QCheckBox::clicked, this, &COrvantaWiegandView::failId);
    connect(ctl<QComboBox>(this, 1049), &QComboBox::activated, this, &COrvantaWiegandView::actionChanged);
    connect(ctl<QPushButton>(this, 1174), &QPushButton::clicked, this, &COrvantaWiegandView::addCard);
    connect(ctl<QPushButton>(this, 1200), &QPushButton::clicked, this, &COrvantaWiegandView::clearCards);
    connect(ctl<QPushButton>(this, 1203), &QPushButton::clicked, this, &COrvantaWiegandView::write);
    connect(ctl<QPushButton>(this, 1159), &QPushButton::clicked, this, &COrvantaWiegandView::save);
    connect(ctl<QPushButton>(this, 1160), &QPushButton::clicked, this, &COrvantaWiegandView::saveFile);
    connect(ctl<QPushButton>(this, 1161), &QPushButton::clicked, this, &COrvantaWiegandView::loadFile);
}

void COrvantaWiegandView::switchMode(bool legacy) {
    legacy_ = legacy;
    enable(this, kLegacyControls, legacy);
    enable(this, kExtendedControls, !legacy);
    if (!legacy) {
        // The timing fields stay locked while the default timing is ticked, the fail ID field while
        // the fail ID is off.
        enable(this, {1026, 1044}, !ctl<QCheckBox>(this, 1198)->isChecked());
        enable(this, 1021, ctl<QCheckBox>(this, 1188)->isChecked());
    }
}

int COrvantaWiegandView::refresh() {
    editor_->setEnabled(false);
    formatIndex_ = -1;
    const bool legacy = legacy_firmware();
    switchMode(legacy);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    int count = 0;
    std::array<WiegandCommandCard, FPM_MAX_WIEGAND_COMMAND_CARDS> cards{};
    int rc = FPM_GetWiegandCommandCardList(&count, cards.data());
    QApplication::restoreOverrideCursor();
    // Older firmware may have no command cards at all: its list is empty and cannot be added to, and
    // the legacy settings are still read.
    const bool noCards = legacy && rc == FPM_ERR_UNSUPPORTED;
    enable(this, kCardControls, !noCards);
    if (noCards) {
        count = 0;
        rc = 0;
    }
    if (rc != 0) return rc;
    cards_ = cards;
    cardCount_ = std::clamp(count, 0, FPM_MAX_WIEGAND_COMMAND_CARDS);
    showCards(actionIndex_);

    if (legacy) {
        rc = FPM_GetLegacyWiegandConfig(&enableInput_, &enableOutput_, &fcBits_, &fcCode_);
        dx_.show();
        return rc;
    }

    {
        // A read that fails in its data has already given format and timing: the view keeps the
        // definition it shows, which a Write sends.
        WiegandFormatHeader header = header_;
        WiegandFieldRecord record = record_;
        int width = pulseWidth_, interval = pulseInterval_;
        if ((rc = FPM_GetWiegandFormat(&header, &record, &width, &interval)) != 0) return rc;
        header_ = header;
        record_ = record;
        pulseWidth_ = width;
        pulseInterval_ = interval;
    }

    editor_->setEnabled(true);
    altFlags_.fill(0);
    if (header_.format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        if (FPM_GetAltValue(0, &altValues_[0]) == 0) altFlags_[0] = 1;
    } else if (header_.format == FPM_WIEGAND_FORMAT_CUSTOM) {
        const int n = std::min<int>(record_.custom.numOfField, FPM_WIEGAND_MAX_FIELDS);
        for (int j = 0; j < n; ++j)
            if (!((record_.custom.idMask >> j) & 1u) && FPM_GetAltValue(j, &altValues_[static_cast<std::size_t>(j)]) == 0)
                altFlags_[static_cast<std::size_t>(j)] = 1;
    }
    formatIndex_ = header_.format - 1;

    int input = 0, output = 0, extra = 0;
    if ((rc = FPM_GetWiegandIO(&input, &output, &extra)) != 0) return rc;
    inputIndex_ = input > 0 ? 1 : input;
    outputIndex_ = output;

    int useFailId = 0, inverse = 0;
    if ((rc = FPM_GetWiegandOption(&useFailId, &failIdValue_, &inverse)) != 0) return rc;
    useFailId_ = useFailId != 0 ? 1 : 0;
    inverseParity_ = inverse != 0 ? 1 : 0;
    enable(this, 1021, useFailId_ != 0);

    dx_.show();
    editor_->load(&header_, &record_, altValues_.data(), altFlags_.data());
    return 0;
}

void COrvantaWiegandView::formatChanged() {
    const int chosen = ctl<QComboBox>(this, 1401)->currentIndex();
    if (chosen == formatIndex_ && editor_->isEnabled()) return;  // the same format: nothing to clear
    if (!dx_.take()) {
        ctl<QComboBox>(this, 1401)->setCurrentIndex(header_.format - 1);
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
    enable(this, {1026, 1044}, !useDefault_);
}

void COrvantaWiegandView::failId() {
    if (!dx_.take()) return;
    enable(this, 1021, useFailId_ != 0);
}

void COrvantaWiegandView::showCards(int actionIndex) {
    const int code = wiegand_action_code(actionIndex);
    QString list;
    for (int i = 0; i < cardCount_; ++i)
        if (cards_[static_cast<std::size_t>(i)].action == code)
            list += QString::number(cards_[static_cast<std::size_t>(i)].cardID) + QLatin1Char(' ');
    cardText_ = list;
    set_text(this, 1097, list);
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
    WiegandCommandCard& c = cards_[static_cast<std::size_t>(cardCount_++)];
    c = WiegandCommandCard{};
    c.cardID = cardId_;
    c.action = static_cast<std::uint8_t>(code);
    showCards(actionIndex_);
}

void COrvantaWiegandView::clearCards() {
    cardCount_ = 0;
    actionIndex_ = 0;
    ctl<QComboBox>(this, 1049)->setCurrentIndex(0);
    showCards(0);
}

int COrvantaWiegandView::writeAll() {
    if (!dx_.take()) return kNotTaken;
    if (useDefault_ && !legacy_) {
        // The tick stands for the default timing, also after a Refresh brought the module's timing
        // into the fields it keeps locked.
        pulseWidth_ = 50;
        pulseInterval_ = 2000;
        set_text(this, 1026, QString::number(pulseWidth_));
        set_text(this, 1044, QString::number(pulseInterval_));
    }
    int rc = 0;
    for (int i = 0; i < cardCount_; ++i) {
        const WiegandCommandCard& c = cards_[static_cast<std::size_t>(i)];
        if ((rc = FPM_AddWiegandCommandCard(c.cardID, c.action)) != 0) return rc;
    }
    if (legacy_) return FPM_SetLegacyWiegandConfig(enableInput_, enableOutput_, fcBits_, fcCode_);

    // A frame with more fields or parity bits than the module's record holds is not sent.
    if (!editor_->commit()) return FPM_ERR_INVALID_PARAM;
    if ((rc = FPM_SetWiegandFormat(&header_, &record_, pulseWidth_, pulseInterval_)) != 0) return rc;
    auto alt = [this](int j) {
        const auto f = static_cast<std::size_t>(j);
        return altFlags_[f] ? FPM_SetAltValue(j, altValues_[f]) : FPM_ClearAltValue(j);
    };
    if (header_.format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        if ((rc = alt(0)) != 0) return rc;
    } else if (header_.format == FPM_WIEGAND_FORMAT_CUSTOM) {
        const int n = std::min<int>(record_.custom.numOfField, FPM_WIEGAND_MAX_FIELDS);
        for (int j = 0; j < n; ++j)
            if ((rc = alt(j)) != 0) return rc;
    }
    const int input = inputIndex_ == 1 ? FPM_WIEGAND_INPUT_VERIFY : FPM_WIEGAND_INPUT_DISABLE;
    const int extra = outputIndex_ == FPM_WIEGAND_OUTPUT_ABA_TRACK_II ? 10 : 0;
    if ((rc = FPM_SetWiegandIO(input, outputIndex_, extra)) != 0) return rc;
    return FPM_SetWiegandOption(useFailId_, failIdValue_, inverseParity_);
}

void COrvantaWiegandView::write() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rc = writeAll();
    QApplication::restoreOverrideCursor();
    if (rc == kNotTaken) return;
    if (rc != 0) return view_error(this, rc);
    view_notice(this, kWritten);
}

void COrvantaWiegandView::save() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int rc = writeAll();
    if (rc == 0) rc = FPM_Save();
    QApplication::restoreOverrideCursor();
    if (rc == kNotTaken) return;
    if (rc != 0) return view_error(this, rc);
    view_notice(this, kSaved);
}

void COrvantaWiegandView::saveFile() {
    if (legacy_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int rc = refresh();
    QApplication::restoreOverrideCursor();
    if (rc == FPM_ERR_UNSUPPORTED) return errorMessage(msg::kNoWiegandFormat);
    if (rc != 0) return view_error(this, rc);

    WiegandConfigBlock block{};
    block.pulseWidth = static_cast<std::uint16_t>(pulseWidth_);
    block.pulseInterval = static_cast<std::uint16_t>(pulseInterval_);
    block.header = header_;
    block.fields = record_;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    ConfigBlockHeader blockHeader{};
    if ((rc = FPM_MakeWiegandConfiguration(&blockHeader, bytes)) != 0) return view_error(this, rc);
    save_config_block(this, "Wiegand Configurations", blockHeader, bytes);
}

void COrvantaWiegandView::loadFile() {
    if (legacy_) return;
    load_config_kind(this, FPM_CFG_WIEGAND, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        refresh();
        QApplication::restoreOverrideCursor();
    });
}

void COrvantaWiegandView::errorMessage(int message) {
    if (auto* f = qobject_cast<CMainFrame*>(window())) return f->errorBox(message);
    error_box(this, QString::fromUtf8(message_text(message)));
}

}  // namespace orv
