// SPDX-License-Identifier: Apache-2.0
#include "views/wiegand_property.hpp"
#include "views/wiegand_property_ctl.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "controls/wiegand_bit_button.hpp"

namespace orv {
namespace {

// The pages are 255 x 92 dialog units. Four rows of 16 bits, each row labelled at its ends.
constexpr int kPageW = 255, kPageH = 92;
// Bits are 14 units apart and rows 13, so bit 37 (row 2, column 5) lies at x = 16 + 5 * 14 = 86
// and y = 4 + 2 * 13 = 30.
constexpr int kBitX = 16, kBitY = 4, kBitW = 14, kBitH = 12, kRowStep = 13;

constexpr Control kFieldPage[] = {
    {0, Kind::Label, "Total Bits", 4, 61, 38, 8, 0, nullptr, WiegandFieldCtl::TotalBits},
    {WiegandFieldCtl::TotalBits, Kind::Edit, "", 44, 59, 24, 12, kNumber},
    {WiegandFieldCtl::Apply, Kind::Button, "Apply", 72, 58, 40, 14},
    {0, Kind::Label, "ID Bits", 124, 61, 30, 8, 0, nullptr, WiegandFieldCtl::IdBits},
    {WiegandFieldCtl::IdBits, Kind::Edit, "", 156, 59, 24, 12, kReadOnly},
    {WiegandFieldCtl::UserIdBit, Kind::Radio, "I", 4, 77, 14, 12, kFirst | kPushLike},
    {0, Kind::Label, "User ID", 20, 79, 40, 8},
    {WiegandFieldCtl::EvenParityBit, Kind::Radio, "E", 64, 77, 14, 12, kPushLike},
    {0, Kind::Label, "Even Parity", 80, 79, 48, 8},
    {WiegandFieldCtl::OddParityBit, Kind::Radio, "O", 130, 77, 14, 12, kPushLike},
    {0, Kind::Label, "Odd Parity", 146, 79, 48, 8},
    {WiegandFieldCtl::UndefinedBit, Kind::Radio, "", 196, 77, 14, 12, kPushLike},
    {0, Kind::Label, "Undefined", 212, 79, 42, 8},
};

constexpr Control kParityPage[] = {
    {WiegandParityCtl::Parity, Kind::Edit, "", 4, 57, 248, 18, kReadOnly | kCenter},
    {WiegandParityCtl::Previous, Kind::Button, "<<", 66, 77, 40, 14},
    {WiegandParityCtl::Next, Kind::Button, ">>", 110, 77, 40, 14},
    {WiegandParityCtl::Clear, Kind::Button, "Clear", 154, 77, 40, 14},
};

// Only "Not Available" is shown; the controls that would edit alternative values stay hidden.
constexpr Control kAltValuePage[] = {
    {0, Kind::Label, "Not Available", 4, 40, 247, 10, kCenter},
    {0, Kind::Group, "", 4, 100, 120, 40, kHidden},
    {0, Kind::Group, "", 130, 100, 120, 40, kHidden},
    {WiegandAltValueCtl::List, Kind::Combo, "", 10, 112, 60, 12, kHidden},
    {WiegandAltValueCtl::Edit1, Kind::Edit, "", 10, 126, 60, 12, kHidden | kNumber},
    {WiegandAltValueCtl::Edit2, Kind::Edit, "", 136, 112, 60, 12, kHidden | kReadOnly},
    {WiegandAltValueCtl::Check, Kind::Check, "", 136, 126, 60, 10, kHidden},
    {WiegandAltValueCtl::Button1, Kind::Button, "", 200, 112, 40, 14, kHidden},
    {WiegandAltValueCtl::Button2, Kind::Button, "", 200, 126, 40, 14, kHidden},
    {WiegandAltValueCtl::Button3, Kind::Button, "", 74, 112, 40, 14, kHidden},
};

constexpr int kKindButtons[4] = {WiegandFieldCtl::UserIdBit, WiegandFieldCtl::EvenParityBit,
                                 WiegandFieldCtl::OddParityBit, WiegandFieldCtl::UndefinedBit};

// The kinds of the 26-bit standard frame: even parity, 8 facility-code bits, 16 ID bits, odd parity.
int standard_kind(int bit) {
    // The facility code, bits 1 to 8, falls through to undefined, because only bits 9 to 24 count
    // as ID.
    if (bit == 0) return kBitEven;
    if (bit >= 9 && bit <= 24) return kBitId;
    if (bit == 25) return kBitOdd;
    return kBitUndefined;
}

// The 64 bit buttons of a page in four rows of 16, numbered from `firstId`, each row labelled with
// its first and last bit.
template <class Button>
void make_bits(QWidget* page, const DialogUnits& du, int firstId, std::array<Button*, kWiegandBits>& bits) {
    for (int row = 0; row < 4; ++row) {
        const int y = kBitY + row * kRowStep + 2;
        auto* first = new QLabel(QString::number(row * 16), page);
        first->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        first->setGeometry(du.rect(2, y, 12, 8));
        auto* last = new QLabel(QString::number(row * 16 + 15), page);
        // Starts at 16 + 16 * 14 + 2 = 242 and is 12 wide, so it ends at 254, just inside the page
        // width of 255.
        last->setGeometry(du.rect(kBitX + 16 * kBitW + 2, y, 12, 8));
    }
    for (int i = 0; i < kWiegandBits; ++i) {
        // The page owns the button as its parent; the array only points to it, in bit order.
        auto* b = new Button(page);
        b->setObjectName(QString::number(firstId + i));
        b->setAccessibleName(QStringLiteral("Bit %1").arg(i));
        b->setGeometry(du.rect(kBitX + (i % 16) * kBitW, kBitY + (i / 16) * kRowStep, kBitW, kBitH));
        b->setKind(kBitUndefined);
        bits[static_cast<std::size_t>(i)] = b;
    }
}

// The range is half open: start 9 with length 16 covers bits 9 to 24, and a length of 0 covers no
// bit.
bool in_field(int bit, const WiegandField& f) { return f.start <= bit && bit < f.start + f.length; }

}  // namespace

// ---- Field Definition ---------------------------------------------------------------------------

CWiegandFormat::CWiegandFormat(QWidget* parent) : QWidget(parent), dx_(this) {
    // The bits first, so that the tab order follows the layout.
    make_bits(this, DialogUnits(font()), WiegandFieldCtl::FirstBit, bits_);
    const DialogUnits du = build_controls(this, kFieldPage);
    setFixedSize(du.size(kPageW, kPageH));
    for (int i = 0; i < kWiegandBits; ++i)
        connect(bits_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { clickBit(i); });
    for (int k = 0; k < 4; ++k) {
        auto* b = ctl<QPushButton>(this, kKindButtons[k]);
        const QColor c = wiegand_kind_colour(k), chosen = wiegand_kind_colour(k, true);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border: 2px outset %1; }"
                                        "QPushButton:checked { background: %2; border: 2px solid black; }"
                                        "QPushButton:disabled { background: rgb(192, 192, 192); border-color: "
                                        "rgb(192, 192, 192); }")
                             .arg(c.name(), chosen.name()));
    }
    ctl<QPushButton>(this, WiegandFieldCtl::UndefinedBit)->setAccessibleName(QStringLiteral("Undefined"));
    dx_.number(WiegandFieldCtl::IdBits, &idBits_, 0, kWiegandBits);
    dx_.radio({WiegandFieldCtl::UserIdBit, WiegandFieldCtl::EvenParityBit, WiegandFieldCtl::OddParityBit,
               WiegandFieldCtl::UndefinedBit},
              &selected_);
    connect(ctl<QPushButton>(this, WiegandFieldCtl::Apply), &QPushButton::clicked, this, &CWiegandFormat::apply);
}

