// SPDX-License-Identifier: Apache-2.0
// The Packet Trace window: its lines, their decoding, the 1000-line bound, and the observers.
#include <QListWidget>
#include <QPushButton>

#include "app/packet_trace.hpp"
#include "app/packet_trace_ctl.hpp"
#include "gui_fixture.hpp"
#include "layout_checks.hpp"

using namespace orvtest;
namespace PacketTraceCtl = orv::PacketTraceCtl;

// Feeds packets to the trace window and checks both the numbered lines in its list and the decoded
// fields. Packets come in three ways: formatted and added directly, posted and then flushed, or
// recorded from a live link to the simulated module. The last way depends on order, as the window
// has to be open before the connection is made for the first packets to be traced.
class TraceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void examplePacket();
    // Qt Test pairs this with decoding() by its name and runs that test once for each row.
    void decoding_data();
    void decoding();
    void keepsAtMost1000Lines();
    void tracesTheLink_data();
    void tracesTheLink();
};

namespace {

void add(orv::CPacketTraceDlg& t, std::vector<std::uint8_t> packet, bool sent) {
    int command = 0;
    // Only a pointer goes in, no length, so the packet must be complete: the ones used here have
    // 13 bytes after a 0x40 start and 15 after 0x41, start byte included. The command comes back
    // through the last argument.
    const std::string line = orv::CPacketTraceDlg::formatPacket(packet.data(), sent, &command);
    t.addLine(QString::fromStdString(line), command);
}

std::vector<std::uint8_t> packet(int command, std::uint32_t param, std::uint32_t size, int flag) {
    std::vector<std::uint8_t> p = {0x40, std::uint8_t(command)};
    // Both values go out with the lowest byte first: 5 becomes 05 00 00 00.
    for (std::uint32_t v : {param, size})
        for (int i = 0; i < 4; ++i) p.push_back(std::uint8_t(v >> (8 * i)));
    p.push_back(std::uint8_t(flag));
    int sum = 0;
    for (auto b : p) sum += b;
    // The checksum is the sum of all bytes before it, cut to 8 bits: 0x40 + 0x11 + 0xB0 = 0x101 is
    // stored as 0x01.
    p.push_back(std::uint8_t(sum));
    p.push_back(0x0A);
    return p;
}

}  // namespace

void TraceTest::examplePacket() {
    orv::CPacketTraceDlg t;
    t.show();
    add(t, {0x40, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x0A}, true);
    QCOMPARE(t.list()->count(), 1);
    QCOMPARE(t.list()->item(0)->text(), QStringLiteral("[00000] Send:    40 05 00 00 00 00 00 00 00 00 00 45 0a"));
    // The command number travels with the list item, apart from its text.
    QCOMPARE(t.list()->item(0)->data(Qt::UserRole).toInt(), 5);
    // The fields show the new line at once, without a click on it.
    QCOMPARE(orv::text(&t, PacketTraceCtl::Command), QStringLiteral("ES: Enroll"));
    QCOMPARE(orv::text(&t, PacketTraceCtl::ModuleId), QStringLiteral("None"));
    QCOMPARE(orv::text(&t, PacketTraceCtl::Param), QStringLiteral("00000000"));
    QCOMPARE(orv::text(&t, PacketTraceCtl::Size), QStringLiteral("00000000"));
    QCOMPARE(orv::text(&t, PacketTraceCtl::FlagError), QStringLiteral("00"));
    ORV_VERIFY_LAYOUT(&t);
}

