// SPDX-License-Identifier: Apache-2.0
// The "Main" tab: enrolment with and without an ID, the two-command enrol mode, identify and its
// cancel, receive-only mode, deleting, the database save and load, bitmaps and template files.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <mutex>
#include <set>
#include <thread>

#include "gui_fixture.hpp"
#include "message_log.hpp"
#include "packet_recorder.hpp"
#include "sim/aids.h"
#include "sim/sensor.h"
#include "texts/strings.hpp"
#include "views/main_property.hpp"
#include "views/main_tab.hpp"
#include "views/main_tab_ctl.hpp"
#include "views/main_view_ctl.hpp"

using namespace orvtest;
namespace MainTabCtl = orv::MainTabCtl;
namespace MainViewCtl = orv::MainViewCtl;

class MainTabTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enrolWithoutIdTakesTheModulesId();
    void enrolTwoTimesIISendsTheSecondCommand();
    void identifyCancelledSaysSoAndDropsTheCancelAnswer();
    void identifyAndVerifyFromFiles();
    void receiveOnlyShowsWhatTheModuleSends();
    void deleteAndDeleteAll();
    void saveAndLoadThousandUsers();
    void loadRefusedAfterTheEraseListsTheModule();
    void templateEnrolmentByFirmware_data();
    void templateEnrolmentByFirmware();
    void bitmapLargerThan640x480IsRefused();
    void imageScanLeavesCancelUsable();
    void templateFilesOfAnotherSizeAreRefused_data();
    void templateFilesOfAnotherSizeAreRefused();
    void lettersInTheUserIdAreRefused();
    void aJobsFocusGoesToCancelAndComesBack();
    void theProgressBarIsEmptyOnceATransferEnds();
};

namespace {

orv::CMainTab* mainTab(Bench& b) { return b.view().sheet()->page<orv::CMainTab>(); }

// Lets the simulator hand in `finger` for every finger wait from now on.
void autoFinger(Bench& b, std::uint32_t finger) {
    fpmsim::FingerPolicy p;
    p.kind = fpmsim::FingerPolicy::Kind::Auto;
    p.delay_ms = 20;
    p.fingers = {finger};
    b.sim().set_finger_policy(p);
}

// A finger whose second scan gets image quality `quality` from the simulator's sensor.
std::uint32_t fingerWithSecondScanQuality(std::uint8_t quality) {
    // Tries fingers from 1 upwards and returns the first match. As the search starts at 1, a
    // result of 0 can stand for "none found", and the caller has to check for it.
    for (std::uint32_t f = 1; f < 100000; ++f)
        if (fpmsim::sensor::quality(f, 2) == quality) return f;
    return 0;
}

// A simulator module with an enrol mode and firmware of the test's choice.
fpmsim::SimulatorOptions module(std::uint32_t users, std::uint32_t enrollMode = 0x30, const char* firmware = "A23C") {
    // Everything has to be set here, before a Bench is built from the options. The users get the
    // IDs from 1 on: module(2) holds 1 and 2, which leaves 3 as the lowest free ID.
    fpmsim::SimulatorOptions o = Bench::tcpModule(users);
    o.modules[0].parameters[0x65] = enrollMode;
    o.modules[0].firmware = firmware;
    return o;
}

// An 8-bit grey bitmap of the given size.
QString writeBitmap(const QString& path, int width, int height) {
    QImage img(width, height, QImage::Format_Grayscale8);
    // One grey value everywhere, so the picture has valid dimensions but no ridges to find.
    img.fill(200);
    img.save(path, "BMP");
    return path;
}

// Template files of `finger` (scan numbers from 1), `size` bytes each.
QStringList writeTemplates(const QString& dir, std::uint32_t finger, int count, std::size_t size) {
    QStringList out;
    for (int i = 0; i < count; ++i) {
        // Each file is a different scan of the same finger: a count of 11 gives t0.dat to t10.dat
        // with scans 1 to 11. The QFile closes at the end of each pass, so the contents are on
        // disk before the paths are returned.
        const fpmsim::Bytes t = fpmsim::sensor::make_template(finger, static_cast<std::uint32_t>(i + 1), size);
        QFile f(QStringLiteral("%1/t%2.dat").arg(dir).arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(t.data()), static_cast<qint64>(t.size()));
        out << f.fileName();
    }
    return out;
}

}  // namespace

