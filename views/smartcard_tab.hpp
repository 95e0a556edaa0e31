// CSmartCardTab: the "Smart Card" page of the main view (dialog 224): smart-card operations.
#pragma once

#include "views/property_page.hpp"

namespace orv {

class CSmartCardTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CSmartCardTab(COrvantaMainView* view);
};

}  // namespace orv
