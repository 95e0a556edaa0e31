// SPDX-License-Identifier: Apache-2.0
// The views' side of the frame's registry (app/form_view.hpp): which view each slot of the frame holds.
#include "app/form_view.hpp"
#include "app/main_frame.hpp"
#include "views/gpio_view.hpp"
#include "views/io_view.hpp"
#include "views/log_view.hpp"
#include "views/main_view.hpp"
#include "views/system_view.hpp"
#include "views/upgrade_view.hpp"
#include "views/user_memory_view.hpp"
#include "views/wiegand_view.hpp"

namespace orv {

CMainPane* make_main_view(CMainFrame* frame, QWidget* parent) { return new COrvantaMainView(frame, parent); }

COrvantaMainView* CMainFrame::mainView() const { return static_cast<COrvantaMainView*>(mainPane_); }

CFormView* make_view(int slot, QWidget* parent) {
    switch (slot) {
    case 1: return new COrvantaSystemView(parent);
    case 2: return new COrvantaIOView(parent);
    case 3: return new COrvantaGPIOView(parent);
    case 4: return new COrvantaWiegandView(parent);
    case 5: return new COrvantaLogView(parent);
    case 6: return new COrvantaUserMemoryView(parent);
    case 7: return new COrvantaUpgradeView(parent);
    case 8: return new COrvantaGPIOExView(parent);
    default: return nullptr;
    }
}

bool has_view(int slot) { return slot >= kSlotSystem && slot <= kSlotGPIOEx; }

}  // namespace orv
