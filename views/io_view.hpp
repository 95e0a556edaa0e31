// SPDX-License-Identifier: Apache-2.0
// COrvantaIOView: the I/O view (form 206) of the I/O-terminal modules. The function and duration of
// the three inputs and the event lists of the six outputs (OUT0 to OUT2, LED0 to LED2), each event
// with its pulse pattern. The view edits a copy of the module's configuration: Write and Save send
// it, Refresh and Load File replace it with the module's, Save File stores what the module holds.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "fpm/fpm.h"
#include "jobs/module_settings.h"
#include "views/view_requests.hpp"

class QListWidget;

namespace orv {

class COrvantaIOView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaIOView(QWidget* parent = nullptr);

    int refreshOnShow() override { return refresh(); }
    void forgetConfiguration() override;

    // Reads the inputs and the event lists of the outputs, and the patterns of OUT0's events, on the
    // module session; shows them when read, and a failure in the error box. Returns 0.
    int refresh() {
        read(true);
        return 0;
    }

    // The buttons.
    void getStatus();     // IoViewCtl::GetStatus "Get Status"
    void setStatus();     // IoViewCtl::SetStatus "Set Status"
    void enableEvent();   // IoViewCtl::EnableEvent ">>"
    void disableEvent();  // IoViewCtl::DisableEvent "<<"
    void write();         // IoViewCtl::Write "&Write"
    void save();          // IoViewCtl::Save "&Save"
    void reread();        // IoViewCtl::Refresh "&Refresh"
    void saveFile();      // IoViewCtl::SaveFile "Save File"
    void loadFile();      // IoViewCtl::LoadFile "Load File"

    // One output's event list as the view holds it. An entry whose high and low are both 0 is a
    // pending removal: Write clears it on the module and drops it.
    using Port = fpmjobs::OutputPort;
    const Port& port(int output) const { return ports_[static_cast<std::size_t>(output)]; }
    std::uint32_t inputFunction(int input) const { return functions_[static_cast<std::size_t>(input)]; }
    std::uint32_t inputDuration(int input) const { return durations_[static_cast<std::size_t>(input)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads everything (see refresh()); `report`: a failure goes to the error box.
    void read(bool report);
    // The configuration as the view holds it, and back.
    fpmjobs::IOConfiguration configuration() const;
    // Writes the configuration on the session (and saves it when `andSave`), then shows the outcome.
    void writeAll(bool andSave);
    // Shows the lists of the current output, reading the patterns of its events first when needed.
    void loadDetails(int output);
    void rebuildLists();
    void showValues();
    void takeValues();
    void showPattern(const OutputEventConfig& c);
    // The entry of the event selected in "Enabled Events", or nullptr.
    OutputEventConfig* selectedEnabledEntry();
    void inputChanged();
    void functionChanged();
    void durationEdited();
    void outputChanged();
    void enabledSelectionChanged();
    void patternFieldLeft(int id);
    void focusLeft();
    void errorText(int rc);
    void noticeBox(int message);
    QListWidget* list(int id) const;

    std::array<std::uint32_t, FPM_IO_INPUT_COUNT> functions_{};
    std::array<std::uint32_t, FPM_IO_INPUT_COUNT> durations_{};
    std::array<Port, FPM_IO_OUTPUT_COUNT> ports_{};
    // Values of the controls.
    int input_ = -1, function_ = -1, output_ = -1;
    std::uint32_t duration_ = 0;
    std::uint32_t delay_ = 0, count_ = 0, high_ = 0, low_ = 0;
    int clearStatus_ = 0;
    int onOff_ = 0;  // 0 "On", 1 "Off"
    QString status_;
    std::array<QString, FPM_IO_INPUT_COUNT + FPM_IO_OUTPUT_COUNT> summary_;
    bool showing_ = false;  // the controls are being filled from the members
    DataExchange dx_;
    ViewRequests requests_;
};

}  // namespace orv
