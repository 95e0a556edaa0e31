// SPDX-License-Identifier: Apache-2.0
#include "views/smartcard_tab.hpp"

#include <QAbstractButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/main_frame.hpp"
#include "app/session.hpp"
#include "app/strings.hpp"
#include "jobs/card.h"
#include "views/main_tab.hpp"
#include "views/main_view.hpp"
#include "views/smartcard_setup.hpp"

namespace orv {
namespace {

constexpr int kPlaceCard = 58012;
constexpr int kCardRead = 58013;
constexpr int kCardFormatted = 58014;
constexpr int kFirstFinger = 58015;
constexpr int kSecondFinger = 58016;
constexpr int kCardWritten = 58017;
constexpr int kInvalidId = 60120;
constexpr int kSelectTemplate = 60143;

// Dialog 224, 266 x 81 dialog units. The operation controls lie from 147 units down, below the
// page's visible area, and stay hidden.
constexpr Control kPage[] = {
    {0, Kind::Group, "", 7, 4, 252, 72},
    {0, Kind::Label, "Not Available", 7, 36, 252, 9, kCenter},
    {0, Kind::Group, "", 7, 147, 252, 96, kHidden},
    {1706, Kind::Edit, "", 14, 157, 50, 12, kNumber | kHidden},
    {1007, Kind::Edit, "", 70, 157, 50, 12, kNumber | kHidden},
    {0, Kind::Label, "Serial No.", 128, 159, 40, 8, kHidden, nullptr, 1006},
    {1006, Kind::Edit, "", 170, 157, 82, 12, kNumber | kHidden},
    {0, Kind::Label, "Security", 14, 177, 40, 8, kHidden, nullptr, 1703},
    {1703, Kind::Combo, "", 56, 175, 70, 12, kHidden,
     "Reader Default|1/1,000|3/10,000|1/10,000|3/100,000|1/100,000|3/1,000,000|1/1,000,000|3/10,000,000|"
     "1/10,000,000|3/100,000,000|1/100,000,000|Bypass"},
    {0, Kind::Label, "Enter Limit", 134, 177, 44, 8, kHidden, nullptr, 1709},
    {1709, Kind::Combo, "", 180, 175, 72, 12, kHidden, "Infinite|1|2|3|4|5|6|7"},
    {1704, Kind::Check, "Template 1", 14, 195, 50, 10, kHidden},
    {1705, Kind::Check, "Template 2", 66, 195, 50, 10, kHidden},
    {1708, Kind::Check, "Duress1", 118, 195, 42, 10, kHidden},
    {1707, Kind::Check, "Duress2", 162, 195, 42, 10, kHidden},
    {1702, Kind::Check, "Wiegand", 206, 195, 46, 10, kHidden},
    {1017, Kind::Button, "Scan", 14, 219, 36, 14, kHidden},
    {1012, Kind::Button, "&Write", 54, 219, 36, 14, kHidden},
    {1013, Kind::Button, "&Read", 94, 219, 36, 14, kHidden},
    {1016, Kind::Button, "&Format", 134, 219, 36, 14, kHidden},
    {1018, Kind::Button, "&Cancel", 174, 219, 36, 14, kHidden},
    {1014, Kind::Button, "Setup >>", 214, 219, 38, 14, kHidden},
};

// The buttons that start an exchange with the module; locked while a card job runs.
constexpr std::initializer_list<int> kJobButtons = {1017, 1012, 1013, 1016, 1014};

}  // namespace

CSmartCardTab::CSmartCardTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Smart Card")) {
    const DialogUnits du = build_controls(this, kPage);
    setFixedSize(du.size(266, 81));
    ctl<QWidget>(this, 1706)->setAccessibleName(QStringLiteral("User ID"));
    ctl<QWidget>(this, 1007)->setAccessibleName(QStringLiteral("Card User ID"));
    // dx_ covers the whole page: scan() and write() call its take() to bring the operator's
    // entries into these members.
    dx_.number(1706, &userId_, 0, 0xFFFFFFFFu);
    dx_.text(1006, &serial_);
    dx_.text(1007, &cardUser_);
    dx_.combo(1703, &security_);
    dx_.combo(1709, &limit_);
    dx_.check(1704, &useT1_);
    dx_.check(1705, &useT2_);
    dx_.check(1708, &duress1_);
    dx_.check(1707, &duress2_);
    dx_.check(1702, &wiegand_);
    dx_.show();
    // What a card read changes; the user ID to write and "Wiegand" stay as the operator left them.
    card_.text(1006, &serial_);
    card_.text(1007, &cardUser_);
    card_.combo(1703, &security_);
    card_.combo(1709, &limit_);
    card_.check(1704, &useT1_);
    card_.check(1705, &useT2_);
    card_.check(1708, &duress1_);
    card_.check(1707, &duress2_);

