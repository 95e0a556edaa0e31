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

// Executes one text command against the simulator and builds the reply. run_control splits the
// line at whitespace, execute looks the first word up in kCommands, and names not found there go
// to module_control if the store, I/O or peripheral commands claim them. A command function gets
// the ControlTarget and the tokens, with tok[0] its own name, and either returns its data lines or
// throws. run_control alone turns that into "ok" or "error: ...". Nothing is remembered between
// commands here: changes land in the Line, its modules or the stop callback reached through the
// target.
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

// The failure type of the commands here. It does not derive from std::exception, so run_control
// needs a catch clause of its own for it.
struct Error {
    std::string what;
};

// Reads the whole of s as a number from 0 to max and leaves out untouched on failure. Signs are
// refused up front because strtoull accepts them and wraps negatives: "-18446744073709551615"
// would come out as 1.
bool parse_number(const std::string& s, std::uint64_t max, std::uint64_t& out) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // A non-zero *end means text was left over: "12x" stops at the x, and "abc" stops at its first
    // letter because no digit was read.
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

// Token i as a required number. what names the argument in both messages, so a missing token and
// an unreadable one can be told apart.
std::uint64_t number(const std::vector<std::string>& t, std::size_t i, std::uint64_t max, const char* what) {
    std::uint64_t v = 0;
    if (i >= t.size()) throw Error{std::string("missing ") + what};
    if (!parse_number(t[i], max, v)) throw Error{std::string("bad ") + what + " '" + t[i] + "'"};
    return v;
}

// dflt stands in only for an absent token. One that is present but malformed or above max is still
// an error, and dflt itself is not checked against max.
std::uint64_t number_or(const std::vector<std::string>& t, std::size_t i, std::uint64_t max, const char* what,
                        std::uint64_t dflt) {
    return i < t.size() ? number(t, i, max, what) : dflt;
}

std::string hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

// Only the low byte is printed, so the text has four characters and fits the buffer with its
// terminator.
std::string hex8(std::uint32_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
    return b;
}

// Manual is the fall-through, so a new Kind would be listed as "manual" until it gets a case here.
const char* policy_name(FingerPolicy::Kind k) {
    return k == FingerPolicy::Kind::Auto ? "auto" : k == FingerPolicy::Kind::Demo ? "demo" : "manual";
}

const char* mode_name(int m) { return m == 0 ? "single" : m == 1 ? "half-duplex" : m == 2 ? "full-duplex" : "?"; }

// Builds the module's line for "list" as key=value pairs from a state snapshot. The finger and the
// busy command are optional and print as "none" when unset; "(fake)" and "waiting-for-finger"
// appear only when they apply.
std::string describe(const ModuleState& s) {
    std::ostringstream o;
    o << "module " << s.index << ": id=" << s.module_id << " power=" << (s.powered ? "on" : "off")
      << " locked=" << (s.locked ? "yes" : "no") << " mode=" << mode_name(s.network_mode)
      << " ascii=" << (s.ascii ? "on" : "off") << " baud=" << s.baud << " firmware=" << s.firmware
      << " type=" << s.module_type << " version=" << s.version << " sensor=" << s.sensor_type << " finger=";
    if (s.finger) o << s.finger->id << (s.finger->fake ? "(fake)" : "");
    else o << "none";
    o << " busy=" << (s.busy ? hex8(*s.busy) : std::string("none"))
      << (s.waiting_for_finger ? " waiting-for-finger" : "");
    return o.str();
}

// Resolves the module argument at position i. The bound in number() is only a coarse one; the
// comparison with the line's size decides, so on a line of two modules 0 and 1 pass and 2 gives
// "no module 2 (the line has 2)".
Module& module_at(ControlTarget& t, const std::vector<std::string>& tok, std::size_t i) {
    const std::uint64_t m = number(tok, i, 1u << 16, "module");
    if (m >= t.line.size())
        throw Error{"no module " + std::to_string(m) + " (the line has " + std::to_string(t.line.size()) + ")"};
    return t.line.module(m);
}

using Tokens = std::vector<std::string>;

std::string help(ControlTarget&, const Tokens&) { return std::string(kControlHelp) + kIoControlHelp; }

// One describe() line per module in line order, so a line's position matches the M other commands
// take, then a summary of the settings shared by the whole line.
std::string list(ControlTarget& t, const Tokens&) {
    std::string out;
    for (std::size_t i = 0; i < t.line.size(); ++i) out += describe(t.line.module(i).state()) + "\n";
    out += "line: modules=" + std::to_string(t.line.size()) + " linerate=" + (t.line.line_rate ? "on" : "off") +
           " policy=" + policy_name(t.line.finger_policy.kind) + " pty=" + (t.pty_path.empty() ? "none" : t.pty_path) +
           " tcp=" + std::to_string(t.tcp_port) + "\n";
    return out;
}