void MainTabTest::enrolWithoutIdTakesTheModulesId() {
    Bench b(module(2));
    QVERIFY(b.connectAndList());
    PacketRecorder log;
    autoFinger(b, 55);
    orv::CMainTab* tab = mainTab(b);
    QVERIFY(orv::text(tab, MainTabCtl::UserId).isEmpty());
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    // The module chose the lowest free ID, 3.
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Enroll succeed: 3  Score: ")),
             qPrintable(b.view().messageLine()));
    const auto sent = log.sent(0x05);
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0].param, 0u);
    QCOMPARE(sent[0].flag, 0x79);
    QVERIFY(b.view().rowOf(3));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("3"));
    // The page is usable again, Cancel included.
    for (int id :
         {MainTabCtl::Enroll, MainTabCtl::Identify, MainTabCtl::Cancel, MainTabCtl::UserId, MainTabCtl::ReceiveOnly})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
}

void MainTabTest::enrolTwoTimesIISendsTheSecondCommand() {
    const std::uint32_t finger = fingerWithSecondScanQuality(80);
    QVERIFY(finger != 0);
    fpmsim::SimulatorOptions o = module(0, 0x32);
    o.modules[0].parameters[0x75] = 0x31;  // "Scan Success" between the two prompts
    Bench b(o);
    QVERIFY(b.connectAndList());
    PacketRecorder log;
    MessageLog messages(&b.view());
    autoFinger(b, finger);
    orv::CMainTab* tab = mainTab(b);
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("12"));
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Enroll succeed: 12  Score: 80"));
    const auto sent = log.sent(0x05);
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].param, 12u);
    QCOMPARE(sent[0].flag, 0x00);
    QCOMPARE(sent[1].param, 12u);
    QCOMPARE(sent[1].flag, 0x74);
    QCOMPARE(messages.count(QStringLiteral("Place a finger on the sensor")), 2);
    QCOMPARE(b.sim().store(0).find(12)->template_count(), std::size_t{1});
    QCOMPARE(b.view().rowOf(12)->text(1), QStringLiteral("1"));
}

void MainTabTest::identifyCancelledSaysSoAndDropsTheCancelAnswer() {
    Bench b(module(3));
    QVERIFY(b.connectAndList());
    orv::CMainTab* tab = mainTab(b);
    click(tab, MainTabCtl::Identify);
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Cancel)->isEnabled());
    QVERIFY(!ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Place a finger on the sensor"));
    click(tab, MainTabCtl::Cancel);
    QVERIFY(b.idle());
    QCOMPARE(b.sim().state(0).requests[0x60], 1u);
    // The prompt is no longer true: the line says the wait was cancelled, and the answer to the
    // cancel is gone from the line.
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    std::uint8_t packet[FPM_NETWORK_PACKET_SIZE];
    QVERIFY(FPM_ReceivePacket(packet, 200) != 0);
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Identify)->isEnabled());
    // The link is in step: the next identification gets its own answer.
    autoFinger(b, 2);
    click(tab, MainTabCtl::Identify);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Identification succeed: 2(0)"));
}

