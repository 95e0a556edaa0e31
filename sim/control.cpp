// SPDX-License-Identifier: Apache-2.0
#include "sim/control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/aids.h"
#include "sim/io_control.h"
#include "sim/params.h"
#include "sim/peripheral_control.h"
#include "sim/store_control.h"

namespace fpmsim {

const char* const kControlHelp =
    "  help                          this list\n"
    "  list                          one line per module, then one for the line\n"
    "  params M                      every parameter of module M: ID (name)=current saved=value\n"
    "  get M ID                      one parameter of module M\n"
    "  set M ID VALUE                set a parameter of module M directly (not saved)\n"
    "  finger M [ID] [fake]          put finger ID (default 1) on module M's sensor; a waiting\n"
    "                                command takes it at once, otherwise the next one that waits\n"
    "  lift M                        take the finger off module M's sensor\n"
    "  fault M noise N [COUNT]       N noise bytes (00 FF 0A ...) before each of the next COUNT answers\n"
    "  fault M noise-bytes HEX [COUNT]  the given bytes as noise\n"
    "  fault M corrupt [COUNT]       checksum of the next COUNT answers off by one\n"
    "  fault M drop [COUNT]          the next COUNT answers are lost\n"
    "  fault M nak K                 refuse data packet K (from 0) of the next transfer to the module\n"
    "  fault M corrupt-data K        spoil data packet K of the next transfer from the module (or the\n"
    "                                end byte of its next raw block)\n"
    "  fault M close N               close the connection after N bytes of the next transfer (TCP;\n"
    "                                on the pty the transfer just stops there)\n"
    "  fault M clear                 forget the faults not yet used\n"
    "                                (answers: answer packets, acknowledgements of data packets, the\n"
    "                                ID answer; a transfer: a raw block or data-packet chunks, counted\n"
    "                                without the packets that announce them)\n"
    "  power M off|on|cycle          switch module M off, on, or off and on\n"
    "  linerate on|off               output at baud/10 bytes per second, or as fast as possible\n"
    "  policy manual                 waiting commands get only the fingers given with \"finger\"\n"
    "  policy auto [MS [ID,ID...]]   a finger comes MS ms (default 300) after a command starts waiting\n"
    "  policy demo [MS]              as auto, but the command chooses the finger: a fresh one when\n"
    "                                enrolling, an enrolled one when identifying or scanning, one of\n"
    "                                the user's when verifying, an administrator's when asking for one\n"
    "  handler M CODE KIND [N]       test aid on command CODE of module M: scan (waits for a finger),\n"
    "                                sink (takes data packets), source N (sends N bytes as data packets),\n"
    "                                raw-sink, raw-source N, answer RESULT [PARAM [SIZE]] (always that\n"
    "                                answer), default (the module's own), none (answered 0x75)\n"
    "  users M                       the template store of module M: one line per user (its ID, its\n"
    "                                templates as SUB:FINGER, \"?\" for a template of no known finger,\n"
    "                                its rules), then one line with the counts and the blacklist\n"
    "  enroll M ID FINGER [N]        enrol N (default 1) templates of finger FINGER for user ID\n"
    "  delete M ID|all               delete user ID, or every user\n"
    "  log M                         module M's event log: one line per record, then the counts\n"
    "  smartcard M on|off            put a blank card on module M's smart-card reader, or take it away\n"
    "  stop                          stop the simulator\n"
    "  Numbers are decimal or 0x-hexadecimal; M is the module's position on the line, from 0.\n";

namespace {

struct Error {
    std::string what;
};

bool parse_number(const std::string& s, std::uint64_t max, std::uint64_t& out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

std::uint64_t number(const std::vector<std::string>& t, std::size_t i, std::uint64_t max, const char* what) {
    std::uint64_t v = 0;
    if (i >= t.size()) throw Error{std::string("missing ") + what};
    if (!parse_number(t[i], max, v)) throw Error{std::string("bad ") + what + " '" + t[i] + "'"};
    return v;
}

std::uint64_t number_or(const std::vector<std::string>& t, std::size_t i, std::uint64_t max, const char* what,
                        std::uint64_t dflt) {
    return i < t.size() ? number(t, i, max, what) : dflt;
}

std::string hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string hex8(std::uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}

const char* policy_name(FingerPolicy::Kind k) {
    return k == FingerPolicy::Kind::Auto ? "auto" : k == FingerPolicy::Kind::Demo ? "demo" : "manual";
}

const char* mode_name(int m) { return m == 0 ? "single" : m == 1 ? "half-duplex" : m == 2 ? "full-duplex" : "?"; }

std::string describe(const ModuleState& s) {
    std::ostringstream o;
    o << "module " << s.index << ": id=" << s.module_id << " power=" << (s.powered ? "on" : "off")
      << " locked=" << (s.locked ? "yes" : "no") << " mode=" << mode_name(s.network_mode)
      << " ascii=" << (s.ascii ? "on" : "off") << " baud=" << s.baud << " firmware=" << s.firmware
      << " type=" << s.module_type << " version=" << s.version << " sensor=" << s.sensor_type << " finger=";
    if (s.finger)
        o << s.finger->id << (s.finger->fake ? "(fake)" : "");
    else
        o << "none";
    o << " busy=" << (s.busy ? hex8(*s.busy) : std::string("none"))
      << (s.waiting_for_finger ? " waiting-for-finger" : "");
    return o.str();
}

Module& module_at(ControlTarget& t, const std::vector<std::string>& tok, std::size_t i) {
    const std::uint64_t m = number(tok, i, 1u << 16, "module");
    if (m >= t.line.size()) throw Error{"no module " + std::to_string(m) + " (the line has " +
                                        std::to_string(t.line.size()) + ")"};
    return t.line.module(m);
}

std::string execute(ControlTarget& t, const std::vector<std::string>& tok) {
    const std::string& c = tok[0];
    const TimePoint now = Clock::now();
    if (c == "help") return std::string(kControlHelp) + kIoControlHelp;
    if (c == "list") {
        std::string out;
        for (std::size_t i = 0; i < t.line.size(); ++i) out += describe(t.line.module(i).state()) + "\n";
        out += "line: modules=" + std::to_string(t.line.size()) + " linerate=" + (t.line.line_rate ? "on" : "off") +
               " policy=" + policy_name(t.line.finger_policy.kind) +
               " pty=" + (t.pty_path.empty() ? "none" : t.pty_path) + " tcp=" + std::to_string(t.tcp_port) + "\n";
        return out;
    }
    if (c == "params") {
        const ModuleState s = module_at(t, tok, 1).state();
        std::string out;
        for (std::uint8_t id : params::kIds) {
            out += hex8(id) + " (" + params::name(id) + ")=";
            if (s.unsupported.count(id)) {
                out += "unsupported\n";
                continue;
            }
            out += hex32(s.parameters.at(id)) + " saved=" + hex32(s.saved_parameters.at(id)) + "\n";
        }
        return out;
    }
    if (c == "get") {
        Module& m = module_at(t, tok, 1);
        const auto id = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "parameter"));
        const auto v = m.parameter(id);
        if (!v) throw Error{"module has no parameter " + hex8(id)};
        return hex32(*v) + "\n";
    }
    if (c == "set") {
        Module& m = module_at(t, tok, 1);
        const auto id = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "parameter"));
        const auto v = static_cast<std::uint32_t>(number(tok, 3, 0xFFFFFFFFu, "value"));
        if (!m.supports(id)) throw Error{"module has no parameter " + hex8(id)};
        m.set_parameter(id, v);
        return "";
    }
    if (c == "finger") {
        Module& m = module_at(t, tok, 1);
        Finger f;
        f.id = static_cast<std::uint32_t>(number_or(tok, 2, 0xFFFFFFFFu, "finger", 1));
        if (tok.size() > 3) {
            if (tok[3] != "fake") throw Error{"expected 'fake', got '" + tok[3] + "'"};
            f.fake = true;
        }
        m.present_finger(f, now);
        return "";
    }
    if (c == "lift") {
        module_at(t, tok, 1).remove_finger();
        return "";
    }
    if (c == "fault") {
        Module& m = module_at(t, tok, 1);
        if (tok.size() < 3) throw Error{"missing fault kind"};
        const std::string& k = tok[2];
        if (k == "noise") {
            const auto n = static_cast<std::uint32_t>(number(tok, 3, 4096, "byte count"));
            m.inject(Fault::noise(n, static_cast<std::uint32_t>(number_or(tok, 4, 1u << 20, "count", 1))));
        } else if (k == "noise-bytes") {
            Bytes b;
            if (tok.size() < 4 || !wire::parse_hex_bytes(tok[3], b) || b.empty()) throw Error{"bad noise bytes"};
            m.inject(Fault::noise_bytes(b, static_cast<std::uint32_t>(number_or(tok, 4, 1u << 20, "count", 1))));
        } else if (k == "corrupt") {
            m.inject(Fault::corrupt_checksum(static_cast<std::uint32_t>(number_or(tok, 3, 1u << 20, "count", 1))));
        } else if (k == "drop") {
            m.inject(Fault::drop_answer(static_cast<std::uint32_t>(number_or(tok, 3, 1u << 20, "count", 1))));
        } else if (k == "nak") {
            m.inject(Fault::nak_data_packet(static_cast<std::uint32_t>(number(tok, 3, 0xFFFF, "packet index"))));
        } else if (k == "corrupt-data") {
            m.inject(Fault::corrupt_data(static_cast<std::uint32_t>(number(tok, 3, 0xFFFF, "packet index"))));
        } else if (k == "close") {
            m.inject(Fault::close_after(static_cast<std::uint32_t>(number(tok, 3, 0xFFFFFFFFu, "byte count"))));
        } else if (k == "clear") {
            m.clear_faults();
        } else {
            throw Error{"unknown fault '" + k + "'"};
        }
        return "";
    }
    if (c == "power") {
        Module& m = module_at(t, tok, 1);
        const std::string what = tok.size() > 2 ? tok[2] : "";
        if (what == "off")
            m.power_off();
        else if (what == "on")
            m.power_on();
        else if (what == "cycle")
            m.power_cycle();
        else
            throw Error{"expected off, on or cycle"};
        return "";
    }
    if (c == "linerate") {
        const std::string what = tok.size() > 1 ? tok[1] : "";
        if (what != "on" && what != "off") throw Error{"expected on or off"};
        t.line.line_rate = what == "on";
        return "";
    }
    if (c == "policy") {
        const std::string what = tok.size() > 1 ? tok[1] : "";
        FingerPolicy p;
        if (what == "manual") {
            p.kind = FingerPolicy::Kind::Manual;
        } else if (what == "auto") {
            p.kind = FingerPolicy::Kind::Auto;
            p.delay_ms = static_cast<unsigned>(number_or(tok, 2, 3'600'000, "delay", 300));
            if (tok.size() > 3 && !aids::parse_finger_list(tok[3], p.fingers)) throw Error{"bad finger list '" + tok[3] + "'"};
        } else if (what == "demo") {
            p.kind = FingerPolicy::Kind::Demo;
            p.delay_ms = static_cast<unsigned>(number_or(tok, 2, 3'600'000, "delay", 300));
        } else {
            throw Error{"expected manual, auto or demo"};
        }
        t.line.finger_policy = p;
        return "";
    }
    if (c == "handler") {
        Module& m = module_at(t, tok, 1);
        const auto code = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "command code"));
        const std::string kind = tok.size() > 3 ? tok[3] : "";
        if (kind == "default") {
            const Registry defaults = default_registry();
            const Registry::Entry* e = defaults.find(code);
            if (!e) throw Error{"the module has no command " + hex8(code) + " of its own"};
            m.registry().add(code, e->handler, e->allowed_when_locked);
        } else if (kind == "none") {
            m.registry().remove(code);
        } else if (kind == "scan") {
            m.registry().add(code, aids::finger_scan());
        } else if (kind == "answer") {
            const auto result = static_cast<std::uint8_t>(number(tok, 4, 0xFF, "result byte"));
            const auto param = static_cast<std::uint32_t>(number_or(tok, 5, 0xFFFFFFFFu, "param", 0));
            const auto size = static_cast<std::uint32_t>(number_or(tok, 6, 0xFFFFFFFFu, "size", 0));
            m.registry().add(code, aids::answer_with(result, param, size), true);
        } else if (kind == "sink") {
            m.registry().add(code, aids::data_sink());
        } else if (kind == "raw-sink") {
            m.registry().add(code, aids::raw_sink());
        } else if (kind == "source" || kind == "raw-source") {
            const auto n = static_cast<std::size_t>(number(tok, 4, 16u << 20, "byte count"));
            const Bytes data = aids::pattern(n);
            m.registry().add(code, kind == "source" ? aids::data_source(data) : aids::raw_source(data));
        } else {
            throw Error{"unknown handler kind '" + kind + "'"};
        }
        return "";
    }
    if (is_store_control(c) || is_io_control(c) || is_peripheral_control(c)) {
        Module& m = module_at(t, tok, 1);
        try {
            if (is_io_control(c)) return *run_io_control(m, tok);
            return is_peripheral_control(c) ? *run_peripheral_control(m, tok) : *run_store_control(m, tok);
        } catch (const std::invalid_argument& e) {
            throw Error{e.what()};
        }
    }
    if (c == "stop") {
        if (t.stop) t.stop();
        return "";
    }
    throw Error{"unknown command '" + c + "' (try help)"};
}

}  // namespace

std::string run_control(ControlTarget& target, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tok;
    for (std::string w; in >> w;) tok.push_back(w);
    // An empty line does nothing, and is answered like any other, so that a client waiting for one reply
    // per line stays in step.
    if (tok.empty()) return "ok\n";
    // Messages quote what was wrong; a long line is not echoed back whole.
    auto error = [](std::string what) {
        constexpr std::size_t kMaxMessage = 160;
        if (what.size() > kMaxMessage) what = what.substr(0, kMaxMessage) + "...";
        return "error: " + what + "\n";
    };
    try {
        return execute(target, tok) + "ok\n";
    } catch (const Error& e) {
        return error(e.what);
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

}  // namespace fpmsim
