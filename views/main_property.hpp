// SPDX-License-Identifier: Apache-2.0
// CMainProperty: the tab sheet of the main view, with the pages "Main", "Advanced Enroll",
// "Template", "User Level", "Misc" and "Smart Card".
#pragma once

#include <QTabWidget>

#include <vector>

namespace orv {

class COrvantaMainView;
class CPropertyPage;

class CMainProperty : public QTabWidget {
    Q_OBJECT
public:
    enum Page { kMain = 0, kAdvancedEnroll, kTemplate, kUserLevel, kMisc, kSmartCard, kPageCount };

    explicit CMainProperty(COrvantaMainView* view, QWidget* parent);

    CPropertyPage* page(int index) const;
    CPropertyPage* activePage() const;
    template <class T>
    T* page() const {
        for (CPropertyPage* p : pages_)
            if (auto* t = qobject_cast<T*>(p)) return t;
        return nullptr;
    }

private:
    std::vector<CPropertyPage*> pages_;
};

}  // namespace orv
