// SPDX-License-Identifier: Apache-2.0
#include "texts/strings.hpp"

#include <iterator>

#include "fpm/fpm.h"
#include "texts/text_table.hpp"

namespace orv {
namespace {

// Sorted by number. The texts of the messages that explain a library return code (kCodes) are the
// library's own (FPM_ErrorText), kept there once.
constexpr NumberedText kTable[] = {
    {57344, "Orvanta " ORVANTA_VERSION_SHORT},
    {57664, "&About Helvik Orvanta..."},
    {57665, "E&xit"},
    {58000, "Place a finger on the sensor"},
    {58001, "Scan Success"},
    {58002, "System parameters are written successfully"},
    {58003, "Save Success"},
    {58004, "All templates are deleted"},
    {58005, "I/O Configurations are written successfully"},
    {58006, "GPIO Configurations are written successfully"},
    {58007, "GPIO Configurations are reset to the defaults"},
    {58008, "User memory is written successfully"},
    {58010, "Upgrade Success"},
    {58011, "Search Success"},
    {58012, "Place a smart card on the Dorvane"},
    {58013, "Card read success"},
    {58014, "Card format success"},
    {58015, "Place the first finger on the sensor"},
    {58016, "Place the second finger on the sensor"},
    {58017, "Card write success"},
    {58018, "Site key is updated successfully"},
    {58019, "Key options are updated successfully"},
    {58020, "Smartcard layout is changed successfully"},
    {58021, "Smartcard operation mode is changed successfully"},
    {58022, "Administrator is verified successfully"},
    {58023, "Place an administrator's finger on the sensor"},
    {58024, "Administrator's level is changed successfully"},
    {58025, "All the administrator's levels are cleared"},
    {58026, "All the templates are saved into the file"},
    {58027, "All the templates are loaded successfully"},
    {58028, "All the templates in the module will be erased"},
    {58029, "Configuration file is saved successfully"},
    {58030, "Configuration file is loaded successfully"},
    {58031, "To make the baudrate change effective, system parameters will be saved now"},
    {58032, "Provisional templates are saved"},
    {58033, "The Sensor is calibrated successfully"},
    {58034, "Wiegand configuration is written successfully"},
    {58035, "Wiegand configuration is saved successfully"},
    {58036, "Output status is set successfully"},
    {58037, "Choose the configurations to be loaded"},
    {58038, "Choose the configurations to be saved to a file"},
    {58039, "The module is reset successfully"},
    {58040, "Security level is changed"},
    {58041, "Authentication type is changed"},
    {58042, "Entrance limit is changed"},
    {58043, "Module is turned off"},
    {58044, "The module's clock is set"},
    {58045, "All log records are deleted"},
    {58046, "User memory is read successfully"},
    {59143, "COM8"},
    {59144, "NETWORK"},
    {59145, "ASCII"},
    {59146, "Disconnected"},
    {59147, "57600"},
    {59148, " "},
    {60000, "Unknown error"},
    {60050, "Connected"},
    {60051, "Disconnected"},
    {60052, "No answer"},
    {60100, "Cannot connect to the module"},
    {60143, "Please select template first"},
    {60144, "Invalid site key(s)"},
    {60145, "Primary key is wrong"},
    {60146, "Invalid card layout"},
    {60147, "No image is received"},
    {60149, "No more command card"},
    {60153, "Module is not connected"},
    {60154, "No wiegand format is defined"},
    {60159, "Cannot add the ID to blacklist"},
    {60160, "Cannot delete the ID from blacklist"},
    {60161, "Cannot delete the blacklist"},
    {60163, "Socket timeout"},
};

struct CodeEntry {
    int rc;
    int message;
};

constexpr CodeEntry kCodes[] = {
    {-1, 60101},   {-2, 60102},   {-3, 60108},   {-4, 60110},   {-5, 60109},   {-6, 60110},   {-7, 60103},
    {-101, 60111}, {-102, 60112}, {-103, 60113}, {-104, 60114}, {-105, 60116}, {-106, 60115}, {-107, 60117},
    {-108, 60118}, {-109, 60119}, {-110, 60120}, {-111, 60121}, {-112, 60122}, {-113, 60123}, {-114, 60126},
    {-115, 60124}, {-116, 60125}, {-117, 60128}, {-118, 60127}, {-119, 60158}, {-120, 60129}, {-121, 60130},
    {-122, 60162}, {-200, 60140}, {-201, 60141}, {-202, 60142}, {-203, 60148}, {-301, 60155}, {-302, 60155},
    {-303, 60155}, {-304, 60157}, {-305, 60163}, {-306, 60156}, {-307, 60163},
};

}  // namespace

const char* message_text(int number) {
    for (const auto& c : kCodes)
        if (c.message == number) return FPM_ErrorText(c.rc);
    return lookup(kTable, number);
}

int message_for_code(int rc, bool connected) {
    for (const auto& c : kCodes)
        if (c.rc == rc) return c.message;
    return connected ? msg::kUnknownError : msg::kNotConnected;
}

}  // namespace orv
