// SPDX-License-Identifier: Apache-2.0
// Connecting the library to the in-process module simulator over either line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fpm/fpm.h"
#include "sim/simulator.h"
#include "support/library_link.hpp"

namespace fpmtest {

// Opens the library's link to the simulator: FPM_InitCommPort on the pty slave, or FPM_InitSocket.
inline int connectTo(const fpmsim::Simulator& sim, Line line, int baud = 115200, int ascii = 0) {
    int rc = line == Line::Pty ? FPM_InitCommPort(sim.pty_path().c_str(), baud, ascii)
                               : FPM_InitSocket("127.0.0.1", sim.tcp_port(), ascii);
    FPM_Reconnect();
    return rc;
}

inline fpmsim::SimulatorOptions simOn(Line line, std::vector<fpmsim::ModuleConfig> modules = {fpmsim::ModuleConfig{}}) {
    fpmsim::SimulatorOptions o;
    o.modules = std::move(modules);
    o.pty = line == Line::Pty;
    o.tcp = line == Line::Tcp;
    return o;
}

class SimTest : public LinkTestWithParam<Line> {
protected:
    Line line() const { return GetParam(); }
};

}  // namespace fpmtest
