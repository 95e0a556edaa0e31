// SPDX-License-Identifier: Apache-2.0
// What keeps an operator from hurting a module by mistake, and what the frame's menus reach: backups
// of the store before Load DB and Delete All erase it, "Restore Last Backup", remembered folders of
// the file dialogs, the smart card screens, image scan and save, and the module's baud rate.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "packet_recorder.hpp"
#include "session_wait.hpp"
#include "texts/strings.hpp"
#include "views/card_screens.hpp"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/main_view_ctl.hpp"
#include "views/smartcard_setup.hpp"
#include "views/smartcard_tab.hpp"
#include "views/smartcard_tab_ctl.hpp"
#include "views/system_view_ctl.hpp"
#include "views/template_tab_ctl.hpp"

using namespace orvtest;
namespace TemplateTabCtl = orv::TemplateTabCtl;
namespace MainTabCtl = orv::MainTabCtl;
namespace MainViewCtl = orv::MainViewCtl;
namespace SmartcardTabCtl = orv::SmartcardTabCtl;
namespace SystemViewCtl = orv::SystemViewCtl;

class OperatorSafetyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void erasingJobsBackUpTheStoreFirst_data();
    void erasingJobsBackUpTheStoreFirst();
    void aFailedBackupErasesNothing_data();
    void aFailedBackupErasesNothing();
    void backupsOffOrLimited();
    void restoreLastBackupAsksThenLoadsIt();
    void restoreWithoutBackupSaysSo();
    void backupSettingsDialog();
    void fileDialogsRememberTheFolderOfEachKind();
    void smartCardScreensFromTheMenu();
    void imageScanAndSaveFromTheMenu();
    void aFailedSaveKeepsTheOldFile_data();
    void aFailedSaveKeepsTheOldFile();
    void baudRateFromTheMenu_data();
    void baudRateFromTheMenu();
};

namespace {

orv::CMainTab* mainTab(Bench& b) {
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMain);
    return b.view().sheet()->page<orv::CMainTab>();
}

std::size_t storedUsers(Bench& b) { return b.sim().store(0).users().size(); }

// The backups written into the run's data folder, oldest first by name (names sort by age).
QStringList backups(const QString& data) {
    return QDir(data + QStringLiteral("/Orvanta/backups"))
        .entryList({QStringLiteral("store-*.db")}, QDir::Files, QDir::Name);
}

// Points the backups of this test at a folder of its own.
class DataHome {
public:
    DataHome() : old_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit()); }
    explicit DataHome(const QString& path) : old_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", path.toLocal8Bit());
    }
    ~DataHome() { qputenv("XDG_DATA_HOME", old_); }
    QString path() const { return dir_.path(); }
    QString folder() const { return dir_.path() + QStringLiteral("/Orvanta/backups"); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// The frame's menu entry with `text` (the "&" left out), in any menu.
QAction* menuEntry(orv::CMainFrame& frame, const QString& text) {
    for (QMenu* m : frame.menuBar()->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->text().remove(QLatin1Char('&')) == text) return a;
    return nullptr;
}

// Saves the module's store to `path` through Save DB.
bool saveDatabase(Bench& b, const QString& path) {
    answerFileDialog(path);
    click(mainTab(b), MainTabCtl::SaveDb);
    return b.idle(60000) && QFile::exists(path);
}

// Delete All with Yes, or Load DB of `path` (its notice answered), through the Main page.
void erase(Bench& b, bool load, const QString& path) {
    if (load) {
        answerMessageBox();
        answerFileDialog(path);
        click(mainTab(b), MainTabCtl::LoadDb);
    } else {
        answerMessageBox(QMessageBox::Yes);
        click(mainTab(b), MainTabCtl::DeleteAll);
    }
    QVERIFY(b.idle(60000));
}

}  // namespace

void OperatorSafetyTest::erasingJobsBackUpTheStoreFirst_data() {
    QTest::addColumn<bool>("load");
    QTest::newRow("Delete All") << false;
    QTest::newRow("Load DB") << true;
}

