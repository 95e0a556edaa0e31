// SPDX-License-Identifier: Apache-2.0
#include "views/upgrade_view.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QToolBar>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/settings.hpp"
#include "fpm/fpm.h"
#include "jobs/configuration.h"
#include "jobs/module_settings.h"
#include "texts/strings.hpp"
#include "views/config_view.hpp"
#include "views/upgrade_view_ctl.hpp"
#include "views/view_requests.hpp"

namespace orv {
namespace {

// Form 215, in the size of the main view it takes the place of.
constexpr int kWidth = 289, kHeight = 372;

// Status line, the three groups, each with a path and its "Browse" at the top.
constexpr Control kForm[] = {
    {UpgradeViewCtl::Status, Kind::Edit, "", 7, 7, 276, 22, kReadOnly | kCenter},

    {0, Kind::Group, "Firmware", 7, 34, 276, 76},
    {UpgradeViewCtl::FirmwareFile, Kind::Edit, "", 14, 48, 205, 13},
    {UpgradeViewCtl::BrowseFirmware, Kind::Button, "Browse", 226, 47, 50, 14},
    {UpgradeViewCtl::UpgradeCommand, Kind::Radio, "Upgrade Command", 14, 68, 90, 10, kFirst},
    {UpgradeViewCtl::Bootloader, Kind::Radio, "Bootloader", 110, 68, 70, 10},
    {UpgradeViewCtl::HighLatency, Kind::Check, "High Latency Network", 14, 87, 110, 10},
    {UpgradeViewCtl::Start, Kind::Button, "Start", 226, 85, 50, 14},

    {0, Kind::Group, "Save System Configuration", 7, 116, 276, 118},
    {UpgradeViewCtl::SaveFileName, Kind::Edit, "", 14, 130, 205, 13},
    {UpgradeViewCtl::BrowseSaveFile, Kind::Button, "Browse", 226, 129, 50, 14},
    {UpgradeViewCtl::SaveParameters, Kind::Check, "Parameters", 14, 150, 58, 10},
    {UpgradeViewCtl::SaveIo, Kind::Check, "IO", 78, 150, 32, 10},
    {UpgradeViewCtl::SaveGpio, Kind::Check, "GPIO", 116, 150, 40, 10},
    {UpgradeViewCtl::SaveWiegand, Kind::Check, "Wiegand", 162, 150, 50, 10},
    {UpgradeViewCtl::SaveComment, Kind::Edit, "", 14, 166, 205, 60, kMultiline},
    {UpgradeViewCtl::SaveFile, Kind::Button, "Save File", 226, 212, 50, 14},

    {0, Kind::Group, "Load System Configuration", 7, 240, 276, 126},
    {UpgradeViewCtl::LoadFileName, Kind::Edit, "", 14, 254, 205, 13},
    {UpgradeViewCtl::BrowseLoadFile, Kind::Button, "Browse", 226, 253, 50, 14},
    {UpgradeViewCtl::LoadParameters, Kind::Check, "Parameters", 14, 274, 58, 10},
    {UpgradeViewCtl::LoadIo, Kind::Check, "IO", 78, 274, 32, 10},
    {UpgradeViewCtl::LoadGpio, Kind::Check, "GPIO", 116, 274, 40, 10},
    {UpgradeViewCtl::LoadWiegand, Kind::Check, "Wiegand", 162, 274, 50, 10},
    {UpgradeViewCtl::LoadComment, Kind::Edit, "", 14, 290, 205, 68, kMultiline | kReadOnly},
    {UpgradeViewCtl::LoadFile, Kind::Button, "Load", 226, 324, 50, 14},
    {UpgradeViewCtl::SaveToModule, Kind::Button, "Save", 226, 344, 50, 14},
};

// The controls without a visible label of their own, by what they hold.
constexpr ControlName kUnlabelled[] = {
    {UpgradeViewCtl::Status, "Status"},
    {UpgradeViewCtl::FirmwareFile, "Firmware file"},
    {UpgradeViewCtl::SaveFileName, "Configuration file to save"},
    {UpgradeViewCtl::SaveComment, "Comment"},
    {UpgradeViewCtl::LoadFileName, "Configuration file to load"},
    {UpgradeViewCtl::LoadComment, "Comment of the file"},
    // Buttons and boxes whose texts repeat in the groups.
    {UpgradeViewCtl::BrowseFirmware, "Browse for the firmware file"},
    {UpgradeViewCtl::BrowseSaveFile, "Browse for the configuration file to save"},
    {UpgradeViewCtl::BrowseLoadFile, "Browse for the configuration file to load"},
    {UpgradeViewCtl::SaveParameters, "Save parameters"},
    {UpgradeViewCtl::SaveIo, "Save IO"},
    {UpgradeViewCtl::SaveGpio, "Save GPIO"},
    {UpgradeViewCtl::SaveWiegand, "Save Wiegand"},
    {UpgradeViewCtl::LoadParameters, "Load parameters"},
    {UpgradeViewCtl::LoadIo, "Load IO"},
    {UpgradeViewCtl::LoadGpio, "Load GPIO"},
    {UpgradeViewCtl::LoadWiegand, "Load Wiegand"},
};

const std::initializer_list<int> kJobControls = {
    UpgradeViewCtl::BrowseFirmware, UpgradeViewCtl::UpgradeCommand, UpgradeViewCtl::FirmwareFile,
    UpgradeViewCtl::Bootloader,     UpgradeViewCtl::Start,          UpgradeViewCtl::LoadFile,
    UpgradeViewCtl::LoadParameters, UpgradeViewCtl::LoadIo,         UpgradeViewCtl::LoadWiegand,
    UpgradeViewCtl::LoadFileName,   UpgradeViewCtl::BrowseLoadFile, UpgradeViewCtl::LoadGpio,
    UpgradeViewCtl::SaveFile,       UpgradeViewCtl::SaveParameters, UpgradeViewCtl::SaveIo,
    UpgradeViewCtl::SaveWiegand,    UpgradeViewCtl::SaveToModule,   UpgradeViewCtl::SaveFileName,
    UpgradeViewCtl::BrowseSaveFile, UpgradeViewCtl::SaveGpio,       UpgradeViewCtl::HighLatency};

// The load check boxes by the kind of block they stand for.
constexpr struct {
    int id;
    // A pointer to member, so that browseLoad() can test held.*kind in one loop for the four
    // boxes.
    bool fpmjobs::ConfigurationKinds::*kind;
} kLoadBoxes[] = {
    {UpgradeViewCtl::LoadParameters, &fpmjobs::ConfigurationKinds::parameters},
    {UpgradeViewCtl::LoadGpio, &fpmjobs::ConfigurationKinds::gpio},
    {UpgradeViewCtl::LoadIo, &fpmjobs::ConfigurationKinds::io},
    {UpgradeViewCtl::LoadWiegand, &fpmjobs::ConfigurationKinds::wiegand},
};

// Applied twice: by the constructor's handler while the operator types, and by saveFile() to the
// exchanged text.
constexpr int kStoredCommentLength = 255;

// The open-file dialog for firmware files.
QString choose_firmware(QWidget* parent) {
    QFileDialog dlg(parent, QString(), QString(), QStringLiteral("Firmware Files (*.bin);;All Files (*)"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    remember_folder(dlg);
    dlg.setDefaultSuffix(QStringLiteral("bin"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

// The kinds of the four check boxes of one group.
fpmjobs::ConfigurationKinds kinds_of(int parameters, int gpio, int io, int wiegand) {
    // The arguments are plain ints, so a swapped pair would still compile. The order is
    // parameters, gpio, io, wiegand, which differs from the order of the boxes on the form.
    fpmjobs::ConfigurationKinds k;
    k.parameters = parameters != 0;
    k.gpio = gpio != 0;
    k.io = io != 0;
    k.wiegand = wiegand != 0;
    return k;
}

fpmjobs::LinkSettings link_settings(const ConnectionSettings& s) {
    fpmjobs::LinkSettings l;
    // Only channel type 1 selects TCP; any other value means the serial port. The fields of both
    // channels are filled in either way.
    l.channel = s.channelType == 1 ? fpmjobs::LinkSettings::Channel::Tcp : fpmjobs::LinkSettings::Channel::Serial;
    l.port = s.serialPort.toStdString();
    l.baudRate = baud_from_text(s.baudrate);
    l.address = ip_to_text(s.ipAddress).toStdString();
    l.tcpPort = s.tcpPort;
    l.ascii = s.asciiMode != 0;
    l.useBeacon = s.useBeacon != 0;
    return l;
}

// Save File with nothing made: no file and no message (not a library code).
constexpr int kNothingSaved = 1;

}  // namespace

COrvantaUpgradeView::COrvantaUpgradeView(QWidget* parent) : CFormView(parent), dx_(this) {
    const DialogUnits du = build_controls(this, kForm);
    setFixedSize(du.size(kWidth, kHeight));
    name_controls(this, kUnlabelled);

    dx_.text(UpgradeViewCtl::Status, &status_);
    dx_.text(UpgradeViewCtl::FirmwareFile, &firmwarePath_);
    dx_.radio({UpgradeViewCtl::UpgradeCommand, UpgradeViewCtl::Bootloader}, &method_);
    dx_.check(UpgradeViewCtl::HighLatency, &highLatency_);
    dx_.text(UpgradeViewCtl::SaveFileName, &savePath_);
    dx_.check(UpgradeViewCtl::SaveParameters, &saveParameters_);
    dx_.check(UpgradeViewCtl::SaveIo, &saveIo_);
    dx_.check(UpgradeViewCtl::SaveGpio, &saveGpio_);
    dx_.check(UpgradeViewCtl::SaveWiegand, &saveWiegand_);
    dx_.text(UpgradeViewCtl::SaveComment, &comment_);
    dx_.text(UpgradeViewCtl::LoadFileName, &loadPath_);
    dx_.check(UpgradeViewCtl::LoadParameters, &loadParameters_);
    dx_.check(UpgradeViewCtl::LoadIo, &loadIo_);
    dx_.check(UpgradeViewCtl::LoadGpio, &loadGpio_);
    dx_.check(UpgradeViewCtl::LoadWiegand, &loadWiegand_);
    dx_.text(UpgradeViewCtl::LoadComment, &loadComment_);

    // A status line that only shows: no focus, so that a job's disabled controls do not pass it on.
    control(this, UpgradeViewCtl::Status)->setFocusPolicy(Qt::ClickFocus);
    make_status_line(ctl<QLineEdit>(this, UpgradeViewCtl::Status), QStringLiteral("Status"));
    // The file keeps 255 characters of the comment: the field takes no more.
    auto* comment = ctl<QPlainTextEdit>(this, UpgradeViewCtl::SaveComment);
    connect(comment, &QPlainTextEdit::textChanged, this, [comment] {
        const QString t = comment->toPlainText();
        if (t.size() <= kStoredCommentLength) return;
        comment->setPlainText(t.left(kStoredCommentLength));
        comment->moveCursor(QTextCursor::End);
    });
    // No file has been looked at: nothing to load yet.
    for (const auto& b : kLoadBoxes) enable(this, b.id, false);

    auto button = [this](int id, void (COrvantaUpgradeView::*f)()) {
        connect(ctl<QPushButton>(this, id), &QPushButton::clicked, this, f);
    };
    button(UpgradeViewCtl::BrowseFirmware, &COrvantaUpgradeView::browseFirmware);
    button(UpgradeViewCtl::Start, &COrvantaUpgradeView::start);
    button(UpgradeViewCtl::BrowseSaveFile, &COrvantaUpgradeView::browseSave);
    button(UpgradeViewCtl::SaveFile, &COrvantaUpgradeView::saveFile);
    button(UpgradeViewCtl::BrowseLoadFile, &COrvantaUpgradeView::browseLoad);
    button(UpgradeViewCtl::LoadFile, &COrvantaUpgradeView::load);
    button(UpgradeViewCtl::SaveToModule, &COrvantaUpgradeView::saveModule);
    requests_ = new ViewRequests(this, kJobControls);
}

COrvantaUpgradeView::~COrvantaUpgradeView() = default;

const std::initializer_list<int>& COrvantaUpgradeView::jobControls() { return kJobControls; }

// Null when there is no application object or it has no frame, so callers test the result.
CMainFrame* COrvantaUpgradeView::frame() const {
    COrvantaApp* app = COrvantaApp::instance();
    return app ? app->frame() : nullptr;
}

void COrvantaUpgradeView::initialUpdate() {
    if (initialised_) return;
    initialised_ = true;
    dx_.show();
    control(this, UpgradeViewCtl::Status)->setFont(message_font());
}

bool COrvantaUpgradeView::busy() const { return requests_->busy(); }

int COrvantaUpgradeView::refreshOnShow() {
    requests_->run(
        [](ModuleSession::Job& job) {
            const ModuleInfo m = fpmjobs::readModuleIdentity();
            job.note(m.rc);
            return m;
        },
        [this](ModuleInfo m) {
            dx_.take();
            const bool command = m.rc == 0 && m.version >= 4;
            method_ = command ? 0 : 1;
            enable(this, {UpgradeViewCtl::UpgradeCommand, UpgradeViewCtl::HighLatency}, command);
            enable(this, UpgradeViewCtl::Bootloader, true);
            const int type = m.rc == 0 ? m.type : -1;
            const bool gpio = type == 0 || (type >= 4 && type <= 7);
            enable(this, UpgradeViewCtl::SaveGpio, gpio);
            enable(this, {UpgradeViewCtl::SaveIo, UpgradeViewCtl::SaveWiegand}, !gpio);
            // A box the operator cannot reach does not stay chosen.
            if (gpio) saveIo_ = saveWiegand_ = 0;
            else saveGpio_ = 0;
            status_.clear();
            dx_.show();
            showStatus({});
        },
        {"reading the module's type"});
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Status line

QString COrvantaUpgradeView::statusLine() const { return text(this, UpgradeViewCtl::Status); }

void COrvantaUpgradeView::showStatus(const QString& text) {
    status_ = text;
    show_in_message_line(ctl<QLineEdit>(this, UpgradeViewCtl::Status), text);
}

void COrvantaUpgradeView::showMessage(int number) {
    const char* t = message_text(number);
    showStatus(QString::fromUtf8(t ? t : ""));
}

void COrvantaUpgradeView::showError(int rc) { showStatus(code_text(rc)); }

// Runs on the window thread, called by the reporter in runFirmwareJob() through on_ui(). The field
// number is a message number for Message but a return code for Error.
void COrvantaUpgradeView::report(const fpmjobs::Status& s) {
    switch (s.kind) {
    case fpmjobs::Status::Kind::Text: return showStatus(QString::fromStdString(s.text));
    case fpmjobs::Status::Kind::Message: return showMessage(s.number);
    case fpmjobs::Status::Kind::Error: return showError(s.number);
    }
}

// ---------------------------------------------------------------------------------------------
// Firmware

void COrvantaUpgradeView::browseFirmware() {
    dx_.take();
    const QString path = choose_firmware(window());
    if (path.isEmpty()) return;
    firmwarePath_ = path;
    set_text(this, UpgradeViewCtl::FirmwareFile, path);
}

void COrvantaUpgradeView::start() {
    if (busy()) return;
    dx_.take();
    const int method = method_;
    const bool highLatency = highLatency_ != 0;
    const std::string file = firmwarePath_.toLocal8Bit().toStdString();
    const fpmjobs::BootloaderTiming timing = timing_;
    // The settings as they are now, read here on the window thread that owns them.
    ConnectionSettings settings;
    if (COrvantaApp* app = COrvantaApp::instance()) settings = app->settings();
    const fpmjobs::LinkSettings link = link_settings(settings);
    // Only one job talks to the module: the other views, which read it when shown, wait too.
    if (CMainFrame* f = frame()) f->setViewSwitching(false);
    requests_->run(
        [this, method, highLatency, file, link, timing](ModuleSession::Job& job) {
            // The reports go to the window thread as they come; `this` is used there only.
            fpmjobs::Reporter reporter{[this, &job](const fpmjobs::Status& s) { job.post([this, s] { report(s); }); },
                                       [&job](int percent) { job.progress(percent); }};
            FirmwareEnd end;
            if (method == 0) {
                bool reopened = false;
                fpmjobs::runUpgradeCommand(file, highLatency, link, reporter, nullptr, &reopened);
                end.observer = true;
                end.linkClosed = !reopened;
            } else {
                end.linkClosed = fpmjobs::runBootloader(file, link, reporter, timing) !=
                                 fpmjobs::BootloaderResult::NotSerial;
            }
            return end;
        },
        [this](FirmwareEnd end) {
            CMainFrame* f = frame();
            // The frame's observer moves the bar for the other transfers again.
            if (end.observer && f) f->setSendProgress(true);
            // The library's link is closed now; the status bar says so until the operator reconnects.
            if (end.linkClosed) {
                if (COrvantaApp* app = COrvantaApp::instance()) app->setConnected(false);
                session().setLinkState(LinkState::Disconnected);
                if (f) f->setConnectionState(msg::kDisconnected);
            }
            if (f) f->setViewSwitching(true);
        },
        {"writing firmware", ModuleSession::kJob | ModuleSession::kUnstoppable});
}

// ---------------------------------------------------------------------------------------------
// Configuration files

void COrvantaUpgradeView::browseSave() {
    dx_.take();
    const QString path = QString::fromLocal8Bit(config_file_dialog(this, true));
    if (path.isEmpty()) return;
    savePath_ = path;
    set_text(this, UpgradeViewCtl::SaveFileName, path);
    showMessage(msg::kChooseSaveKinds);
}

void COrvantaUpgradeView::saveFile() {
    if (requests_->cancel()) return;
    dx_.take();
    const fpmjobs::ConfigurationKinds kinds = kinds_of(saveParameters_, saveGpio_, saveIo_, saveWiegand_);
    if (!kinds.any()) return;
    const std::string comment = comment_.left(kStoredCommentLength).toLocal8Bit().toStdString();
    const std::string path = savePath_.toLocal8Bit().toStdString();
    requests_->run(
        [kinds, comment, path](ModuleSession::Job& job) {
            // One kind after another, in the file's order; a cancel between two leaves the file as it
            // was (it is written only once every block is made).
            using K = fpmjobs::ConfigurationKinds;
            bool K::*const order[] = {&K::parameters, &K::gpio, &K::io, &K::wiegand};
            const int total = int(kinds.parameters) + int(kinds.gpio) + int(kinds.io) + int(kinds.wiegand);
            std::vector<fpmjobs::ConfigurationBlock> blocks;
            int done = 0;
            job.progress(0);
            for (bool K::*kind : order) {
                if (!(kinds.*kind)) continue;
                if (job.cancelled()) return FPM_ERR_CANCELED;
                K one;
                one.*kind = true;
                if (const int rc = job.note(fpmjobs::makeConfigurationBlocks(one, blocks)); rc != 0) return rc;
                job.progress(++done * 100 / total);
            }
            if (job.cancelled()) return FPM_ERR_CANCELED;
            // Nothing made (a module without the extended Wiegand format, Wiegand alone): no file.
            if (blocks.empty()) return kNothingSaved;
            return fpmjobs::writeConfigurationFile(path, comment, blocks);
        },
        [this](int rc) {
            if (rc == kNothingSaved || rc == FPM_ERR_CANCELED) return;
            if (rc != 0) return showError(rc);
            showMessage(msg::kConfigSaved);
        },
        {"saving the configuration to a file", ModuleSession::kJob}, UpgradeViewCtl::SaveFile);
}

void COrvantaUpgradeView::browseLoad() {
    // Needed because dx_.show() below rewrites the whole form, including what was entered in the
    // other two groups.
    dx_.take();
    const QString path = QString::fromLocal8Bit(config_file_dialog(this, false));
    if (path.isEmpty()) return;
    loadPath_ = path;
    std::string comment;
    fpmjobs::ConfigurationKinds held;
    const int rc = fpmjobs::inspectConfigurationFile(path.toLocal8Bit().toStdString(), comment, held);
    // Nothing of a file that cannot be read stays on offer.
    loadParameters_ = loadIo_ = loadGpio_ = loadWiegand_ = 0;
    loadComment_ = rc == 0 ? QString::fromLocal8Bit(comment.c_str()) : QString();
    dx_.show();
    // A file with parameters and GPIO enables 1185 and 1197 only. After a failed inspection the
    // four boxes are disabled, whatever held contains.
    for (const auto& b : kLoadBoxes) enable(this, b.id, rc == 0 && held.*b.kind);
    if (rc != 0) return showError(rc);
    showMessage(msg::kChooseLoadKinds);
}

void COrvantaUpgradeView::load() {
    if (requests_->cancel()) return;
    dx_.take();
    const fpmjobs::ConfigurationKinds kinds = kinds_of(loadParameters_, loadGpio_, loadIo_, loadWiegand_);
    if (!kinds.any()) return;
    const std::string path = loadPath_.toLocal8Bit().toStdString();
    requests_->run(
        [kinds, path](ModuleSession::Job& job) {
            // The library checks every chosen block of the file before it applies the first: one
            // call, which a cancel stops only before it begins.
            if (job.cancelled()) return FPM_ERR_CANCELED;
            job.progress(0);
            const int rc = fpmjobs::loadConfigurationFile(path, kinds);
            job.progress(100);
            return rc;
        },
        [this](int rc) {
            if (rc == FPM_ERR_CANCELED) return;
            if (rc != 0) return showError(rc);
            showMessage(msg::kConfigLoaded);
        },
        {"loading a configuration file", ModuleSession::kJob}, UpgradeViewCtl::LoadFile);
}

void COrvantaUpgradeView::saveModule() {
    requests_->run([] { return fpmjobs::saveSettings(); },
                   [this](int rc) {
                       if (rc != 0) return showError(rc);
                       showMessage(msg::kSaveSuccess);
                   },
                   {"saving the module's settings"});
}

}  // namespace orv