void MainTabTest::identifyAndVerifyFromFiles() {
    Bench b(module(0));
    b.sim().enroll(0, 9, 90, 2);
    QVERIFY(b.connectAndList());
    QTemporaryDir dir;
    const QStringList files = writeTemplates(dir.path(), 90, 1, 384);
    orv::CMainTab* tab = mainTab(b);
    ctl<QRadioButton>(tab, MainTabCtl::Template)->click();

    Answer dlg = answerFileDialog(files[0]);
    click(tab, MainTabCtl::Identify);
    QVERIFY(b.idle());
    QVERIFY(dlg.done());
    QVERIFY(dlg.text->startsWith(QStringLiteral("Template Files (*.dat)")));
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Identification succeed: 9(")),
             qPrintable(b.view().messageLine()));

    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("9"));
    answerFileDialog(files[0]);
    click(tab, MainTabCtl::Verify);
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Verification succeed: ")),
             qPrintable(b.view().messageLine()));

    // A bitmap of the finger.
    const fpmsim::Bytes grey = fpmsim::sensor::render_grey(90, 5);
    QImage img(grey.data(), int(fpmsim::sensor::kImageWidth), int(fpmsim::sensor::kImageHeight),
               int(fpmsim::sensor::kImageWidth), QImage::Format_Grayscale8);
    const QString bmp = dir.filePath(QStringLiteral("finger.bmp"));
    QVERIFY(img.save(bmp, "BMP"));
    ctl<QRadioButton>(tab, MainTabCtl::Image)->click();
    Answer image = answerFileDialog(bmp);
    click(tab, MainTabCtl::Identify);
    QVERIFY(b.idle());
    QVERIFY(image.text->startsWith(QStringLiteral("Image Files (*.bmp)")));
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Identification succeed: 9(")),
             qPrintable(b.view().messageLine()));
    ctl<QRadioButton>(tab, MainTabCtl::Template)->click();

    // A closed dialog: verify reports "Canceled", identify passes over it.
    answerFileDialog(QString());
    click(tab, MainTabCtl::Verify);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    b.view().showText(QStringLiteral("before"));
    answerFileDialog(QString());
    click(tab, MainTabCtl::Identify);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("before"));

    // Verify Host: the live finger against host templates only.
    autoFinger(b, 90);
    answerFileDialogs({files});
    click(tab, MainTabCtl::VerifyHost);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Verification succeed"));
}

void MainTabTest::receiveOnlyShowsWhatTheModuleSends() {
    Bench b(module(0));
    QVERIFY(b.connectAndList());
    // What the module reports on its own (as a module in free-scan mode would), one packet each time
    // the host sends it a cancel, the only request allowed while another thread reads.
    struct Case {
        fpmsim::wire::Packet packet;
        QString message;
    };
    const std::vector<Case> cases = {
        {{0, 0x11, 7, 1, 0x61}, QStringLiteral("Identification succeed: 7(1)")},
        {{0, 0x11, 0, 0, 0x62}, QStringLiteral("Scan Success")},
        {{0, 0x08, 4, 2, 0x61}, QStringLiteral("Verification succeed: 4(2)")},
        {{0, 0x05, 12, 80, 0x61}, QStringLiteral("Enroll succeed: 12  Score: 80")},
        {{0, 0x17, 0, 0, 0x61}, QStringLiteral("All templates are deleted")},
        {{0, 0x11, 0, 0, 0x69}, QStringLiteral("Not found")},
    };
    auto next = std::make_shared<std::size_t>(0);
    b.sim().set_handler(0, 0x60, [cases, next](fpmsim::Exchange& x) {
        if (*next >= cases.size()) return;
        x.port().send(fpmsim::wire::encode(cases[(*next)++].packet, false), x.module().now(), 0);
    });
    orv::CMainTab* tab = mainTab(b);
    click(tab, MainTabCtl::ReceiveOnly);
    QVERIFY(tab->receiveOnly());
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::ReceiveOnly)->isEnabled());
    for (const Case& c : cases) {
        // The test's own trigger for the simulator, from a thread of its own (as the session's
        // canceller sends it).
        std::thread([] { FPM_Cancel(0); }).join();
        QVERIFY2(waitFor([&] { return b.view().messageLine() == c.message; }, 3000), qPrintable(c.message));
    }
    click(tab, MainTabCtl::ReceiveOnly);
    QVERIFY(!tab->receiveOnly());
    QVERIFY(b.idle());
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled());
    // Another page clears the mode as well.
    click(tab, MainTabCtl::ReceiveOnly);
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kTemplate);
    QVERIFY(!tab->receiveOnly());
    QVERIFY(b.idle());
    QVERIFY(!ctl<QCheckBox>(tab, MainTabCtl::ReceiveOnly)->isChecked());
    // Closing the window while listening ends the mode (the frame waits for the worker).
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMain);
    click(tab, MainTabCtl::ReceiveOnly);
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    // Minimising the window (the window system hides the page) leaves it listening.
    b.frame().setWindowState(Qt::WindowMinimized);
    QTest::qWait(150);
    QVERIFY(tab->receiveOnly());
    QVERIFY(ctl<QCheckBox>(tab, MainTabCtl::ReceiveOnly)->isChecked());
    b.frame().setWindowState(Qt::WindowNoState);
    b.frame().close();
    QVERIFY(waitFor([&] { return !b.frame().isVisible(); }));  // once the mode has ended on the session
    QVERIFY(!tab->receiveOnly());
    QVERIFY(!b.view().busy());
}

