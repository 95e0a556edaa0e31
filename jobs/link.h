/* SPDX-License-Identifier: Apache-2.0 */
// Opening the link to a module and finding a module, as plain C++ on top of libfpm: the tool's
// connect (open, link timing, protocol, a check that a module answers, what the module is), the search
// for a module whose rate, protocol or ID is not known, and closing the link. For the windowed tool and
// the command line alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fpmjobs {

// Where the module is and how it speaks: the application's connection settings, as copied when a job
// starts.
struct LinkSettings {
    enum class Channel { Serial, Tcp };
    Channel channel = Channel::Serial;
    std::string port;  // serial port name, as FPM_InitCommPort() takes it
    int baudRate = 115200;
    std::string address;  // IPv4 dotted text
    int tcpPort = 0;
    bool ascii = false;
    bool useBeacon = false;  // TCP through a BEACon gateway (slower timing)
    int protocol = 0;        // FPM_PROTOCOL_SINGLE or FPM_PROTOCOL_NETWORK
    int moduleId = 1;        // the module addressed in the network protocol

    bool tcp() const { return channel == Channel::Tcp; }
};

// The library's link timing for a link: the pause before each network request, the answer time-out
// and the packet size of data transfers.
struct LinkTiming {
    int networkDelay = 40;
    int genericTimeout = 2500;
    int packetSize = 4096;
};
LinkTiming linkTiming(const LinkSettings& s);

// Why a connect failed.
enum class ConnectFailure {
    None,
    Open,      // the port or the socket could not be opened (rc: the library's code)
    NoAnswer,  // the link opened, but no module answered the check (rc: the exchange's code)
};

struct ConnectOutcome {
    int rc = 0;  // 0 when connected
    ConnectFailure failure = ConnectFailure::None;
    int moduleType = -1, version = -1, sensorType = -1;
};

// Closes whatever link is open, opens the one `s` describes, sets its timing and protocol, checks
// that a module answers (FPM_CMD_CHECK_SYSTEM) and reads what it is. A failure leaves no link open.
ConnectOutcome connectModule(const LinkSettings& s);

// Closes the serial port and the socket (whichever is open).
void closeLink();

// What a search found.
struct SearchOutcome {
    int rc = 0;    // 0, FPM_ERR_NOT_FOUND, FPM_ERR_CANCELED, or the error of opening the link
    int baud = 0;  // serial: the rate the module answered at
    int asciiMode = 0;
    int protocol = 0;  // FPM_PROTOCOL_SINGLE or FPM_PROTOCOL_NETWORK
    int moduleId = 0;
};

// Searches for a module on the serial port or at the address of `s` (its rate, protocol, ASCII mode
// and module ID are what is searched for). `trying` (may be empty) is told each serial rate before it
// is tried and stops the search there when it returns true; `cancelled` (may be empty) is asked once
// more at the end, so that a cancel that came during the last attempt counts. On success the link
// stays open and set up as found; otherwise the searched port or socket is closed.
SearchOutcome searchModule(const LinkSettings& s, const std::function<bool(const char* port, int baud)>& trying,
                           const std::function<bool()>& cancelled = {});

}  // namespace fpmjobs
