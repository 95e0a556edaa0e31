// SPDX-License-Identifier: Apache-2.0
// COrvantaLogView: the "Log" view (form 214), the module's event log and clock. It shows and sets
// the clock, gets and sets the custom log field of a source group, uploads records into a list (an
// index range, the newest N, appended or not, or all of them) and deletes the oldest N records or
// the whole log. The module is reached through the session (reads in blocks that Cancel stops); every
// failure is shown in the error box.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <vector>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "app/session.hpp"
#include "fpm/fpm.h"
#include "jobs/log.h"

namespace orv {

// The list's columns for one record: event, source, user, date, time, custom value.
QString log_cell(const LogRecord& r, int column);

// The records the list shows, one row each, in order.
class CLogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    static constexpr int kColumns = 6;

    void setRecords(const LogRecord* records, std::size_t n);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<LogRecord> rows_;
};

class ViewRequests;

// The log's counters (jobs/log.h).
using LogCount = fpmjobs::LogCount;

class COrvantaLogView : public CFormView {
    Q_OBJECT
public:
    explicit COrvantaLogView(QWidget* parent = nullptr);

    // Shows the values, sets up the list and the spin, and reads the custom field of "Others".
    void initialUpdate() override;
    // The clock refresh (its failure only disables the pickers), then the count refresh.
    int refreshOnShow() override;

    // The buttons.
    void getTime();       // 1327 "Get"
    void setTime();       // 1326 "Set"
    void getCustom();     // 1006 "Get"
    void setCustom();     // 1002 "Set"
    void uploadRange();   // 1330 "&Selected"
    void uploadLatest();  // 1332 "&Latest"
    void uploadAll();     // 1328 "&All"
    void deleteOldest();  // 1331 "Oldest"
    void deleteAll();     // 1329 "All"

    // Whether a request of the view runs or waits (its buttons are disabled meanwhile).
    bool busy() const;

    // The records held (the list shows them unless it was emptied by a delete) and the buffer's room:
    // it grows by the records that arrive, whatever count or capacity the module announces.
    int recordsHeld() const { return static_cast<int>(buffer_.size()); }
    std::size_t bufferRoom() const { return buffer_.capacity(); }

    // Records per read command, and the most a read keeps (more than any log holds).
    static constexpr int kReadBlock = fpmjobs::kLogReadBlock;
    static constexpr std::size_t kMaxRecords = fpmjobs::kMaxLogRecords;

private:
    struct Clock {
        int rc = 0;
        std::uint32_t time = 0;
    };
    struct Shown {
        int clock = 0;
        std::uint32_t time = 0;
        LogCount count;
    };
    using LogRead = fpmjobs::LogRead;

    void showValues();
    bool takeValues();
    void fillList();
    // The clock into the pickers (rc 0), or the pickers disabled.
    void showClock(int rc, std::uint32_t time);
    void showCount(const LogCount& c);
    // Shows the count read before an upload and reports a failure; whether the records came.
    bool uploaded(const LogRead& r);
    // After a delete and the count read behind it.
    void deleted(const LogCount& c);

    // The values exchanged with the controls.
    QDate date_;
    QTime time_;
    int source_ = 0;               // 1011
    std::uint32_t custom_ = 0;     // 1005
    std::uint32_t viewFirst_ = 0;  // 1338
    std::uint32_t viewLast_ = 0;   // 1340
    QString countText_;            // 1337
    std::uint32_t readFirst_ = 0;  // 1334
    std::uint32_t readLast_ = 0;   // 1335
    std::uint32_t latest_ = 0;     // 1341
    int append_ = 0;               // 1336
    int deleteCount_ = 0;          // 1117

    // The records held (empty until the first upload), and the counters last read.
    std::vector<LogRecord> buffer_;
    int count_ = 0;
    int capacity_ = 0;

    CLogListModel model_;
    DataExchange dx_;
    ViewRequests* requests_ = nullptr;
};

}  // namespace orv
