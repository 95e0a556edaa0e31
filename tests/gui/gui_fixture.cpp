// SPDX-License-Identifier: Apache-2.0
#include "gui_fixture.hpp"
#include "texts/strings.hpp"
#include "window_thread_check.hpp"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTreeView>

#include <chrono>

namespace orvtest {

// A function-local static is built on first use, so Registrar objects in other source files can
// add to it during static initialization, in whatever order those files are initialized.
std::map<std::string, Factory>& registry() {
    static std::map<std::string, Factory> r;
    return r;
}

bool waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

Answer answerNext(const std::function<bool(QWidget*)>& matches, const std::function<void(QWidget*)>& answer, int ms) {
    Answer a;
    auto* timer = new QTimer(qApp);  // owned by the application, so a timer still waiting at exit is freed
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, matches, answer, a, deadline] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && matches(w)) {
            // Stopped before the answer runs, so one call serves at most one window. deleteLater()
            // is used because this code runs inside the timer's own signal.
            timer->stop();
            timer->deleteLater();
            if (auto* box = qobject_cast<QMessageBox*>(w)) *a.text = box->text();
            *a.answered = true;
            answer(w);
            return;
        }
        if (*a.stopped || std::chrono::steady_clock::now() > deadline) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    return a;
}

Answer answerMessageBox(QMessageBox::StandardButton button, int ms) {
    return answerNext([](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                      [button](QWidget* w) {
                          auto* box = static_cast<QMessageBox*>(w);
                          if (QAbstractButton* b = box->button(button)) b->click();
                          else box->reject();
                      },
                      ms);
}

namespace {

void fill_and_accept(QFileDialog* dlg, const QStringList& paths) {
    if (paths.isEmpty()) return dlg->reject();
    QStringList names;
    for (const QString& p : paths) names << QFileInfo(p).absoluteFilePath();
    // Typed into the name field, as an operator would (selectFile() leaves a focused field alone).
    dlg->setDirectory(QFileInfo(names.first()).absolutePath());
    if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(names.size() == 1 ? names.first()
                                        : QStringLiteral("\"%1\"").arg(names.join(QStringLiteral("\" \""))));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dlg, "accept");
}

}  // namespace

Answer answerFileDialogs(const std::vector<QStringList>& answers, int ms) {
    Answer a;
    auto* timer = new QTimer(qApp);  // owned by the application, so a timer still waiting at exit is freed
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    struct State {
        // Dialogs answered so far, so answers[next - 1] belongs to the current one: the first
        // dialog raises this from 0 to 1 and gets answers[0].
        std::size_t next = 0;
        QPointer<QFileDialog> current;  // the dialog answered last, while it exists
        int ticks = 0;
    };
    auto st = std::make_shared<State>();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answers, a, deadline, st] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // With all answers used, polling goes on while the last dialog exists, since its answer
        // may need repeating. An empty list of answers ends at the first tick.
        if (*a.stopped || std::chrono::steady_clock::now() > deadline || (st->next == answers.size() && !st->current)) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        if (!dlg) {
            if (QWidget* other = QApplication::activeModalWidget(); other && st->current)
                qWarning() << "file dialog answer: another modal window is open:" << other;
            return;
        }
        // Ticks are 10 ms apart, so a dialog that stays open gets the same answer again about
        // every 200 ms.
        if (dlg == st->current) {
            // Still open a while after it was answered: answer it again.
            if (++st->ticks % 20 == 0) fill_and_accept(dlg, answers[st->next - 1]);
            return;
        }
        if (st->next == answers.size()) return;
        st->current = dlg;
        st->ticks = 0;
        *a.text = dlg->nameFilters().join(QStringLiteral(";;"));
        *a.answered = true;
        ++st->next;
        *a.count = static_cast<int>(st->next);
        fill_and_accept(dlg, answers[st->next - 1]);
    });
    timer->start(10);
    return a;
}

// An empty path has to become an empty list, which means Cancel; a list holding one empty string
// would count as a path.
Answer answerFileDialog(const QString& path, int ms) {
    return answerFileDialogs({path.isEmpty() ? QStringList() : QStringList{path}}, ms);
}

QStringList listColumn(orv::COrvantaMainView& view, int c) {
    QStringList out;
    orv::UserListModel* m = view.userModel();
    for (int r = 0; r < m->rowCount(); ++r) out << m->index(r, c).data().toString();
    return out;
}

QString message(int n) { return QString::fromUtf8(orv::message_text(n)); }

void click(QWidget* host, int id) { orv::ctl<QAbstractButton>(host, id)->click(); }

bool settled(int ms) {
    return waitFor([] { return !orv::ModuleSession::instance() || !orv::ModuleSession::instance()->busy(); }, ms);
}

int listRows(orv::COrvantaMainView& view) { return view.userModel()->rowCount(); }

bool clickUser(orv::COrvantaMainView& view, std::uint32_t userID) {
    QTreeView* list = view.userList();
    const int row = view.userModel()->rowNumberOf(userID);
    if (row < 0) return false;
    const QModelIndex index = view.userModel()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    return true;
}

SettingsFile::SettingsFile() = default;

void SettingsFile::set(const char* key, const QVariant& value) {
    // The local QSettings writes its changes to the file when it is destroyed on return, so a
    // reader that opens the file next finds the value.
    QSettings s(path(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Orvanta"));
    s.setValue(QString::fromLatin1(key), value);
}

QByteArray SettingsFile::contents() const {
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

fpmsim::SimulatorOptions Bench::tcpModule(std::uint32_t users) {
    fpmsim::SimulatorOptions o;
    fpmsim::ModuleConfig m;
    m.users = users;
    o.modules = {m};
    o.pty = false;
    o.tcp = true;
    return o;
}

Bench::Bench() : Bench(tcpModule()) {}

Bench::Bench(fpmsim::SimulatorOptions options) : sim_(std::make_unique<fpmsim::Simulator>(std::move(options))) {}

Bench::~Bench() {
    // A job left running ends first, so that closing does not ask whether to stop it.
    if (app_) {
        app_->session().cancelJobs();
        app_->session().waitIdle(120000);
    }
    if (frame_) frame_->close();
    frame_.reset();
    app_.reset();
    FPM_CloseCommPort();
    FPM_CloseSocket();
    // What the windows sent from the window thread during the test (the close included).
    check_window_thread_sends(__FILE__, __LINE__);
}

void Bench::open() {
    take_window_thread_sends();  // the test's own calls before the windows exist are not theirs
    if (sim_->tcp_port()) {
        settings_.set("Channel Type", 1);
        settings_.set("IP Address", 0x7F000001);
        settings_.set("TCP Port", sim_->tcp_port());
    }
    app_ = std::make_unique<orv::COrvantaApp>(orv::SettingsStore(settings_.path()));
    frame_ = std::make_unique<orv::CMainFrame>(app_.get());
    frame_->show();
}

bool Bench::connect(int ms) {
    if (!app_) open();
    auto outcome = std::make_shared<int>(-1);  // -1 until the connect has ended, then 0 or 1
    app_->connectAsync(app_.get(), [outcome](bool ok) { *outcome = ok ? 1 : 0; });
    return waitFor([outcome] { return *outcome >= 0; }, ms) && *outcome == 1;
}

bool Bench::connectAndList() {
    if (!connect()) return false;
    frame_->mainView()->refreshUserList();
    return idle();
}

bool Bench::idle(int ms) {
    return waitFor([this] { return !frame_->mainView()->busy(); }, ms);
}

}  // namespace orvtest
