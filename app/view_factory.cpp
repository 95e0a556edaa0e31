#include "app/form_view.hpp"
#include "views/system_view.hpp"
#include "views/upgrade_view.hpp"

namespace orv {

CFormView* make_view(int slot, QWidget* parent) {
    switch (slot) {
    case 1: return new COrvantaSystemView(parent);
    case 7: return new COrvantaUpgradeView(parent);
    default: return nullptr;
    }
}

bool has_view(int slot) {
    switch (slot) {
    case 1: return true;
    case 7: return true;
    default: return false;
    }
}

}  // namespace orv