std::string list_params(ControlTarget& t, const Tokens& tok) {
    // A single snapshot feeds both columns, so the current and saved values belong to the same
    // moment.
    const ModuleState s = module_at(t, tok, 1).state();
    std::string out;
    for (std::uint8_t id : params::kIds) {
        out += hex8(id) + " (" + params::name(id) + ")=";
        // Unsupported IDs are dealt with before the lookups below. at() throws for a missing key,
        // which would turn the whole listing into an error reply, so each other ID in kIds must be
        // in both maps.
        if (s.unsupported.count(id)) {
            out += "unsupported\n";
            continue;
        }
        out += hex32(s.parameters.at(id)) + " saved=" + hex32(s.saved_parameters.at(id)) + "\n";
    }
    return out;
}

std::string get_param(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    const auto id = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "parameter"));
    // An empty optional means the module lacks this parameter, which is reported as an error and
    // not as a value of 0.
    const auto v = m.parameter(id);
    if (!v) throw Error{"module has no parameter " + hex8(id)};
    return hex32(*v) + "\n";
}

std::string set_param(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    const auto id = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "parameter"));
    const auto v = static_cast<std::uint32_t>(number(tok, 3, 0xFFFFFFFFu, "value"));
    // Checked after all arguments are parsed and before the write, so a command that fails here or
    // earlier changes nothing.
    if (!m.supports(id)) throw Error{"module has no parameter " + hex8(id)};
    m.set_parameter(id, v);
    return "";
}

// Positions are fixed: in "finger 0 7 fake" the module is token 1, the ID token 2 and the word
// fake token 3. With no ID, finger 1 is presented.
std::string finger(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    Finger f;
    f.id = static_cast<std::uint32_t>(number_or(tok, 2, 0xFFFFFFFFu, "finger", 1));
    if (tok.size() > 3) {
        if (tok[3] != "fake") throw Error{"expected 'fake', got '" + tok[3] + "'"};
        f.fake = true;
    }
    m.present_finger(f, Clock::now());
    return "";
}

std::string lift(ControlTarget& t, const Tokens& tok) {
    module_at(t, tok, 1).remove_finger();
    return "";
}

// The repeat count of a fault (default 1) at position i.
std::uint32_t fault_count(const Tokens& tok, std::size_t i) {
    // Counts go up to 1048576. The position varies because some kinds have an argument of their
    // own first: "fault 0 drop 2" has its count at 3, "fault 0 noise 5 2" at 4.
    return static_cast<std::uint32_t>(number_or(tok, i, 1u << 20, "count", 1));
}

// A packet index or byte count at position 3.
std::uint32_t fault_number(const Tokens& tok, std::uint64_t max, const char* what) {
    return static_cast<std::uint32_t>(number(tok, 3, max, what));
}

Bytes noise_bytes(const Tokens& tok) {
    Bytes b;
    // The size test has to come first, since it guards the access to tok[3]. Text that parses to
    // no bytes is refused too.
    if (tok.size() < 4 || !wire::parse_hex_bytes(tok[3], b) || b.empty()) throw Error{"bad noise bytes"};
    return b;
}

// One row of the fault table. inject gets the full token list and reads its own arguments from
// position 3 on.
struct FaultKind {
    const char* name;
    void (*inject)(Module& m, const Tokens& tok);
};

// A new kind needs a row here and its line in kControlHelp. Arguments are parsed before
// Module::inject is entered, so a bad number throws without queuing a fault.
constexpr FaultKind kFaults[] = {
    {"noise",
     [](Module& m, const Tokens& t) {
         const std::uint32_t n = fault_number(t, 4096, "byte count");
         m.inject(Fault::noise(n, fault_count(t, 4)));
     }},
    {"noise-bytes",
     [](Module& m, const Tokens& t) {
         const Bytes b = noise_bytes(t);
         m.inject(Fault::noise_bytes(b, fault_count(t, 4)));
     }},
    {"corrupt", [](Module& m, const Tokens& t) { m.inject(Fault::corrupt_checksum(fault_count(t, 3))); }},
    {"drop", [](Module& m, const Tokens& t) { m.inject(Fault::drop_answer(fault_count(t, 3))); }},
    {"nak",
     [](Module& m, const Tokens& t) { m.inject(Fault::nak_data_packet(fault_number(t, 0xFFFF, "packet index"))); }},
    {"corrupt-data",
     [](Module& m, const Tokens& t) { m.inject(Fault::corrupt_data(fault_number(t, 0xFFFF, "packet index"))); }},
    {"close",
     [](Module& m, const Tokens& t) { m.inject(Fault::close_after(fault_number(t, 0xFFFFFFFFu, "byte count"))); }},
    {"clear", [](Module& m, const Tokens&) { m.clear_faults(); }},
};

