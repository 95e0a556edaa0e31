// SPDX-License-Identifier: Apache-2.0
// The GPIO views: COrvantaGPIOView (form 207, modules with 8 GPIOs) and COrvantaGPIOExView (form
// 234, module type 6 with 10 GPIOs). One mode list per GPIO; the settings of the current input GPIO
// (function, level, timeout); the events of the current output GPIO, moved between "Disabled Events"
// and "Enabled Events", with the level and timing of the selected enabled event; the Wiegand entry
// (8 GPIOs) or the buzzer pattern (10 GPIOs); and the buttons Write, Default, Save, Refresh, Save File
// and Load File. The view edits a local copy of the module's configuration; Write and Save send it.
//
// Both views are one class, CGpioViewBase, told apart by a table of what differs (GpioVariant).
#pragma once

#include <QString>

#include <array>
#include <vector>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "fpm/fpm.h"
#include "jobs/module_settings.h"
#include "views/view_requests.hpp"

class QEvent;

namespace orv {

// What tells the two views apart.
struct GpioVariant {
    int count;                     // GPIOs: 8 or 10
    const char* const* modeItems;  // per GPIO: the '|'-separated items of its mode list
    const int (*modes)[5];         // per GPIO: the mode of each position of its list
    const int* modeCounts;         // per GPIO: the positions of its list
    const int* events;             // the output event codes offered, in order
    int eventCount;
    bool wiegand;    // modes 4 and 5 and the Wiegand fields (8 GPIOs)
    bool buzzer;     // GPIO 0 as buzzer and the pattern list (10 GPIOs)
    bool keepGoing;  // a failed read disables the GPIO and Refresh goes on (10 GPIOs)
    int height;      // the form's height in dialog units
};

class CGpioViewBase : public CFormView {
    Q_OBJECT
public:
    // Room for the entries of one GPIO, the input entry of a shared GPIO included: the library's room and
    // the configuration block's.
    static constexpr int kMaxEntries = FPM_MAX_GPIO_ENTRIES;

    CGpioViewBase(const GpioVariant& variant, QWidget* parent);

    int refreshOnShow() override { return refresh(); }
    void forgetConfiguration() override;

    // Reads every GPIO from the module on the session and shows the configuration when read (a
    // failure in the error box). Returns 0.
    int refresh() {
        read(true);
        return 0;
    }
    // The buttons.
    void write();       // GpioViewCtl::Write "&Write"
    void setDefault();  // GpioViewCtl::Default "&Default"
    void save();        // GpioViewCtl::Save "&Save"
    void reread();      // GpioViewCtl::Refresh "&Refresh"
    void saveFile();    // GpioViewCtl::SaveFile "Save File"
    void loadFile();    // GpioViewCtl::LoadFile "Load File"

    // The local copy, for tests: mode of a GPIO's selection (-1 for none), its input entry, its
    // output (or buzzer) entries, the Wiegand entry.
    int count() const { return variant_.count; }
    int modeOf(int gpio) const;
    const GPIOInputEntry& inputEntry(int gpio) const { return input_[gpio]; }
    const std::vector<GPIOOutputEntry>& outputEntries(int gpio) const { return lists_[gpio]; }
    const GPIOWiegandEntry& wiegandEntry() const { return wiegand_; }
    int currentInput() const { return currentIn_; }
    int currentOutput() const { return currentOut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetData();
    // Reads every GPIO (see refresh()); `report`: a failure goes to the error box.
    void read(bool report);
    void show(const std::vector<fpmjobs::GpioRead>& gpios);
    // Sends the configuration on the session (and saves it when `andSave`), then shows the outcome.
    void writeAll(bool andSave);
    void rebuildLists();
    void loadInputSettings(int gpio);
    void loadEvents();
    void modeChosen(int gpio, int index);
    void selectInList(int id, int gpio);
    void setModeSelection(int gpio, int index);
    // Shows `mode` (-1: none), one the GPIO's list lacks, in its list while nothing is selected.
    void showUnlistedMode(int gpio, int mode);

    void inputChosen();
    void functionChosen();
    void inputLevelChosen();
    void timeoutLeft();
    void outputChosen();
    void enableEvent();
    void disableEvent(bool byDoubleClick);
    void enabledEventSelected();
    void enabledEventsFocused();
    void intervalLeft(bool interval);
    void outputLevelChosen();
    void patternLeft();
    void focusRule();
    // What a control does when it loses the focus.
    void fieldLeft(int id);
    // Stores a value still being typed in a field that keeps it when it loses the focus.
    void storeFocusedField();

    // The selected entry of 1027 in the current output GPIO's list, or nullptr.
    GPIOOutputEntry* selectedEntry();
    bool buzzerSelected() const;
    bool isInput(int mode) const { return mode == FPM_GPIO_MODE_INPUT || mode == FPM_GPIO_MODE_SHARED; }
    bool isOutput(int mode) const;

    void noticeBox(int message);
    void errorCode(int rc);

    const GpioVariant& variant_;
    std::array<int, FPM_GPIO_COUNT_MAX> selection_{};  // position in each mode list, -1 for none
    std::array<GPIOInputEntry, FPM_GPIO_COUNT_MAX> input_{};
    std::array<std::vector<GPIOOutputEntry>, FPM_GPIO_COUNT_MAX> lists_;
    GPIOWiegandEntry wiegand_{};
    int currentIn_ = -1, currentOut_ = -1;
    bool storing_ = false;  // a focus-loss handler is taking the values (its message box moves the focus)

    // Bound to the controls.
    int function_ = 0;    // GpioViewCtl::Function
    int inLevel_ = 0;     // GpioViewCtl::InputLevel
    int outLevel_ = -1;   // GpioViewCtl::OutputLevel
    int interval_ = 0;    // 1139, ms
    int period_ = 0;      // 1146, ms
    int totalBits_ = 26;  // GpioViewCtl::TotalBits
    int fcBits_ = 8;      // GpioViewCtl::FcBits
    int fcCode_ = 1;      // GpioViewCtl::FcCode
    int pattern_ = -1;    // GpioViewCtl::BuzzerPattern
    DataExchange dx_;
    ViewRequests requests_;
};

class COrvantaGPIOView : public CGpioViewBase {
    Q_OBJECT
public:
    explicit COrvantaGPIOView(QWidget* parent = nullptr);
};

class COrvantaGPIOExView : public CGpioViewBase {
    Q_OBJECT
public:
    explicit COrvantaGPIOExView(QWidget* parent = nullptr);
};

}  // namespace orv