void MainTabTest::deleteAndDeleteAll() {
    Bench b(module(5));
    QVERIFY(b.connectAndList());
    orv::CMainTab* tab = mainTab(b);
    PacketRecorder log;
    // ID 0 (an empty box) does nothing.
    click(tab, MainTabCtl::Delete);
    QVERIFY(b.idle());
    QVERIFY(log.sent(0x16).empty());
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("4"));
    click(tab, MainTabCtl::Delete);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("ID 4 is deleted"));
    QVERIFY(!b.view().rowOf(4));
    QVERIFY(!b.sim().store(0).find(4));
    // An unknown user: the module's error, the list as it was.
    click(tab, MainTabCtl::Delete);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Not found"));
    QCOMPARE(b.view().userCount(), 4u);

    Answer no = answerMessageBox(QMessageBox::No);
    click(tab, MainTabCtl::DeleteAll);
    QVERIFY(no.done());
    QCOMPARE(*no.text, QStringLiteral("[WARNING] Do you really want to delete all user data ? "));
    QVERIFY(b.idle());
    QCOMPARE(b.sim().state(0).users, std::size_t{4});

    Answer yes = answerMessageBox(QMessageBox::Yes);
    click(tab, MainTabCtl::DeleteAll);
    QVERIFY(yes.done());
    QVERIFY(b.idle());
    // The store was saved before it went: the message names the backup.
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("All templates are deleted (backup: ")),
             qPrintable(b.view().messageLine()));
    QCOMPARE(b.sim().state(0).users, std::size_t{0});
    QCOMPARE(listRows(b.view()), 0);
    QVERIFY(waitFor([&] { return orv::text(&b.view(), MainViewCtl::UserCount) == QStringLiteral("0"); }));
    QCOMPARE(orv::text(&b.view(), MainViewCtl::TemplateCount), QStringLiteral("0"));
}

