// SPDX-License-Identifier: Apache-2.0
// The store of the benchmarks' several-data-packet cases: user 1 with five templates of 1016 bytes
// (5080 bytes), read and enrolled as one transfer of two data packets, the first of 4096 bytes. At 9600
// and 19200 baud that packet takes longer to cross the line (4.3 s and 2.1 s) than the module waits for
// an acknowledgement.
#pragma once

#include <cstddef>

#include "sim/simulator.h"

namespace fpmbench {

inline constexpr std::size_t kLargeTemplate = 1016;
inline constexpr std::size_t kLargeTemplatesOfTheUser = 5;

// A module that keeps templates of 1016 bytes, on firmware that takes several templates per request.
inline void useLargeTemplates(fpmsim::ModuleConfig& c) {
    c.parameters[0x64] = kLargeTemplate;
    c.firmware = "A25C";
}

inline void seedSeveralPackets(fpmsim::Simulator& sim) {
    sim.with_module(
        0, [](fpmsim::Module& m) { m.store().enroll_finger(1, 77, kLargeTemplatesOfTheUser, kLargeTemplate); });
}

}  // namespace fpmbench
