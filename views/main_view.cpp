#include "views/main_view.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTabBar>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/application.hpp"
#include "app/comm_setup.hpp"
#include "app/main_frame.hpp"
#include "app/strings.hpp"
#include "controls/image_pane.hpp"
#include "views/enroll_tab.hpp"
#include "views/main_property.hpp"
#include "views/property_page.hpp"

namespace orv {
namespace {

// Form 102, 289 x 372 dialog units.
constexpr Control kForm[] = {
    {1249, Kind::Edit, "", 7, 7, 276, 22, kReadOnly | kCenter},
    {1000, Kind::ListView, "", 8, 35, 275, 190},
    {1251, Kind::Edit, "", 155, 230, 26, 14, kReadOnly | kRight},
    {0, Kind::Label, "Users", 185, 233, 24, 8, 0, nullptr, 1251},
    {1253, Kind::Edit, "", 212, 230, 26, 14, kReadOnly | kRight},
    {0, Kind::Label, "Templates", 241, 233, 42, 8, 0, nullptr, 1253},
    {1218, Kind::Button, "&Reconnect", 187, 250, 44, 14},
    {1195, Kind::Button, "Comm >>", 238, 250, 44, 14},
    {1700, Kind::Frame, "", 7, 266, 276, 103},
    {1122, Kind::Check, "View", 37, 374, 30, 10, kHidden},
    {1257, Kind::Combo, "", 158, 374, 60, 40, kHidden, "Gray|Binary|4 bit gray"},
    {1232, Kind::Button, "&Scan Image", 68, 374, 44, 14, kHidden},
    {1235, Kind::Button, "Save Image", 113, 374, 44, 14, kHidden},
    {1271, Kind::Frame, "", 8, 372, 22, 17, kHidden},
};
constexpr int kWidth = 289, kHeight = 372;

// The controls the worker disables while a job runs.
constexpr std::initializer_list<int> kWorkerControls = {1232, 1235, 1195, 1257, 1122, 1218};

std::atomic<COrvantaMainView*> g_view{nullptr};

int on_enroll(int result, int mode, int successCount) {
    COrvantaMainView* v = g_view.load();
    if (!v) return 0;
    if (result == FPM_RESULT_SCAN_SUCCESS) {
        v->showMessage(msg::kScanSuccess);
    } else if (result == FPM_RESULT_SUCCESS && (mode == 0x31 || mode == 0x41) && successCount == 1) {
        v->showMessage(msg::kPlaceFinger);
    } else if (result == FPM_RESULT_CONTINUE) {
        v->showMessage(msg::kAdminVerified);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        v->showMessage(msg::kPlaceFinger);
    }
    return 0;
}

int on_delete(int result) {
    COrvantaMainView* v = g_view.load();
    if (!v) return 0;
    if (result == FPM_RESULT_SCAN_SUCCESS) v->showMessage(msg::kScanSuccess);
    else if (result == FPM_RESULT_CONTINUE) v->showMessage(msg::kAdminVerified);
    return 0;
}

QString id_text(std::uint32_t id) { return QString::asprintf("%7u", id); }

QString level_text(const char* t) { return QString::fromLatin1(t ? t : ""); }

QTreeWidgetItem* make_row(const UserInfo& u) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, id_text(u.userID));
    item->setData(0, Qt::UserRole, u.userID);
    item->setText(1, QString::number(u.numOfTemplate));
    item->setText(2, level_text(admin_level_text(u.adminLevel)));
    item->setText(3, level_text(security_level_text(u.securityLevel)));
    for (int c = 1; c < 4; ++c) item->setTextAlignment(c, Qt::AlignCenter);
    return item;
}

}  // namespace

