// SPDX-License-Identifier: Apache-2.0
#include "sim/line.h"

namespace fpmsim {

Line::Line(const std::vector<ModuleConfig>& modules) {
    modules_.reserve(modules.size());
    for (std::size_t i = 0; i < modules.size(); ++i) modules_.push_back(std::make_unique<Module>(i, modules[i], this));
}

void Line::feed(Port& port, std::span<const std::uint8_t> bytes, TimePoint now) {
    for (auto& m : modules_) m->receive(port, bytes, now);
}

void Line::tick(TimePoint now) {
    for (auto& m : modules_) m->tick(now);
}

std::optional<TimePoint> Line::deadline() const {
    std::optional<TimePoint> t;
    for (const auto& m : modules_) {
        const auto d = m->deadline();
        // The earliest deadline wins and empty ones are skipped; the result is empty only when no
        // module has one.
        if (d && (!t || *d < *t)) t = d;
    }
    return t;
}

void Line::port_closed(Port& port) {
    for (auto& m : modules_) m->port_closed(port);
}

}  // namespace fpmsim