// Changes no button: load() has to follow to bring the page in line with the new data.
void CWiegandFormat::setData(WiegandFormatHeader* header, WiegandFieldRecord* record) {
    header_ = header;
    record_ = record;
}

int CWiegandFormat::kind(int bit) const { return bits_[static_cast<std::size_t>(bit)]->kind(); }

void CWiegandFormat::showIdBits() { set_text(this, WiegandFieldCtl::IdBits, QString::number(idBits_)); }

// Changes a bit's kind and the ID count together, so that idBits_ stays the number of ID buttons.
// At 32 ID bits a further one is refused and the bit keeps its old kind. load() bypasses this only
// for its reset, and then clears the count itself.
void CWiegandFormat::setKind(int bit, int k) {
    CWiegandBitButton* b = bits_[static_cast<std::size_t>(bit)];
    const int old = b->kind();
    if (old == k) return;
    if (k == kBitId && idBits_ >= 32) return;
    if (k == kBitId) ++idBits_;
    if (old == kBitId) --idBits_;
    b->setKind(k);
    showIdBits();
}

void CWiegandFormat::setTotalBits(int n) {
    if (n < 1 || n > kWiegandBits) return;
    total_ = n;
    if (header_) header_->totalBits = n;
    for (int i = 0; i < kWiegandBits; ++i) {
        if (i >= n) setKind(i, kBitUndefined);
        bits_[static_cast<std::size_t>(i)]->setEnabled(i < n);
    }
    set_text(this, WiegandFieldCtl::TotalBits, QString::number(n));
}