COrvantaMainView::COrvantaMainView(CMainFrame* frame, QWidget* parent)
    : CFormView(parent),
      frame_(frame),
      image_(static_cast<ImageRecord*>(std::calloc(1, FPM_MAX_IMAGE_RECORD)), std::free) {
    const DialogUnits du = build_controls(this, kForm);
    name_controls(this, {{1000, "Users"}});
    setFixedSize(du.size(kWidth, kHeight));
    worker_ = std::make_unique<JobWorker>([this] { workerControls(false); }, [this] { workerControls(true); });

    // The image pane takes the place of its picture frame.
    QWidget* frame1271 = control(this, 1271);
    pane_ = new CImagePane(this);
    pane_->setGeometry(frame1271->geometry());
    pane_->setVisible(false);
    delete frame1271;
    pane_->setObjectName(QStringLiteral("1271"));

    connect(ctl<QPushButton>(this, 1218), &QPushButton::clicked, this, &COrvantaMainView::reconnect);
    connect(ctl<QPushButton>(this, 1195), &QPushButton::clicked, this, [this] {
        CCommSetupDlg dlg(frame_->app(), window());
        dlg.exec();
    });
    connect(ctl<QCheckBox>(this, 1122), &QCheckBox::toggled, this, [this](bool on) { viewFlag_ = on; });
    connect(ctl<QComboBox>(this, 1257), &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const std::uint32_t value = 0x30 + static_cast<std::uint32_t>(index);
        // On the session thread; the return code moves the link pane (an int result is noted).
        session().submit(this, [value] { return FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, value); },
                         {"writing the image format"});
    });
    connect(ctl<QPushButton>(this, 1232), &QPushButton::clicked, this, &COrvantaMainView::scanImage);
    connect(ctl<QPushButton>(this, 1235), &QPushButton::clicked, this, &COrvantaMainView::saveImage);
    connect(userList(), &QTreeWidget::itemClicked, this, [this] { listClicked(); });
}

COrvantaMainView::~COrvantaMainView() {
    shutdown();
    if (g_view.load() == this) {
        FPM_SetEnrollCallback(nullptr);
        FPM_SetDeleteCallback(nullptr);
        g_view.store(nullptr);
    }
}

QTreeWidget* COrvantaMainView::userList() const { return ctl<QTreeWidget>(this, 1000); }

void COrvantaMainView::initialUpdate() {
    if (initialised_) return;
    initialised_ = true;
    QTreeWidget* list = userList();
    list->setHeaderLabels({QStringLiteral("User"), QStringLiteral("No."), QStringLiteral("Admin"),
                           QStringLiteral("Security")});
    const int widths[] = {45, 40, 55, 65};
    // The column widths are pixels of the original layout; they grow with the font here.
    const DialogUnits du(font());
    const double scale = std::max(1.0, du.x(4) / 6.0);
    for (int c = 0; c < 4; ++c) list->setColumnWidth(c, static_cast<int>(widths[c] * scale));
    list->header()->setStretchLastSection(true);
    list->header()->setDefaultAlignment(Qt::AlignCenter);
    list->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->setItemsExpandable(false);

    control(this, 1249)->setFont(message_font());
    make_status_line(ctl<QLineEdit>(this, 1249), QStringLiteral("Message"));
    // Disabling the page of a running job must not pass the focus to the message line (which would
    // select its text); a click still may.
    control(this, 1249)->setFocusPolicy(Qt::ClickFocus);

    QWidget* host = control(this, 1700);
    sheet_ = new CMainProperty(this, host);
    sheet_->setGeometry(host->rect());
    // Six titles side by side in the sheet's width, as on the original desktop.
    sheet_->tabBar()->setUsesScrollButtons(false);
    QFont tabs = sheet_->tabBar()->font();
    tabs.setPointSizeF(tabs.pointSizeF() * 0.9);
    sheet_->tabBar()->setFont(tabs);
    sheet_->show();

    if (auto* b = ctl<QPushButton>(frame_->viewBar(), 20036)) b->setChecked(true);
    worker_->start();
    g_view.store(this);
    FPM_SetEnrollCallback(on_enroll);
    FPM_SetDeleteCallback(on_delete);
}

// ---------------------------------------------------------------------------------------------
// Message line

void COrvantaMainView::showText(const QString& text) {
    // A long message gets a smaller font rather than losing its beginning.
    on_ui(this, [this, text] { show_in_message_line(ctl<QLineEdit>(this, 1249), text); });
}

void COrvantaMainView::showMessage(int number) {
    const char* t = message_text(number);
    showText(QString::fromUtf8(t ? t : ""));
}

void COrvantaMainView::showError(int rc) { showMessage(frame_->messageForCode(rc)); }

