// SPDX-License-Identifier: Apache-2.0
#include "sim/io_control.h"

#include "sim/control_args.h"

namespace fpmsim {

const char* const kIoControlHelp =
    "  io M                          the I/O hardware of module M: inputs, outputs with their events and\n"
    "                                what fired them, GPIO lines, Wiegand settings, the last card, the\n"
    "                                events raised (most recent last)\n"
    "  input M N on|off              drive input N of module M (a terminal input 0-2, or a GPIO line in\n"
    "                                input mode); an input going on latches, raises its event (logged)\n"
    "                                and carries out its function (enrol, identify, delete all, ...)\n"
    "  card M ID                     present card ID at module M's Wiegand input\n";

bool is_io_control(const std::string& c) { return c == "io" || c == "input" || c == "card"; }

std::optional<std::string> run_io_control(Module& m, const std::vector<std::string>& tok) {
    const std::string& c = tok[0];
    if (c == "io") return io::describe(m);
    std::string why;
    if (c == "input") {
        const auto n = static_cast<std::size_t>(control_number(tok, 2, 15, "input"));
        // A missing fourth token becomes an empty level, which the next test refuses, so tok[3] is
        // not read past the end.
        const std::string level = tok.size() > 3 ? tok[3] : "";
        if (level != "on" && level != "off") throw std::invalid_argument("expected on or off");
        if (!io::set_input(m, n, level == "on", why)) throw std::invalid_argument(why);
        return "";
    }
    if (c == "card") {
        const auto id = static_cast<std::uint32_t>(control_number(tok, 2, 0xFFFFFFFFu, "card ID"));
        if (!io::present_card(m, id, why)) throw std::invalid_argument(why);
        return "";
    }
    return std::nullopt;
}

}  // namespace fpmsim