void CWiegandFormat::load() {
    for (CWiegandBitButton* b : bits_) b->setKind(kBitUndefined);
    idBits_ = 0;
    const int format = header_ ? header_->format : 0;
    const int total = header_ ? header_->totalBits : 0;
    if (format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        for (int i = 0; i < 26; ++i) setKind(i, standard_kind(i));
        enable(this,
               {WiegandFieldCtl::Apply, WiegandFieldCtl::UserIdBit, WiegandFieldCtl::EvenParityBit,
                WiegandFieldCtl::OddParityBit, WiegandFieldCtl::UndefinedBit, WiegandFieldCtl::TotalBits},
               false);
        setTotalBits(26);
    } else if (format == FPM_WIEGAND_FORMAT_PASS_THROUGH && record_) {
        const WiegandPassThroughFields& r = record_->passThrough;
        const int n = std::min<int>(r.numOfField, FPM_WIEGAND_MAX_FIELDS);
        for (int i = 0; i < total && i < kWiegandBits; ++i) {
            bool id = false;
            for (int j = 0; j < n; ++j) id = id || in_field(i, r.field[j]);
            setKind(i, id ? kBitId : kBitUndefined);
        }
        enable(this,
               {WiegandFieldCtl::Apply, WiegandFieldCtl::UserIdBit, WiegandFieldCtl::UndefinedBit,
                WiegandFieldCtl::TotalBits},
               true);
        enable(this, {WiegandFieldCtl::EvenParityBit, WiegandFieldCtl::OddParityBit}, false);
        setTotalBits(total);
        selected_ = kBitId;
    } else if (format == FPM_WIEGAND_FORMAT_CUSTOM && record_) {
        const WiegandCustomFields& r = record_->custom;
        const int n = std::min<int>(r.numOfField, FPM_WIEGAND_MAX_FIELDS);
        const int m = std::min<int>(r.numOfParity, FPM_WIEGAND_MAX_PARITY_BITS);
        for (int i = 0; i < total && i < kWiegandBits; ++i) {
            int k = kBitUndefined;
            bool done = false;
            for (int j = 0; j < n && !done; ++j)
                if (in_field(i, r.field[j])) {
                    k = (r.idMask >> j) & 1u ? kBitId : kBitUndefined;
                    done = true;
                }
            for (int p = 0; p < m && !done; ++p)
                if (r.parity[p].position == i) {
                    k = r.parity[p].kind == FPM_WIEGAND_PARITY_EVEN ? kBitEven : kBitOdd;
                    done = true;
                }
            setKind(i, k);
        }
        enable(this,
               {WiegandFieldCtl::Apply, WiegandFieldCtl::UserIdBit, WiegandFieldCtl::EvenParityBit,
                WiegandFieldCtl::OddParityBit, WiegandFieldCtl::UndefinedBit, WiegandFieldCtl::TotalBits},
               true);
        setTotalBits(total);
        selected_ = kBitId;
    }
    dx_.show();
}

void CWiegandFormat::apply() {
    long long n = 0;
    if (!parse_number(text(this, WiegandFieldCtl::TotalBits), -0x7fffffffLL, 0x7fffffffLL, &n)) return;
    setTotalBits(static_cast<int>(n));
}

void CWiegandFormat::clickBit(int bit) {
    if (!header_ || header_->format == FPM_WIEGAND_FORMAT_STANDARD_26) return;
    dx_.take();
    const int s = selected_;
    // selected_ is used as a kind below, so a value outside 0 to 3, such as no button chosen, must
    // not go further.
    if (s < 0 || s > kBitUndefined) return;
    const int k = kind(bit);
    // With ID selected, a first click makes an undefined bit ID and a second one makes it
    // undefined again. With Undefined selected the bit ends up undefined in either case.
    if (k != s || k == kBitUndefined) setKind(bit, s);
    else setKind(bit, kBitUndefined);
}

