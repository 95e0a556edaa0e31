// SPDX-License-Identifier: Apache-2.0
// CSmartCardTab: the "Smart Card" page of the main view (dialog 224). In this layout the page shows
// an empty frame and "Not Available"; its card operations (read, write, format, scan two fingers for
// a card, the setup dialog) exist below the visible area, hidden, and work when reached by number.
// The card jobs run on the module session and report in the main view's message line.
#pragma once

#include <array>
#include <cstdint>

#include <QString>

#include "app/dialog.hpp"
#include "fpm/fpm.h"
#include "jobs/card.h"
#include "views/property_page.hpp"

namespace orv {

class CSmartCardTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CSmartCardTab(COrvantaMainView* view);

    // Card security level code <-> entry of 1703 ("Reader Default", "1/1,000", ...); -1 for a code
    // the list has no entry for.
    static int security_index(int code);
    static int security_code(int index);

    // The page's state, for tests: the template slots and whether each holds a captured template.
    using Slot = fpmjobs::CardTemplate;
    const Slot& slot(int i) const { return slots_[static_cast<std::size_t>(i)]; }
    bool captured(int i) const { return captured_[static_cast<std::size_t>(i)]; }
    std::uint32_t templateSize() const { return templateSize_; }

private:
    void read();
    void format();
    void scan();
    void write();
    void setup();
    // Takes a card read on the session into the page's values and controls (window thread).
    void takeCard(const SmartCardHeader& h, const Slot& t1, const Slot& t2);
    void lock(bool locked);

    DataExchange dx_{this};
    bool setupOpening_ = false;  // the setup dialog waits for the module's settings
    DataExchange card_{this};
    std::uint32_t userId_ = 0;
    QString serial_;
    QString cardUser_;
    int security_ = 0;
    int limit_ = -1;
    int useT1_ = 0, useT2_ = 0;
    int duress1_ = 0, duress2_ = 0;
    int wiegand_ = 0;

    std::array<Slot, 2> slots_{};
    std::array<bool, 2> captured_{};
    std::uint32_t templateSize_ = FPM_MAX_CARD_TEMPLATE_SIZE;
};

}  // namespace orv
