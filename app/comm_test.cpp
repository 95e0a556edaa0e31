// SPDX-License-Identifier: Apache-2.0
#include "app/comm_test.hpp"

#include <QCoreApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "app/application.hpp"
#include "app/comm_test_ctl.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/comm_test.h"
#include "texts/strings.hpp"

namespace orv {
namespace {

// Dialog 232, 230 x 200 dialog units.
constexpr Control kDialog[] = {
    {0, Kind::Group, "Information", 7, 4, 216, 30},
    {CommTestCtl::Information, Kind::Edit, "", 14, 16, 202, 12, kReadOnly},
    {0, Kind::Group, "Option", 7, 38, 216, 46},
    {0, Kind::Label, "Packet Size (Byte)", 14, 52, 64, 8, 0, nullptr, CommTestCtl::PacketSize},
    {CommTestCtl::PacketSize, Kind::Edit, "", 80, 50, 40, 12, kNumber},
    {0, Kind::Label, "Number of try", 128, 52, 50, 8, 0, nullptr, CommTestCtl::Tries},
    {CommTestCtl::Tries, Kind::Edit, "", 178, 50, 38, 12, kNumber},
    {0, Kind::Label, "Reader ID", 14, 68, 64, 8, 0, nullptr, CommTestCtl::ReaderId},
    {CommTestCtl::ReaderId, Kind::Edit, "", 80, 66, 40, 12, kNumber},
    {CommTestCtl::Results, Kind::ListBox, "", 7, 90, 160, 104},
    {CommTestCtl::Start, Kind::Button, "Start", 173, 90, 50, 14},
    {CommTestCtl::Stop, Kind::Button, "Stop", 173, 108, 50, 14},
    {CommTestCtl::Clear, Kind::Button, "Clear", 173, 126, 50, 14},
    {CommTestCtl::Close, Kind::Button, "Close", 173, 180, 50, 14, kDefault},
};

}  // namespace

QString CCommTestDlg::linkLine(const ConnectionSettings& s, int protocol) {
    const QString link = s.channelType == 1 ? QStringLiteral("TCP %1:%2").arg(ip_to_text(s.ipAddress)).arg(s.tcpPort)
                                            : QStringLiteral("%1  %2 bps").arg(s.serialPort, s.baudrate);
    return link +
           (protocol == FPM_PROTOCOL_NETWORK ? QStringLiteral("  Network") : QStringLiteral("  Single (no reader ID)"));
}

CCommTestDlg::CCommTestDlg(COrvantaApp* app, QWidget* parent) : QDialog(parent), dx_(this) {
    setWindowTitle(QStringLiteral("Comm Test"));
    const DialogUnits du = build_controls(this, kDialog);
    setFixedSize(du.size(230, 200));
    list()->setAccessibleName(QStringLiteral("Results"));
    ctl<QWidget>(this, CommTestCtl::Information)->setAccessibleName(QStringLiteral("Information"));
    dx_.number(CommTestCtl::PacketSize, &packetSize_, 0, kMaxData);
    dx_.number(CommTestCtl::Tries, &tries_, 0, 0x7FFFFFFF);
    dx_.number(CommTestCtl::ReaderId, &readerId_, 0u, 0xFFFFu);
    connect(ctl<QPushButton>(this, CommTestCtl::Start), &QPushButton::clicked, this, &CCommTestDlg::start);
    connect(ctl<QPushButton>(this, CommTestCtl::Stop), &QPushButton::clicked, this, &CCommTestDlg::stop);
    connect(ctl<QPushButton>(this, CommTestCtl::Clear), &QPushButton::clicked, this, &CCommTestDlg::clear);
    connect(ctl<QPushButton>(this, CommTestCtl::Close), &QPushButton::clicked, this, &QDialog::accept);

    // 1. On the session, where every library call of the tool is made: the library's link as it is
    // before the test (given back when the dialog goes), the test's answer time-out, and, when the
    // tool is not connected, the link the settings describe, opened for the test.
    const ConnectionSettings s = app ? app->settings() : ConnectionSettings{};
    const bool open = app && !app->connected();
    session().submit(
        this, [link = link_, ls = module_link(s), open] { *link = fpmjobs::beginCommTest(open, ls); },
        [this, s] {
            showLink(s, link_->linkProtocol);
            // A link the test could not open: every try will fail, and the line says why.
            if (link_->openRc != 0)
                set_text(this, CommTestCtl::Information,
                         text(this, CommTestCtl::Information) + QStringLiteral(" (cannot open: ") +
                             QString::fromUtf8(FPM_ErrorText(link_->openRc)) + QLatin1Char(')'));
        },
        {"setting up the link test"});
    // 2. What the link is: the protocol the settings give until the session has read the library's.
    showLink(s, s.protocol ? FPM_PROTOCOL_NETWORK : FPM_PROTOCOL_SINGLE);
    // 3. The module to address.
    readerId_ = static_cast<std::uint32_t>(s.moduleId) & 0xFFFFu;
    dx_.show();
    control(this, CommTestCtl::Information)->setFocusPolicy(Qt::NoFocus);
    control(this, CommTestCtl::PacketSize)->setFocus();
}

void CCommTestDlg::showLink(const ConnectionSettings& s, int protocol) {
    protocol_ = protocol;
    set_text(this, CommTestCtl::Information, linkLine(s, protocol));
    // The single protocol addresses no module.
    enable(this, CommTestCtl::ReaderId, protocol == FPM_PROTOCOL_NETWORK);
}

CCommTestDlg::~CCommTestDlg() {
    // After the try in progress (the test stops there), the library gets back its protocol, module
    // ID and answer time-out; a link the test opened for itself is closed again: the library opens
    // one link at a time, so a link left open would make the tool's next connection fail.
    if (running_) session().cancel(test_);
    if (ModuleSession* s = ModuleSession::instance())
        s->submit(QCoreApplication::instance(), [link = link_] { fpmjobs::endCommTest(*link); },
                  {"ending the link test"});
}

void CCommTestDlg::done(int r) {
    // The try in progress ends first (on the session); its result and the rest of the test are not
    // shown.
    closed_ = true;
    if (running_) session().cancel(test_);
    QDialog::done(r);
}

QListWidget* CCommTestDlg::list() const { return ctl<QListWidget>(this, CommTestCtl::Results); }

QStringList CCommTestDlg::lines() const {
    QStringList out;
    for (int i = 0; i < list()->count(); ++i) out << list()->item(i)->text();
    return out;
}

void CCommTestDlg::start() {
    if (running_ || !dx_.take()) return;
    const Options o{packetSize_, tries_, readerId_};
    running_ = true;
    closed_ = false;
    enable(this, CommTestCtl::Start, false);
    test_ = session().submit(
        this, [this, o](ModuleSession::Job& job) { run(job, o); },
        [this] {
            running_ = false;
            enable(this, CommTestCtl::Start, true);
        },
        {"testing the link", ModuleSession::kJob});
}

void CCommTestDlg::stop() {
    if (running_) session().cancel(test_);
}

void CCommTestDlg::clear() { list()->clear(); }

std::vector<std::uint8_t> CCommTestDlg::block(int t, int n) { return fpmjobs::echoBlock(t, n); }

QString CCommTestDlg::resultLine(int t, int rc, std::uint8_t flag, std::uint32_t param, std::uint32_t size,
                                 bool* error) {
    *error = fpmjobs::echoFailed({rc, flag, param, size});
    switch (rc) {
    case 0: break;
    case FPM_ERR_PACKET: return QString::asprintf("  %d) Error: Checksum Error", t);
    case FPM_ERR_SERIAL_READ_INCOMPLETE: return QString::asprintf("  %d) Error: Read Timeout", t);
    case FPM_ERR_SERIAL_READ: return QString::asprintf("  %d) Error: Cannot Read", t);
    case FPM_ERR_SERIAL_WRITE_INCOMPLETE: return QString::asprintf("  %d) Error: Write Timeout", t);
    case FPM_ERR_SERIAL_WRITE: return QString::asprintf("  %d) Error: Cannot Write", t);
    default: return QString::asprintf("  %d) Error: ", t) + QString::fromUtf8(message_text(message_for_code(rc, true)));
    }
    switch (flag) {
    case FPM_RESULT_SUCCESS: return QString::asprintf("  %d) Response: OK", t);
    case FPM_RESULT_TRY_AGAIN:
        return QString::asprintf("  %d) Response: Missing Data(%d/%d bytes)", t, static_cast<int>(size),
                                 static_cast<int>(param));
    case FPM_RESULT_DATA_ERROR: return QString::asprintf("  %d) Response: Checksum Error", t);
    default:
        return QString::asprintf("  %d) Response: ", t) +
               QString::fromUtf8(message_text(message_for_code(FPM_GetErrorCode(flag), true)));
    }
}

void CCommTestDlg::addLine(const QString& line, bool select) {
    if (closed_) return;
    list()->addItem(line);
    if (select) list()->setCurrentRow(list()->count() - 1);
}

void CCommTestDlg::run(ModuleSession::Job& job, const Options& o) {
    // On the session thread: the dialog is reached only through what is posted to the window thread.
    const auto post = [this, &job](const QString& line, bool select = false) {
        job.post([this, line, select] { addLine(line, select); });
    };
    if (link_->linkProtocol == FPM_PROTOCOL_NETWORK)
        post(QString::asprintf(">>> Test Started: Reader %u  %d bytes", o.readerId, o.packetSize));
    else post(QString::asprintf(">>> Test Started: Single protocol  %d bytes", o.packetSize));
    post(QString());
    const fpmjobs::CommTestCount n = fpmjobs::runCommTest(
        *link_, o.tries, o.packetSize, static_cast<std::uint16_t>(o.readerId),
        [&](int t, const fpmjobs::EchoOutcome& r) {
            job.note(r.rc);
            bool error = false;
            post(resultLine(t, r.rc, r.flag, r.param, r.size, &error), true);
        },
        // "Stop" (or closing the dialog) ends the test after the try in progress.
        [&job] { return job.cancelled(); });
    post(QString());
    post(QString::asprintf(">>> Test Finished: %d tries %d errors", n.tries, n.errors));
    post(QString());
    post(QString(), true);
}

}  // namespace orv