void TraceTest::decoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("moduleId");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("flag");
    auto raw = [](std::vector<std::uint8_t> p) {
        return QByteArray(reinterpret_cast<const char*>(p.data()), int(p.size()));
    };
    // A value other than zero has the prefix and six digits, zero has eight digits and no prefix;
    // both are eight characters wide.
    QTest::newRow("scan success") << raw(packet(0x11, 5, 0, 0x62)) << false << "IS: Identify"
                                  << "None"
                                  << "0x000005"
                                  << "Scan Success";
    // A flag without a label is shown as its hex value.
    QTest::newRow("fake finger byte") << raw(packet(0x11, 0, 0, 0xB0)) << false << "IS: Identify"
                                      << "None"
                                      << "00000000"
                                      << "0xb0";
    QTest::newRow("unlabelled command") << raw(packet(0xB1, 0, 0, 0)) << true << "Unknown"
                                        << "None"
                                        << "00000000"
                                        << "00";
    // The two extra bytes after the command, 00 03, are shown as module 0x03 and move the
    // parameter two places on, where 10 00 00 00 reads as 0x000010.
    std::vector<std::uint8_t> net = {0x41, 0x03, 0x00, 0x03, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x61};
    int sum = 0;
    for (auto b : net) sum += b;
    net.push_back(std::uint8_t(sum));
    net.push_back(0x0A);
    QTest::newRow("network") << raw(net) << false << "SR: Read Parameter"
                             << "0x03"
                             << "0x000010"
                             << "Success";
}

void TraceTest::decoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sent);
    orv::CPacketTraceDlg t;
    add(t, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), sent);
    QTEST(orv::text(&t, PacketTraceCtl::Command), "command");
    QTEST(orv::text(&t, PacketTraceCtl::ModuleId), "moduleId");
    QTEST(orv::text(&t, PacketTraceCtl::Param), "param");
    QTEST(orv::text(&t, PacketTraceCtl::FlagError), "flag");
}

void TraceTest::keepsAtMost1000Lines() {
    orv::CPacketTraceDlg t;
    // One line more than the list keeps: number 0 drops out, and 1 to 1000 stay.
    for (int i = 0; i < 1001; ++i) t.post("Send:    40 05 00 00 00 00 00 00 00 00 00 45 0a", 5);
    // Posted lines are only sure to be in the list after this.
    t.flush();
    QCOMPARE(t.list()->count(), 1000);
    QVERIFY(t.list()->item(0)->text().startsWith(QStringLiteral("[00001] ")));
    QVERIFY(t.list()->item(999)->text().startsWith(QStringLiteral("[01000] ")));
    // "CLEAR" empties the list; the numbers go on.
    orv::ctl<QPushButton>(&t, PacketTraceCtl::Clear)->click();
    QCOMPARE(t.list()->count(), 0);
    add(t, packet(0x04, 0, 0, 0), true);
    QVERIFY(t.list()->item(0)->text().startsWith(QStringLiteral("[01001] ")));
}

void TraceTest::tracesTheLink_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape key") << true;
}

void TraceTest::tracesTheLink() {
    QFETCH(bool, escape);
    Bench b;
    b.open();
    b.frame().showPacketTrace();
    QVERIFY(b.connect());
    // Items 0 and 1 are read next, and item() gives null for a row that is not there yet.
    QVERIFY(waitFor([&] { return b.frame().packetTrace()->list()->count() >= 2; }));
    QListWidget* l = b.frame().packetTrace()->list();
    // The check-system request and its answer, then the module identification.
    QVERIFY(l->item(0)->text().startsWith(QStringLiteral("[00000] Send:    40 04 ")));
    QVERIFY(l->item(1)->text().startsWith(QStringLiteral("[00001] Receive: 40 04 ")));
    // Closing the window stops tracing; its lines stay.
    if (escape) QTest::keyClick(l, Qt::Key_Escape);
    else b.frame().packetTrace()->close();
    QVERIFY(!b.frame().packetTrace()->isVisible());
    // The list is still read after closing, so closing must hide the window and not delete it.
    const int lines = l->count();
    QVERIFY(b.connect());
    // Gives lines of the second connection time to arrive, if any were still traced.
    QTest::qWait(50);
    QCOMPARE(l->count(), lines);
}

ORV_GUI_TEST(TraceTest);
#include "test_trace.moc"
