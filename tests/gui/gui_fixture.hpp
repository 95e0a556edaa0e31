// SPDX-License-Identifier: Apache-2.0
// GUI tests: the real windows on Qt's offscreen platform, against an in-process simulator.
// Controls are reached by their windows' names for them (the *_ctl.hpp headers); modal message
// boxes and dialogs are answered by the test while they run, as an operator would answer them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QProgressBar>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/application.hpp"
#include "app/dialog.hpp"
#include "app/main_frame.hpp"
#include "fpm/fpm.h"
#include "sim/simulator.h"
#include "views/main_view.hpp"
#include "views/user_list_model.hpp"

namespace orvtest {

// Test classes register themselves; the runner runs one class by name, or all.
using Factory = std::function<QObject*()>;
std::map<std::string, Factory>& registry();

template <class T>
struct Registrar {
    explicit Registrar(const char* name) {
        registry()[name] = [] { return new T; };
    }
};

#define ORV_GUI_TEST(Class) static ::orvtest::Registrar<Class> registrar_##Class(#Class)

using orv::ctl;

// Waits (serving events) until `done` holds or `ms` passed; returns whether it holds.
bool waitFor(const std::function<bool()>& done, int ms = 10000);

// Serves the next modal window of type T that opens within `ms` (a message box, a dialog) with
// `answer`, on the window thread while the code that opened it waits in its own event loop.
// Returns a handle whose done() tells whether it was answered.
struct Answer {
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    std::shared_ptr<QString> text = std::make_shared<QString>();
    std::shared_ptr<int> count = std::make_shared<int>(0);  // dialogs answered (answerFileDialogs)
    std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
    bool done() const { return *answered; }
    // Answers nothing more (a handle that may still wait for a window that must not come).
    void stop() const { *stopped = true; }
};
Answer answerNext(const std::function<bool(QWidget*)>& matches, const std::function<void(QWidget*)>& answer,
                  int ms = 15000);
// The next message box: records its text and presses OK (or `button`).
Answer answerMessageBox(QMessageBox::StandardButton button = QMessageBox::Ok, int ms = 15000);

// The next file dialog: chooses `path`, as an operator who types the full path into the file name
// field and presses Enter, or, with an empty path, closes it with Cancel. Records the dialog's name
// filters in the handle's text.
Answer answerFileDialog(const QString& path, int ms = 15000);
// The next file dialogs, one after another: dialog i gets answers[i] (several paths for a
// multi-selection; none: Cancel).
Answer answerFileDialogs(const std::vector<QStringList>& answers, int ms = 15000);

// The user list: the texts of column `c`, row by row; the number of rows; a click on the row of
// `userID` as the operator makes it (false when the user is not listed).
QStringList listColumn(orv::COrvantaMainView& view, int c);
int listRows(orv::COrvantaMainView& view);
bool clickUser(orv::COrvantaMainView& view, std::uint32_t userID);

// The text of message `n` of the tool's string table.
QString message(int n);
// Clicks button `id` of `host` and returns at once (what it starts runs on).
void click(QWidget* host, int id);

// Waits until the module session has nothing left to run (the windows' requests have ended and
// their outcomes are shown). The one wait for the session of the GUI tests.
bool settled(int ms = 20000);

// Runs `f` (the test's own call to the library) on the session thread, after what the windows asked
// for, as the windows' calls run, and returns its result once it has run. The running test fails
// when the session does not give the result back within a minute.
template <class F>
auto onSession(F f) -> decltype(f()) {
    using R = decltype(f());
    using Slot = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto out = std::make_shared<std::optional<Slot>>();
    orv::ModuleSession::instance()->submit(
        QCoreApplication::instance(),
        [f = std::move(f)]() mutable -> Slot {
            if constexpr (std::is_void_v<R>) {
                f();
                return true;
            } else {
                return f();
            }
        },
        [out](Slot r) { *out = std::move(r); });
    if (!waitFor([out] { return out->has_value(); }, 60000)) {
        QTest::qFail("the module session did not run the test's call", __FILE__, __LINE__);
        if constexpr (!std::is_void_v<R>) return R{};
        else return;
    }
    if constexpr (!std::is_void_v<R>) return std::move(**out);
}

// A settings file of the test's own.
class SettingsFile {
public:
    SettingsFile();
    QString path() const { return dir_.filePath(QStringLiteral("orvanta.conf")); }
    void set(const char* key, const QVariant& value);
    QByteArray contents() const;

private:
    QTemporaryDir dir_;
};

// A simulator on TCP loopback (and optionally a pty), the application and its frame, with short
// library time-outs.
class Bench {
public:
    Bench();
    explicit Bench(fpmsim::SimulatorOptions options);
    ~Bench();

    static fpmsim::SimulatorOptions tcpModule(std::uint32_t users = 0);

    // Points the settings at the simulator's TCP port and makes the application and the frame.
    void open();
    // Connects with the current settings (the application's connect, on the session) and waits for
    // the outcome, serving events; false on failure.
    bool connect(int ms = 30000);
    // Connects as start-up does and waits for the user list; false on failure.
    bool connectAndList();
    // Waits until the session has no request left and the user list is filled.
    bool idle(int ms = 20000);
    // Runs the test's own library call `f` on the session thread (onSession()).
    template <class F>
    auto call(F f) {
        return onSession(std::move(f));
    }

    fpmsim::Simulator& sim() { return *sim_; }
    SettingsFile& settings() { return settings_; }
    orv::COrvantaApp& app() { return *app_; }
    orv::CMainFrame& frame() { return *frame_; }
    orv::COrvantaMainView& view() { return *frame_->mainView(); }

private:
    std::unique_ptr<fpmsim::Simulator> sim_;
    SettingsFile settings_;
    std::unique_ptr<orv::COrvantaApp> app_;
    std::unique_ptr<orv::CMainFrame> frame_;
};

}  // namespace orvtest