// The module is resolved before the kind is looked at, so a bad module number is the error
// reported when both are wrong.
std::string fault(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    if (tok.size() < 3) throw Error{"missing fault kind"};
    for (const FaultKind& k : kFaults) {
        if (tok[2] != k.name) continue;
        k.inject(m, tok);
        return "";
    }
    throw Error{"unknown fault '" + tok[2] + "'"};
}

std::string power(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    // A missing word becomes an empty string, which matches no case and ends in the same error as
    // a wrong one.
    const std::string what = tok.size() > 2 ? tok[2] : "";
    if (what == "off") m.power_off();
    else if (what == "on") m.power_on();
    else if (what == "cycle") m.power_cycle();
    else throw Error{"expected off, on or cycle"};
    return "";
}

std::string linerate(ControlTarget& t, const Tokens& tok) {
    const std::string what = tok.size() > 1 ? tok[1] : "";
    // Tested before the assignment, so a wrong word leaves the current rate setting alone instead
    // of counting as "off".
    if (what != "on" && what != "off") throw Error{"expected on or off"};
    t.line.line_rate = what == "on";
    return "";
}

std::string policy(ControlTarget& t, const Tokens& tok) {
    const std::string what = tok.size() > 1 ? tok[1] : "";
    // The new policy is built in a local and assigned only once every argument has parsed, so a
    // bad delay or finger list leaves the old policy in force. Starting from a fresh FingerPolicy
    // also means that fingers from an earlier "auto" do not carry over.
    FingerPolicy p;
    if (what == "manual") {
        p.kind = FingerPolicy::Kind::Manual;
    } else if (what == "auto") {
        p.kind = FingerPolicy::Kind::Auto;
        p.delay_ms = static_cast<unsigned>(number_or(tok, 2, 3'600'000, "delay", 300));
        // The list is a single token, so its IDs are joined by commas without spaces, and the
        // delay must be given before it: "policy auto 500 1,2".
        if (tok.size() > 3 && !aids::parse_finger_list(tok[3], p.fingers))
            throw Error{"bad finger list '" + tok[3] + "'"};
    } else if (what == "demo") {
        p.kind = FingerPolicy::Kind::Demo;
        p.delay_ms = static_cast<unsigned>(number_or(tok, 2, 3'600'000, "delay", 300));
    } else {
        throw Error{"expected manual, auto or demo"};
    }
    t.line.finger_policy = p;
    return "";
}

// The module's own handler of `code` back in place.
void own_handler(Module& m, std::uint8_t code) {
    // The defaults are held in a named local because e points into them; that registry has to
    // outlive the add below.
    const Registry defaults = default_registry();
    const Registry::Entry* e = defaults.find(code);
    if (!e) throw Error{"the module has no command " + hex8(code) + " of its own"};
    // The entry's own locked flag is passed along, so the restored command obeys the lock as it
    // does in the default registry.
    m.registry().add(code, e->handler, e->allowed_when_locked);
}

// The result byte is required, while param and size default to 0: "handler 0 0x05 answer 0x69 7"
// answers 0x69 with param 7 and size 0. The final true lets the command be answered on a locked
// module as well.
void answer_handler(Module& m, std::uint8_t code, const Tokens& tok) {
    const auto result = static_cast<std::uint8_t>(number(tok, 4, 0xFF, "result byte"));
    const auto param = static_cast<std::uint32_t>(number_or(tok, 5, 0xFFFFFFFFu, "param", 0));
    const auto size = static_cast<std::uint32_t>(number_or(tok, 6, 0xFFFFFFFFu, "size", 0));
    m.registry().add(code, aids::answer_with(result, param, size), true);
}

// N bytes of the test pattern, N at position 4.
Bytes pattern_of(const Tokens& tok) {
    // The cap of 16777216 bytes bounds the memory one command line can ask for.
    return aids::pattern(static_cast<std::size_t>(number(tok, 4, 16u << 20, "byte count")));
}

// One row of the handler table. install gets the command code already parsed and reads any further
// arguments from position 4 on.
struct HandlerKind {
    const char* name;
    void (*install)(Module& m, std::uint8_t code, const Tokens& tok);
};