QString COrvantaMainView::messageLine() const { return text(this, 1249); }

// ---------------------------------------------------------------------------------------------
// Worker

bool COrvantaMainView::handOver(std::function<void()> job) { return worker_->hand_over(std::move(job)); }

void COrvantaMainView::workerControls(bool on) {
    on_ui(this, [this, on] {
        enable(this, kWorkerControls, on);
        frame_->setViewSwitching(on);
        // The other pages talk to the module from this thread (deletions, parameters, rules): they
        // wait until the job has ended. The page that started it disables its own buttons.
        if (!sheet_) return;
        CPropertyPage* active = sheet_->activePage();
        for (int p = 0; p < CMainProperty::kPageCount; ++p)
            if (CPropertyPage* page = sheet_->page(p); page && (on || page != active)) page->setEnabled(on);
    });
}

void COrvantaMainView::shutdown() {
    if (!worker_) return;
    // A job may wait for a finger: cancel it, then serve the job's window updates until it ends.
    if (worker_->busy()) FPM_Cancel(0);
    while (worker_->busy()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker_->stop();
}

// ---------------------------------------------------------------------------------------------
// User list

void COrvantaMainView::refreshUserList() {
    showText(QStringLiteral("Receiving template information"));
    handOver([this] { runRefreshJob(); });
}

void COrvantaMainView::runRefreshJob() {
    on_ui(this, [this] { setEnabled(false); });
    auto failed = [this] {
        showText(QStringLiteral("Cannot get template info"));
        on_ui(this, [this] { setEnabled(true); });
    };
    // One record per template slot of the module; a module with more room than the array had
    // makes it grow, so that the listing never writes past it.
    std::uint32_t capacity = 0;
    if (FPM_GetMaxNumOfTemplate(&capacity) != 0) return failed();
    std::vector<UserInfo> records(std::max<std::size_t>(capacity, 1));
    std::uint32_t count = 0, templates = 0;
    if (FPM_GetAllUserInfo(records.data(), &count, &templates) != 0) return failed();
    on_ui(this, [&] {
        insertRows(records, count);
        templateCount_ = templates;
        setCounters();
    });
    on_ui(this, [this] {
        selectImageFormat();
        setEnabled(true);
    });
    if (COrvantaApp* app = frame_->app()) app->showConnectionLine();
}

void COrvantaMainView::insertRows(const std::vector<UserInfo>& records, std::uint32_t count) {
    count = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(records.size()));
    if (users_.size() < records.size()) users_.resize(records.size());
    std::copy_n(records.begin(), count, users_.begin());
    std::fill(users_.begin() + count, users_.end(), UserInfo{});
    userCount_ = count;
    FPM_SortUserInfo(users_.data(), userCount_);

    // One batch, with sorting and painting held off, so that thousands of users list at once.
    QTreeWidget* list = userList();
    list->setUpdatesEnabled(false);
    list->setSortingEnabled(false);
    list->clear();
    rows_.clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        rows.append(make_row(users_[i]));
        rows_.insert(users_[i].userID, rows.back());
    }
    list->addTopLevelItems(rows);
    list->setSortingEnabled(true);
    list->sortByColumn(0, Qt::AscendingOrder);
    list->setUpdatesEnabled(true);
}

void COrvantaMainView::setCounters() {
    on_ui(this, [this] {
        set_text(this, 1251, QString::asprintf("%d", static_cast<int>(userCount_)));
        set_text(this, 1253, QString::asprintf("%d", static_cast<int>(templateCount_)));
    });
}

QTreeWidgetItem* COrvantaMainView::rowOf(std::uint32_t userID) const { return rows_.value(userID, nullptr); }

std::vector<UserInfo>::iterator COrvantaMainView::find(std::uint32_t userID) {
    auto end = users_.begin() + userCount_;
    auto it = std::find_if(users_.begin(), end, [userID](const UserInfo& u) { return u.userID == userID; });
    return it == end ? users_.end() : it;
}

