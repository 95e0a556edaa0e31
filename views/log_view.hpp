// COrvantaLogView: the "Log" view (form 214), the module's event log and clock. It shows and sets
// the clock, gets and sets the custom log field of a source group, uploads records into a list (an
// index range, the newest N, appended or not, or all of them) and deletes the oldest N records or
// the whole log. Everything runs on the window thread; every failure is shown in the error box.
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <QString>
#include <QTime>

#include <cstdint>
#include <vector>

#include "app/dialog.hpp"
#include "app/form_view.hpp"
#include "fpm/fpm.h"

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

    // Reads the clock into the pickers; on failure disables them. Returns the library code.
    int refreshClock();
    // Reads count and capacity, shows them, and makes the record buffer room for the capacity.
    int refreshCount();

    // The records held (the list shows them unless it was emptied by a delete) and the buffer's room.
    int recordsHeld() const { return held_; }
    std::size_t bufferRoom() const { return buffer_.size(); }

private:
    void showValues();
    bool takeValues();
    void fillList();
    // Makes the buffer hold at least `records` records, keeping the ones held. False when the memory
    // cannot be had.
    bool ensureRoom(std::size_t records);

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

    // The record buffer (empty until the first count refresh), the records it holds, and the
    // counters last read.
    std::vector<LogRecord> buffer_;
    int held_ = 0;
    int count_ = 0;
    int capacity_ = 0;

    CLogListModel model_;
    DataExchange dx_;
};

}  // namespace orv