void MainTabTest::saveAndLoadThousandUsers() {
    Bench b(module(1000));
    b.sim().enroll(0, 7, 77, 2);
    b.sim().with_module(0, [](fpmsim::Module& m) { m.store().find(500)->security_level = 5; });
    QVERIFY(b.connectAndList());
    const auto before = b.sim().store(0);
    orv::CMainTab* tab = mainTab(b);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.db"));

    std::set<int> positions;
    QObject::connect(b.frame().progressBar(), &QProgressBar::valueChanged, [&](int v) { positions.insert(v); });
    answerFileDialog(path);
    click(tab, MainTabCtl::SaveDb);
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    QVERIFY(b.idle(60000));
    QCOMPARE(b.view().messageLine(), QStringLiteral("All the templates are saved into the file"));
    QVERIFY(QFile::exists(path));
    // The long message fits its line, from its first letter on.
    auto* line = ctl<QLineEdit>(&b.view(), MainViewCtl::MessageLine);
    QVERIFY(QFontMetrics(line->font()).horizontalAdvance(line->text()) < line->contentsRect().width());
    QCOMPARE(line->cursorPosition(), 0);
    QVERIFY2(positions.size() >= 3, "the progress bar did not move while saving");

    b.sim().with_module(0, [](fpmsim::Module& m) { m.store().clear(); });
    positions.clear();
    Answer notice = answerMessageBox();
    answerFileDialog(path);
    click(tab, MainTabCtl::LoadDb);
    QVERIFY(b.idle(60000));
    QVERIFY(notice.done());
    QCOMPARE(*notice.text, QStringLiteral("All the templates in the module will be erased"));
    QCOMPARE(b.view().messageLine(), QStringLiteral("All the templates are loaded successfully"));
    QVERIFY2(positions.size() >= 3, "the progress bar did not move while loading");
    // The list was read again after loading.
    QCOMPARE(b.view().userCount(), 1000u);
    QCOMPARE(b.view().templateCount(), static_cast<std::uint32_t>(before.templates()));
    const auto after = b.sim().store(0);
    QCOMPARE(after.users().size(), before.users().size());
    for (const auto& [id, u] : before.users()) {
        const fpmsim::User* v = after.find(id);
        QVERIFY(v);
        QCOMPARE(v->template_count(), u.template_count());
        QCOMPARE(v->admin_level, u.admin_level);
        QCOMPARE(v->security_level, u.security_level);
        for (std::size_t s = 0; s < u.template_count(); ++s) QVERIFY(v->slots[s]->data == u.slots[s]->data);
    }
    // The frame's observers are back: a list refresh moves the bar again.
    positions.clear();
    b.frame().progressBar()->setValue(0);
    b.view().refreshUserList();
    QVERIFY(b.idle());
    QVERIFY2(positions.count(100),
             qPrintable(QString::number(positions.size()) + " " + QString::number(b.frame().progressBar()->value())));
}

// The module refuses the first user after the store was erased: the list shows the empty store and
// the message the refusal.
void MainTabTest::loadRefusedAfterTheEraseListsTheModule() {
    Bench b(module(3));
    QVERIFY(b.connectAndList());
    orv::CMainTab* tab = mainTab(b);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.db"));
    answerFileDialog(path);
    click(tab, MainTabCtl::SaveDb);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("All the templates are saved into the file"));
    b.sim().set_handler(0, 0x87, fpmsim::aids::answer_with(0x6E));
    answerMessageBox();
    answerFileDialog(path);
    click(tab, MainTabCtl::LoadDb);
    QVERIFY(b.idle());
    // The refusal, then the backup of the three users the load erased.
    QVERIFY2(b.view().messageLine().startsWith(
                 QString::fromUtf8(orv::message_text(b.frame().messageForCode(FPM_ERR_EXIST_ID))) +
                 QStringLiteral(" (backup: ")),
             qPrintable(b.view().messageLine()));
    QVERIFY(b.sim().store(0).users().empty());
    QCOMPARE(b.view().userCount(), 0u);
    QCOMPARE(listRows(b.view()), 0);
    QCOMPARE(orv::text(&b.view(), MainViewCtl::UserCount), QStringLiteral("0"));
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled());
}

void MainTabTest::templateEnrolmentByFirmware_data() {
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("stored");
    QTest::addColumn<unsigned>("sizeField");
    // Early firmware: one file of the module's template size.
    QTest::newRow("S1.30") << QStringLiteral("S130") << 1 << 384 << 1 << 384u;
    // Later firmware: eleven files chosen, ten sent in one command 0x87 (count in the top byte).
    QTest::newRow("S1.50") << QStringLiteral("S150") << 11 << 384 << 10 << (10u << 24 | 384u);
}