// The store that is about to be erased is saved to a dated .db first, and the message names the file;
// the backup holds the users the module had.
void OperatorSafetyTest::erasingJobsBackUpTheStoreFirst() {
    QFETCH(bool, load);
    DataHome data;
    Bench b(Bench::tcpModule(5));
    QVERIFY(b.connectAndList());
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("five.db"));
    if (load) {
        // A file of the five users, loaded over a store that holds a sixth.
        QVERIFY(saveDatabase(b, other));
        b.sim().enroll(0, 9, 99);
        b.view().refreshUserList();
        QVERIFY(b.idle());
    }
    const std::size_t held = storedUsers(b);
    QCOMPARE(held, std::size_t{load ? 6u : 5u});
    QStringList lines;
    QObject::connect(ctl<QLineEdit>(&b.view(), MainViewCtl::MessageLine), &QLineEdit::textChanged, &b.view(),
                     [&lines](const QString& t) { lines << t; });
    erase(b, load, other);
    QVERIFY2(lines.contains(QStringLiteral("Saving a backup of the module's templates")), qPrintable(lines.join(u'|')));
    const QStringList made = backups(data.path());
    QCOMPARE(made.size(), 1);
    QVERIFY(made[0].startsWith(QStringLiteral("store-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString file = data.folder() + QLatin1Char('/') + made[0];
    const QString done = message(load ? 58027 : 58004);
    QCOMPARE(b.view().messageLine(), QStringLiteral("%1 (backup: %2)").arg(done, made[0]));
    QCOMPARE(storedUsers(b), std::size_t{load ? 5u : 0u});
    QVERIFY(!b.sim().store(0).find(9));
    // The backup holds the users the module had: loading it gives them back.
    answerMessageBox();
    answerFileDialog(file);
    click(mainTab(b), MainTabCtl::LoadDb);
    QVERIFY(b.idle(60000));
    QCOMPARE(storedUsers(b), held);
    QCOMPARE(b.sim().store(0).find(9) != nullptr, load);
    QCOMPARE(listRows(b.view()), static_cast<int>(held));
}

void OperatorSafetyTest::aFailedBackupErasesNothing_data() { erasingJobsBackUpTheStoreFirst_data(); }

// A backup that cannot be written (the data folder is a plain file): nothing is erased, and the line
// says why.
void OperatorSafetyTest::aFailedBackupErasesNothing() {
    QFETCH(bool, load);
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Bench b(Bench::tcpModule(4));
    QVERIFY(b.connectAndList());
    const QString db = dir.filePath(QStringLiteral("four.db"));
    QVERIFY(saveDatabase(b, db));
    DataHome data(blocker);
    PacketRecorder rec;
    erase(b, load, db);
    QCOMPARE(
        b.view().messageLine(),
        QStringLiteral("Nothing is erased: no backup of the module's templates could be made (it cannot be written "
                       "to %1/Orvanta/backups)")
            .arg(blocker));
    QCOMPARE(storedUsers(b), std::size_t{4});
    QVERIFY(rec.sent(FPM_CMD_DELETE_ALL).empty());
    QCOMPARE(listRows(b.view()), 4);
    QVERIFY(ctl<QWidget>(mainTab(b), MainTabCtl::DeleteAll)->isEnabled());
}

// Backups off: the store goes without one. A limit of 2: the oldest beyond it are removed.
void OperatorSafetyTest::backupsOffOrLimited() {
    DataHome data;
    Bench b(Bench::tcpModule(3));
    b.settings().set("Backup Before Erase", 0);
    QVERIFY(b.connectAndList());
    erase(b, false, {});
    QCOMPARE(b.view().messageLine(), message(58004));
    QCOMPARE(storedUsers(b), std::size_t{0});
    QVERIFY(backups(data.path()).isEmpty());

    b.settings().set("Backup Before Erase", 1);
    b.settings().set("Backups Kept", 2);
    QStringList seen;
    for (int round = 0; round < 3; ++round) {
        b.sim().enroll(0, 1, 11 + round);
        erase(b, false, {});
        QCOMPARE(storedUsers(b), std::size_t{0});
        const QStringList now = backups(data.path());
        QVERIFY(!now.isEmpty());
        seen << now.last();
    }
    // An empty store is not backed up; three erasures of one user each leave the newest two.
    QCOMPARE(backups(data.path()), seen.mid(1));
}

// "Restore Last Backup" asks first (No sends nothing), then loads the newest backup and lists it; the
// store it replaces is backed up too.
void OperatorSafetyTest::restoreLastBackupAsksThenLoadsIt() {
    DataHome data;
    Bench b(Bench::tcpModule(6));
    QVERIFY(b.connectAndList());
    erase(b, false, {});
    QCOMPARE(storedUsers(b), std::size_t{0});
    const QString first = data.folder() + QLatin1Char('/') + backups(data.path()).value(0);
    b.sim().enroll(0, 42, 9);
    b.view().refreshUserList();
    QVERIFY(b.idle());

    QAction* restore = menuEntry(b.frame(), QStringLiteral("Restore Last Backup..."));
    QVERIFY(restore);
    QVERIFY(restore->isEnabled());
    {
        PacketRecorder rec;
        Answer no = answerMessageBox(QMessageBox::No);
        restore->trigger();
        QVERIFY(no.done());
        QVERIFY(no.text->contains(first));
        QVERIFY(b.idle());
        QVERIFY(rec.sent().empty());
        QCOMPARE(storedUsers(b), std::size_t{1});
    }
    Answer yes = answerMessageBox(QMessageBox::Yes);
    restore->trigger();
    QVERIFY(yes.done());
    QVERIFY(b.idle(60000));
    QCOMPARE(storedUsers(b), std::size_t{6});
    QVERIFY(!b.sim().store(0).find(42));
    QCOMPARE(listRows(b.view()), 6);
    const QStringList made = backups(data.path());
    QCOMPARE(made.size(), 2);  // the one-user store it replaced
    QCOMPARE(b.view().messageLine(), QStringLiteral("The backup %1 is loaded into the module (backup: %2)")
                                         .arg(QFileInfo(first).fileName(), made.last()));
}

void OperatorSafetyTest::restoreWithoutBackupSaysSo() {
    DataHome data;
    Bench b(Bench::tcpModule(2));
    QVERIFY(b.connectAndList());
    PacketRecorder rec;
    menuEntry(b.frame(), QStringLiteral("Restore Last Backup..."))->trigger();
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("No backup found in %1").arg(data.folder()));
    QVERIFY(rec.sent().empty());
}

// The settings dialog keeps what the operator chose, and Cancel keeps what was there.
void OperatorSafetyTest::backupSettingsDialog() {
    Bench b;
    b.open();
    QAction* entry = menuEntry(b.frame(), QStringLiteral("Backup Settings..."));
    QVERIFY(entry);
    for (bool accept : {true, false}) {
        answerNext([](QWidget* w) { return w->findChild<QSpinBox*>(QStringLiteral("backupsKept")) != nullptr; },
                   [accept](QWidget* w) {
                       w->findChild<QCheckBox*>(QStringLiteral("backupOn"))->setChecked(!accept);
                       w->findChild<QSpinBox*>(QStringLiteral("backupsKept"))->setValue(accept ? 7 : 99);
                       accept ? static_cast<QDialog*>(w)->accept() : static_cast<QDialog*>(w)->reject();
                   });
        entry->trigger();
    }
    const orv::BackupSettings kept = b.app().store().backups();
    QCOMPARE(kept.enabled, false);
    QCOMPARE(kept.kept, 7);
}

// Each kind of file opens where the operator last took one of that kind from; another kind keeps its
// own folder.
void OperatorSafetyTest::fileDialogsRememberTheFolderOfEachKind() {
    Bench b(Bench::tcpModule(2));
    QVERIFY(b.connectAndList());
    QTemporaryDir dbs, dats;
    QVERIFY(saveDatabase(b, dbs.filePath(QStringLiteral("a.db"))));
    // The next Save DB opens in the folder of a.db; the Template page's read of a .dat does not.
    auto openedIn = std::make_shared<QString>();
    auto record = [openedIn](QWidget* w) {
        auto* dlg = static_cast<QFileDialog*>(w);
        *openedIn = QFileInfo(dlg->directory().absolutePath()).canonicalFilePath();
        dlg->reject();
    };
    auto isFileDialog = [](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; };
    answerNext(isFileDialog, record);
    click(mainTab(b), MainTabCtl::SaveDb);
    QVERIFY(b.idle());
    QCOMPARE(*openedIn, QFileInfo(dbs.path()).canonicalFilePath());

    // A template file saved from the Template page into another folder.
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kTemplate);
    QWidget* page = b.view().sheet()->currentWidget();
    orv::set_text(page, TemplateTabCtl::UserId, QStringLiteral("1"));
    answerFileDialog(dats.filePath(QStringLiteral("t.dat")));
    click(page, TemplateTabCtl::Read);
    QVERIFY(b.idle());
    QVERIFY(QFile::exists(dats.filePath(QStringLiteral("t.dat"))));
    answerNext(isFileDialog, record);
    click(page, TemplateTabCtl::Read);
    QVERIFY(b.idle());
    QCOMPARE(*openedIn, QFileInfo(dats.path()).canonicalFilePath());
    // .db files still open where they were taken from.
    openedIn->clear();
    answerMessageBox();  // Load DB's notice first
    answerNext(isFileDialog, record);
    click(mainTab(b), MainTabCtl::LoadDb);
    QVERIFY(waitFor([&] { return !openedIn->isEmpty(); }));
    QVERIFY(b.idle());
    QCOMPARE(*openedIn, QFileInfo(dbs.path()).canonicalFilePath());
    QVERIFY(b.settings().contents().contains("db="));
}