// Derives fields and parity entries afresh from the buttons, so it can be called repeatedly. The
// result is false when the layout has more fields or parity bits than the record can hold; the
// surplus is left out. Without a header or record there is nothing to build and the result is
// true.
bool CWiegandFormat::buildRecord() {
    if (!header_ || !record_) return true;
    const int total = std::min(header_->totalBits, kWiegandBits);
    bool fits = true;
    if (header_->format == FPM_WIEGAND_FORMAT_PASS_THROUGH) {
        WiegandPassThroughFields& r = record_->passThrough;
        r.numOfField = 0;
        for (int i = 0; i < total; ++i) {
            // Neighbouring ID bits form one field: ID bits 1 to 8 and 10 to 12 give {1, 8} and
            // {10, 3}. The inner loop leaves i on the last bit of the run, so the outer loop goes
            // on right behind it.
            if (kind(i) != kBitId) continue;
            int start = i;
            while (i + 1 < total && kind(i + 1) == kBitId) ++i;
            if (r.numOfField >= FPM_WIEGAND_MAX_FIELDS) {
                fits = false;
                continue;
            }
            r.field[r.numOfField++] = {start, i - start + 1};
        }
    } else if (header_->format == FPM_WIEGAND_FORMAT_CUSTOM) {
        WiegandCustomFields& r = record_->custom;
        r.numOfField = 0;
        r.idMask = 0;
        r.numOfParity = 0;
        int open = -1;  // the kind of the open field's bits (0 or 3), -1 while none is open
        // Unlike in Pass Through, undefined bits get fields too, and idMask tells the two sorts
        // apart. Even parity at 0, undefined 1 to 8, ID 9 to 24 and odd parity at 25 give the
        // fields {1, 8} and {9, 16}, an idMask of binary 10 and the parity positions 0 and 25.
        for (int i = 0; i < total; ++i) {
            const int k = kind(i);
            if (k == kBitEven || k == kBitOdd) {
                // A parity bit closes the open field, so bits of the same kind on both sides of it
                // become two fields.
                open = -1;
                if (r.numOfParity >= FPM_WIEGAND_MAX_PARITY_BITS) {
                    fits = false;
                    continue;
                }
                // Only position and kind are written. The masks already under this index stay, so
                // rebuilding an unchanged layout keeps the bits chosen on the parity page.
                WiegandParityBit& p = r.parity[r.numOfParity++];
                p.position = i;
                p.kind = k == kBitEven ? FPM_WIEGAND_PARITY_EVEN : FPM_WIEGAND_PARITY_ODD;
                continue;
            }
            if (open == k) {
                if (r.numOfField > 0 && fits) ++r.field[r.numOfField - 1].length;
                continue;
            }
            open = k;
            if (r.numOfField >= FPM_WIEGAND_MAX_FIELDS) {
                fits = false;
                continue;
            }
            // Comes before numOfField grows, because the shift needs the index this field is about
            // to get.
            if (k == kBitId) r.idMask |= 1u << r.numOfField;
            r.field[r.numOfField++] = {i, 1};
        }
    }
    return fits;
}

// ---- Parity Definition --------------------------------------------------------------------------

CWiegandParity::CWiegandParity(CWiegandFormat* fields, QWidget* parent) : QWidget(parent), fields_(fields) {
    make_bits(this, DialogUnits(font()), WiegandParityCtl::FirstBit, bits_);
    const DialogUnits du = build_controls(this, kParityPage);
    setFixedSize(du.size(kPageW, kPageH));
    ctl<QLineEdit>(this, WiegandParityCtl::Parity)->setFont(message_font());
    ctl<QLineEdit>(this, WiegandParityCtl::Parity)->setFocusPolicy(Qt::NoFocus);
    ctl<QLineEdit>(this, WiegandParityCtl::Parity)->setAccessibleName(QStringLiteral("Parity"));
    for (int i = 0; i < kWiegandBits; ++i)
        connect(bits_[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { clickBit(i); });
    connect(ctl<QPushButton>(this, WiegandParityCtl::Next), &QPushButton::clicked, this, &CWiegandParity::next);
    connect(ctl<QPushButton>(this, WiegandParityCtl::Previous), &QPushButton::clicked, this, &CWiegandParity::previous);
    connect(ctl<QPushButton>(this, WiegandParityCtl::Clear), &QPushButton::clicked, this, &CWiegandParity::clear);
}

void CWiegandParity::setData(WiegandFormatHeader* header, WiegandFieldRecord* record) {
    header_ = header;
    record_ = record;
}

// With shown_ false, storeSelection() writes nothing until pageShown() has filled the page from
// the new definition.
void CWiegandParity::reset() {
    shown_ = false;
    current_ = 0;
    count_ = 0;
}

void CWiegandParity::describe(const QString& text) {
    // The bold message font, made smaller where the line would cut the text.
    auto* line = ctl<QLineEdit>(this, WiegandParityCtl::Parity);
    QFont f = message_font();
    const int room = line->width() - 12;
    while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(text) > room) f.setPixelSize(f.pixelSize() - 1);
    line->setFont(f);
    line->setText(text);
}