void MainTabTest::templateEnrolmentByFirmware() {
    QFETCH(QString, firmware);
    QFETCH(int, files);
    QFETCH(int, fileSize);
    QFETCH(int, stored);
    QFETCH(unsigned, sizeField);
    QTemporaryDir dir;
    const QByteArray fw = firmware.toLatin1();
    Bench b(module(0, 0x30, fw.constData()));
    QVERIFY(b.connectAndList());
    const QStringList paths = writeTemplates(dir.path(), 31, files, static_cast<std::size_t>(fileSize));
    PacketRecorder log;
    orv::CMainTab* tab = mainTab(b);
    ctl<QRadioButton>(tab, MainTabCtl::Template)->click();
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("21"));
    answerFileDialogs({paths});
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Enroll succeed: 21"));
    QCOMPARE(b.sim().state(0).requests[0x87], 1u);
    QCOMPARE(log.sent(0x87)[0].size, sizeField);
    QCOMPARE(b.sim().store(0).find(21)->template_count(), static_cast<std::size_t>(stored));
    QCOMPARE(b.view().rowOf(21)->text(1), QString::number(stored));
    // An empty file holds no template: the file error, nothing sent.
    QFile empty(dir.filePath(QStringLiteral("empty.dat")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    answerFileDialog(empty.fileName());
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("FILE I/O Error"));
    QCOMPARE(b.sim().state(0).requests[0x87], 1u);
}

void MainTabTest::bitmapLargerThan640x480IsRefused() {
    Bench b(module(0));
    QVERIFY(b.connectAndList());
    QTemporaryDir dir;
    orv::CMainTab* tab = mainTab(b);
    ctl<QRadioButton>(tab, MainTabCtl::Image)->click();
    struct Case {
        int width, height;
        const char* message;
    };
    const Case cases[] = {
        {641, 480, "The bitmap has 641 x 480 pixels: at most 640 x 480 can be used"},
        {640, 481, "The bitmap has 640 x 481 pixels: at most 640 x 480 can be used"},
        {1024, 768, "The bitmap has 1024 x 768 pixels: at most 640 x 480 can be used"},
    };
    for (const Case& c : cases) {
        const QString path = writeBitmap(dir.filePath(QStringLiteral("%1x%2.bmp").arg(c.width).arg(c.height)), c.width,
                                         c.height);
        answerFileDialog(path);
        click(tab, MainTabCtl::Enroll);
        QVERIFY(b.idle());
        QCOMPARE(b.view().messageLine(), QString::fromLatin1(c.message));
    }
    QCOMPARE(b.sim().state(0).requests[0x80] + b.sim().state(0).requests[0x06], 0u);
    // 640 x 480 itself is sent (the simulator finds no finger in a blank picture).
    answerFileDialog(writeBitmap(dir.filePath(QStringLiteral("ok.bmp")), 640, 480));
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    QCOMPARE(b.sim().state(0).requests[0x80] + b.sim().state(0).requests[0x06], 1u);
}

void MainTabTest::imageScanLeavesCancelUsable() {
    Bench b(module(0));
    QVERIFY(b.connectAndList());
    orv::CMainTab* tab = mainTab(b);
    // The main view's (hidden) image scan while this page is shown.
    ctl<QAbstractButton>(&b.view(), MainViewCtl::ScanImage)->click();
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    QVERIFY(!ctl<QWidget>(tab, MainTabCtl::ReceiveOnly)->isEnabled());
    QVERIFY(ctl<QWidget>(tab, MainTabCtl::Cancel)->isEnabled());
    click(tab, MainTabCtl::Cancel);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
    for (int id : {MainTabCtl::Enroll, MainTabCtl::Identify, MainTabCtl::ReceiveOnly, MainTabCtl::Cancel})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());

    // Another page shown while the scan waits: this page's buttons come back all the same.
    ctl<QAbstractButton>(&b.view(), MainViewCtl::ScanImage)->click();
    QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
    QVERIFY(waitFor([&] { return !ctl<QWidget>(tab, MainTabCtl::Enroll)->isEnabled(); }));
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kTemplate);
    orv::session().cancelJobs();
    QVERIFY(b.idle());
    b.view().sheet()->setCurrentIndex(orv::CMainProperty::kMain);
    for (int id : {MainTabCtl::Enroll, MainTabCtl::Identify, MainTabCtl::ReceiveOnly, MainTabCtl::Cancel})
        QVERIFY(ctl<QWidget>(tab, id)->isEnabled());
}

