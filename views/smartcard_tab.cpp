#include "views/smartcard_tab.hpp"

#include "app/dialog.hpp"

namespace orv {
namespace {

// Dialog 224, 266 x 81 dialog units: in this layout an empty frame and "Not Available".
constexpr Control kPage[] = {
    {0, Kind::Group, "", 7, 4, 252, 72},
    {0, Kind::Label, "Not Available", 7, 36, 252, 9, kCenter},
};

}  // namespace

CSmartCardTab::CSmartCardTab(COrvantaMainView* view) : CPropertyPage(view, QStringLiteral("Smart Card")) {
    build_controls(this, kPage);
}

}  // namespace orv
