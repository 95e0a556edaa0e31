// SPDX-License-Identifier: Apache-2.0
// fpm-sim: the module simulator as a program.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/aids.h"
#include "sim/control.h"
#include "sim/io_control.h"
#include "sim/params.h"
#include "sim/simulator.h"

namespace {

using namespace fpmsim;

// --help prints this text, then kControlHelp and kIoControlHelp, which is why it ends with a
// heading that has nothing under it. The defaults and ranges quoted here are plain text: port
// 10001, firmware A23C and at most 64 modules are set in the option code below, so a change there
// needs one here too.
const char* const kUsage =
    "Usage: fpm-sim [OPTION]...\n"
    "Emulates fingerprint modules on one line, served over a pseudo-terminal and a TCP listener on\n"
    "127.0.0.1, until it is stopped (SIGTERM, SIGINT, or the control command \"stop\").\n"
    "\n"
    "Transports:\n"
    "  -p, --port N            TCP port on 127.0.0.1 (default 10001; 0 picks a free port). One host\n"
    "                          at a time is served: a second host's connection is closed at once,\n"
    "                          with a line on standard error saying why\n"
    "      --no-tcp            no TCP listener\n"
    "      --no-pty            no pseudo-terminal\n"
    "  -l, --link PATH         make PATH a symbolic link to the pty (an existing link is replaced)\n"
    "      --line-rate         carry bytes at the true line rate, both ways: baud / 10 bytes per\n"
    "                          second, each byte no earlier than its turn on the wire (instead of as\n"
    "                          fast as the pty or socket takes them)\n"
    "\n"
    "Modules (each --module adds one to the line; without any there is one with the defaults):\n"
    "  -m, --module KEYS       KEYS is a comma-separated list of KEY=VALUE:\n"
    "                            id=N          module ID (parameter 0x6D); default: position + 1\n"
    "                            net=0|1|2     network mode (0x83): single, half duplex, full duplex\n"
    "                            ascii=0|1     ASCII-hex packets (0x76)\n"
    "                            baud=B        host baud rate (0x71): 9600, 19200, 38400, 57600,\n"
    "                                          115200 (default); the pty understands only a host at it\n"
    "                            fw=XXXX       firmware version characters (0x6E); default --firmware\n"
    "                            serial=N      serial number (0x6F)\n"
    "                            unsupported=ID+ID...  parameters answered with 0x69 (not found);\n"
    "                                          \"none\" for none (default: by family, \"A\" lacks 0x72)\n"
    "                            ID=VALUE      saved value of parameter ID, e.g. 0x62=0x31\n"
    "                            password=HEX  16-byte lock password (default all zero)\n"
    "                            challenge=HEX 32-byte challenge code after power-up (default zero)\n"
    "                            locked        the module starts locked\n"
    "                            timeout=MS    how long it waits for the rest of a data transfer\n"
    "                            users=N       users 1 to N enrolled from the start (default --users):\n"
    "                                          user k with one template of finger k, user 1 an\n"
    "                                          administrator of level 3 (\"All\")\n"
    "                            capacity=N    templates the store holds (parameters 0x73 + 0x74;\n"
    "                                          default 2000)\n"
    "                            legacy        older firmware: the extended data commands (0x80 to\n"
    "                                          0x84, 0x86, 0x87, 0x89) are answered with 0x75\n"
    "                            io=KIND       I/O hardware: terminal (3 inputs, 6 outputs, Wiegand),\n"
    "                                          gpio8, gpio10, or bench (a terminal and 8 GPIOs);\n"
    "                                          default: by module type (types 1-3 terminal, 6 gpio10)\n"
    "                            log=N         records the event log holds (default 5000)\n"
    "                            flash=MS      how long the upgrade command writes the image before\n"
    "                                          it answers (default 1000)\n"
    "                            boot=MS       after a power-on from the control channel, how long the\n"
    "                                          bootloader listens on the pty (default 3000; 0: never)\n"
    "  -n, --modules N         N modules (1 to 64) with IDs 1 to N; with N > 1 in network mode\n"
    "                          (half duplex)\n"
    "  -f, --firmware XXXX     firmware characters of modules without fw= (default A23C). The host\n"
    "                          decodes them: 1st the family (A B S P C D = module type 0 1 2 3 6 7),\n"
    "                          2nd and 3rd the version (\"2\",\"3\" = V2.3), 4th the sensor (A B C/H/Z F D\n"
    "                          G E X = 0 1 2 4 5 6 7 8; L and T make module types 4 and 5)\n"
    "\n"
    "Fingers:\n"
    "      --finger-policy P   manual: waiting commands get fingers only from the control channel\n"
    "                          (otherwise their time-out, 0x6C); auto[:MS[:ID,ID...]]: a finger comes\n"
    "                          MS ms after a command starts waiting, IDs in turn; demo[:MS]: as auto,\n"
    "                          but the command chooses: a fresh finger when enrolling, an enrolled one\n"
    "                          when identifying or scanning, one of the user's when verifying, an\n"
    "                          administrator's when one must approve (default: demo:300 when a module\n"
    "                          starts with users, otherwise auto:300:1)\n"
    "  -u, --users N           every module without users= starts with users 1 to N enrolled (N\n"
    "                          must fit the module's capacity)\n"
    "      --handler M:CODE:KIND[:ARG...]  test aid on command CODE of module M (from 0): scan,\n"
    "                          sink, source:N, raw-sink, raw-source:N, answer:RESULT[:PARAM[:SIZE]],\n"
    "                          none (see the control command \"handler\")\n"
    "\n"
    "Control channel (a line protocol; each reply ends with \"ok\" or \"error: ...\"):\n"
    "  -c, --control-port N    on 127.0.0.1:N (0 picks a free port)\n"
    "      --control-stdin     on standard input, replies on standard output\n"
    "  -h, --help              this text\n"
    "  -V, --version           the simulator's version\n"
    "\n"
    "On start it prints, one per line and in this order, those that apply:\n"
    "  pty: PATH\n"
    "  link: PATH\n"
    "  tcp port: N\n"
    "  control port: N\n"
    "  ready\n"
    "\n"
    "Control commands:\n";

// Ends the process with status 2. Callers count on it not returning: they carry on after a failed
// check as if the value were good. std::exit does not unwind the stack, which suits its callers,
// since all of them run before serve creates the Simulator.
[[noreturn]] void usage_error(const std::string& msg) {
    std::fprintf(stderr, "fpm-sim: %s\nTry 'fpm-sim --help'.\n", msg.c_str());
    std::exit(2);
}

// Reads a whole argument as a number from 0 to max, or ends the program. Base 0 lets strtoul take
// decimal, 0x hexadecimal and octal with a leading 0, so "0x10" is 16 and "010" is 8. A leading
// minus is refused up front because strtoul would accept "-1" and wrap it to a huge value.
unsigned long number(const std::string& s, unsigned long max, const char* what) {
    if (s.empty() || s[0] == '-' || s[0] == '+') usage_error(std::string("bad ") + what + " '" + s + "'");
    char* end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success, so an old error
    // would otherwise be taken for a new one.
    errno = 0;
    const unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // *end is non-zero when characters are left over: "12x" stops at the x, and "08" is read as
    // octal 0 and stops at the 8. Both are refused.
    if (errno || *end || v > max) usage_error(std::string("bad ") + what + " '" + s + "'");
    return v;
}

// Firmware characters as the host decodes them: a family letter, two version digits, a sensor letter.
// A letter the host does not know is allowed (it then probes or reports "unknown"); a version that is
// not two digits would decode to nonsense.
std::string firmware_arg(const std::string& v) {
    // Plain ASCII ranges, so the result does not depend on the locale as isupper could.
    auto upper = [](char ch) { return ch >= 'A' && ch <= 'Z'; };
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // The length test comes first because the tests after it index v[0] to v[3].
    if (v.size() != 4 || !upper(v[0]) || !digit(v[1]) || !digit(v[2]) || !upper(v[3]) || !firmware_value(v))
        usage_error("firmware '" + v + "' is not a family letter, two version digits and a sensor letter (e.g. A23C)");
    return v;
}

// Empty pieces in the middle are kept, but a separator at the end adds none: "a,,b" gives "a", "",
// "b", while "auto:" gives only "auto". An empty string gives an empty vector, so callers must
// check the size before they index.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// N is deduced from the destination array, so the length check and the digit count in the message
// follow its size: a 16-byte array asks for 32 digits.
template <std::size_t N>
void hex_into(const std::string& v, std::array<std::uint8_t, N>& out, const char* what) {
    Bytes b;
    if (!wire::parse_hex_bytes(v, b) || b.size() != N)
        usage_error(std::string(what) + " needs " + std::to_string(2 * N) + " hexadecimal digits");
    // The size check above makes this fill the array exactly; a shorter value is refused, not
    // padded.
    std::copy(b.begin(), b.end(), out.begin());
}

// Builds one module from its KEY=VALUE list. Keys are applied from left to right, so a repeated
// key takes its last value. has_fw and has_users report whether the list gave those values itself;
// settle_modules needs to know, so that the defaults for the whole line do not replace them.
ModuleConfig parse_module(const std::string& keys, std::size_t position, bool& has_fw, bool& has_users) {
    ModuleConfig c;
    c.module_id = static_cast<std::uint16_t>(position + 1);
    has_fw = false;
    has_users = false;
    for (const std::string& item : split(keys, ',')) {
        // Stray commas are harmless: "id=3,,ascii=1" sets two keys.
        if (item.empty()) continue;
        // Only the first '=' separates. Without one, find gives npos, and substr(0, npos) makes
        // the whole item the key.
        const auto eq = item.find('=');
        const std::string k = item.substr(0, eq);
        const std::string v = eq == std::string::npos ? "" : item.substr(eq + 1);
        // The keys without a value must be tested before the branch that demands one. With a value
        // they match nothing: "locked=1" passes every branch and ends as an unknown key.
        if (k == "locked" && eq == std::string::npos) {
            c.locked = true;
        } else if (k == "legacy" && eq == std::string::npos) {
            c.extended_data = false;
        } else if (eq == std::string::npos) {
            usage_error("module key '" + k + "' needs a value");
        } else if (k == "id") {
            c.module_id = static_cast<std::uint16_t>(number(v, 0xFFFF, "module ID"));
        } else if (k == "net") {
            c.network_mode = static_cast<int>(number(v, 2, "network mode"));
        } else if (k == "ascii") {
            c.ascii = number(v, 1, "ascii") != 0;
        } else if (k == "baud") {
            c.baud = static_cast<int>(number(v, 115200, "baud rate"));
            // The limit of 115200 above only bounds the number; this lookup is what refuses rates
            // in between, such as 14400.
            if (!params::baud_value(c.baud)) usage_error("baud rate must be 9600, 19200, 38400, 57600 or 115200");
        } else if (k == "fw") {
            c.firmware = firmware_arg(v);
            has_fw = true;
        } else if (k == "serial") {
            c.serial_number = static_cast<std::uint32_t>(number(v, 0xFFFFFFFFul, "serial number"));
        } else if (k == "unsupported") {
            // The set is assigned even when it is empty, which is how "none" differs from leaving
            // the key out: without the key, c.unsupported keeps its default. IDs are joined with
            // '+' because the comma already separates keys.
            std::set<std::uint8_t> s;
            if (v != "none")
                for (const std::string& id : split(v, '+'))
                    s.insert(static_cast<std::uint8_t>(number(id, 0xFF, "parameter")));
            c.unsupported = s;
        } else if (k == "password") {
            hex_into(v, c.password, "password");
        } else if (k == "challenge") {
            hex_into(v, c.challenge, "challenge");
        } else if (k == "timeout") {
            c.data_timeout_ms = static_cast<unsigned>(number(v, 3'600'000, "time-out"));
        } else if (k == "users") {
            c.users = static_cast<std::uint32_t>(number(v, 100'000, "user count"));
            has_users = true;
        } else if (k == "capacity") {
            c.capacity = number(v, 1'000'000, "capacity");
        } else if (k == "io") {
            // The first value says whether the terminal's inputs and outputs are there, the second
            // how many GPIOs there are; bench has both. Without this key c.io is left as
            // ModuleConfig sets it.
            if (v == "terminal") c.io = IoHardware{true, 0};
            else if (v == "gpio8") c.io = IoHardware{false, 8};
            else if (v == "gpio10") c.io = IoHardware{false, 10};
            else if (v == "bench") c.io = IoHardware{true, 8};
            else usage_error("io must be terminal, gpio8, gpio10 or bench, not '" + v + "'");
        } else if (k == "log") {
            c.log_capacity = number(v, 1'000'000, "log capacity");
        } else if (k == "flash") {
            c.upgrade_pause_ms = static_cast<unsigned>(number(v, 600'000, "flash time"));
        } else if (k == "boot") {
            c.bootloader_window_ms = static_cast<unsigned>(number(v, 600'000, "bootloader window"));
        } else if (!k.empty() && k[0] >= '0' && k[0] <= '9') {
            // A key that starts with a digit is a parameter ID. It is read by number(), so 0x62
            // and 98 name the same parameter, and the later of the two wins.
            const auto id = static_cast<std::uint8_t>(number(k, 0xFF, "parameter"));
            if (!params::known(id)) usage_error("no parameter " + k);
            c.parameters[id] = static_cast<std::uint32_t>(number(v, 0xFFFFFFFFul, "parameter value"));
        } else {
            usage_error("unknown module key '" + k + "'");
        }
    }
    // Values given as parameters win over the keys that set the same parameter.
    if (auto it = c.parameters.find(params::kModuleId); it != c.parameters.end())
        c.module_id = static_cast<std::uint16_t>(it->second);
    return c;
}

// The number of pieces is checked together with the name, so surplus fields such as "manual:5" or
// "demo:300:1" reach the error at the end. A delay that is left out keeps the default of
// FingerPolicy.
FingerPolicy parse_policy(const std::string& s) {
    FingerPolicy p;
    const auto parts = split(s, ':');
    // Needed before parts[0] is read: an empty argument splits into no pieces at all.
    if (parts.empty()) usage_error("empty finger policy");
    if (parts[0] == "manual" && parts.size() == 1) {
        p.kind = FingerPolicy::Kind::Manual;
    } else if (parts[0] == "auto" && parts.size() <= 3) {
        p.kind = FingerPolicy::Kind::Auto;
        if (parts.size() > 1) p.delay_ms = static_cast<unsigned>(number(parts[1], 3'600'000, "finger delay"));
        // A finger list can only follow a delay. "auto:300:1,2" has the list in its third piece,
        // whereas "auto::1" fails earlier, because number() refuses an empty delay.
        if (parts.size() > 2 && !aids::parse_finger_list(parts[2], p.fingers)) usage_error("bad finger list");
    } else if (parts[0] == "demo" && parts.size() <= 2) {
        p.kind = FingerPolicy::Kind::Demo;
        if (parts.size() > 1) p.delay_ms = static_cast<unsigned>(number(parts[1], 3'600'000, "finger delay"));
    } else {
        usage_error("finger policy is manual, auto[:MS[:ID,ID...]] or demo[:MS]");
    }
    return p;
}

// A --handler option held back until the Simulator exists to take it. The module number is stored
// beside the command text so that settle_modules can check it without parsing the text again.
struct HandlerOption {
    std::size_t module;
    std::string command;  // as the control channel takes it
};

// The command line as read, before the modules are settled.
struct CommandLine {
    // Its module list stays empty while options are read; settle_modules fills it from `modules`
    // below.
    SimulatorOptions o;
    std::string firmware = "A23C";
    std::vector<std::pair<ModuleConfig, bool>> modules;  // config, firmware given
    // Holds positions in `modules`, so entries there must not be reordered or removed before
    // settle_modules has run.
    std::set<std::size_t> users_given;                   // modules with users= of their own
    std::optional<std::uint32_t> users;
    // Tells an explicit --finger-policy auto from the preset Auto, which may still become Demo.
    bool policy_given = false;
    // 0 means that --modules was not given; take_option refuses 0 as a value, so the two cannot be
    // confused.
    unsigned long count = 0;
    std::vector<HandlerOption> handlers;
};

// Values for options without a short letter. They start above any character code, so they cannot
// clash with the letters in take_option's switch, and unknown_option can tell them from a letter.
enum { kNoTcp = 1000, kNoPty, kLineRate, kPolicy, kHandler, kControlStdin };
static_assert(kNoTcp > 255, "long-only options stay clear of the short ones");
// With a null flag field, getopt_long returns the last field, so a long option and its letter
// reach the same case. Whether an option takes a value is stated here and again in the short
// option string of read_command_line; the two must agree. The entry of zeros ends the table.
const option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"no-tcp", no_argument, nullptr, kNoTcp},
    {"no-pty", no_argument, nullptr, kNoPty},
    {"link", required_argument, nullptr, 'l'},
    {"line-rate", no_argument, nullptr, kLineRate},
    {"module", required_argument, nullptr, 'm'},
    {"modules", required_argument, nullptr, 'n'},
    {"firmware", required_argument, nullptr, 'f'},
    {"finger-policy", required_argument, nullptr, kPolicy},
    {"users", required_argument, nullptr, 'u'},
    {"handler", required_argument, nullptr, kHandler},
    {"control-port", required_argument, nullptr, 'c'},
    {"control-stdin", no_argument, nullptr, kControlStdin},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The size of the list before the append is the new module's position. It gives the default ID and
// the index in users_given, so both uses must come before emplace_back: the second --module has
// position 1 and default ID 2.
void add_module(CommandLine& a, const char* keys) {
    bool has_fw = false, has_users = false;
    ModuleConfig c = parse_module(keys, a.modules.size(), has_fw, has_users);
    if (has_users) a.users_given.insert(a.modules.size());
    a.modules.emplace_back(c, has_fw);
}

// Turns the option into a line for the control channel: "0:0x91:none" becomes "handler 0 0x91
// none". The limit of 64 is only a rough bound, since a --module may still follow on the command
// line; settle_modules compares the number with the modules really there.
void add_handler(CommandLine& a, const char* arg) {
    const auto parts = split(arg, ':');
    if (parts.size() < 3) usage_error("--handler takes M:CODE:KIND[:ARG...]");
    std::string cmd = "handler";
    for (const auto& part : parts) cmd += " " + part;
    a.handlers.push_back(HandlerOption{number(parts[0], 64, "module"), cmd});
}

// For an unknown letter getopt leaves it in optopt, which also works inside a group such as -xz.
// For an unknown long option optopt is 0, and for one given a value it does not take, as in
// --no-tcp=1, it is the option's value of 1000 or more; then the argument just passed, argv[optind
// - 1], is quoted whole.
[[noreturn]] void unknown_option(char** argv) {
    // getopt's own message is off (opterr = 0): this is the only one.
    usage_error(optopt && optopt < 256 ? std::string("unknown option '-") + static_cast<char>(optopt) + "'"
                                       : std::string("unknown option '") + argv[optind - 1] + "'");
}

// Takes option `opt` (its value in optarg); an exit status where the program ends here (--help, --version).
std::optional<int> take_option(CommandLine& a, int opt, char** argv) {
    SimulatorOptions& o = a.o;
    switch (opt) {
    case 'p': o.tcp_port = static_cast<std::uint16_t>(number(optarg, 65535, "port")); break;
    case kNoTcp: o.tcp = false; break;
    case kNoPty: o.pty = false; break;
    case 'l': o.pty_link = optarg; break;
    case kLineRate: o.line_rate = true; break;
    case 'm': add_module(a, optarg); break;
    case 'n':
        a.count = number(optarg, 64, "module count");
        // Zero needs its own test because number() has only an upper limit.
        if (a.count == 0) usage_error("module count must be 1 to 64");
        break;
    case 'f': a.firmware = firmware_arg(optarg); break;
    case kPolicy:
        o.finger_policy = parse_policy(optarg);
        a.policy_given = true;
        break;
    case 'u': a.users = static_cast<std::uint32_t>(number(optarg, 100'000, "user count")); break;
    case kHandler: add_handler(a, optarg); break;
    case 'c':
        // Giving a port is what turns the control listener on; port 0 therefore still means on,
        // with a free port.
        o.control_tcp = true;
        o.control_port = static_cast<std::uint16_t>(number(optarg, 65535, "control port"));
        break;
    case kControlStdin: o.control_stdin = true; break;
    case 'h':
        // Options before --help have already been checked by now, so a bad one ends the program
        // first; those after it are not read.
        std::fputs(kUsage, stdout);
        std::fputs(kControlHelp, stdout);
        std::fputs(kIoControlHelp, stdout);
        return 0;
    case 'V': std::printf("fpm-sim %s\n", FPM_SIM_VERSION); return 0;
    // getopt returns ':' for a missing value, instead of '?', because the short option string
    // begins with a colon. No break is needed, as usage_error does not return.
    case ':': usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
    default: unknown_option(argv);
    }
    return std::nullopt;
}

// Reads the options into `a`; an exit status where the program ends here.
std::optional<int> read_command_line(CommandLine& a, int argc, char** argv) {
    // settle_modules appends to this list, so modules that SimulatorOptions might start with would
    // otherwise stay on the line.
    a.o.modules.clear();
    a.o.tcp_port = 10001;
    // A preset only: settle_modules changes it to Demo when a module starts with users and no
    // policy was given.
    a.o.finger_policy.kind = FingerPolicy::Kind::Auto;
    int opt;
    opterr = 0;
    // The first status returned ends the loop, so --help and --version also skip the checks below.
    while ((opt = getopt_long(argc, argv, ":p:l:m:n:f:c:u:hV", kLongOptions, nullptr)) != -1)
        if (const auto status = take_option(a, opt, argv)) return status;
    if (optind < argc) usage_error(std::string("unexpected argument '") + argv[optind] + "'");
    // These checks wait until the loop is over because the options may come in any order.
    if (a.count && !a.modules.empty()) usage_error("--modules and --module do not go together");
    // A control channel does not count here: it carries commands to the simulator, not the bytes
    // of the line.
    if (!a.o.pty && !a.o.tcp) usage_error("with --no-pty and --no-tcp nothing would carry the line");
    return std::nullopt;
}

// The line's modules: those of --module, or --modules N alike ones, or one with the defaults; the
// firmware and user count of the whole line where a module has none of its own.
void settle_modules(CommandLine& a) {
    // Runs only for --modules N, and then the list is still empty, since read_command_line refuses
    // both options together. IDs thus run from 1 to N.
    for (unsigned long i = 0; i < a.count; ++i) {
        ModuleConfig c;
        c.module_id = static_cast<std::uint16_t>(i + 1);
        // Mode 1 is half duplex. Several modules share the line, so they need network mode; a
        // single one keeps mode 0.
        c.network_mode = a.count > 1 ? 1 : 0;
        a.modules.emplace_back(c, false);
    }
    if (a.modules.empty()) a.modules.emplace_back(ModuleConfig{}, false);
    for (std::size_t i = 0; i < a.modules.size(); ++i) {
        // Bound by reference, so the defaults filled in below change the stored entry, which is
        // copied to a.o.modules at the end of the pass.
        auto& [c, has_fw] = a.modules[i];
        if (!has_fw) c.firmware = a.firmware;
        if (a.users && !a.users_given.count(i)) c.users = *a.users;
        // Checked after the line's user count is filled in, so it covers users= and --users alike.
        // With capacity=50, --users 60 is refused, unless that module has a users= of its own that
        // fits.
        if (c.users > c.capacity)
            usage_error("module " + std::to_string(i) + ": " + std::to_string(c.users) + " users do not fit its " +
                        std::to_string(c.capacity) + " template places (one template each)");
        // One module with users is enough to switch the policy for the whole line. Only the kind
        // changes; the delay stays.
        if (c.users && !a.policy_given) a.o.finger_policy.kind = FingerPolicy::Kind::Demo;
        a.o.modules.push_back(c);
    }
    // Possible only now that the number of modules is final. Positions count from 0, so with two
    // modules 0 and 1 pass and 2 is refused.
    for (const auto& h : a.handlers)
        if (h.module >= a.o.modules.size())
            usage_error("--handler names module " + std::to_string(h.module) + ", which is not on the line");
}

// SIGTERM, SIGINT and SIGHUP blocked, to be taken by sigwait; the service thread inherits the mask.
sigset_t block_stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    // A blocked signal stays pending, so a SIGTERM that arrives during start-up is not lost:
    // sigwait in serve picks it up. Threads inherit the mask of the thread that creates them, so
    // this must run before the Simulator is made; a thread without the mask could be given the
    // signal and the process would die without sim.stop().
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a socket or pipe whose reader has gone then fails with EPIPE instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    return set;
}

// Says where the line is served, then serves it until a signal in `stop` arrives.
int serve(const SimulatorOptions& o, const std::vector<HandlerOption>& handlers, const sigset_t& stop) {
    // If this throws, sim_main prints the reason and returns 1. On each return below, the
    // destructor runs as the scope ends.
    Simulator sim(o);
    for (const auto& h : handlers) {
        // Handlers are installed before "ready" is printed, so a host that waits for that line
        // finds them in place. Going through control() gives the option the same syntax and checks
        // as the "handler" command.
        const std::string reply = sim.control(h.command);
        // rfind with position 0 tests only the start of the reply. A refusal ends with status 2,
        // as other bad arguments do.
        if (reply.rfind("ok", 0) != 0) {
            std::fprintf(stderr, "fpm-sim: --handler: %s", reply.c_str());
            return 2;
        }
    }
    if (!sim.pty_path().empty()) std::printf("pty: %s\n", sim.pty_path().c_str());
    if (!o.pty_link.empty()) std::printf("link: %s\n", o.pty_link.c_str());
    // The port is asked of the simulator, not taken from the options, where it may be 0 for "pick
    // a free one".
    if (o.tcp) std::printf("tcp port: %u\n", sim.tcp_port());
    if (o.control_tcp) std::printf("control port: %u\n", sim.control_port());
    std::printf("ready\n");
    // Standard output is fully buffered when it is a pipe; without the flush a parent process
    // waiting for "ready" would see nothing until the program ends.
    std::fflush(stdout);
    int sig = 0;
    // Blocks this thread until one of the signals is pending and takes it without running a
    // handler. Which one came makes no difference.
    sigwait(&stop, &sig);
    sim.stop();
    return 0;
}

}  // namespace

// The order matters: the options are read and settled first, as their errors end the program; then
// the signals are blocked; only then does serve create the Simulator. A status from
// read_command_line, as for --help, ends the run before any of that.
static int sim_main(int argc, char** argv) {
    CommandLine a;
    if (const auto status = read_command_line(a, argc, argv)) return *status;
    settle_modules(a);
    const sigset_t stop = block_stop_signals();
    // The "stop" command takes the same way out as a signal from outside. kill addresses the whole
    // process, so the sigwait in serve receives it whichever thread makes the call; raise would
    // address only the calling thread.
    a.o.on_stop_request = [] { kill(getpid(), SIGTERM); };
    try {
        return serve(a.o, a.handlers, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fpm-sim: %s\n", e.what());
        return 1;
    }
}

// What escapes the program (an allocation that failed, a library of the system that threw) is said, with
// the exit status of a failure, instead of an abort.
int main(int argc, char** argv) {
    try {
        return sim_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fpm-sim: stopped by an unexpected error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fpm-sim: stopped by an unexpected error\n");
    }
    // Reached only from the two handlers above. The exit statuses are thus 0 for a normal end, 1
    // for a failure at run time and 2 for bad arguments.
    return 1;
}
