// SPDX-License-Identifier: Apache-2.0
#include "views/system_view.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/module_settings.h"
#include "jobs/parameters.h"
#include "texts/param_choices.hpp"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/noted_steps.hpp"
#include "views/system_view_ctl.hpp"
#include "views/view_requests.hpp"

namespace orv {
namespace {

using Request = ViewRequests::Kind;

// Where a parameter's control lies: a column and row of one group box, or outside the form.
enum Group { kHiddenGroup, kFingerprint, kSensor, kOperation };

// The name and the choices come from the parameter table; a parameter without choices has an edit.
struct Param {
    int id;
    int control;
    bool labelled;  // false: the control has no label
    Group group;
    int column, row;
};

// The value array, in the order of the parameter list.
constexpr Param kParams[kSystemParamCount] = {
    {FPM_PARAM_SENSOR_TYPE, SystemViewCtl::SensorType, true, kHiddenGroup, 0, 0},
    {FPM_PARAM_ASCII_PACKET, SystemViewCtl::AsciiPacket, true, kHiddenGroup, 0, 1},
    {FPM_PARAM_AUTO_RESPONSE, SystemViewCtl::AutoResponse, true, kHiddenGroup, 0, 2},
    {FPM_PARAM_AUX_BAUDRATE, SystemViewCtl::AuxBaudrate, true, kHiddenGroup, 0, 3},
    {FPM_PARAM_BAUDRATE, SystemViewCtl::Baudrate, false, kHiddenGroup, 0, 4},
    {FPM_PARAM_RESPONSE_DELAY, SystemViewCtl::ResponseDelay, true, kHiddenGroup, 0, 5},
    {FPM_PARAM_ENROLL_DISPLACEMENT, SystemViewCtl::EnrollDisplacement, true, kFingerprint, 1, 3},
    {FPM_PARAM_ENCRYPTION, SystemViewCtl::Encryption, true, kHiddenGroup, 0, 6},
    {FPM_PARAM_ENROLL_MODE, SystemViewCtl::EnrollMode, true, kFingerprint, 1, 0},
    {FPM_PARAM_FAST_MODE, SystemViewCtl::FastMode, true, kFingerprint, 1, 2},
    {FPM_PARAM_FREE_SCAN, SystemViewCtl::FreeScan, true, kSensor, 0, 2},
    {FPM_PARAM_FREE_SCAN_DELAY, SystemViewCtl::FreeScanDelay, true, kHiddenGroup, 0, 7},
    {FPM_PARAM_IMAGE_FORMAT, SystemViewCtl::ImageFormat, true, kHiddenGroup, 0, 8},
    {FPM_PARAM_IMAGE_QUALITY, SystemViewCtl::ImageQuality, true, kSensor, 0, 0},
    {FPM_PARAM_LIGHTING_CONDITION, SystemViewCtl::LightingCondition, true, kSensor, 0, 1},
    {FPM_PARAM_MATCHING_TIMEOUT, SystemViewCtl::MatchingTimeout, true, kFingerprint, 0, 2},
    {FPM_PARAM_NETWORK_MODE, SystemViewCtl::NetworkMode, true, kHiddenGroup, 0, 9},
    {FPM_PARAM_PASS_WHEN_EMPTY, SystemViewCtl::PassWhenEmpty, true, kHiddenGroup, 0, 10},
    {FPM_PARAM_PROVISIONAL_ENROLL, SystemViewCtl::ProvisionalEnroll, true, kFingerprint, 0, 3},
    {FPM_PARAM_ROTATE_IMAGE, SystemViewCtl::RotateImage, true, kHiddenGroup, 0, 11},
    {FPM_PARAM_ROTATION, SystemViewCtl::Rotation, true, kHiddenGroup, 0, 12},
    {FPM_PARAM_SEND_SCAN_SUCCESS, SystemViewCtl::SendScanSuccess, true, kHiddenGroup, 0, 13},
    {FPM_PARAM_SECURITY_LEVEL, SystemViewCtl::SecurityLevel, true, kFingerprint, 0, 0},
    {FPM_PARAM_SENSITIVITY, SystemViewCtl::Sensitivity, true, kSensor, 1, 0},
    {FPM_PARAM_TEMPLATE_SIZE, SystemViewCtl::TemplateSize, true, kFingerprint, 0, 1},
    {FPM_PARAM_TIMEOUT, SystemViewCtl::Timeout, true, kFingerprint, 1, 1},
    {FPM_PARAM_MODULE_ID, SystemViewCtl::ModuleId, true, kOperation, 0, 0},
    {FPM_PARAM_WATCHDOG, SystemViewCtl::Watchdog, true, kHiddenGroup, 0, 14},
    {FPM_PARAM_TEMPLATE_TYPE, SystemViewCtl::TemplateType, true, kHiddenGroup, 0, 15},
    {FPM_PARAM_ENHANCED_PRIVACY, SystemViewCtl::EnhancedPrivacy, true, kFingerprint, 0, 4},
    {FPM_PARAM_FAKE_DETECTION, SystemViewCtl::FakeDetection, true, kSensor, 1, 1},
    {FPM_PARAM_CHECK_LATENT, SystemViewCtl::CheckLatent, true, kFingerprint, 1, 4},
    {FPM_PARAM_VOLTAGE_WARNING, SystemViewCtl::VoltageWarning, true, kOperation, 1, 0},
    {FPM_PARAM_POWEROFF_TIMEOUT, SystemViewCtl::PowerOffTimeout, true, kOperation, 1, 1},
    {FPM_PARAM_FIRMWARE_VERSION, SystemViewCtl::Firmware, true, kOperation, 0, 1},
    {FPM_PARAM_SERIAL_NUMBER, SystemViewCtl::SerialNo, true, kOperation, 0, 2},
    {FPM_PARAM_BUILD_NUMBER, SystemViewCtl::BuildNumber, false, kOperation, 0, 1},
};
// The layout follows the parameter list of jobs/, position by position.
constexpr bool layoutFollowsTheList() {
    for (int i = 0; i < kSystemParamCount; ++i)
        if (kParams[i].id != fpmjobs::kSystemViewParameters[static_cast<std::size_t>(i)]) return false;
    return true;
}
static_assert(layoutFollowsTheList());

constexpr int kSensorSeparatorItem = 6;

// A value that is none of the choices of these lists still reads as a choice: the first choice of its
// band, counted on by one choice per `step`. A band runs from the value of its first choice up to the
// next band's; below the first band a value reads as none.
struct Bands {
    int id;
    std::uint32_t step;
    int first[3];  // the first choice of each band; -1: no more bands
};
constexpr Bands kBands[] = {
    {FPM_PARAM_TEMPLATE_SIZE, 32, {0, -1, -1}},  // template sizes from 256
    {FPM_PARAM_ENROLL_MODE, 1, {0, 3, -1}},      // enrol modes from 0x30 and from 0x41
    {FPM_PARAM_SECURITY_LEVEL, 1, {0, 8, 15}},   // security levels from 0x30, 0x40 and 0x50
};

using fpmjobs::systemViewIndex;
constexpr int kIndexSensor = systemViewIndex(FPM_PARAM_SENSOR_TYPE);
constexpr int kIndexAscii = systemViewIndex(FPM_PARAM_ASCII_PACKET);
constexpr int kIndexHostBaud = systemViewIndex(FPM_PARAM_BAUDRATE);
constexpr int kIndexNetwork = systemViewIndex(FPM_PARAM_NETWORK_MODE);
constexpr int kIndexModuleId = systemViewIndex(FPM_PARAM_MODULE_ID);
constexpr int kIndexFirmware = systemViewIndex(FPM_PARAM_FIRMWARE_VERSION);
constexpr int kIndexSerial = systemViewIndex(FPM_PARAM_SERIAL_NUMBER);
constexpr int kIndexBuild = systemViewIndex(FPM_PARAM_BUILD_NUMBER);

// Form 202, the size of the main view it takes the place of. The visible fields stand in two
// columns of their group box, each below its label.
constexpr int kWidth = 289, kHeight = 372;
constexpr int kGroupTop[] = {0, 36, 170, 260};  // by Group
constexpr int kGroupHeight[] = {0, 128, 84, 84};
constexpr int kRowHeight = 22;
constexpr int kColumnX[] = {14, 148}, kFieldW = 126;

std::vector<Control> form_controls() {
    std::vector<Control> t;
    t.push_back({0, Kind::Group, "Communication", 7, 7, 275, 24});
    t.push_back({0, Kind::Label, "RS-232: 57600,N,8,1   TCP PORT: 10001  UDP: 10002", 14, 17, 262, 9});
    t.push_back({0, Kind::Group, "Fingerprint", 7, kGroupTop[kFingerprint], 275, kGroupHeight[kFingerprint]});
    t.push_back({0, Kind::Group, "Sensor", 7, kGroupTop[kSensor], 275, kGroupHeight[kSensor]});
    t.push_back({0, Kind::Group, "Operation", 7, kGroupTop[kOperation], 275, kGroupHeight[kOperation]});
    // Made in the order of the layout, so that the tab order follows it; the hidden ones last.
    std::vector<const Param*> order;
    for (const Param& p : kParams) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(), [](const Param* a, const Param* b) {
        auto key = [](const Param* p) {
            return std::tuple(p->group == kHiddenGroup ? 99 : int(p->group), p->row, p->column);
        };
        return key(a) < key(b);
    });
    for (const Param* pp : order) {
        const Param& p = *pp;
        const bool shown = p.group != kHiddenGroup;
        // Hidden lists lie below the form.
        const int x = shown ? kColumnX[p.column] : 14;
        const int y = shown ? kGroupTop[p.group] + 14 + p.row * kRowHeight : 400 + p.row * kRowHeight;
        const unsigned hidden = shown ? 0u : unsigned{kHidden};
        if (p.labelled) t.push_back({0, Kind::Label, param_name(p.id), x, y, kFieldW, 8, hidden, nullptr, p.control});
        const int fy = y + 9;
        const char* items = choice_items(p.id);
        if (items) t.push_back({p.control, Kind::Combo, "", x, fy, kFieldW, 12, hidden, items});
        else if (p.id == FPM_PARAM_MODULE_ID) t.push_back({p.control, Kind::Edit, "", x, fy, 50, 12, kNumber});
        else if (p.id == FPM_PARAM_FIRMWARE_VERSION) t.push_back({p.control, Kind::Edit, "", x, fy, 36, 12, kReadOnly});
        else if (p.id == FPM_PARAM_BUILD_NUMBER)
            t.push_back({p.control, Kind::Edit, "", x + 39, fy, 46, 12, kReadOnly});
        else t.push_back({p.control, Kind::Edit, "", x, fy, 50, 12, kReadOnly});
    }
    constexpr int by = 352;
    t.push_back({SystemViewCtl::Write, Kind::Button, "&Write", 7, by, 51, 14});
    t.push_back({SystemViewCtl::Save, Kind::Button, "&Save", 63, by, 51, 14});
    t.push_back({SystemViewCtl::Refresh, Kind::Button, "&Refresh", 119, by, 51, 14});
    t.push_back({SystemViewCtl::SaveFile, Kind::Button, "Save File", 175, by, 51, 14});
    t.push_back({SystemViewCtl::LoadFile, Kind::Button, "Load File", 231, by, 51, 14});
    return t;
}

// The band reading of a value for the lists that have bands; -1 for the others.
long long banded_item(int id, std::uint32_t value) {
    for (const Bands& b : kBands) {
        if (b.id != id) continue;
        long long item = -1;
        for (int first : b.first) {
            std::uint32_t start = 0;
            if (choice_value(id, first, &start) && value >= start)
                item = first + static_cast<long long>((value - start) / b.step);
        }
        return item;
    }
    return -1;
}

// The host baud rate of a list position as the connection settings hold it ("115200").
QString baud_text(int item) {
    const std::string& text = choice_texts(FPM_PARAM_BAUDRATE)[static_cast<std::size_t>(item)];
    return QString::fromStdString(without_default_mark(text));
}

}  // namespace