    connect(ctl<QAbstractButton>(this, 1013), &QAbstractButton::clicked, this, &CSmartCardTab::read);
    connect(ctl<QAbstractButton>(this, 1016), &QAbstractButton::clicked, this, &CSmartCardTab::format);
    connect(ctl<QAbstractButton>(this, 1017), &QAbstractButton::clicked, this, &CSmartCardTab::scan);
    connect(ctl<QAbstractButton>(this, 1012), &QAbstractButton::clicked, this, &CSmartCardTab::write);
    connect(ctl<QAbstractButton>(this, 1014), &QAbstractButton::clicked, this, &CSmartCardTab::setup);
    // 1018 "&Cancel" has no operation.
}

// Translates a card's security code into the list index: 11 and 12 stand at places 1 and 2, ahead
// of codes 1 to 10 at 3 to 12. Code 1 is entry 3, "1/10,000". A code the list lacks gives -1, no
// entry.
int CSmartCardTab::security_index(int code) {
    if (code == 0) return 0;
    if (code == 11) return 1;
    if (code == 12) return 2;
    if (code >= 1 && code <= 10) return code + 2;
    return -1;
}

// The inverse of security_index(): index 12 gives 10. No selection (-1) falls through to 0,
// "Reader Default".
int CSmartCardTab::security_code(int index) {
    if (index == 1) return 11;
    if (index == 2) return 12;
    if (index >= 3 && index <= 12) return index - 2;
    return 0;
}

void CSmartCardTab::lock(bool locked) { enable(this, kJobButtons, !locked); }

namespace {

// Posts a numbered message to the main view's line from a request.
void post_message(ModuleSession::Job& job, COrvantaMainView* view, int number) {
    job.post([view, number] { view->showMessage(number); });
}

// After a scan: the module's image of it, read in the same job and posted to the main view (while
// "View" was checked when the scan began).
void post_image(ModuleSession::Job& job, COrvantaMainView* view, bool wanted) {
    if (!wanted || job.cancelled()) return;
    fpmjobs::ScanImage image = fpmjobs::readScanImage();
    if (job.note(image.rc) != 0) return;
    job.post([view, record = std::move(image.record)] { view->showImage(record); });
}

}  // namespace

void CSmartCardTab::read() {
    COrvantaMainView* view = mainView();
    lock(true);
    session().submit(
        this,
        [view](ModuleSession::Job& job) {
            post_message(job, view, kPlaceCard);
            // Cancel ends the card wait on the module.
            fpmjobs::CardContents c = fpmjobs::readCard(jobs::progress());
            job.note(c.rc);
            return c;
        },
        [this, view](const fpmjobs::CardContents& c) {
            if (c.rc != 0) {
                view->showError(c.rc);
            } else {
                view->showMessage(kCardRead);
                takeCard(c.header, c.template1, c.template2);
            }
            lock(false);
        },
        {"reading a smart card", ModuleSession::kJob});
}

// Runs on the window thread. The card's templates land in the slots and count as captured, so
// write() can put them on another card without a scan.
void CSmartCardTab::takeCard(const SmartCardHeader& h, const Slot& t1, const Slot& t2) {
    slots_[0] = t1;
    slots_[1] = t2;
    serial_ = QString::asprintf("%#08x %08x", h.serialHigh, h.serialLow);
    cardUser_ = QString::asprintf("%#x", h.userID);
    // The low four bits are the security code, the rest the limit: 0x3B gives code 11, entry 1,
    // and limit 3.
    security_ = security_index(h.securityAndLimit & 0x0F);
    const int limit = h.securityAndLimit >> 4;
    // Limit values equal the list index, 0 being "Infinite"; above 7 there is no entry.
    limit_ = limit <= 7 ? limit : -1;
    const bool one = h.numOfTemplate >= 1, two = h.numOfTemplate >= 2;
    useT1_ = one;
    captured_[0] = one;
    duress1_ = one && h.duress1 != 0;
    if (one) templateSize_ = std::min<std::uint32_t>(h.templateSize1, FPM_MAX_CARD_TEMPLATE_SIZE);
    useT2_ = two;
    captured_[1] = two;
    duress2_ = two && h.duress2 != 0;
    card_.show();
}

