/* SPDX-License-Identifier: Apache-2.0 */
// The control channel: a line protocol that steers a running simulator (present a finger, inject a
// fault, power-cycle a module, list the state). One command per line; the reply is zero or more data
// lines and then one line "ok" or "error: <reason>".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/line.h"

namespace fpmsim {

struct ControlTarget {
    Line& line;
    std::function<void()> stop;  // the "stop" command
    std::string pty_path;
    std::uint16_t tcp_port = 0;
};

// Runs one command line against the target (the caller holds the simulator's lock).
std::string run_control(ControlTarget& target, const std::string& line);

// The command list, as "help" prints it and fpm-sim --help shows it.
extern const char* const kControlHelp;

}  // namespace fpmsim