int system_param_item(int id, std::uint32_t value) {
    if (const int item = choice_index(id, value); item >= 0) return item;
    const long long item = banded_item(id, value);
    return item >= 0 && item < choice_count(id) ? static_cast<int>(item) : -1;
}

bool system_param_value(int id, int item, std::uint32_t* value) { return choice_value(id, item, value); }

int sensor_item_for_code(int code) {
    return code < 0 ? -1 : choice_index(FPM_PARAM_SENSOR_TYPE, 0x30 + static_cast<std::uint32_t>(code));
}

int sensor_code_for_item(int item) {
    std::uint32_t value = 0;
    return choice_value(FPM_PARAM_SENSOR_TYPE, item, &value) ? static_cast<int>(value - 0x30) : -1;
}

const std::array<int, kSystemParamCount>& COrvantaSystemView::parameterIds() { return fpmjobs::kSystemViewParameters; }

COrvantaSystemView::COrvantaSystemView(QWidget* parent)
    : CFormView(parent),
      dx_(this),
      requests_(this,
                {SystemViewCtl::Write, SystemViewCtl::Save, SystemViewCtl::Refresh, SystemViewCtl::SaveFile,
                 SystemViewCtl::LoadFile},
                SystemViewCtl::Refresh) {
    const std::vector<Control> table = form_controls();
    const DialogUnits du = build_controls(this, table);
    name_controls(this, {{SystemViewCtl::BuildNumber, "Firmware build date"}});
    setFixedSize(du.size(kWidth, kHeight));
    items_.fill(-1);
    for (int i = 0; i < kSystemParamCount; ++i)
        if (choice_items(kParams[i].id)) dx_.combo(kParams[i].control, &items_[i]);
    dx_.number(SystemViewCtl::ModuleId, &moduleId_, 0u, 0xFFFFu);
    dx_.text(SystemViewCtl::Firmware, &firmware_);
    dx_.text(SystemViewCtl::SerialNo, &serial_);
    dx_.text(SystemViewCtl::BuildNumber, &build_);
    connect(ctl<QPushButton>(this, SystemViewCtl::Write), &QPushButton::clicked, this, &COrvantaSystemView::write);
    connect(ctl<QPushButton>(this, SystemViewCtl::Save), &QPushButton::clicked, this, &COrvantaSystemView::save);
    connect(ctl<QPushButton>(this, SystemViewCtl::Refresh), &QPushButton::clicked, this, [this] {
        if (requests_.reading()) cancel();
        else reread();
    });
    connect(ctl<QPushButton>(this, SystemViewCtl::SaveFile), &QPushButton::clicked, this,
            &COrvantaSystemView::saveFile);
    connect(ctl<QPushButton>(this, SystemViewCtl::LoadFile), &QPushButton::clicked, this,
            &COrvantaSystemView::loadFile);
}

