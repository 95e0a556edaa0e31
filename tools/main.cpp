// SPDX-License-Identifier: Apache-2.0
// fpmctl: the module library from the command line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "tools/cli.hpp"
#include "tools/site.hpp"

using namespace fpmctl;

namespace {

// Stays empty until the name is found in the table, so that an unknown command leads to the
// general help.
std::string g_command;  // for the pointer to help
bool g_json = false;    // --json given: usage errors as a JSON document too

// Names without the dashes, and whether a value follows. run() uses the flag to step over values
// while it looks for the command, so a wrong flag would make it take a value for the command's
// name.
const std::vector<OptionSpec> kCommonOptions = {
    {"port", true},    {"baud", true},     {"tcp", true},           {"network", true}, {"ascii", false},
    {"beacon", false}, {"timeout", true},  {"input-timeout", true}, {"json", false},   {"trace", false},
    {"help", false},   {"version", false}, {"hosts", true},         {"ids", true},     {"jobs", true},
};

// Printed by both tool_help() and command_help(). The defaults in it are plain text, so a default
// changed in the code has to be changed here too.
const char* const kConnectionHelp =
    "Connection (before or after the command):\n"
    "      --port PATH|NAME  serial port: a path, COMn (/dev/ttyS(n-1)) or a name under /dev\n"
    "      --baud N          baud rate of the serial port (default 115200, the module's own)\n"
    "      --tcp HOST:PORT   TCP connection instead (port default 10001)\n"
    "      --network ID      network protocol, to module ID (default: single protocol)\n"
    "      --ascii           ASCII-hex packets\n"
    "      --beacon          TCP through a beacon: longer waits, 256-byte data packets\n"
    "      --timeout MS      time-out of commands that do not wait for a finger (default 2500, 3000\n"
    "                        with --beacon)\n"
    "      --input-timeout MS  how long commands wait for a finger (default 30000)\n"
    "Many modules (each target in an fpmctl process of its own):\n"
    "      --hosts FILE      the targets of FILE, one a line: HOST:PORT (an IPv4 address alone: port\n"
    "                        10001) or a serial port, then optionally id=LIST (network IDs) and baud=N;\n"
    "                        '#' starts a comment\n"
    "      --tcp A,B,...     several TCP targets (--port A,B,... several serial ports)\n"
    "      --ids LIST        network IDs on each line, e.g. 1-8,12; the modules of one line take turns\n"
    "      --jobs N          lines served at once (default: the number of lines, at most 16)\n"
    "                        File names may hold {host}, {id}, {date} and {time}. One line per target and\n"
    "                        a summary (with --json one array); exit status 0 when every target succeeded,\n"
    "                        1 when any failed, 2 for wrong arguments. Confirmations need --yes.\n"
    "Output:\n"
    "      --json            results as JSON on standard output (failures as {\"error\": ...})\n"
    "      --trace           every packet sent and received, on standard error\n"
    "  -h, --help            help for fpmctl, or for the command\n"
    "      --version         the version\n";

void tool_help() {
    std::printf(
        "Usage: fpmctl [OPTION]... COMMAND [ARGUMENT]...\n"
        "Drives a stand-alone fingerprint module over RS-232 or TCP from the command line.\n"
        "Results go to standard output, messages, prompts and progress to standard error.\n\n"
        "Commands:\n");
    for (const auto& c : commands()) std::printf("  %-10s  %s\n", c.name, c.summary);
    std::printf("\n%s", kConnectionHelp);
    std::printf(
        "\n'fpmctl COMMAND --help' tells more about a command.\n\n"
        "Environment:\n"
        "  FPM_PORT   serial port used when neither --port nor --tcp is given\n"
        "  FPM_TCP    HOST:PORT used when neither --port nor --tcp is given\n\n"
        "Exit status:\n"
        "  0 success; 1 the module or the library refused or failed the operation; 2 wrong arguments;\n"
        "  3 the port or connection cannot be opened or the module does not answer; 130 interrupted\n"
        "  (Ctrl+C), 143 ended by SIGTERM.\n");
}

void command_help(const Command& c) {
    std::string summary = c.summary;
    // The same summary stands unchanged in the list of tool_help(); here it becomes a sentence,
    // with a capital and the full stop from the format. The cast is needed because toupper() is
    // undefined for negative char values.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    std::printf("Usage: fpmctl [OPTION]... %s %s\n%s.\n", c.name, c.synopsis, summary.c_str());
    // details must point to a string: an empty one means no further text, and a null pointer would
    // be dereferenced here.
    if (*c.details) std::printf("\n%s", c.details);
    std::printf("\n%s", kConnectionHelp);
}

// Splits at the last colon: "gate:4000" gives host gate and port 4000. Without a colon, substr()
// up to npos takes the whole text as host and the default port applies. ":4000" leaves the host
// empty and is refused.
void take_tcp(LinkSettings& l, const std::string& v) {
    const auto colon = v.rfind(':');
    l.tcp = true;
    l.host = v.substr(0, colon);
    l.tcp_port = colon == std::string::npos ? FPM_DEFAULT_TCP_PORT
                                            : static_cast<int>(parse_number(v.substr(colon + 1), 1, 65535, "TCP port"));
    if (l.host.empty()) throw UsageError("--tcp needs HOST:PORT");
}

// run() calls this twice, for the options before the command and then for those after it. Each
// number has the current setting as its default, so an option that is absent changes nothing and
// the later one wins: "--baud 9600 users --baud 57600" ends at 57600.
void apply_common(Context& ctx, const Args& a) {
    LinkSettings& l = ctx.link;
    if (a.has("port") && a.has("tcp")) throw UsageError("give either --port or --tcp");
    if (a.has("port")) {
        l.port = a.value("port");
        // Takes back a TCP target set by the earlier call, be it from --tcp or from FPM_TCP.
        l.tcp = false;
        l.given = true;
    }
    if (a.has("tcp")) {
        take_tcp(l, a.value("tcp"));
        l.given = true;
    }
    // A variable that is set but empty counts as not set. A target found here also marks the link
    // as given, so the second call skips this block and 'db check' goes on to ask the module.
    if (!l.given) {
        const char* port = std::getenv("FPM_PORT");
        const char* tcp = std::getenv("FPM_TCP");
        if (port && *port && tcp && *tcp) throw UsageError("both FPM_PORT and FPM_TCP are set; give --port or --tcp");
        // The comma joins both assignments under the one condition.
        if (port && *port) l.port = port, l.given = true;
        if (tcp && *tcp) take_tcp(l, tcp), l.given = true;
    }
    l.baud = static_cast<int>(a.number("baud", l.baud, 1, 4000000));
    if (a.has("network")) {
        l.network = true;
        l.module_id = static_cast<int>(a.number("network", 0, 0, 0xFFFF));
    }
    // Switches add up over the two calls: they can be turned on in either place, but not off
    // again.
    l.ascii = l.ascii || a.has("ascii");
    l.beacon = l.beacon || a.has("beacon");
    l.timeout = static_cast<int>(a.number("timeout", l.timeout, 1, 600000));
    l.input_timeout = static_cast<int>(a.number("input-timeout", l.input_timeout, 1, 3600000));
    ctx.json = ctx.json || a.has("json");
    ctx.trace = ctx.trace || a.has("trace");
}

int run(int argc, char** argv) {
    std::vector<std::string> tokens(argv + 1, argv + argc);
    // Looked up in the raw words before anything is parsed, because the parsing itself can throw a
    // UsageError and main() must know by then whether to print JSON. Words after "--" are not
    // options.
    for (const auto& t : tokens) {
        if (t == "--") break;
        if (t == "--json") g_json = true;
    }
    // The options before the command.
    std::size_t at = 0;
    std::vector<std::string> head;
    // Ends at the first word without a leading dash, which is the command. In "--baud 9600 users"
    // the 9600 goes into head together with its option, and users remains as the command.
    while (at < tokens.size() && !tokens[at].empty() && tokens[at][0] == '-') {
        head.push_back(tokens[at]);
        // A short option such as -h gives an empty name, which matches no entry and so takes no
        // value with it.
        const std::string name = tokens[at].rfind("--", 0) == 0 ? tokens[at].substr(2) : "";
        ++at;
        for (const auto& s : kCommonOptions)
            if (name == s.name && s.takes_value && at < tokens.size()) head.push_back(tokens[at++]);
    }
    Context ctx;
    const Args global(head, kCommonOptions, "");
    if (global.has("version")) {
        std::printf("fpmctl %s\n", FPM_VERSION);
        return kExitOk;
    }
    if (at >= tokens.size()) {
        if (global.has("help")) return tool_help(), kExitOk;
        throw UsageError("no command given");
    }
    std::string name = tokens[at++];
    // "help users" is turned into "users --help" and goes the normal way below. The name has to be
    // copied before tokens is replaced.
    if (name == "help") {
        if (at >= tokens.size()) return tool_help(), kExitOk;
        name = tokens[at];
        tokens = {"--help"};
        at = 0;
    }
    // Points into the table of commands() and is used after the loop, so that table must outlive
    // this function.
    const Command* cmd = nullptr;
    for (const auto& c : commands())
        if (name == c.name) cmd = &c;
    if (cmd == nullptr) throw UsageError("unknown command '" + name + "'");
    g_command = name;
    // The common options are accepted after the command too, beside the command's own.
    std::vector<OptionSpec> known = kCommonOptions;
    known.insert(known.end(), cmd->options.begin(), cmd->options.end());
    const Args args(std::vector<std::string>(tokens.begin() + static_cast<long>(at), tokens.end()), known, name);
    if (global.has("help") || args.has("help")) return command_help(*cmd), kExitOk;
    // Gets the words as they were typed, not the split ones, and returns before the link settings
    // of a single target are applied.
    if (names_many_targets(global, args))
        return run_targets(std::vector<std::string>(argv + 1, argv + argc), global, args, *cmd);
    apply_common(ctx, global);
    apply_common(ctx, args);
    // Both are installed before the command runs, because the command opens the link itself, as
    // db_check() does with ctx.connect().
    if (ctx.trace) install_trace();
    install_signal_handling();
    const int code = cmd->run(ctx, args);
    // The command may have used a serial port, a socket or no link, so both are closed whichever
    // it was. Its exit status is kept from before.
    FPM_CloseCommPort();
    FPM_CloseSocket();
    return code;
}

}  // namespace

// Turns every exception into a message and an exit status. The handler for bad_alloc has to stand
// before the one for std::exception, its base class, which would otherwise catch it.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        // Gives "Try 'fpmctl users --help'." once the command is known and "Try 'fpmctl --help'."
        // before. The joined string is a temporary that lives until fprintf() has returned.
        std::fprintf(stderr, "fpmctl: %s\nTry 'fpmctl %s--help'.\n", e.what(),
                     g_command.empty() ? "" : (g_command + " ").c_str());
        if (g_json) {
            Json j;
            // The code is null as there is none from the library; "usage" marks the error as one
            // of the arguments.
            j["error"] = {{"code", nullptr}, {"message", e.what()}, {"usage", true}};
            if (!g_command.empty()) j["error"]["command"] = g_command;
            std::cout << json_document(j).dump(2) << std::endl;
        }
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "fpmctl: out of memory; the command was not completed\n");
        return kExitFailed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fpmctl: internal error: %s; the command was not completed\n", e.what());
        return kExitFailed;
    } catch (...) {
        std::fprintf(stderr, "fpmctl: internal error; the command was not completed\n");
        return kExitFailed;
    }
}