void MainTabTest::templateFilesOfAnotherSizeAreRefused_data() {
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("fileSize");
    // Enrol (single- and multi-template firmware), identify, verify and Verify Host, each with a file
    // shorter and longer than the module's 384 bytes.
    const struct {
        const char* name;
        const char* firmware;
        int button;
    } jobs[] = {{"enroll S1.30", "S130", MainTabCtl::Enroll},
                {"enroll S1.50", "S150", MainTabCtl::Enroll},
                {"identify", "S150", MainTabCtl::Identify},
                {"verify", "S150", MainTabCtl::Verify},
                {"verify host", "S150", MainTabCtl::VerifyHost}};
    for (const auto& j : jobs)
        for (int size : {10, 1000, 2000})
            QTest::addRow("%s %d", j.name, size) << QString::fromLatin1(j.firmware) << j.button << size;
}

// A 10-byte file was stored padded, 1,000 and 2,000 bytes cut to 384: every one is refused before
// anything is sent, with the size found and the size wanted.
void MainTabTest::templateFilesOfAnotherSizeAreRefused() {
    QFETCH(QString, firmware);
    QFETCH(int, button);
    QFETCH(int, fileSize);
    QTemporaryDir dir;
    const QByteArray fw = firmware.toLatin1();
    Bench b(module(0, 0x30, fw.constData()));
    b.sim().enroll(0, 9, 90, 1);
    QVERIFY(b.connectAndList());
    const QStringList good = writeTemplates(dir.path(), 90, 1, 384);
    QFile bad(dir.filePath(QStringLiteral("bad.dat")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(fileSize, '\x5A'));
    bad.close();
    orv::CMainTab* tab = mainTab(b);
    ctl<QRadioButton>(tab, MainTabCtl::Template)->click();
    // Verify asks about the user the templates belong to; an enrolment goes to a new ID.
    orv::set_text(tab, MainTabCtl::UserId, button == MainTabCtl::Verify ? QStringLiteral("9") : QStringLiteral("21"));
    PacketRecorder log;
    // With several files, a good one beside it does not let it through.
    const bool several = button == MainTabCtl::VerifyHost ||
                         (firmware == QStringLiteral("S150") && button == MainTabCtl::Enroll);
    answerFileDialogs({several ? QStringList{good[0], bad.fileName()} : QStringList{bad.fileName()}});
    click(tab, button);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(),
             QStringLiteral("The template file bad.dat holds %1 bytes; the module's templates have 384 bytes")
                 .arg(fileSize));
    for (int command : {0x87, 0x07, 0x13, 0x10, 0x22})
        QVERIFY2(log.sent(command).empty(), qPrintable(QString::number(command, 16)));
    QVERIFY(!b.sim().store(0).find(21));
    QVERIFY(ctl<QWidget>(tab, button)->isEnabled());
    // The right size goes through.
    if (button == MainTabCtl::VerifyHost) autoFinger(b, 90);
    answerFileDialogs({QStringList{good[0]}});
    click(tab, button);
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().contains(QStringLiteral("succeed")), qPrintable(b.view().messageLine()));
}