void COrvantaMainView::updateUser(std::uint32_t userID) {
    std::uint32_t param = userID, size = 0;
    std::uint8_t flag = 0;
    if (FPM_Command(FPM_CMD_CHECK_USER, &param, &size, &flag) != 0 || flag != FPM_RESULT_EXIST_ID) return;
    const std::uint32_t newCount = size;
    bool known = false;
    on_ui(this, [&] { known = find(userID) != users_.end(); });
    // The rules are read on the calling thread; the records change on the window thread.
    std::uint32_t admin = 0, security = 0;
    const bool haveAdmin = FPM_GetAdminLevel(userID, &admin) == 0;
    const bool haveSecurity = known && FPM_GetSecurityLevel(userID, &security) == 0;
    on_ui(this, [&] {
        auto it = find(userID);
        if (it != users_.end()) {
            templateCount_ += newCount - it->numOfTemplate;
            it->numOfTemplate = static_cast<std::uint8_t>(newCount);
            QTreeWidgetItem* row = rowOf(userID);
            if (row) row->setText(1, QString::number(newCount));
            if (haveAdmin) {
                it->adminLevel = static_cast<std::uint8_t>(admin);
                if (row) row->setText(2, level_text(admin_level_text(admin)));
            }
            if (haveSecurity) {
                it->securityLevel = static_cast<std::uint8_t>(security);
                if (row) row->setText(3, level_text(security_level_text(security)));
            }
            return;
        }
        if (userCount_ >= users_.size()) users_.resize(userCount_ + 1);
        UserInfo u{};
        u.userID = userID;
        u.numOfTemplate = static_cast<std::uint8_t>(newCount);
        u.adminLevel = static_cast<std::uint8_t>(haveAdmin ? admin : 0);
        users_[userCount_++] = u;
        templateCount_ += newCount;
        QTreeWidgetItem* row = make_row(u);
        rows_.insert(userID, row);
        userList()->addTopLevelItem(row);
        FPM_SortUserInfo(users_.data(), userCount_);
    });
    setCounters();
}

void COrvantaMainView::clearUserList() {
    on_ui(this, [this] {
        userCount_ = 0;
        templateCount_ = 0;
        rows_.clear();
        userList()->clear();
    });
}

void COrvantaMainView::removeAt(std::size_t index) {
    templateCount_ -= users_[index].numOfTemplate;
    delete rows_.take(users_[index].userID);
    users_.erase(users_.begin() + static_cast<std::ptrdiff_t>(index));
    users_.push_back(UserInfo{});
    --userCount_;
}

void COrvantaMainView::removeUser(std::uint32_t userID) {
    on_ui(this, [&] {
        auto it = find(userID);
        if (it == users_.end()) return;
        removeAt(static_cast<std::size_t>(it - users_.begin()));
    });
    setCounters();
}

void COrvantaMainView::removeUsers(std::uint32_t first, std::uint32_t last) {
    on_ui(this, [&] {
        auto end = users_.begin() + userCount_;
        auto kept = std::remove_if(users_.begin(), end, [&](const UserInfo& u) {
            if (u.userID < first || u.userID > last) return false;
            templateCount_ -= u.numOfTemplate;
            delete rows_.take(u.userID);
            return true;
        });
        std::fill(kept, end, UserInfo{});
        userCount_ = static_cast<std::uint32_t>(kept - users_.begin());
    });
    setCounters();
}

void COrvantaMainView::removeTemplate(std::uint32_t userID, [[maybe_unused]] int subID) {
    bool whole = false;
    on_ui(this, [&] {
        auto it = find(userID);
        if (it == users_.end()) return;
        // The user's last template, whatever its sub-ID (templates keep their sub-IDs, so the last
        // one left need not be 0): the module holds no such user any more.
        if (it->numOfTemplate <= 1) {
            whole = true;
            return;
        }
        --it->numOfTemplate;
        --templateCount_;
        if (QTreeWidgetItem* row = rowOf(userID)) row->setText(1, QString::number(it->numOfTemplate));
    });
    if (whole) return removeUser(userID);
    setCounters();
}

void COrvantaMainView::setUserAdminLevel(std::uint32_t userID, std::uint32_t level) {
    on_ui(this, [&] {
        auto it = find(userID);
        if (it == users_.end()) return;
        it->adminLevel = static_cast<std::uint8_t>(level);
        if (QTreeWidgetItem* row = rowOf(userID)) row->setText(2, level_text(admin_level_text(level)));
    });
}