void CWiegandParity::setBit(int bit, int kind, bool chosen, bool enabled) {
    CWiegandParityBitButton* b = bits_[static_cast<std::size_t>(bit)];
    b->setKind(kind);
    b->setChosen(chosen);
    b->setEnabled(enabled);
}

void CWiegandParity::pageShown() {
    if (!header_) return;
    const int format = header_->format;
    if (format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        shown_ = true;
        count_ = 2;
        for (int i = 0; i < kWiegandBits; ++i) setBit(i, i < 26 ? standard_kind(i) : kBitUndefined, false, i < 26);
        showParity(0);
        enable(this, {WiegandParityCtl::Next, WiegandParityCtl::Previous}, true);
        enable(this, WiegandParityCtl::Clear, false);
    } else if (format == FPM_WIEGAND_FORMAT_PASS_THROUGH) {
        shown_ = true;
        count_ = 0;
        for (int i = 0; i < kWiegandBits; ++i) setBit(i, kBitUndefined, false, false);
        enable(this, {WiegandParityCtl::Next, WiegandParityCtl::Previous, WiegandParityCtl::Clear}, false);
        describe(QStringLiteral("No parity bits in Pass Through format"));
    } else if (format == FPM_WIEGAND_FORMAT_CUSTOM && record_) {
        shown_ = true;
        fields_->buildRecord();
        count_ = std::min<int>(record_->custom.numOfParity, FPM_WIEGAND_MAX_PARITY_BITS);
        current_ = 0;
        const int total = header_->totalBits;
        for (int i = 0; i < kWiegandBits; ++i)
            setBit(i, i < total ? fields_->kind(i) : kBitUndefined, false, i < total);
        showParity(0);
        enable(this, {WiegandParityCtl::Next, WiegandParityCtl::Previous, WiegandParityCtl::Clear}, true);
    }
}

void CWiegandParity::showParity(int a) {
    const int format = header_ ? header_->format : 0;
    if (format == FPM_WIEGAND_FORMAT_CUSTOM && count_ == 0) {
        describe(QStringLiteral("No parity bit is defined"));
        return;
    }
    // An index out of range leaves current_ and the text alone, and the marks below are redrawn
    // for the parity bit that is already current.
    if (a >= 0 && a < count_) {
        current_ = a;
        const char* f = format == FPM_WIEGAND_FORMAT_STANDARD_26 ? "Parity: %d/%d"
                                                                 : "Choose bits for calculating parity %d/%d";
        describe(QString::asprintf(f, a + 1, count_));
    }
    if (format == FPM_WIEGAND_FORMAT_STANDARD_26) {
        for (int i = 0; i < kWiegandBits; ++i) {
            // The even parity, shown first, covers bits 0 to 12 and the odd one bits 13 to 25,
            // each group including its own parity bit.
            const bool first = i <= 12;
            bits_[static_cast<std::size_t>(i)]->setChosen(i < 26 && (current_ == 0 ? first : !first));
        }
    } else if (format == FPM_WIEGAND_FORMAT_CUSTOM && record_ && current_ < count_) {
        // maskLow holds bits 0 to 31 and maskHigh the rest, so bit 37 is bit 5 of maskHigh. Parity
        // buttons ignore the masks: only the one being shown is marked.
        const WiegandParityBit& p = record_->custom.parity[current_];
        for (int i = 0; i < header_->totalBits && i < kWiegandBits; ++i) {
            CWiegandParityBitButton* b = bits_[static_cast<std::size_t>(i)];
            if (b->kind() == kBitEven || b->kind() == kBitOdd) b->setChosen(i == p.position);
            else b->setChosen(i < 32 ? (p.maskLow >> i) & 1u : (p.maskHigh >> (i - 32)) & 1u);
        }
    }
}

