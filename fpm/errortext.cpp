// SPDX-License-Identifier: Apache-2.0
// English texts of the library's return codes: the texts the windowed tool shows, so that the tool,
// fpmctl and integrators' programs say the same for the same code.
#include "fpm/fpm.h"

namespace {

// Looks up the fixed English text for a return code by scanning a table of code and text pairs.
// The table is constant and the texts are string literals, so a lookup allocates nothing, and
// callers must neither free nor modify the result. A code without a row falls through to the
// unknown text, so a new error code needs its own row to be told apart.
struct CodeText {
    int code;
    const char* text;
};

// Texts are not unique: incomplete serial writes and reads both give "Serial port timeout", and
// three socket codes share one text, so a text cannot be mapped back to its code.
constexpr CodeText kTexts[] = {
    {FPM_OK, "Success"},
    {FPM_ERR_PORT, "Cannot open the serial port"},
    {FPM_ERR_PORT_SETUP, "Cannot setup the serial port"},
    {FPM_ERR_SERIAL_WRITE, "Cannot write to the serial port"},
    {FPM_ERR_SERIAL_WRITE_INCOMPLETE, "Serial port timeout"},
    {FPM_ERR_SERIAL_READ, "Cannot read from the serial port"},
    {FPM_ERR_SERIAL_READ_INCOMPLETE, "Serial port timeout"},
    {FPM_ERR_PACKET, "Checksum error"},
    {FPM_ERR_SCAN_FAIL, "Scan failed"},
    {FPM_ERR_NOT_FOUND, "Not found"},
    {FPM_ERR_NOT_MATCH, "Not matched"},
    {FPM_ERR_TRY_AGAIN, "Try again"},
    {FPM_ERR_TIME_OUT, "Timeout"},
    {FPM_ERR_MEMORY_FULL, "Out of memory in module"},
    {FPM_ERR_EXIST_ID, "The ID already exist"},
    {FPM_ERR_FINGER_LIMIT, "No more fingerprint is allowed for the ID"},
    {FPM_ERR_UNSUPPORTED, "Unsupported operation or parameter"},
    {FPM_ERR_INVALID_ID, "Invalid ID"},
    {FPM_ERR_TIMEOUT_MATCH, "Matching timeout"},
    {FPM_ERR_BUSY, "Module is busy"},
    {FPM_ERR_CANCELED, "Canceled"},
    {FPM_ERR_DATA_ERROR, "Data communication error"},
    {FPM_ERR_EXIST_FINGER, "The finger is already enrolled"},
    {FPM_ERR_DURESS_FINGER, "Duress finger is detected"},
    {FPM_ERR_CARD_ERROR, "Card read/write error"},
    {FPM_ERR_LOCKED, "The module is locked"},
    {FPM_ERR_PROHIBITED, "Access is prohibited"},
    {FPM_ERR_REJECTED_ID, "The ID is disabled"},
    {FPM_ERR_ENTRANCE_LIMIT, "Exceeds entrance limit"},
    {FPM_ERR_FAKE_FINGER, "Fake finger is detected"},
    {FPM_ERR_MEMORY, "Out of memory"},
    {FPM_ERR_INVALID_PARAM, "Invalid parameter"},
    {FPM_ERR_FILE, "FILE I/O Error"},
    {FPM_ERR_FILE_FORMAT, "Unsupported file format"},
    {FPM_ERR_SOCKET_INIT, "Cannot connect to the socket"},
    {FPM_ERR_SOCKET_CREATE, "Cannot connect to the socket"},
    {FPM_ERR_SOCKET_CONNECT, "Cannot connect to the socket"},
    {FPM_ERR_SOCKET_READ, "Cannot read from the socket"},
    {FPM_ERR_SOCKET_READ_INCOMPLETE, "Socket timeout"},
    {FPM_ERR_SOCKET_WRITE, "Cannot write to the socket"},
    {FPM_ERR_SOCKET_WRITE_INCOMPLETE, "Socket timeout"},
    {FPM_ERR_UNKNOWN, "Unknown error"},
};

}  // namespace

extern "C" FPM_API const char* FPM_ErrorText(int code) {
    // FPM_ERR_NOT_FOUND (-102) stops at its row with "Not found"; a value such as 5 matches no row
    // and leaves the loop.
    for (const CodeText& t : kTexts)
        if (t.code == code) return t.text;
    return "Unknown error";
}
