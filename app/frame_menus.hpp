// SPDX-License-Identifier: Apache-2.0
// The frame's menu entries for the backups of the module's store and for the module functions that the
// layouts keep out of reach (the smart card screens, the image scan and save, the module's baud rate).
// Declared here for the frame, defined with the views (views/frame_menus.cpp).
// Each add_...() returns the entries that are usable only while no job runs; the frame enables and
// disables them with its view entries.
#pragma once

#include <QString>

#include <vector>

class QAction;
class QMenu;

namespace orv {

class CMainFrame;

// "Restore Last Backup..." and "Backup Settings...".
std::vector<QAction*> add_backup_entries(CMainFrame* frame, QMenu* menu);
// "Smart Card...", "Scan Image", "Save Image..." and "Baud Rate" with the module's rates.
std::vector<QAction*> add_module_entries(CMainFrame* frame, QMenu* menu);

// The module's host baud rate changed to choice `item` of its rates (0 for 9600 to 4 for 115200), as the
// module requires: the parameter is written and saved, and after the module's pause the link and the
// settings follow. Ends with a message in the main view's line.
void change_module_baud_rate(CMainFrame* frame, int item);

// The backup settings dialog (modal): on or off, and how many backups are kept.
void edit_backup_settings(CMainFrame* frame);

}  // namespace orv
