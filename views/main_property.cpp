// SPDX-License-Identifier: Apache-2.0
#include "views/main_property.hpp"

#include "views/admin_tab.hpp"
#include "views/enroll_tab.hpp"
#include "views/main_tab.hpp"
#include "views/misc_tab.hpp"
#include "views/smartcard_tab.hpp"
#include "views/template_tab.hpp"

namespace orv {

CMainProperty::CMainProperty(COrvantaMainView* view, QWidget* parent) : QTabWidget(parent) {
    pages_ = {new CMainTab(view),  new CEnrollTab(view), new CTemplateTab(view),
              new CAdminTab(view), new CMiscTab(view),   new CSmartCardTab(view)};
    for (CPropertyPage* p : pages_) addTab(p, p->title());
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (CPropertyPage* p = page(index)) p->onActivate();
    });
}

CPropertyPage* CMainProperty::page(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index] : nullptr;
}

CPropertyPage* CMainProperty::activePage() const { return page(currentIndex()); }

}  // namespace orv
