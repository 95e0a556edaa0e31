// SPDX-License-Identifier: Apache-2.0
// The frame every fpmctl command runs in: its arguments, the link to the module, results on standard
// output (text or --json), messages, prompts and progress on standard error, and Ctrl+C.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/progress.h"

namespace fpmctl {

using Json = nlohmann::ordered_json;

// Exit status of the program.
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,        // the module or the library refused or failed the operation
    kExitUsage = 2,         // wrong arguments
    kExitLink = 3,          // the port or connection cannot be opened, or the module does not answer
    kExitInterrupted = 130  // Ctrl+C (SIGTERM: 143, 128 + the signal)
};

// A mistake in the arguments: printed with a pointer to --help, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    const char* name;  // without the leading "--"
    bool takes_value;
};

// The arguments of one command: options (each may be given more than once) and the rest in order.
class Args {
public:
    Args() = default;
    // Parses tokens against the known options; "--" ends the options. Throws UsageError.
    Args(const std::vector<std::string>& tokens, const std::vector<OptionSpec>& known, const std::string& command);
    bool has(const std::string& name) const { return options_.count(name) != 0; }
    std::string value(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positional() const { return positional_; }
    // The number in option name (decimal or 0x-hexadecimal), within [min, max]; fallback when absent.
    long long number(const std::string& name, long long fallback, long long min, long long max) const;

private:
    std::map<std::string, std::vector<std::string>> options_;
    std::vector<std::string> positional_;
};

// A number from text (decimal or 0x-hexadecimal) within [min, max]; what names it in the message.
long long parse_number(const std::string& text, long long min, long long max, const std::string& what);

// How the module is reached.
struct LinkSettings {
    bool tcp = false;
    std::string port;  // serial port path or name
    int baud = 115200;
    std::string host;  // TCP
    int tcp_port = 0;
    bool network = false;
    int module_id = 0;
    bool ascii = false;
    bool beacon = false;
    int timeout = -1;        // generic command time-out, ms (-1: the link timing's own)
    int input_timeout = -1;  // finger and card waits, ms (-1: the library's)
    bool given = false;      // a port or connection was named (options or environment)
};

// Version of the layout of fpmctl's JSON documents; every document carries it as "schema", first.
// Raise it when a field changes meaning or goes away (adding fields keeps it).
constexpr int kJsonSchema = 1;

// The document to print for `body` (an object): "schema" first, then the body's fields.
Json json_document(const Json& body);

class Context {
public:
    LinkSettings link;
    bool json = false;
    bool trace = false;
    bool connected = false;

    // Opens the link named by the settings, applies timing and protocol and checks that a module
    // answers. Returns kExitOk or the exit status after the message was printed.
    int connect();
    // Where the link goes, e.g. "/dev/ttyUSB0 at 115200 baud, single protocol, binary packets".
    std::string describe_link() const;

    // Reports a library return code: the windowed tool's text on standard error (with what to check
    // when the module did not answer) and, with --json, {"error": ...} on standard output. Returns the
    // exit status.
    int fail(int rc, const std::string& what = "");
    // Reports a failure of fpmctl's own (no return code). Returns kExitFailed.
    int fail_text(const std::string& text);
    // Prints a result: the JSON document with --json, otherwise the text (a newline is added).
    void result(const Json& json, const std::string& text);
    // A message for the operator on standard error (prompts, notices).
    void note(const std::string& text) const;
    // Asks for confirmation of a destructive step: true with --yes; otherwise asks on a terminal and
    // refuses elsewhere.
    bool confirm(bool yes, const std::string& warning);
};

// A secret of `size` bytes (at most 64) written as hexadecimal digits: from the file named by the option
// `file_option` (refused when others may read or write it, as ssh refuses such a key file), else from the
// terminal without echo after `prompt`, else one line of standard input; never from the command line. It
// is read byte by byte into fixed buffers, which are wiped. False with `error` (naming `what`, e.g.
// "password") when it cannot be read or is not that many digits.
bool read_hex_secret(const Args& a, const std::string& file_option, const std::string& prompt, const std::string& what,
                     uint8_t* out, std::size_t size, std::string& error);

// IPv4 dotted text of a host name or address; false when it cannot be resolved.
bool resolve_host(const std::string& host, std::string& dotted);

// The text of a message number (never nullptr).
std::string text_of(int number);

// Packets as they cross the line, on standard error ("Send:    40 05 ...").
void install_trace();

// Ctrl+C and SIGTERM. By default they end the program at once; inside a FingerWait they send the
// cancel to the module (a second one ends the program), inside a StopLoop they ask the loop to stop.
// Installs the library's send observer (which also draws the trace of install_trace).
void install_signal_handling();

class FingerWait {
public:
    // Prints the prompt (a message number) and arms the cancel. A Ctrl+C that comes before the waiting
    // command's request went out holds the cancel back until it has (the send observer tells); a wait
    // that ends before anything went out ends the program instead.
    FingerWait(Context& ctx, int prompt);
    ~FingerWait();
    FingerWait(const FingerWait&) = delete;
    FingerWait& operator=(const FingerWait&) = delete;
    // After the command returned: true when Ctrl+C sent the cancel (the command then normally ended
    // with FPM_ERR_CANCELED); the cancel's own answer has been read and dropped.
    bool cancelled_by_operator();
};

// A command that changes the module in several steps: while one lives, the first SIGINT or SIGTERM
// only asks the command to stop at the next point where the module is in a state it can report (a
// second one ends the program at once). The command checks stop_requested() between its steps, puts
// back what it changed, says what the module holds and returns exit_status().
class Steps {
public:
    Steps();
    ~Steps();
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    bool stop_requested() const;
    // 128 + the signal that asked to stop (130 for SIGINT, 143 for SIGTERM).
    int exit_status() const;
};

// A loop that may be stopped (comm-test): the same guard, checked between tries.
using StopLoop = Steps;

// A progress bar on standard error while a long transfer runs, when standard error is a terminal.
class Progress {
public:
    enum Source { kUsers, kTransfers, kJob };
    // kUsers follows the library's user-by-user reports (the backup of the store), kTransfers the raw
    // blocks and data packets (images, firmware), kJob only what a procedure of jobs/ reports through
    // job(). With kUsers the user-info callback is installed also when no bar is drawn.
    Progress(const std::string& label, Source source);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // For a procedure of jobs/: its steps draw the bar, and it is cancelled at its next boundary once
    // a Steps guard was asked to stop (the first SIGINT or SIGTERM).
    fpmjobs::Progress job() const;
};

// The commands. Each checks its arguments, then opens the link (Context::connect) where it needs one.
struct Command {
    const char* name;
    const char* synopsis;  // arguments after the name
    const char* summary;   // one line for the tool's help
    const char* details;   // the command's help, after the synopsis
    std::vector<OptionSpec> options;
    int (*run)(Context& ctx, const Args& args);
};

const std::vector<Command>& commands();

}  // namespace fpmctl