void COrvantaSystemView::cancel() { requests_.cancel(); }

int COrvantaSystemView::refresh() {
    read(false, {});
    return 0;
}

void COrvantaSystemView::read(bool emptyCache, std::function<void()> then) {
    if (requests_.busy()) return;
    requests_.submit(
        Request::Reading,
        [emptyCache](ModuleSession::Job& job) {
            fpmjobs::ParameterValues r = fpmjobs::readSystemViewParameters(emptyCache, noted_steps(job));
            note_result(job, r.rc);
            return r;
        },
        [this, then = std::move(then)](fpmjobs::ParameterValues r) {
            if (r.rc != 0) return errorCode(r.rc);
            std::array<std::uint32_t, kSystemParamCount> values{};
            std::copy(r.values.begin(), r.values.end(), values.begin());
            show(values);
            if (then) then();
        },
        {"reading the system parameters", ModuleSession::kJob});
}

void COrvantaSystemView::show(const std::array<std::uint32_t, kSystemParamCount>& read) {
    values_ = read;
    for (int i = 0; i < kSystemParamCount; ++i) {
        const std::uint32_t v = values_[i];
        const bool supported = v != FPM_PARAM_UNSUPPORTED;
        enable(this, kParams[i].control, supported);
        if (!supported) continue;
        if (choice_items(kParams[i].id)) items_[i] = system_param_item(kParams[i].id, v);
    }
    if (values_[kIndexModuleId] != FPM_PARAM_UNSUPPORTED) moduleId_ = values_[kIndexModuleId];
    const std::uint32_t fw = values_[kIndexFirmware];
    if (fw != FPM_PARAM_UNSUPPORTED)
        firmware_ = QString::asprintf("%c%c.%c%c", static_cast<char>(fw >> 24), static_cast<char>(fw >> 16),
                                      static_cast<char>(fw >> 8), static_cast<char>(fw));
    if (values_[kIndexSerial] != FPM_PARAM_UNSUPPORTED)
        serial_ = QString::asprintf("%d", static_cast<int>(values_[kIndexSerial]));
    if (values_[kIndexBuild] != FPM_PARAM_UNSUPPORTED) build_ = QString::asprintf("%08x", values_[kIndexBuild]);
    showValues();
}

