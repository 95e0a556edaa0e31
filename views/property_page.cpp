// SPDX-License-Identifier: Apache-2.0
#include "views/property_page.hpp"

namespace orv {

CPropertyPage::CPropertyPage(COrvantaMainView* view, QString title) : view_(view), title_(std::move(title)) {}

}  // namespace orv