void COrvantaMainView::setUserSecurityLevel(std::uint32_t userID, std::uint32_t level) {
    on_ui(this, [&] {
        auto it = find(userID);
        if (it == users_.end()) return;
        it->securityLevel = static_cast<std::uint8_t>(level);
        if (QTreeWidgetItem* row = rowOf(userID)) row->setText(3, level_text(security_level_text(level)));
    });
}

void COrvantaMainView::listClicked() {
    QTreeWidgetItem* item = userList()->currentItem();
    // The "User Level" page reads the user's rules from the module: never while a job has the link.
    if (!item || worker_->busy()) return;
    const std::uint32_t id = item->text(0).trimmed().toUInt();
    for (int p : {CMainProperty::kMain, CMainProperty::kUserLevel, CMainProperty::kAdvancedEnroll,
                  CMainProperty::kTemplate})
        if (CPropertyPage* page = sheet_->page(p)) page->setUserId(id);
}

// ---------------------------------------------------------------------------------------------
// Image

void COrvantaMainView::selectImageFormat() {
    std::uint32_t value = 0;
    if (FPM_GetSysParameter(FPM_PARAM_IMAGE_FORMAT, &value) != 0) return;
    on_ui(this, [this, value] { ctl<QComboBox>(this, 1257)->setCurrentIndex(static_cast<int>(value) - 0x30); });
}

void COrvantaMainView::readLiveImage() {
    if (!viewFlag_ || FPM_ReadImage(image_.get()) != 0) return;
    on_ui(this, [this] {
        imageShown_ = true;
        pane_->setImage(image_.get());
    });
}

void COrvantaMainView::scanImage() {
    showMessage(msg::kPlaceFinger);
    handOver([this] {
        // What is disabled here is enabled at the end, whichever page is shown by then.
        CPropertyPage* page = nullptr;
        on_ui(this, [&] {
            if (sheet_->currentIndex() == CMainProperty::kMain) page = sheet_->activePage();
            if (page) page->setJobRunning(true);
            else sheet_->setEnabled(false);
        });
        const int rc = FPM_ScanImage(image_.get());
        if (rc != 0) {
            showError(rc);
        } else {
            on_ui(this, [this] {
                imageShown_ = true;
                if (viewFlag_) pane_->setImage(image_.get());
            });
            showMessage(msg::kScanSuccess);
        }
        on_ui(this, [&] {
            if (page) page->setJobRunning(false);
            else sheet_->setEnabled(true);
        });
    });
}

void COrvantaMainView::saveImage() {
    if (!imageShown_) {
        showMessage(msg::kNoImage);
        return;
    }
    QFileDialog dlg(window(), QString(), QString(), QStringLiteral("Image Files (*.bmp);;All Files (*)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("bmp"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const QByteArray path = dlg.selectedFiles().first().toLocal8Bit();
    const int rc = FPM_SaveImage(path.constData(), image_.get());
    if (rc != 0) showError(rc);
    else showMessage(msg::kSaveSuccess);
}

// ---------------------------------------------------------------------------------------------

void COrvantaMainView::postReload() {
    post_ui(this, [this] { reloadControls(); });
}

void COrvantaMainView::reloadControls() {
    set_text(this, 1251, QString::asprintf("%d", static_cast<int>(userCount_)));
    set_text(this, 1253, QString::asprintf("%d", static_cast<int>(templateCount_)));
    if (auto* b = ctl<QCheckBox>(this, 1122)) b->setChecked(viewFlag_);
}

void COrvantaMainView::reconnect() {
    COrvantaApp* app = frame_->app();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = app->connectModule();
    QApplication::restoreOverrideCursor();
    for (int slot : {kSlotIO, kSlotGPIO, kSlotGPIOEx})
        if (CFormView* v = frame_->viewOfSlot(slot)) v->forgetConfiguration();
    if (sheet_->currentIndex() == CMainProperty::kAdvancedEnroll) sheet_->activePage()->onActivate();
    selectImageFormat();
    if (ok) refreshUserList();
}

}  // namespace orv