// The card page's hidden controls in a dialog of the Module menu: the copies follow the originals,
// Read fills them from a card, Cancel ends a card wait on the module, "Setup >>" opens the setup.
void OperatorSafetyTest::smartCardScreensFromTheMenu() {
    Bench b;
    QVERIFY(b.connectAndList());
    QAction* entry = menuEntry(b.frame(), QStringLiteral("Smart Card..."));
    QVERIFY(entry);
    entry->trigger();
    auto* dlg = b.frame().findChild<orv::CSmartCardScreensDlg*>();
    QVERIFY(dlg);
    QVERIFY(dlg->isVisible());
    auto* tab = b.view().sheet()->page<orv::CSmartCardTab>();
    QCOMPARE(b.view().sheet()->currentWidget(), static_cast<QWidget*>(tab));
    for (int id :
         {SmartcardTabCtl::UserId, SmartcardTabCtl::CardUserId, SmartcardTabCtl::SerialNo, SmartcardTabCtl::Security,
          SmartcardTabCtl::EnterLimit, SmartcardTabCtl::Template1, SmartcardTabCtl::Template2, SmartcardTabCtl::Duress1,
          SmartcardTabCtl::Duress2, SmartcardTabCtl::Wiegand, SmartcardTabCtl::Scan, SmartcardTabCtl::Write,
          SmartcardTabCtl::Read, SmartcardTabCtl::Format, SmartcardTabCtl::Cancel, SmartcardTabCtl::Setup}) {
        QWidget* copy = dlg->copyOf(id);
        QVERIFY2(copy && copy->isVisible(), qPrintable(QString::number(id)));
        QVERIFY(ctl<QWidget>(tab, id)->isHidden());  // the page's layout stays as it is
    }
    // Each Alt-letter of the dialog presses one button.
    QStringList letters;
    for (QAbstractButton* button : dlg->findChildren<QAbstractButton*>()) {
        const QKeySequence k = QKeySequence::mnemonic(button->text());
        if (!k.isEmpty()) letters << k.toString();
    }
    QCOMPARE(letters.size(), 4);  // Write, Read, Format, Cancel
    QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
    // Typed into the copy, taken by the page; chosen on the page, shown in the copy.
    auto* user = static_cast<QLineEdit*>(dlg->copyOf(SmartcardTabCtl::UserId));
    user->setFocus();
    user->clear();
    QCOMPARE(orv::text(tab, SmartcardTabCtl::UserId), QString());
    QTest::keyClicks(user, QStringLiteral("77"));
    QCOMPARE(orv::text(tab, SmartcardTabCtl::UserId), QStringLiteral("77"));
    ctl<QComboBox>(tab, SmartcardTabCtl::EnterLimit)->setCurrentIndex(3);
    QCOMPARE(static_cast<QComboBox*>(dlg->copyOf(SmartcardTabCtl::EnterLimit))->currentIndex(), 3);

    // A format that waits for its card: Cancel ends the wait on the module.
    b.sim().control("handler 0 0xAE scan");
    PacketRecorder rec;
    static_cast<QAbstractButton*>(dlg->copyOf(SmartcardTabCtl::Format))->click();
    QVERIFY(waitFor([&] { return dlg->messageLine()->text() == message(58012); }));
    QVERIFY(windowServesEvents());
    QVERIFY(!dlg->copyOf(SmartcardTabCtl::Read)->isEnabled());
    static_cast<QAbstractButton*>(dlg->copyOf(SmartcardTabCtl::Cancel))->click();
    QVERIFY(settled());
    QVERIFY(!rec.sent(FPM_CMD_CANCEL).empty());
    QVERIFY(dlg->messageLine()->text() != message(58014));
    QVERIFY(dlg->copyOf(SmartcardTabCtl::Read)->isEnabled());
    // Read shows what the card on the reader holds.
    static_cast<QAbstractButton*>(dlg->copyOf(SmartcardTabCtl::Read))->click();
    QVERIFY(settled());
    QCOMPARE(dlg->messageLine()->text(), message(58013));
    QCOMPARE(static_cast<QLineEdit*>(dlg->copyOf(SmartcardTabCtl::SerialNo))->text(),
             orv::text(tab, SmartcardTabCtl::SerialNo));
    QVERIFY(!orv::text(tab, SmartcardTabCtl::SerialNo).isEmpty());
    // "Setup >>" opens the card setup, where the site keys are.
    Answer setup = answerNext([](QWidget* w) { return qobject_cast<orv::CSmartCardSetupDlg*>(w) != nullptr; },
                              [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    static_cast<QAbstractButton*>(dlg->copyOf(SmartcardTabCtl::Setup))->click();
    QVERIFY(waitFor([&] { return setup.done(); }));
    QVERIFY(settled());
    dlg->close();
}

// "Scan Image" and "Save Image..." of the Module menu press the hidden image buttons.
void OperatorSafetyTest::imageScanAndSaveFromTheMenu() {
    Bench b;
    QVERIFY(b.connectAndList());
    menuEntry(b.frame(), QStringLiteral("Scan Image"))->trigger();
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    b.sim().present_finger(0, {.id = 3});
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kScanSuccess));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("finger.bmp"));
    answerFileDialog(path);
    menuEntry(b.frame(), QStringLiteral("Save Image..."))->trigger();
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), message(orv::msg::kSaveSuccess));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.read(2) == "BM");
}

