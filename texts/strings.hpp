// SPDX-License-Identifier: Apache-2.0
// The tool's string table: message numbers to the texts the operator reads, and the mapping from a
// library return code to the message that explains it. Plain C++ without Qt, so that the windowed
// tool and the command-line tool say the same things.
#pragma once

// The texts of the users' levels (admin_level_text, security_level_text) are kept with their lists.
#include "texts/user_levels.hpp"

namespace orv {

// Notices and prompts (58000 to 58046), status-pane texts (59143 to 59148), errors and connection
// states (60000 to 60163), and the frame's own texts (57344 title, 57664 and 57665 menu items).
namespace msg {
constexpr int kTitle = 57344;
constexpr int kAboutMenu = 57664;
constexpr int kExitMenu = 57665;
constexpr int kPlaceFinger = 58000;
constexpr int kScanSuccess = 58001;
constexpr int kParametersWritten = 58002;
constexpr int kSaveSuccess = 58003;
constexpr int kSearchSuccess = 58011;
constexpr int kAdminVerified = 58022;
constexpr int kAdminLevelChanged = 58024;
constexpr int kAdminLevelsCleared = 58025;
constexpr int kConfigSaved = 58029;
constexpr int kConfigLoaded = 58030;
constexpr int kBaudrateSave = 58031;
constexpr int kCalibrated = 58033;
constexpr int kChooseLoadKinds = 58037;
constexpr int kChooseSaveKinds = 58038;
constexpr int kModuleReset = 58039;
constexpr int kSecurityLevelChanged = 58040;
constexpr int kAuthTypeChanged = 58041;
constexpr int kEntranceLimitChanged = 58042;
constexpr int kTurnedOff = 58043;
constexpr int kClockSet = 58044;
constexpr int kLogDeleted = 58045;
constexpr int kUserMemoryRead = 58046;
constexpr int kUnknownError = 60000;
constexpr int kConnected = 60050;
constexpr int kDisconnected = 60051;
constexpr int kNoAnswer = 60052;
constexpr int kCannotConnectModule = 60100;
constexpr int kCannotOpenSerial = 60101;
constexpr int kNoImage = 60147;
constexpr int kNotConnected = 60153;
constexpr int kNoWiegandFormat = 60154;
constexpr int kCannotConnectSocket = 60155;
constexpr int kCannotAddBlacklist = 60159;
constexpr int kCannotDeleteBlacklist = 60160;
constexpr int kCannotClearBlacklist = 60161;
}  // namespace msg

// The text of message `number`, or nullptr when the table has none.
const char* message_text(int number);

// The message number that explains library return code `rc`. Codes outside the table give
// "Unknown error" while connected and "Module is not connected" while not.
int message_for_code(int rc, bool connected);

}  // namespace orv