// Letters typed into the User ID box stay there and are refused as on the other pages; they no
// longer leave an empty box (ID 0: enrol under an ID the module chooses, Delete saying nothing).
void MainTabTest::lettersInTheUserIdAreRefused() {
    Bench b(module(3));
    QVERIFY(b.connectAndList());
    b.frame().show();
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    orv::CMainTab* tab = mainTab(b);
    autoFinger(b, 55);
    auto* box = ctl<QLineEdit>(tab, MainTabCtl::UserId);
    PacketRecorder log;
    for (int button : {MainTabCtl::Enroll, MainTabCtl::Delete, MainTabCtl::Verify}) {
        box->clear();
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("abc"));
        QCOMPARE(box->text(), QStringLiteral("abc"));
        Answer refusal = answerMessageBox();
        click(tab, button);
        QVERIFY(waitFor([&] { return refusal.done(); }));
        QCOMPARE(*refusal.text, QStringLiteral("Enter a whole number from 0 to 4294967295."));
        QVERIFY(b.idle());
        // The refused box has the window's focus again.
        QCOMPARE(box->window()->focusWidget(), box);
    }
    for (int command : {0x05, 0x16, 0x08})
        QVERIFY2(log.sent(command).empty(), qPrintable(QString::number(command, 16)));
    QCOMPARE(b.sim().state(0).users, std::size_t{3});
    // An empty box keeps its meaning: the module chooses the ID.
    box->clear();
    click(tab, MainTabCtl::Enroll);
    QVERIFY(b.idle());
    QVERIFY2(b.view().messageLine().startsWith(QStringLiteral("Enroll succeed: 4  Score: ")),
             qPrintable(b.view().messageLine()));
}

// By keyboard: a job started with Space moves the focus to Cancel while it waits for a finger (not
// across the controls it disables into the user list); Escape cancels it, the line says so, and
// the focus comes back to the button. A job without a Cancel gives the focus back too.
void MainTabTest::aJobsFocusGoesToCancelAndComesBack() {
    Bench b(module(5));
    QVERIFY(b.connectAndList());
    b.frame().show();
    b.frame().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&b.frame()));
    orv::CMainTab* tab = mainTab(b);
    QWidget* identify = control(tab, MainTabCtl::Identify);
    QWidget* cancel = control(tab, MainTabCtl::Cancel);
    for (int round = 0; round < 2; ++round) {
        identify->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), identify);
        QTest::keyClick(identify, Qt::Key_Space);
        QVERIFY(waitFor([&] { return b.sim().state(0).waiting_for_finger; }));
        QVERIFY(waitFor([&] { return QApplication::focusWidget() == cancel; }));
        QCOMPARE(b.view().messageLine(), QStringLiteral("Place a finger on the sensor"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(b.idle());
        QCOMPARE(b.view().messageLine(), QStringLiteral("Canceled"));
        QCOMPARE(QApplication::focusWidget(), identify);
    }
    // Delete has no finger wait: the focus passes while the button is disabled and comes back.
    orv::set_text(tab, MainTabCtl::UserId, QStringLiteral("4"));
    QWidget* remove = control(tab, MainTabCtl::Delete);
    remove->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), remove);
    QTest::keyClick(remove, Qt::Key_Space);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("ID 4 is deleted"));
    QCOMPARE(QApplication::focusWidget(), remove);
}

// The bar moves while templates travel and is empty again once the transfer has ended (it sat
// full when idle).
void MainTabTest::theProgressBarIsEmptyOnceATransferEnds() {
    Bench b(module(30));
    QVERIFY(b.connectAndList());
    QCOMPARE(b.frame().progressBar()->value(), 0);
    std::set<int> positions;
    QObject::connect(b.frame().progressBar(), &QProgressBar::valueChanged, [&](int v) { positions.insert(v); });
    QTemporaryDir dir;
    answerFileDialog(dir.filePath(QStringLiteral("all.db")));
    click(mainTab(b), MainTabCtl::SaveDb);
    QVERIFY(b.idle());
    QCOMPARE(b.view().messageLine(), QStringLiteral("All the templates are saved into the file"));
    QVERIFY(positions.count(100));
    QCOMPARE(b.frame().progressBar()->value(), 0);
    b.view().refreshUserList();
    QVERIFY(b.idle());
    QCOMPARE(b.frame().progressBar()->value(), 0);
}

ORV_GUI_TEST(MainTabTest);
#include "test_main_tab.moc"