// Writes the marks on the buttons into the masks of the current parity bit. The buttons hold the
// marks of one parity bit at a time, so this has to run before showParity() moves on to another
// one.
void CWiegandParity::storeSelection() {
    if (!shown_ || !header_ || !record_ || header_->format != FPM_WIEGAND_FORMAT_CUSTOM) return;
    if (current_ < 0 || current_ >= count_) return;
    WiegandParityBit& p = record_->custom.parity[current_];
    for (int i = 0; i < header_->totalBits && i < kWiegandBits; ++i) {
        // The mark on the parity bit itself only tells which one is in view, so its mask bit is
        // left as it was.
        if (i == p.position) continue;
        const bool on = bits_[static_cast<std::size_t>(i)]->chosen();
        std::uint32_t& mask = i < 32 ? p.maskLow : p.maskHigh;
        const std::uint32_t bit = 1u << (i % 32);
        mask = on ? (mask | bit) : (mask & ~bit);
    }
}

void CWiegandParity::next() {
    // There is no wrap-around. At the last parity bit nothing is stored yet; the marks stay on the
    // buttons until the page is left, the operator goes back or commit() runs.
    if (current_ + 1 >= count_) return;
    storeSelection();
    showParity(current_ + 1);
}

void CWiegandParity::previous() {
    if (current_ <= 0) return;
    storeSelection();
    showParity(current_ - 1);
}

// Changes only the marks; the masks follow at the next storeSelection(). Parity buttons are
// skipped, because their mark shows which parity bit is in view.
void CWiegandParity::clear() {
    for (CWiegandParityBitButton* b : bits_)
        if (b->kind() == kBitId || b->kind() == kBitUndefined) b->setChosen(false);
}

void CWiegandParity::clickBit(int bit) {
    if (!header_ || header_->format == FPM_WIEGAND_FORMAT_STANDARD_26) return;
    CWiegandParityBitButton* b = bits_[static_cast<std::size_t>(bit)];
    // Parity bits cannot be chosen as input for a parity here; a click must not disturb the mark
    // of the one in view.
    if (b->kind() == kBitEven || b->kind() == kBitOdd) return;
    b->setChosen(!b->chosen());
}

// ---- Alt. Value ---------------------------------------------------------------------------------

CWiegandAltValue::CWiegandAltValue(QWidget* parent) : QWidget(parent) {
    const DialogUnits du = build_controls(this, kAltValuePage);
    setFixedSize(du.size(kPageW, kPageH));
}

// ---- The sheet ----------------------------------------------------------------------------------

CWiegandProperty::CWiegandProperty(QWidget* parent)
    : QTabWidget(parent),
      fields_(new CWiegandFormat),
      parity_(new CWiegandParity(fields_)),
      alt_(new CWiegandAltValue) {
    addTab(fields_, QStringLiteral("Field Definition"));
    addTab(parity_, QStringLiteral("Parity Definition"));
    addTab(alt_, QStringLiteral("Alt. Value"));
    connect(this, &QTabWidget::currentChanged, this, &CWiegandProperty::pageChanged);
}

void CWiegandProperty::pageChanged(int index) {
    // Leaving the parity page keeps what was chosen for the parity bit it showed.
    if (shownPage_ == kParityPage && index != kParityPage) parity_->storeSelection();
    shownPage_ = index;
    if (index == kParityPage) parity_->pageShown();
    else if (index == kAltValuePage) fields_->buildRecord();
}

void CWiegandProperty::load(WiegandFormatHeader* header, WiegandFieldRecord* record, std::uint32_t* altValues,
                            int* altFlags) {
    // Only the pointers are kept and edits go straight into the header and record, so the caller
    // has to keep these alive while the sheet works on them.
    header_ = header;
    record_ = record;
    altValues_ = altValues;
    altFlags_ = altFlags;
    // The parity page's marks belong to the definition being replaced: nothing of them is stored.
    parity_->reset();
    // Set before setCurrentIndex(), whose signal runs pageChanged() at once; that call must not
    // take the parity page for the one being left.
    shownPage_ = kFieldPage;
    setCurrentIndex(kFieldPage);
    fields_->setData(header, record);
    parity_->setData(header, record);
    fields_->load();
}

// Brings the record up to date with the sheet. Marks of a parity page left earlier were stored by
// pageChanged(), so only one still in view has to be stored here. After a false result the record
// holds just the part of the layout that had room.
bool CWiegandProperty::commit() {
    const bool fits = fields_->buildRecord();
    if (currentIndex() == kParityPage) parity_->storeSelection();
    return fits;
}

}  // namespace orv