void CSmartCardTab::format() {
    COrvantaMainView* view = mainView();
    lock(true);
    session().submit(
        this,
        [view](ModuleSession::Job& job) {
            post_message(job, view, kPlaceCard);
            return fpmjobs::formatCard(0, jobs::progress());
        },
        [this, view](int rc) {
            if (rc != 0) view->showError(rc);
            else view->showMessage(kCardFormatted);
            lock(false);
        },
        {"formatting a smart card", ModuleSession::kJob});
}

void CSmartCardTab::scan() {
    if (!dx_.take()) return;
    if (!useT1_) return mainView()->frame()->errorBox(kSelectTemplate);
    const bool second = useT2_ != 0;
    COrvantaMainView* view = mainView();
    const bool image = view->viewFlag();
    lock(true);
    session().submit(
        this,
        [this, view, second, image](ModuleSession::Job& job) {
            for (int stage = 0; stage < (second ? 2 : 1); ++stage) {
                post_message(job, view, stage == 0 ? kFirstFinger : kSecondFinger);
                fpmjobs::CardScan scan = fpmjobs::scanCardTemplate(jobs::progress());
                if (const int rc = job.note(scan.rc); rc != 0) {
                    job.post([view, rc] { view->showError(rc); });
                    if (!jobs::skips_live_image(rc)) post_image(job, view, image);
                    return;
                }
                job.post([view, q = scan.quality] { view->showText(QString::asprintf("Scan succeed: %u", q)); });
                // The result stays in the line for a second (here, on the session thread; a cancel
                // cuts it short).
                for (int waited = 0; waited < 1000 && !job.cancelled(); waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                job.post([this, stage, t = std::move(scan.templateData)] {
                    Slot& s = slots_[static_cast<std::size_t>(stage)];
                    s.fill(0);
                    std::copy(t.begin(), t.end(), s.begin());
                    captured_[static_cast<std::size_t>(stage)] = true;
                    if (stage == 0) templateSize_ = static_cast<std::uint32_t>(t.size());
                });
                if (job.cancelled()) return;
                post_image(job, view, image);
            }
        },
        [this] { lock(false); }, {"scanning fingers for a smart card", ModuleSession::kJob});
}

void CSmartCardTab::write() {
    if (!dx_.take()) return;
    CMainFrame* frame = mainView()->frame();
    if (userId_ == 0) return frame->errorBox(kInvalidId);
    if ((useT1_ && !captured_[0]) || (useT2_ && !captured_[1])) return frame->errorBox(kSelectTemplate);
    // The checked templates in order: with only "Template 2" checked, its template is the card's one.
    auto q = std::make_shared<fpmjobs::CardWrite>();
    q->userID = userId_;
    q->securityLevel = security_code(security_);
    q->entranceLimit = std::max(limit_, 0);  // no entry chosen: no limit
    q->templateSize = templateSize_;
    const auto add = [&q](const Slot& s, int duress) {
        q->templates[static_cast<std::size_t>(q->count)] = s;
        q->duress[static_cast<std::size_t>(q->count++)] = duress;
    };
    if (useT1_) add(slots_[0], duress1_);
    if (useT2_) add(slots_[1], duress2_);
    COrvantaMainView* view = mainView();
    lock(true);
    session().submit(
        this,
        [view, q](ModuleSession::Job& job) {
            post_message(job, view, kPlaceCard);
            return fpmjobs::writeCard(*q, jobs::progress());
        },
        [this, view](int rc) {
            if (rc != 0) view->showError(rc);
            else view->showMessage(kCardWritten);
            lock(false);
        },
        {"writing a smart card", ModuleSession::kJob});
}

void CSmartCardTab::setup() {
    // Not while a job has the link (the main view's worker, or a job of the session).
    if (mainView()->jobRunning() || session().jobRunning()) return;
    if (setupOpening_) return;
    // The dialog opens once the module's settings are read (after the error box of a read that
    // failed), so that the operator never sees it without them.
    setupOpening_ = true;
    auto* dlg = new CSmartCardSetupDlg(window());
    connect(dlg, &CSmartCardSetupDlg::started, this, [this, dlg] {
        // Opened after the read's callback has returned: the session is not held by the dialog.
        QTimer::singleShot(0, this, [this, dlg] {
            setupOpening_ = false;
            dlg->exec();
            delete dlg;
        });
    });
}

}  // namespace orv
