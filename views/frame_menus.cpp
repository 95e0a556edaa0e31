// SPDX-License-Identifier: Apache-2.0
#include "app/frame_menus.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>

#include <chrono>
#include <thread>

#include "app/application.hpp"
#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "app/settings.hpp"
#include "fpm/fpm.h"
#include "jobs/module_actions.h"
#include "texts/param_choices.hpp"
#include "texts/strings.hpp"
#include "views/card_screens.hpp"
#include "views/main_view.hpp"
#include "views/main_view_ctl.hpp"
#include "views/store_backup.hpp"

namespace orv {
namespace {

// The rate of choice `item` as the connection settings hold it ("115200").
QString rate_text(int item) {
    // Gives an empty string for an item outside the table, which change_module_baud_rate() takes
    // as a reason to stop.
    const std::vector<std::string>& texts = choice_texts(FPM_PARAM_BAUDRATE);
    if (item < 0 || static_cast<std::size_t>(item) >= texts.size()) return {};
    return QString::fromStdString(without_default_mark(texts[static_cast<std::size_t>(item)]));
}

// Presses a control of the main view that its layout keeps hidden, with the main view shown.
void press_main_view_button(CMainFrame* frame, int id) {
    // The main view comes to the front first, so that the effect of the click is visible.
    frame->showSlot(kSlotMain);
    // click() does nothing on a disabled button, so the menu entry obeys the same enabling rules
    // as the button it presses.
    if (auto* b = ctl<QAbstractButton>(frame->mainView(), id)) b->click();
}

// Keeps at most one card window. The QPointer turns null when the closed dialog is deleted, and
// the next call then builds a new one; while it is open, a call just raises it.
void open_card_screens(CMainFrame* frame) {
    static QPointer<CSmartCardScreensDlg> open;
    if (open) return open->raise();
    frame->showSlot(kSlotMain);
    open = new CSmartCardScreensDlg(frame->mainView(), frame);
    open->setAttribute(Qt::WA_DeleteOnClose);
    // Modality has to be set before show(), as Qt does not apply a change to a visible window.
    open->setWindowModality(Qt::ApplicationModal);
    open->show();
}

// What the rate job hands from the session to the result step.
struct RateChange {
    int rc = 0;
    // Set when the module had the wanted rate already; nothing was written, and the connection
    // settings stay as they are.
    bool unchanged = false;
};

}  // namespace

// Adds two entries but returns just the restore action, so a caller that works on the returned
// list leaves "Backup Settings" alone.
std::vector<QAction*> add_backup_entries(CMainFrame* frame, QMenu* menu) {
    QAction* restore = menu->addAction(QStringLiteral("&Restore Last Backup..."));
    QObject::connect(restore, &QAction::triggered, frame, [frame] { restore_last_backup(frame->mainView()); });
    QAction* settings = menu->addAction(QStringLiteral("&Backup Settings..."));
    QObject::connect(settings, &QAction::triggered, frame, [frame] { edit_backup_settings(frame); });
    return {restore};
}

// Returns the card, scan and save actions and the action of the rate submenu, in menu order. The
// separators and the single rates are not in the list.
std::vector<QAction*> add_module_entries(CMainFrame* frame, QMenu* menu) {
    std::vector<QAction*> entries;
    QAction* card = menu->addAction(QStringLiteral("Smart &Card..."));
    QObject::connect(card, &QAction::triggered, frame, [frame] { open_card_screens(frame); });
    entries.push_back(card);
    menu->addSeparator();
    QAction* scan = menu->addAction(QStringLiteral("&Scan Image"));
    QObject::connect(scan, &QAction::triggered, frame,
                     [frame] { press_main_view_button(frame, MainViewCtl::ScanImage); });
    QAction* save = menu->addAction(QStringLiteral("Save &Image..."));
    QObject::connect(save, &QAction::triggered, frame,
                     [frame] { press_main_view_button(frame, MainViewCtl::SaveImage); });
    entries.push_back(scan);
    entries.push_back(save);
    menu->addSeparator();
    QMenu* rates = menu->addMenu(QStringLiteral("&Baud Rate"));
    // The loop number is captured by value and is the choice index that change_module_baud_rate()
    // expects.
    for (int item = 0; item < choice_count(FPM_PARAM_BAUDRATE); ++item) {
        QAction* a = rates->addAction(QStringLiteral("%1 bps").arg(rate_text(item)));
        QObject::connect(a, &QAction::triggered, frame, [frame, item] { change_module_baud_rate(frame, item); });
    }
    // The submenu is represented by its menu action; disabling that blocks the whole list of
    // rates.
    entries.push_back(rates->menuAction());
    return entries;
}

// Changes the rate on the module first and on this side second: read, write, save, then new
// connection settings and a reconnect. A failure before the save has succeeded leaves the settings
// at the old rate, which the link still uses.
void change_module_baud_rate(CMainFrame* frame, int item) {
    std::uint32_t value = 0;
    const QString text = rate_text(item);
    // Both the module value and its text are needed: the value goes to the module, the text into
    // the connection settings.
    if (!choice_value(FPM_PARAM_BAUDRATE, item, &value) || text.isEmpty()) return;
    COrvantaMainView* view = frame->mainView();
    if (view->busy()) return;
    frame->showSlot(kSlotMain);
    view->showText(QStringLiteral("Changing the module's baud rate to %1 bps").arg(text));
    session().submit(
        frame,
        [frame, value](ModuleSession::Job& job) {
            RateChange r;
            std::uint32_t current = 0;
            // Reading first avoids a needless write, save and reconnect when the rate is already
            // right.
            if ((r.rc = job.note(fpmjobs::readParameter(FPM_PARAM_BAUDRATE, current))) != 0) return r;
            if (current == value) {
                r.unchanged = true;
                return r;
            }
            if ((r.rc = job.note(fpmjobs::writeParameter(FPM_PARAM_BAUDRATE, value))) != 0) return r;
            // The module takes the new rate once its parameters are saved.
            job.ask([frame] { frame->noticeBox(msg::kBaudrateSave); });
            // Past this point the module is on its way to the new rate, so the result step must
            // reconnect.
            if ((r.rc = job.note(fpmjobs::saveParameters())) != 0) return r;
            // It switches a moment after its answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return r;
        },
        [frame, view, text](RateChange r) {
            if (r.rc != 0) return view->showError(r.rc);
            if (r.unchanged)
                return view->showText(QStringLiteral("The module's baud rate is %1 bps already").arg(text));
            COrvantaApp* app = frame->app();
            // Works on a copy so that the other connection settings keep their values. They are
            // applied before connectAsync(), which has to open the link at the new rate.
            ConnectionSettings s = app->settings();
            s.baudrate = text;
            app->applySettings(s);
            // A failed reconnect does not restore the old rate: the module has saved the new one,
            // and the text tells the user so.
            app->connectAsync(view, [view, text](bool ok) {
                view->showText(
                    ok ? QStringLiteral("The module's baud rate is %1 bps now").arg(text)
                       : QStringLiteral("The module's baud rate is %1 bps now; it does not answer at that rate")
                             .arg(text));
            });
        },
        {"changing the module's baud rate", ModuleSession::kJob});
}

// Shows the stored settings in a modal dialog and stores them again on OK only; Cancel or closing
// the window changes nothing.
void edit_backup_settings(CMainFrame* frame) {
    COrvantaApp* app = frame->app();
    const BackupSettings now = app->store().backups();
    QDialog dlg(frame);
    dlg.setWindowTitle(QStringLiteral("Backup Settings"));
    auto* form = new QFormLayout(&dlg);
    auto* on = new QCheckBox(QStringLiteral("&Save the module's templates before Load DB or Delete All erases them"),
                             &dlg);
    on->setObjectName(QStringLiteral("backupOn"));
    on->setChecked(now.enabled);
    form->addRow(on);
    auto* kept = new QSpinBox(&dlg);
    kept->setObjectName(QStringLiteral("backupsKept"));
    // The spin box forces its value into the range: a stored 0 would show as 1, and OK would then
    // store 1.
    kept->setRange(1, 1000);
    kept->setValue(now.kept);
    form->addRow(QStringLiteral("Backups &kept"), kept);
    auto* folder = new QLabel(backup_folder(), &dlg);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Folder"), folder);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (dlg.exec() != QDialog::Accepted) return;
    // The widgets can still be read here because they belong to dlg, which lives until the
    // function returns.
    app->store().setBackups({on->isChecked(), kept->value()});
}

}  // namespace orv
