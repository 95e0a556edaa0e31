// SPDX-License-Identifier: Apache-2.0
// The texts of the library's return codes: every code the header lists has its own text, the windowed
// tool and fpmctl read the same one, and no value gives NULL.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "fpm/fpm.h"
#include "texts/strings.hpp"

namespace {

// FPM_OK and every FPM_ERR_* code the installed header defines, by name.
std::map<std::string, int> header_codes() {
    std::ifstream in(FPM_HEADER_PATH);
    const std::regex define(R"(^#define\s+(FPM_OK|FPM_ERR_[A-Z_]+)\s+\(?(-?\d+)\)?)");
    std::map<std::string, int> codes;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, define)) codes[m[1]] = std::stoi(m[2]);
    }
    return codes;
}

}  // namespace

TEST(ErrorText, EveryCodeOfTheHeaderHasItsOwnText) {
    const auto codes = header_codes();
    ASSERT_GT(codes.size(), 40u) << "the header's codes were not found in " << FPM_HEADER_PATH;
    for (const auto& [name, code] : codes) {
        const char* text = FPM_ErrorText(code);
        ASSERT_NE(nullptr, text) << name;
        EXPECT_NE('\0', text[0]) << name;
        if (code != FPM_ERR_UNKNOWN) {
            EXPECT_STRNE("Unknown error", text) << name;
        }
    }
}

TEST(ErrorText, TextsAreTheWindowedToolsOnes) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {FPM_OK, "Success"},
        {FPM_ERR_PORT, "Cannot open the serial port"},
        {FPM_ERR_SERIAL_READ, "Cannot read from the serial port"},
        {FPM_ERR_SERIAL_READ_INCOMPLETE, "Serial port timeout"},
        {FPM_ERR_PACKET, "Checksum error"},
        {FPM_ERR_EXIST_ID, "The ID already exist"},
        {FPM_ERR_FAKE_FINGER, "Fake finger is detected"},
        {FPM_ERR_FILE, "FILE I/O Error"},
        {FPM_ERR_SOCKET_CONNECT, "Cannot connect to the socket"},
        {FPM_ERR_UNKNOWN, "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.text, FPM_ErrorText(c.code)) << c.code;
}

// A lost TCP link is told as the socket's, not as the serial port's: the incomplete reads and writes of
// each channel have their own text.
TEST(ErrorText, EachChannelNamesItsOwnTimeout) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {FPM_ERR_SERIAL_WRITE_INCOMPLETE, "Serial port timeout"},
        {FPM_ERR_SERIAL_READ_INCOMPLETE, "Serial port timeout"},
        {FPM_ERR_SOCKET_READ_INCOMPLETE, "Socket timeout"},
        {FPM_ERR_SOCKET_WRITE_INCOMPLETE, "Socket timeout"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.text, FPM_ErrorText(c.code)) << c.code;
        EXPECT_STREQ(c.text, orv::message_text(orv::message_for_code(c.code, true))) << c.code;
    }
    EXPECT_NE(orv::message_for_code(FPM_ERR_SERIAL_READ_INCOMPLETE, true),
              orv::message_for_code(FPM_ERR_SOCKET_READ_INCOMPLETE, true));
}

TEST(ErrorText, ToolAndLibrarySayTheSameForEveryCode) {
    for (const auto& [name, code] : header_codes()) {
        if (code == FPM_OK || code == FPM_ERR_UNKNOWN) continue;
        const char* tool = orv::message_text(orv::message_for_code(code, true));
        ASSERT_NE(nullptr, tool) << name;
        EXPECT_STREQ(FPM_ErrorText(code), tool) << name;
    }
}

TEST(ErrorText, ValuesOutsideTheListGiveUnknownErrorNeverNull) {
    for (int code : {1, -8, -100, -123, -199, -204, -300, -308, -9998, 0x61, INT_MIN, INT_MAX}) {
        const char* text = FPM_ErrorText(code);
        ASSERT_NE(nullptr, text) << code;
        EXPECT_STREQ("Unknown error", text) << code;
    }
}
