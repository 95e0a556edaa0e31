// SPDX-License-Identifier: Apache-2.0
// CWiegandProperty: the Wiegand format editor that the Wiegand view embeds, a tab sheet of three
// pages that work on the view's format header and field record:
//   "Field Definition" (CWiegandFormat): each of the 64 frame bits marked as user ID, even or odd
//     parity, or undefined, and the total number of bits;
//   "Parity Definition" (CWiegandParity): the bits each parity bit covers;
//   "Alt. Value" (CWiegandAltValue): "Not Available".
// load() turns the record into bit marks; commit() turns the marks back into the record.
#pragma once

#include <QTabWidget>
#include <QWidget>

#include <array>
#include <cstdint>

#include "app/dialog.hpp"
#include "fpm/fpm.h"

namespace orv {

class CWiegandBitButton;
class CWiegandParityBitButton;

constexpr int kWiegandBits = 64;

// "Field Definition", dialog 217. Bit i is control 1401 + i.
class CWiegandFormat : public QWidget {
    Q_OBJECT
public:
    explicit CWiegandFormat(QWidget* parent = nullptr);

    void setData(WiegandFormatHeader* header, WiegandFieldRecord* record);
    // Marks the bits from the header and the record.
    void load();
    // Builds the record from the marks (formats 2 and 3). False when the frame holds more fields or
    // parity bits than the record has room for; the record then holds the first 12 and 8.
    bool buildRecord();

    int kind(int bit) const;
    // Sets the kind of a bit (a 33rd ID bit is refused).
    void setKind(int bit, int kind);
    // Values outside 1 to 64 are ignored.
    void setTotalBits(int n);
    int totalBits() const { return total_; }
    int idBits() const { return idBits_; }
    // The "Apply" button (1002): the typed total.
    void apply();
    // A click on bit `bit`.
    void clickBit(int bit);
    CWiegandBitButton* bitButton(int bit) const { return bits_[static_cast<std::size_t>(bit)]; }

private:
    void showIdBits();

    WiegandFormatHeader* header_ = nullptr;
    WiegandFieldRecord* record_ = nullptr;
    std::array<CWiegandBitButton*, kWiegandBits> bits_{};
    int total_ = 0;
    int idBits_ = 0;
    int selected_ = -1;  // the kind chosen with 1321, 1322, 1324, 1325
    DataExchange dx_;
};

// "Parity Definition", dialog 106. Bit i is control 1601 + i.
class CWiegandParity : public QWidget {
    Q_OBJECT
public:
    explicit CWiegandParity(CWiegandFormat* fields, QWidget* parent = nullptr);

    void setData(WiegandFormatHeader* header, WiegandFieldRecord* record);
    // After a load: nothing shown yet, nothing to store.
    void reset();
    // The page becomes visible: bits, parity bit 0.
    void pageShown();
    // Shows parity bit `a` (0 = the first).
    void showParity(int a);
    // Stores the chosen bits into the mask of the parity bit shown (custom format).
    void storeSelection();
    void next();      // WiegandParityCtl::Next ">>"
    void previous();  // WiegandParityCtl::Previous "<<"
    void clear();     // WiegandParityCtl::Clear "Clear"
    void clickBit(int bit);

    int current() const { return current_; }
    int parityCount() const { return count_; }
    CWiegandParityBitButton* bitButton(int bit) const { return bits_[static_cast<std::size_t>(bit)]; }

private:
    void setBit(int bit, int kind, bool chosen, bool enabled);
    // The description line 1005.
    void describe(const QString& text);

    CWiegandFormat* fields_;
    WiegandFormatHeader* header_ = nullptr;
    WiegandFieldRecord* record_ = nullptr;
    std::array<CWiegandParityBitButton*, kWiegandBits> bits_{};
    int current_ = 0;
    int count_ = 0;
    bool shown_ = false;  // shown since the last load
};

// "Alt. Value", dialog 230: "Not Available"; its editing controls exist, hidden.
class CWiegandAltValue : public QWidget {
    Q_OBJECT
public:
    explicit CWiegandAltValue(QWidget* parent = nullptr);
};

class CWiegandProperty : public QTabWidget {
    Q_OBJECT
public:
    enum Page { kFieldPage = 0, kParityPage, kAltValuePage };

    explicit CWiegandProperty(QWidget* parent = nullptr);

    // Takes the view's header, field record, alternative values and their flags (12 each), makes
    // "Field Definition" the active page and loads the pages.
    void load(WiegandFormatHeader* header, WiegandFieldRecord* record, std::uint32_t* altValues, int* altFlags);
    // Before a write: the record from the field page, then the parity page's selection. False when
    // the frame does not fit the record (more than 12 fields or 8 parity bits).
    bool commit();

    CWiegandFormat* fieldPage() const { return fields_; }
    CWiegandParity* parityPage() const { return parity_; }
    CWiegandAltValue* altValuePage() const { return alt_; }

private:
    void pageChanged(int index);

    CWiegandFormat* fields_;
    CWiegandParity* parity_;
    CWiegandAltValue* alt_;
    int shownPage_ = kFieldPage;
    WiegandFormatHeader* header_ = nullptr;
    WiegandFieldRecord* record_ = nullptr;
    std::uint32_t* altValues_ = nullptr;
    int* altFlags_ = nullptr;
};

}  // namespace orv