void OperatorSafetyTest::aFailedSaveKeepsTheOldFile_data() {
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow(".bmp, a name without room for the temporary file") << true << false;
    QTest::newRow(".bmp, a folder that takes no new file") << true << true;
    QTest::newRow(".cfg, a name without room for the temporary file") << false << false;
}

// A save that fails leaves the old file as it was, and no partial file beside it: the file is written
// to a temporary file beside the target and renamed into place.
void OperatorSafetyTest::aFailedSaveKeepsTheOldFile() {
    QFETCH(bool, image);
    QFETCH(bool, readOnlyFolder);
    Bench b;
    QVERIFY(b.connectAndList());
    if (image) {
        menuEntry(b.frame(), QStringLiteral("Scan Image"))->trigger();
        QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
        b.sim().present_finger(0, {.id = 3});
        QVERIFY(b.idle());
    }
    QTemporaryDir dir;
    // 250 characters: a name the folder takes, but not with the temporary file's suffix.
    const QString suffix = image ? QStringLiteral(".bmp") : QStringLiteral(".cfg");
    const QString name = (readOnlyFolder ? QStringLiteral("old") : QString(246, QLatin1Char('i'))) + suffix;
    const QString path = dir.filePath(name);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old contents");
    }
    if (readOnlyFolder) {
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (QFileInfo(dir.path()).isWritable()) {
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QSKIP("the folder stays writable (run as root)");
        }
    }
    BoxAnswers boxes(true);  // Yes to the dialog's question whether to replace the file
    answerFileDialog(path);
    if (image) {
        menuEntry(b.frame(), QStringLiteral("Save Image..."))->trigger();
    } else {
        b.frame().showSlot(orv::kSlotSystem);
        QVERIFY(settled());
        click(b.frame().viewOfSlot(orv::kSlotSystem), SystemViewCtl::SaveFile);
    }
    QVERIFY(b.idle());
    QVERIFY(settled());
    QVERIFY(
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString fileError = message(b.frame().messageForCode(FPM_ERR_FILE));
    if (image) QCOMPARE(b.view().messageLine(), fileError);
    else QVERIFY2(waitFor([&] { return boxes.texts.contains(fileError); }, 2000), qPrintable(boxes.texts.join(u'|')));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old contents"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void OperatorSafetyTest::baudRateFromTheMenu_data() {
    QTest::addColumn<bool>("serial");
    QTest::newRow("TCP") << false;
    QTest::newRow("serial line") << true;
}

