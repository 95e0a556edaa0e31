// SPDX-License-Identifier: Apache-2.0
// CTemplateTab: the "Template" page of the main view (dialog 101): a template scanned from a live
// finger into a .dat file, one or all templates of a user read into .dat files, and deleting a
// user, one template of a user, or a range of users.
#pragma once

#include <cstdint>

#include "app/dialog.hpp"
#include "views/property_page.hpp"

namespace orv {

class CTemplateTab : public CPropertyPage {
    Q_OBJECT
public:
    explicit CTemplateTab(COrvantaMainView* view);

    void setUserId(std::uint32_t id) override;

private:
    void subIndexClicked();
    void multipleClicked();
    void showBoxes();
    void scan();
    void read();
    // The Read job on the session: the templates of `user` (or its template `sub`) into files.
    static void readTemplates(COrvantaMainView* view, std::uint32_t user, bool one, std::uint8_t sub);
    void remove();

    DataExchange dx_{this};
    std::uint32_t userId_ = 0;
    int subIndex_ = 0;  // 0 to 9
    std::uint32_t lastId_ = 0;
    int useSubIndex_ = 0;
    int useRange_ = 0;
};

}  // namespace orv
