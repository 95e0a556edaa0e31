// SPDX-License-Identifier: Apache-2.0
// The I/O and GPIO views' Refresh, and the Wiegand view's read when shown, on a silent module
// (switched off through the simulator): the
// window keeps serving events while the read waits, Refresh is its Cancel, the read ends with its
// message (or "Canceled", the link pane saying "No answer" all the same), and the view reads again
// once the module is back.
#include <QPushButton>
#include <QTest>

#include "app/main_frame.hpp"
#include "dialog_answers.hpp"
#include "gui_fixture.hpp"
#include "packet_recorder.hpp"
#include "session_calls.hpp"
#include "silent_module.hpp"
#include "texts/strings.hpp"
#include "views/gpio_view_ctl.hpp"
#include "views/io_view_ctl.hpp"
#include "views/wiegand_view_ctl.hpp"

using namespace orvtest;
namespace GpioViewCtl = orv::GpioViewCtl;
namespace IoViewCtl = orv::IoViewCtl;
namespace WiegandViewCtl = orv::WiegandViewCtl;

class SettingsSilentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refreshKeepsTheWindowServing_data();
    void refreshKeepsTheWindowServing();
    void refreshCancels_data();
    void refreshCancels();
    void wiegandShownOnASilentModule();
};

namespace {

// The views by the module that shows them: an I/O terminal, or a module with eight GPIOs.
void addRows() {
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<int>("refresh");
    QTest::addColumn<std::vector<int>>("others");
    QTest::addColumn<int>("firstRead");
    QTest::newRow("I/O") << QByteArray("B23C") << IoViewCtl::Refresh
                         << std::vector<int>{IoViewCtl::GetStatus, IoViewCtl::SetStatus, IoViewCtl::SaveFile,
                                             IoViewCtl::LoadFile}
                         << int{FPM_CMD_READ_INPUT_CONFIGURATION};
    QTest::newRow("GPIO") << QByteArray("A23C") << GpioViewCtl::Refresh
                          << std::vector<int>{GpioViewCtl::Write, GpioViewCtl::Default, GpioViewCtl::Save,
                                              GpioViewCtl::SaveFile, GpioViewCtl::LoadFile}
                          << int{FPM_CMD_READ_GPIO_CONFIGURATION};
}

fpmsim::SimulatorOptions moduleWith(const QByteArray& firmware) {
    fpmsim::SimulatorOptions o = Bench::tcpModule();
    o.modules[0].firmware = firmware.toStdString();
    return o;
}

QWidget* showIO(Bench& b) {
    if (!connectAndList(b)) return nullptr;
    b.frame().showIOView();
    settled();
    return b.frame().viewOfSlot(b.frame().activeSlot());
}

// Shows the I/O view the frame picks, switches the module off (the library waiting `ms` for each
// answer) and returns the view's Refresh button; nullptr when the view did not come.
QPushButton* silentRefresh(Bench& b, int refresh, int ms) {
    QWidget* v = showIO(b);
    if (!v) return nullptr;
    silenceModule(b, ms);
    return ctl<QPushButton>(v, refresh);
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<int>)

void SettingsSilentTest::refreshKeepsTheWindowServing_data() { addRows(); }

void SettingsSilentTest::refreshKeepsTheWindowServing() {
    QFETCH(QByteArray, firmware);
    QFETCH(int, refresh);
    QFETCH(std::vector<int>, others);
    Bench b(moduleWith(firmware));
    QPushButton* button = silentRefresh(b, refresh, 1000);
    QVERIFY(button);
    QWidget* v = button->parentWidget();
    BusyTicks ticksWhileReading;
    BoxAnswers boxes;
    button->click();
    QCOMPARE(button->text(), QStringLiteral("&Cancel"));
    QVERIFY(button->isEnabled());
    for (int id : others) QVERIFY2(!ctl<QWidget>(v, id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(settled(30000));
    QVERIFY2(ticksWhileReading.count() >= 3, qPrintable(QString::number(ticksWhileReading.count())));
    // The read ends with its message; the link pane says why; the view is ready for the next.
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    QCOMPARE(button->text(), QStringLiteral("&Refresh"));
    for (int id : others) QVERIFY2(ctl<QWidget>(v, id)->isEnabled(), qPrintable(QString::number(id)));
    // The module back: Refresh reads it again, without a box.
    b.sim().power_on(0);
    button->click();
    QVERIFY(settled());
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
}

void SettingsSilentTest::refreshCancels_data() { addRows(); }

void SettingsSilentTest::refreshCancels() {
    QFETCH(QByteArray, firmware);
    QFETCH(int, refresh);
    QFETCH(int, firstRead);
    Bench b(moduleWith(firmware));
    QPushButton* button = silentRefresh(b, refresh, 1500);
    QVERIFY(button);
    PacketRecorder rec;
    BoxAnswers boxes;
    button->click();
    QVERIFY(waitFor([&] { return !rec.sent(firstRead).empty(); }));
    // "&Cancel", by keyboard: the focus on it and Space.
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(settled(30000));
    QCOMPARE(boxes.texts, QStringList{QStringLiteral("Canceled")});
    // The link pane tells what the module did: it did not answer.
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    // Nothing was asked after the read that waited.
    QCOMPARE(rec.sent().size(), std::size_t{1});
    QCOMPARE(button->text(), QStringLiteral("&Refresh"));
}

// The Wiegand view reads the module when shown: on a silent module the window serves events while
// it waits, the read ends with its box and "No answer", the view's buttons come back, and the view
// reads the module again when shown once the module is back.
void SettingsSilentTest::wiegandShownOnASilentModule() {
    Bench b(moduleWith("B23C"));
    QVERIFY(connectAndList(b));
    silenceModule(b, 800);
    BusyTicks ticksWhileReading;
    BoxAnswers boxes;
    b.frame().showSlot(orv::kSlotWiegand);
    QVERIFY(settled(30000));
    QVERIFY2(ticksWhileReading.count() >= 3, qPrintable(QString::number(ticksWhileReading.count())));
    QCOMPARE(boxes.captions, QStringList{QStringLiteral("Error")});
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kNoAnswer));
    QWidget* v = b.frame().viewOfSlot(orv::kSlotWiegand);
    QVERIFY(v);
    for (int id : {WiegandViewCtl::Write, WiegandViewCtl::Save, WiegandViewCtl::SaveFile, WiegandViewCtl::LoadFile})
        QVERIFY2(ctl<QWidget>(v, id)->isEnabled(), qPrintable(QString::number(id)));
    b.sim().power_on(0);
    b.frame().showSlot(orv::kSlotMain);
    QVERIFY(settled());
    b.frame().showSlot(orv::kSlotWiegand);
    QVERIFY(settled());
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(b.frame().paneText(1), message(orv::msg::kConnected));
}

ORV_GUI_TEST(SettingsSilentTest);
#include "test_settings_silent.moc"