// A rate of the Module menu: the module's host rate is written and saved, and after its pause the
// settings and the link follow (on the serial line the link talks at the new rate).
void OperatorSafetyTest::baudRateFromTheMenu() {
    QFETCH(bool, serial);
    fpmsim::SimulatorOptions o = Bench::tcpModule(2);
    if (serial) {
        o.pty = true;
        o.tcp = false;
    }
    Bench b(o);
    if (serial) {
        b.settings().set("Channel Type", 0);
        b.settings().set("Serial Port", QString::fromStdString(b.sim().pty_path()));
        b.settings().set("Baudrate", "115200");
    }
    QVERIFY(b.connectAndList());
    const unsigned checks = b.sim().state(0).requests[FPM_CMD_CHECK_SYSTEM];
    QAction* entry = menuEntry(b.frame(), QStringLiteral("57600 bps"));
    QVERIFY(entry);
    BoxAnswers boxes;
    entry->trigger();
    QVERIFY(waitFor([&] { return b.view().messageLine().contains(QStringLiteral("now")); }, 20000));
    QVERIFY(b.idle());
    QCOMPARE(boxes.texts, QStringList{message(orv::msg::kBaudrateSave)});
    const fpmsim::ModuleState st = b.sim().state(0);
    QCOMPARE(st.saved_parameters.at(FPM_PARAM_BAUDRATE), 0x34u);
    QCOMPARE(b.app().settings().baudrate, QStringLiteral("57600"));
    QVERIFY(b.settings().contents().contains("Baudrate=57600"));
    QCOMPARE(st.requests.at(FPM_CMD_CHECK_SYSTEM), checks + 1);
    QCOMPARE(b.view().messageLine(), QStringLiteral("The module's baud rate is 57600 bps now"));
    QVERIFY(b.app().connected());
    if (serial) QCOMPARE(b.frame().paneText(3), QStringLiteral("57600"));
    // The same rate again: nothing is written.
    entry->trigger();
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("The module's baud rate is 57600 bps already"));
    QCOMPARE(b.sim().state(0).requests.at(FPM_CMD_SAVE), st.requests.at(FPM_CMD_SAVE));
}

ORV_GUI_TEST(OperatorSafetyTest);
#include "test_operator_safety.moc"
