// SPDX-License-Identifier: Apache-2.0
// COrvantaSystemView: the "System" view (form 202), the module's system parameters. One drop-down
// list per parameter (the list position is the choice), the module ID, the read-only firmware
// version, build number and serial number, and the buttons Write, Save, Refresh, Save File and
// Load File. Lists of parameters the operator does not see lie outside the form, hidden, and take
// part in reading and writing like the others.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "jobs/parameters.h"
#include "views/view_requests.hpp"

namespace orv {

// The parameters of the view, in the order of its value array (the list of jobs/parameters.h).
constexpr int kSystemParamCount = fpmjobs::kSystemViewParameterCount;
// The ones written back (the last three are read-only).
constexpr int kSystemWritableCount = fpmjobs::kSystemViewWritableCount;

// The list position that shows parameter `id` with module value `value`, or -1 when the list has
// no entry for it (the module ID and the read-only values have no list: -1).
int system_param_item(int id, std::uint32_t value);
// The module value for list position `item` of parameter `id` (the reverse of system_param_item);
// false for a position the list does not have.
bool system_param_value(int id, int item, std::uint32_t* value);
// The sensor type list: the item for a sensor code (0 to 12), -1 for none; the sensor code of an
// item, -1 for the separator and positions outside the list.
int sensor_item_for_code(int code);
int sensor_code_for_item(int item);

class COrvantaSystemView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaSystemView(QWidget* parent = nullptr);

    // Reads all parameters (from the library's cache where possible) on the module session and shows
    // them when read; a failure goes to the error box. Returns 0 (the read goes on after it).
    int refreshOnShow() override { return refresh(); }
    int refresh();
    // Stops the read or write that runs (Refresh is its Cancel while the parameters are read).
    void cancel();

    // The five buttons.
    void write();     // SystemViewCtl::Write "&Write"
    void save();      // SystemViewCtl::Save "&Save"
    void reread();    // 1030 "&Refresh": the cache is emptied first
    void saveFile();  // SystemViewCtl::SaveFile "Save File"
    void loadFile();  // SystemViewCtl::LoadFile "Load File"

    // The parameter identifiers and the module values as last read or written.
    static const std::array<int, kSystemParamCount>& parameterIds();
    const std::array<std::uint32_t, kSystemParamCount>& values() const { return values_; }

private:
    // Reads every parameter on the session (the cache emptied first when `emptyCache`), shows them,
    // then runs `then`; a failure goes to the error box instead.
    void read(bool emptyCache, std::function<void()> then);
    void show(const std::array<std::uint32_t, kSystemParamCount>& read);
    // Writes indices 0 to 33 from the controls on the session (and saves them when `andSave` and
    // all were written), then `done(rc, baudChanged, baud)` on the window thread. Nothing is sent, and
    // `done` does not run, when a field held no valid value (the operator has been told); the sensor
    // separator gives the error box "Not found".
    void writeAll(bool andSave, std::function<void(int rc, bool baudChanged, std::uint32_t baud)> done);
    void showValues();
    // After Load File: the connection settings follow the link parameters the file set.
    void followLoadedLink();
    // Stores the new host baud rate, applies the settings and connects again.
    void reconnectAt(std::uint32_t baudValue);
    void noticeBox(int message);
    void errorCode(int rc);

    std::array<std::uint32_t, kSystemParamCount> values_{};
    std::array<int, kSystemParamCount> items_{};  // list positions; -1 for none
    std::uint32_t moduleId_ = 0;
    QString firmware_, serial_, build_;
    DataExchange dx_;
    ViewRequests requests_;
};

}  // namespace orv