void COrvantaSystemView::showValues() { dx_.show(); }

void COrvantaSystemView::writeAll(bool andSave,
                                  std::function<void(int rc, bool baudChanged, std::uint32_t baud)> done) {
    if (requests_.busy()) return;
    if (!dx_.take()) return;
    if (items_[kIndexSensor] == kSensorSeparatorItem) return errorCode(FPM_ERR_NOT_FOUND);
    // A parameter the module lacks is not written: the library's mark of it is gone once its cache
    // has been emptied (a reconnect), and its marker is no value to send. A list without a selection
    // (a value the list has no entry for) keeps the module's value.
    std::vector<fpmjobs::ParameterWrite> entries;
    std::vector<int> index;
    for (int i = 0; i < kSystemWritableCount; ++i) {
        const Param& p = kParams[i];
        std::uint32_t value = values_[i];
        if (value == FPM_PARAM_UNSUPPORTED) continue;
        if (i == kIndexModuleId) value = moduleId_;
        else if (choice_items(p.id)) system_param_value(p.id, items_[i], &value);
        entries.push_back({p.id, value});
        index.push_back(i);
    }
    requests_.submit(
        Request::Writing,
        [entries, andSave](ModuleSession::Job& job) {
            fpmjobs::ParameterListWrite w = fpmjobs::writeParameters(entries, andSave, job_steps(job));
            job.note(w.write.rc);
            if (w.write.rc == 0) job.note(w.saveRc);
            return w;
        },
        [this, entries, index, done = std::move(done)](fpmjobs::ParameterListWrite w) {
            // What the module took is what the view holds now, and the connection settings follow the
            // link parameters among it, also when a later one failed.
            COrvantaApp* app = COrvantaApp::instance();
            ConnectionSettings copy = app ? app->settings() : ConnectionSettings{};
            for (std::size_t k = 0; k < entries.size(); ++k) {
                if (!w.write.written[k]) continue;
                const int i = index[k];
                const std::uint32_t value = entries[k].value;
                values_[i] = value;
                bool changed = false;
                if (i == kIndexModuleId && copy.moduleId != static_cast<int>(value)) {
                    copy.moduleId = static_cast<int>(value);
                    changed = true;
                } else if (i == kIndexAscii && copy.asciiMode != items_[i]) {
                    copy.asciiMode = items_[i];
                    changed = true;
                } else if (i == kIndexNetwork && copy.protocol != (items_[i] ? 1 : 0)) {
                    // Half and full duplex are both the network protocol of the connection settings.
                    copy.protocol = items_[i] ? 1 : 0;
                    changed = true;
                }
                if (changed && app) app->applySettings(copy);
            }
            std::uint32_t baud = 0;
            for (const fpmjobs::ParameterWrite& e : entries)
                if (e.id == FPM_PARAM_BAUDRATE) baud = e.value;
            done(w.rc(), w.write.watchedChanged, baud);
        },
        {"writing the system parameters"});
}

