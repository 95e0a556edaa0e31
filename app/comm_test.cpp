/*
 * Repeats echo exchanges with the module and lists how each went. The constructor starts a worker
 * thread that sleeps until start() copies the options and raises running_; run() then does the
 * tries and posts its lines to the list. stop() lowers running_, closing the dialog raises end_,
 * and both take effect between tries. mu_ and cv_ serve the wake-up, while the two flags are
 * atomic because the loop also reads them without the lock.
 */
#include "app/comm_test.hpp"

#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <chrono>

#include "app/application.hpp"
#include "app/strings.hpp"
#include "fpm/fpm.h"

namespace orv {
namespace {

// Dialog 232, 230 x 200 dialog units.
constexpr Control kDialog[] = {
    {0, Kind::Group, "Information", 7, 4, 216, 30},
    {1015, Kind::Edit, "", 14, 16, 202, 12, kReadOnly},
    {0, Kind::Group, "Option", 7, 38, 216, 46},
    {0, Kind::Label, "Packet Size (Byte)", 14, 52, 64, 8, 0, nullptr, 1008},
    {1008, Kind::Edit, "", 80, 50, 40, 12, kNumber},
    {0, Kind::Label, "Number of try", 128, 52, 50, 8, 0, nullptr, 1007},
    {1007, Kind::Edit, "", 178, 50, 38, 12, kNumber},
    {0, Kind::Label, "Reader ID", 14, 68, 64, 8, 0, nullptr, 1010},
    {1010, Kind::Edit, "", 80, 66, 40, 12, kNumber},
    {1036, Kind::ListBox, "", 7, 90, 160, 104},
    {1002, Kind::Button, "Start", 173, 90, 50, 14},
    {1006, Kind::Button, "Stop", 173, 108, 50, 14},
    {1009, Kind::Button, "Clear", 173, 126, 50, 14},
    {1, Kind::Button, "Close", 173, 180, 50, 14, kDefault},
};

}  // namespace

CCommTestDlg::CCommTestDlg(COrvantaApp* app, QWidget* parent) : QDialog(parent), dx_(this) {
    setWindowTitle(QStringLiteral("Comm Test"));
    const DialogUnits du = build_controls(this, kDialog);
    setFixedSize(du.size(230, 200));
    list()->setAccessibleName(QStringLiteral("Results"));
    ctl<QWidget>(this, 1015)->setAccessibleName(QStringLiteral("Information"));
    dx_.number(1008, &packetSize_, 0, 0x7FFFFFFF);
    dx_.number(1007, &tries_, 0, 0x7FFFFFFF);
    dx_.number(1010, &readerId_, 0u, 0xFFFFu);
    connect(ctl<QPushButton>(this, 1002), &QPushButton::clicked, this, &CCommTestDlg::start);
    connect(ctl<QPushButton>(this, 1006), &QPushButton::clicked, this, &CCommTestDlg::stop);
    connect(ctl<QPushButton>(this, 1009), &QPushButton::clicked, this, &CCommTestDlg::clear);
    connect(ctl<QPushButton>(this, 1), &QPushButton::clicked, this, &QDialog::accept);

    // Saved before start() puts the library into network mode; the destructor sets them back.
    protocol_ = FPM_GetProtocol();
    moduleId_ = FPM_GetModuleID();
    // 1. The test thread, waiting for "Start".
    thread_ = std::thread([this] { run(); });
    // 2. Every exchange of the test waits this long for the module.
    FPM_SetGenericCommandTimeout(4000);
    // 3. The link as the settings describe it.
    const ConnectionSettings s = app ? app->settings() : ConnectionSettings{};
    set_text(this, 1015, QStringLiteral("%1  %2 bps").arg(s.serialPort, s.baudrate));
    if (app && !app->connected()) {
        const QByteArray port = s.serialPort.toLocal8Bit();
        // Stays false when the open fails, so the destructor closes only a port that this dialog
        // opened.
        ownPort_ = FPM_InitCommPort(port.constData(), baud_from_text(s.baudrate), s.asciiMode) == 0;
        FPM_SetNetworkDelay(40);
        FPM_SetDefaultPacketSize(4096);
    }
    // 4. The module to address.
    readerId_ = static_cast<std::uint32_t>(s.moduleId) & 0xFFFFu;
    dx_.show();
    control(this, 1015)->setFocusPolicy(Qt::NoFocus);
    control(this, 1008)->setFocus();
}

CCommTestDlg::~CCommTestDlg() {
    // The thread has to be gone first, or the protocol could change in the middle of an exchange.
    // After done() this call returns at once.
    endThread();
    FPM_SetProtocol(protocol_, moduleId_);
    // A port the test opened for itself is released again: the library opens one port at a time,
    // so a port left open would make the tool's next connection fail.
    if (ownPort_) FPM_CloseCommPort();
}

// QDialog's accept() and reject() both come through here. The thread is made only in the
// constructor, so a dialog that has been closed cannot run another test.
void CCommTestDlg::done(int r) {
    // The try in progress ends first; its result and the rest of the test are not shown.
    endThread();
    QDialog::done(r);
}

void CCommTestDlg::endThread() {
    if (!thread_.joinable()) return;
    {
        // Changing end_ under the lock keeps the notification from falling between the thread's
        // test and its wait.
        std::lock_guard lock(mu_);
        end_.store(1);
    }
    cv_.notify_all();
    thread_.join();
}

QListWidget* CCommTestDlg::list() const { return ctl<QListWidget>(this, 1036); }

QStringList CCommTestDlg::lines() const {
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
    return out;
}

void CCommTestDlg::start() {
    if (!dx_.take()) return;
    // Set before the thread wakes, so the first try already goes to the chosen reader.
    FPM_SetProtocol(FPM_PROTOCOL_NETWORK, static_cast<int>(readerId_));
    {
        std::lock_guard lock(mu_);
        // A copy, so that later edits in the fields do not reach a test that is running.
        options_ = {packetSize_, tries_, readerId_};
        running_.store(true);
    }
    // Stays off until run() has finished, so one test cannot be started over another.
    enable(this, 1002, false);
    cv_.notify_all();
}

void CCommTestDlg::stop() { running_.store(false); }

void CCommTestDlg::clear() { list()->clear(); }

// Try 300 with n = 10: 300 % 255 is 45, so ten bytes of 45 are followed by their sum 450 (0x1C2)
// as C2 01 00 00, 14 bytes in total. Try 255 gives zero bytes and a zero sum. The largest sum,
// 65536 * 254 = 16646144, fits 32 bits.
std::vector<std::uint8_t> CCommTestDlg::block(int t, int n) {
    n = std::clamp(n, 0, kMaxData);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(n) + 4, static_cast<std::uint8_t>(t % 255));
    const std::uint32_t sum = static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(t % 255);
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(n + i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    return b;
}

QString CCommTestDlg::resultLine(int t, int rc, std::uint8_t flag, std::uint32_t param, std::uint32_t size,
                                 bool* error) {
    *error = rc != 0;
    // The return code comes first: the answer's flag is looked at only when the exchange itself
    // succeeded.
    switch (rc) {
    case 0: break;
    case FPM_ERR_PACKET: return QString::asprintf("  %d) Error: Checksum Error", t);
    case FPM_ERR_SERIAL_READ_INCOMPLETE: return QString::asprintf("  %d) Error: Read Timeout", t);
    case FPM_ERR_SERIAL_READ: return QString::asprintf("  %d) Error: Cannot Read", t);
    case FPM_ERR_SERIAL_WRITE_INCOMPLETE: return QString::asprintf("  %d) Error: Write Timeout", t);
    case FPM_ERR_SERIAL_WRITE: return QString::asprintf("  %d) Error: Cannot Write", t);
    default:
        return QString::asprintf("  %d) Error: ", t) + QString::fromUtf8(message_text(message_for_code(rc, true)));
    }
    switch (flag) {
    case FPM_RESULT_SUCCESS: return QString::asprintf("  %d) Response: OK", t);
    case FPM_RESULT_TRY_AGAIN:
        *error = true;
        // With size 10 and param 14 the line reads "Missing Data(10/14 bytes)".
        return QString::asprintf("  %d) Response: Missing Data(%d/%d bytes)", t, static_cast<int>(size),
                                 static_cast<int>(param));
    case FPM_RESULT_DATA_ERROR: *error = true; return QString::asprintf("  %d) Response: Checksum Error", t);
    default:
        return QString::asprintf("  %d) Response: ", t) +
               QString::fromUtf8(message_text(message_for_code(FPM_GetErrorCode(flag), true)));
    }
}

// Called on the worker thread, while the list belongs to the dialog's thread, so the item is added
// inside the posted lambda. With select set, the new line becomes the current one.
void CCommTestDlg::post(const QString& line, bool select) {
    QPointer<CCommTestDlg> self(this);
    post_ui(this, [self, line, select] {
        if (!self) return;
        self->list()->addItem(line);
        if (select) self->list()->setCurrentRow(self->list()->count() - 1);
    });
}

void CCommTestDlg::run() {
    for (;;) {
        Options o;
        {
            std::unique_lock lock(mu_);
            // The dialog's "Start" wakes the thread; so does closing it.
            while (!running_.load() && end_.load() != 1) cv_.wait_for(lock, std::chrono::milliseconds(500));
            // Checked before the options are read, so closing wins over a Start that came at the
            // same time.
            if (end_.load() == 1) {
                end_.store(2);
                return;
            }
            o = options_;
        }
        post(QString::asprintf(">>> Test Started: Reader %u  %d bytes", o.readerId, o.packetSize));
        post(QString());
        int tries = 0, errors = 0;
        for (int t = 1; t <= o.tries; ++t) {
            std::uint32_t param = 0, size = 0;
            std::uint8_t flag = 0;
            int rc = 0;
            // Size 0 tests the bare command; a larger size adds the four checksum bytes, so 10
            // sends 14.
            if (o.packetSize == 0) {
                rc = FPM_Command(kEchoCommand, &param, &size, &flag);
            } else {
                const std::vector<std::uint8_t> data = block(t, o.packetSize);
                size = static_cast<std::uint32_t>(data.size());
                rc = FPM_CommandSendDataEx(kEchoCommand, &param, &size, &flag, data.data(),
                                           static_cast<int>(data.size()), nullptr, 0);
            }
            bool error = false;
            post(resultLine(t, rc, flag, param, size, &error), true);
            ++tries;
            errors += error ? 1 : 0;
            // A stopped test still gets its summary, with the tries made so far; the end_ branch
            // below leaves without one.
            if (!running_.load()) break;
            if (end_.load() == 1) {
                end_.store(2);
                return;
            }
        }
        post(QString());
        post(QString::asprintf(">>> Test Finished: %d tries %d errors", tries, errors));
        post(QString());
        post(QString(), true);
        // Lowered before the button comes back: the other way round, this store could wipe out a
        // new Start.
        running_.store(false);
        QPointer<CCommTestDlg> self(this);
        post_ui(this, [self] {
            if (self) enable(self, 1002, true);
        });
    }
}

}  // namespace orv
