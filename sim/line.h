/* SPDX-License-Identifier: Apache-2.0 */
// A line with one or more modules on it (a multi-drop line when there are several). Every module
// hears every byte the host sends and decides on its own whether the bytes are for it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/module.h"

namespace fpmsim {

// Bytes the line has carried, each way, since the server started (either transport).
struct Traffic {
    std::uint64_t from_host = 0;
    std::uint64_t to_host = 0;
};

class Line {
public:
    explicit Line(const std::vector<ModuleConfig>& modules);
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    std::size_t size() const { return modules_.size(); }
    Module& module(std::size_t i) { return *modules_.at(i); }
    const Module& module(std::size_t i) const { return *modules_.at(i); }

    // Bytes from the host, handed to the modules in line order (so their answers queue in that order).
    void feed(Port& port, std::span<const std::uint8_t> bytes, TimePoint now);
    void tick(TimePoint now);
    std::optional<TimePoint> deadline() const;
    void port_closed(Port& port);

    FingerPolicy finger_policy;
    // True line rate: bytes cross the line both ways at baud / 10 bytes per second.
    bool line_rate = false;
    // The rate the line runs at when it is paced (the first module's), 0 when it is not.
    int pace_baud() const { return line_rate && !modules_.empty() ? modules_.front()->line_baud() : 0; }

private:
    std::vector<std::unique_ptr<Module>> modules_;
};

}  // namespace fpmsim