void COrvantaSystemView::reconnectAt(std::uint32_t baudValue) {
    // The module switches to the new rate a moment after its answer: the pause is the session's.
    requests_.submit(
        Request::Writing, [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
        [this, baudValue] {
            COrvantaApp* app = COrvantaApp::instance();
            if (!app) return;
            ConnectionSettings s = app->settings();
            const int item = system_param_item(FPM_PARAM_BAUDRATE, baudValue);
            if (item >= 0) s.baudrate = baud_text(item);
            app->applySettings(s);
            app->connectAsync(this, [](bool) {});
        },
        {"waiting for the module's new baud rate"});
}

void COrvantaSystemView::noticeBox(int message) { view_notice(this, message); }

void COrvantaSystemView::errorCode(int rc) { view_error(this, rc); }

void COrvantaSystemView::write() {
    writeAll(false, [this](int rc, bool baudChanged, std::uint32_t baud) {
        if (rc != 0) return errorCode(rc);
        if (!baudChanged) return noticeBox(msg::kParametersWritten);
        noticeBox(msg::kBaudrateSave);
        // The module takes the new rate only once saved: after a refused save it still talks at the
        // old one, which the settings keep.
        requests_.submit(
            Request::Writing, [] { return fpmjobs::saveSettings(); },
            [this, baud](int save) {
                if (save != 0) return errorCode(save);
                reconnectAt(baud);
            },
            {"saving the system parameters"});
    });
}

void COrvantaSystemView::save() {
    writeAll(true, [this](int rc, bool baudChanged, std::uint32_t baud) {
        if (rc != 0) return errorCode(rc);
        noticeBox(msg::kSaveSuccess);
        if (baudChanged) reconnectAt(baud);
    });
}

void COrvantaSystemView::reread() { read(true, {}); }

void COrvantaSystemView::saveFile() {
    if (requests_.busy()) return;
    requests_.hold();
    save_config_block(
        this, "System Parameters",
        [](fpmjobs::ConfigurationBlock& block) { return fpmjobs::makeConfigurationBlock(FPM_CFG_PARAMETERS, block); },
        [this](bool) { requests_.end(); });
}

void COrvantaSystemView::loadFile() {
    if (requests_.busy()) return;
    requests_.hold();
    load_config_kind(this, FPM_CFG_PARAMETERS, [this](bool loaded) {
        requests_.end();
        if (loaded) read(false, [this] { followLoadedLink(); });
    });
}

void COrvantaSystemView::followLoadedLink() {
    // The connection settings follow what the file made of the module's link.
    COrvantaApp* app = COrvantaApp::instance();
    if (!app) return;
    requests_.submit(
        Request::Writing, [] { return fpmjobs::hostLink(); },
        [this, app](fpmjobs::HostLink link) {
            ConnectionSettings s = app->settings();
            const QString oldBaud = s.baudrate;
            if (const int item = items_[kIndexHostBaud]; item >= 0 && item < choice_count(FPM_PARAM_BAUDRATE))
                s.baudrate = baud_text(item);
            if (items_[kIndexAscii] >= 0) s.asciiMode = items_[kIndexAscii];
            s.protocol = link.protocol;
            s.moduleId = link.moduleId;
            if (!app->applySettings(s)) return;
            requests_.submit(
                Request::Writing, [] { return fpmjobs::saveSettings(); },
                [this, app, s, oldBaud](int save) mutable {
                    if (save != 0) {
                        // Without the save the module keeps its old host baud rate: so do the settings and
                        // the link.
                        s.baudrate = oldBaud;
                        app->applySettings(s);
                        return errorCode(save);
                    }
                    app->connectAsync(this, [](bool) {});
                },
                {"saving the system parameters"});
        },
        {"reading the link settings"});
}

}  // namespace orv
