// SPDX-License-Identifier: Apache-2.0
#include "sim/peripheral_control.h"

#include <cstdio>
#include <stdexcept>

namespace fpmsim {

namespace {

std::string describe(const LogRecord& r) {
    char b[96];
    std::snprintf(b, sizeof b, "event=%u source=%u %04d-%02d-%02d %02d:%02d:%02d user=%u custom=0x%08X\n", r.event,
                  r.source, r.time.year, r.time.month, r.time.day, r.time.hour, r.time.minute, r.time.second, r.user,
                  r.custom);
    return b;
}

}  // namespace

bool is_peripheral_control(const std::string& c) { return c == "log" || c == "smartcard"; }

std::optional<std::string> run_peripheral_control(Module& m, const std::vector<std::string>& tok) {
    const std::string& c = tok.at(0);
    Peripherals& p = m.peripherals();
    if (c == "log") {
        std::string out;
        for (const auto& r : p.log.records()) out += describe(r);
        return out + "records=" + std::to_string(p.log.size()) + " capacity=" + std::to_string(p.log.capacity()) +
               " cache=" + std::to_string(p.log.cache().size()) + "\n";
    }
    if (c == "smartcard") {
        const std::string what = tok.size() > 2 ? tok[2] : "";
        if (what == "on") {
            // A card already on the reader keeps its contents; after "off" has destroyed it, "on"
            // brings a fresh default card.
            if (!p.cards.card) p.cards.card = VirtualCard{};
        } else if (what == "off") {
            p.cards.card.reset();
        } else {
            // A missing third token arrives here as the empty string.
            throw std::invalid_argument("expected on or off");
        }
        return "";
    }
    return std::nullopt;
}

}  // namespace fpmsim