// "default" and "none" undo or remove, and the other kinds put a test aid in place of whatever
// handles the code. Of those, only "answer" states that it may run while locked; the rest leave
// that to the default of Registry::add.
constexpr HandlerKind kHandlers[] = {
    {"default", [](Module& m, std::uint8_t code, const Tokens&) { own_handler(m, code); }},
    {"none", [](Module& m, std::uint8_t code, const Tokens&) { m.registry().remove(code); }},
    {"scan", [](Module& m, std::uint8_t code, const Tokens&) { m.registry().add(code, aids::finger_scan()); }},
    {"answer", answer_handler},
    {"sink", [](Module& m, std::uint8_t code, const Tokens&) { m.registry().add(code, aids::data_sink()); }},
    {"raw-sink", [](Module& m, std::uint8_t code, const Tokens&) { m.registry().add(code, aids::raw_sink()); }},
    {"source",
     [](Module& m, std::uint8_t code, const Tokens& t) { m.registry().add(code, aids::data_source(pattern_of(t))); }},
    {"raw-source",
     [](Module& m, std::uint8_t code, const Tokens& t) { m.registry().add(code, aids::raw_source(pattern_of(t))); }},
};

// Parses the module and command code shared by all kinds, then hands over to the first row whose
// name matches. A missing kind is looked up as an empty string and reported as unknown.
std::string handler(ControlTarget& t, const Tokens& tok) {
    Module& m = module_at(t, tok, 1);
    const auto code = static_cast<std::uint8_t>(number(tok, 2, 0xFF, "command code"));
    const std::string kind = tok.size() > 3 ? tok[3] : "";
    for (const HandlerKind& k : kHandlers) {
        if (kind != k.name) continue;
        k.install(m, code, tok);
        return "";
    }
    throw Error{"unknown handler kind '" + kind + "'"};
}

std::string stop(ControlTarget& t, const Tokens&) {
    // Calling an empty std::function throws, so a target without a callback accepts "stop" and
    // does nothing. The callback returns before the "ok" line is built, so it runs ahead of the
    // reply.
    if (t.stop) t.stop();
    return "";
}

// The store's, the I/O's and the peripherals' commands (users, io, smartcard ...) on module M.
std::string module_control(ControlTarget& t, const Tokens& tok) {
    const std::string& c = tok[0];
    Module& m = module_at(t, tok, 1);
    try {
        // The store commands need no test of their own: execute comes here only if one of the
        // three predicates accepted the name, so what is neither I/O nor peripheral belongs to the
        // store.
        if (is_io_control(c)) return *run_io_control(m, tok);
        return is_peripheral_control(c) ? *run_peripheral_control(m, tok) : *run_store_control(m, tok);
    } catch (const std::invalid_argument& e) {
        throw Error{e.what()};
    }
}

// One row of the command table. run returns the data lines, each ending in a newline, or an empty
// string when there is nothing to show; the closing "ok" is not its business.
struct Command {
    const char* name;
    std::string (*run)(ControlTarget& t, const Tokens& tok);
};

// The commands of the list above; the store's, I/O's and peripherals' follow (module_control).
constexpr Command kCommands[] = {
    {"help", help},     {"list", list},       {"params", list_params}, {"get", get_param}, {"set", set_param},
    {"finger", finger}, {"lift", lift},       {"fault", fault},        {"power", power},   {"linerate", linerate},
    {"policy", policy}, {"handler", handler}, {"stop", stop},
};

// Needs at least one token, which run_control ensures by answering blank lines itself. The table
// is searched first, so a name in kCommands hides the same name among the store, I/O or peripheral
// commands.
std::string execute(ControlTarget& t, const Tokens& tok) {
    const std::string& c = tok[0];
    for (const Command& command : kCommands)
        if (c == command.name) return command.run(t, tok);
    if (is_store_control(c) || is_io_control(c) || is_peripheral_control(c)) return module_control(t, tok);
    throw Error{"unknown command '" + c + "' (try help)"};
}

}  // namespace

// Tokens are split at whitespace with no quoting, so an argument cannot contain a space. Failures
// thrown as Error or a std::exception become an error reply and do not reach the caller.
std::string run_control(ControlTarget& target, const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> tok;
    for (std::string w; in >> w;) tok.push_back(w);
    // An empty line does nothing, and is answered like any other, so that a client waiting for one reply
    // per line stays in step.
    if (tok.empty()) return "ok\n";
    // Messages quote what was wrong; a long line is not echoed back whole.
    auto error = [](std::string what) {
        // The limit applies to the message without its "error: " prefix: 200 characters are cut to
        // 160 and gain three dots.
        constexpr std::size_t kMaxMessage = 160;
        if (what.size() > kMaxMessage) what = what.substr(0, kMaxMessage) + "...";
        return "error: " + what + "\n";
    };
    try {
        // The data lines are joined to "ok" only after execute has returned, so a command that
        // throws midway sends its error line alone, without partial output.
        return execute(target, tok) + "ok\n";
    } catch (const Error& e) {
        return error(e.what);
    } catch (const std::exception& e) {
        return error(e.what());
    }
}

}  // namespace fpmsim
