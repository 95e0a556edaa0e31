// SPDX-License-Identifier: Apache-2.0
#include "tools/cli.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <thread>

#include "fpm/fpm.h"
#include "texts/strings.hpp"

namespace fpmctl {

// ---------------------------------------------------------------------------------------------------
// Arguments

Args::Args(const std::vector<std::string>& tokens, const std::vector<OptionSpec>& known, const std::string& command) {
    auto spec_of = [&](const std::string& name) -> const OptionSpec* {
        for (const auto& s : known)
            if (name == s.name) return &s;
        return nullptr;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (options_end || t.size() < 2 || t[0] != '-') {
            positional_.push_back(t);
            continue;
        }
        if (t[1] != '-' && t != "-h" && t != "-o")
            throw UsageError("unknown option '" + t + "' (options are long: --name)");
        if (t == "--") {
            options_end = true;
            continue;
        }
        std::string name = t == "-h" ? "help" : t == "-o" ? "output" : t.substr(2);
        std::string value;
        bool inline_value = false;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inline_value = true;
        }
        const OptionSpec* s = spec_of(name);
        if (s == nullptr)
            throw UsageError("unknown option '--" + name + "'" + (command.empty() ? "" : " for '" + command + "'"));
        if (s->takes_value && !inline_value) {
            if (i + 1 >= tokens.size()) throw UsageError("option '--" + name + "' needs a value");
            value = tokens[++i];
        } else if (!s->takes_value && inline_value) {
            throw UsageError("option '--" + name + "' takes no value");
        }
        options_[name].push_back(value);
    }
}

std::string Args::value(const std::string& name, const std::string& fallback) const {
    auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second.back();
}

std::vector<std::string> Args::values(const std::string& name) const {
    auto it = options_.find(name);
    return it == options_.end() ? std::vector<std::string>{} : it->second;
}

long long Args::number(const std::string& name, long long fallback, long long min, long long max) const {
    if (!has(name)) return fallback;
    return parse_number(value(name), min, max, "--" + name);
}

long long parse_number(const std::string& text, long long min, long long max, const std::string& what) {
    const char* s = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = 0;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        const unsigned long long u = std::strtoull(s + 2, &end, 16);
        if (u > static_cast<unsigned long long>(max)) errno = ERANGE;
        v = static_cast<long long>(u);
        if (end == s + 2) end = nullptr;
    } else {
        v = std::strtoll(s, &end, 10);
        if (end == s) end = nullptr;
    }
    if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || v < min || v > max)
        throw UsageError("bad " + what + " '" + text + "' (a number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ")");
    return v;
}

// ---------------------------------------------------------------------------------------------------
// Messages and results

std::string text_of(int number) {
    const char* t = orv::message_text(number);
    return t ? t : orv::message_text(60000);
}

namespace {

bool is_no_answer(int rc) {
    return rc == FPM_ERR_SERIAL_READ || rc == FPM_ERR_SERIAL_READ_INCOMPLETE || rc == FPM_ERR_SOCKET_READ ||
           rc == FPM_ERR_SOCKET_READ_INCOMPLETE;
}

bool is_link_failure(int rc) {
    // A checksum error (also of a file) is not counted among them.
    return (rc <= FPM_ERR_PORT && rc > FPM_ERR_PACKET) ||
           (rc <= FPM_ERR_SOCKET_INIT && rc >= FPM_ERR_SOCKET_WRITE_INCOMPLETE);
}

}  // namespace

std::string Context::describe_link() const {
    std::string s = link.tcp ? link.host + ":" + std::to_string(link.tcp_port)
                             : link.port + " at " + std::to_string(link.baud) + " baud";
    // Once connected the library's protocol counts: a parameter written may have switched it.
    const bool network = connected ? FPM_GetProtocol() == FPM_PROTOCOL_NETWORK : link.network;
    const int id = connected ? FPM_GetModuleID() : link.module_id;
    s += network ? ", network protocol, module ID " + std::to_string(id) : ", single protocol";
    s += link.ascii ? ", ASCII packets" : ", binary packets";
    return s;
}

Json json_document(const Json& body) {
    Json doc{{"schema", kJsonSchema}};
    if (body.is_object()) {
        for (auto it = body.begin(); it != body.end(); ++it)
            if (it.key() != "schema") doc[it.key()] = it.value();
    } else {
        doc["result"] = body;
    }
    return doc;
}

int Context::fail(int rc, const std::string& what) {
    const std::string text = text_of(orv::message_for_code(rc, connected));
    std::fprintf(stderr, "fpmctl: %s%s\n", what.empty() ? "" : (what + ": ").c_str(), text.c_str());
    if (is_no_answer(rc)) {
        std::fprintf(stderr, "fpmctl: no answer from a module on %s.\n", describe_link().c_str());
        std::fprintf(stderr, "  Check %sthe protocol and module ID (--network ID) and ASCII mode (--ascii);\n",
                     link.tcp ? "" : "the baud rate (--baud), ");
        std::fprintf(stderr, "  'fpmctl %s%s search' finds the settings the module answers to.\n",
                     link.tcp ? "--tcp " : "--port ",
                     link.tcp ? (link.host + ":" + std::to_string(link.tcp_port)).c_str() : link.port.c_str());
    }
    if (json) {
        Json j;
        j["error"] = {{"code", rc}, {"message", text}};
        std::cout << json_document(j).dump(2) << std::endl;
    }
    return is_link_failure(rc) ? kExitLink : kExitFailed;
}

int Context::fail_text(const std::string& text) {
    std::fprintf(stderr, "fpmctl: %s\n", text.c_str());
    if (json) {
        Json j;
        j["error"] = {{"code", nullptr}, {"message", text}};
        std::cout << json_document(j).dump(2) << std::endl;
    }
    return kExitFailed;
}

void Context::result(const Json& j, const std::string& text) {
    if (json) std::cout << json_document(j).dump(2) << std::endl;
    else if (!text.empty()) std::cout << text << (text.back() == '\n' ? "" : "\n") << std::flush;
}

void Context::note(const std::string& text) const { std::fprintf(stderr, "%s\n", text.c_str()); }

bool Context::confirm(bool yes, const std::string& warning) {
    if (yes) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
        fail_text(warning + ": not done without --yes");
        return false;
    }
    std::fprintf(stderr, "%s. Continue? [y/N] ", warning.c_str());
    std::string answer;
    std::getline(std::cin, answer);
    if (answer == "y" || answer == "Y" || answer == "yes") return true;
    fail_text("not confirmed; nothing done");
    return false;
}

// ---------------------------------------------------------------------------------------------------
// The link

bool resolve_host(const std::string& host, std::string& dotted) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
    char buf[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
    const bool ok = inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf) != nullptr;
    freeaddrinfo(res);
    if (ok) dotted = buf;
    return ok;
}

int Context::connect() {
    if (!link.given)
        throw UsageError(
            "no module given: use --port PATH or --tcp HOST:PORT (or set FPM_PORT or FPM_TCP);\n"
            "'fpmctl search' looks for a module on the serial ports");
    int rc = FPM_OK;
    if (link.tcp) {
        std::string address;
        if (!resolve_host(link.host, address)) return fail_text("cannot resolve host '" + link.host + "'"), kExitLink;
        rc = FPM_InitSocket(address.c_str(), link.tcp_port, link.ascii ? 1 : 0);
        if (rc != FPM_OK) return fail(rc, link.host + ":" + std::to_string(link.tcp_port));
    } else {
        rc = FPM_InitCommPort(link.port.c_str(), link.baud, link.ascii ? 1 : 0);
        if (rc != FPM_OK) {
            FPM_CloseCommPort();
            return fail(rc, link.port);
        }
    }
    // The link timing of the windowed tool: a beacon on TCP wants longer waits and smaller packets.
    const bool beacon = link.tcp && link.beacon;
    FPM_SetNetworkDelay(beacon ? 80 : 40);
    FPM_SetGenericCommandTimeout(link.timeout >= 0 ? link.timeout : (beacon ? 3000 : 2500));
    FPM_SetDefaultPacketSize(beacon ? 256 : 4096);
    if (link.input_timeout >= 0) FPM_SetInputCommandTimeout(link.input_timeout);
    FPM_SetProtocol(link.network ? FPM_PROTOCOL_NETWORK : FPM_PROTOCOL_SINGLE, link.network ? link.module_id : 0);
    FPM_Reconnect();
    // Any answer to the system check, whatever its result byte, means a module listens.
    uint32_t param = 0, size = 0;
    uint8_t flag = 0;
    rc = FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag);
    if (rc != FPM_OK) return fail(rc);
    connected = true;
    return kExitOk;
}

// ---------------------------------------------------------------------------------------------------
// Packet trace

namespace {

int trace_packet(const char* head, const uint8_t* p) {
    const int n = p[0] == FPM_NETWORK_PACKET_START_CODE ? FPM_NETWORK_PACKET_SIZE : FPM_PACKET_SIZE;
    char line[8 + 9 + 3 * FPM_NETWORK_PACKET_SIZE + 2];
    int at = std::snprintf(line, sizeof line, "%s", head);
    for (int i = 0; i < n; ++i)
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), i ? " %02x" : "%02x", p[i]);
    std::fprintf(stderr, "%s\n", line);
    return 0;
}

int trace_receive(const uint8_t* p) { return trace_packet("Receive: ", p); }

std::atomic<bool> g_trace{false};

// The finger or card wait in progress (see FingerWait), as the send observer, the signal thread and the
// waiting command see it.
enum WaitState {
    kNoWait,      // no wait
    kArmed,       // FingerWait lives; its request has not gone out yet
    kSent,        // the request has gone out: a cancel now reaches the waiting command
    kCancelling,  // the signal thread is writing the cancel
    kCancelled    // the cancel went out; its answer follows the command's own
};
std::atomic<int> g_wait{kNoWait};

int command_of(const uint8_t* p) {
    return static_cast<int>(p[0] == FPM_NETWORK_PACKET_START_CODE ? FPM_GetNetworkPacketValue(FPM_FIELD_COMMAND, p)
                                                                  : FPM_GetPacketValue(FPM_FIELD_COMMAND, p));
}

// The one send observer: the trace, and the moment a waiting command's request goes out. The calls
// that wait may read a parameter first; the request is the first other packet. The library calls
// this with its send lock held (a cancel cannot pass it), so it only notes and never waits.
int on_sent(const uint8_t* p) {
    if (g_trace.load()) trace_packet("Send:    ", p);
    int armed = kArmed;
    if (command_of(p) != FPM_CMD_READ_PARAMETER) g_wait.compare_exchange_strong(armed, kSent);
    return 0;
}

}  // namespace

void install_trace() {
    g_trace = true;
    FPM_SetSendPacketCallback(on_sent);
    FPM_SetReceivePacketCallback(trace_receive);
}

// ---------------------------------------------------------------------------------------------------
// Ctrl+C

namespace {

enum Mode { kLeave, kCancelFinger, kStop };
std::atomic<int> g_mode{kLeave};
std::atomic<bool> g_stop{false};
std::atomic<int> g_stop_signal{0};  // the signal that asked a Steps guard to stop
std::atomic<bool> g_bar_shown{false};

[[noreturn]] void end_at_once(int sig) {
    if (g_bar_shown.load()) (void)!write(STDERR_FILENO, "\n", 1);
    _exit(128 + sig);
}

// Ctrl+C during a finger or card wait: the module's cancel, once the waiting command's request has gone
// out. Sent before it, the cancel would find nothing to stop, and the command would take the cancel's
// answer for its own (an identification of user 0). Meanwhile a second signal ends the program, and so
// does a wait that ends before its request went out (nothing is waiting on the module then).
void cancel_once_sent(const sigset_t& set, int sig) {
    const timespec tick{0, 10 * 1000 * 1000};
    for (;;) {
        int sent = kSent;
        if (g_wait.compare_exchange_strong(sent, kCancelling)) {
            // The waiting command receives its own (cancelled) answer.
            const int rc = FPM_Cancel(0);
            g_wait = rc == FPM_OK ? kCancelled : kSent;
            g_wait.notify_all();
            return;
        }
        if (sent != kArmed) {
            if (sent == kNoWait) end_at_once(sig);
            return;  // cancelled already
        }
        const int again = sigtimedwait(&set, nullptr, &tick);
        if (again > 0) end_at_once(again);
    }
}

void signal_loop(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        const int mode = g_mode.load();
        if (mode == kCancelFinger && g_wait.load() != kCancelled) {
            cancel_once_sent(set, sig);
            continue;
        }
        if (mode == kStop && !g_stop.exchange(true)) {
            g_stop_signal = sig;
            continue;
        }
        end_at_once(sig);
    }
}

// Ends the wait for the signal thread; returns the state it ended in. A cancel being written is let
// finish first, so its answer is known to follow.
int end_wait() {
    int state = g_wait.load();
    for (;;) {
        if (state == kCancelling) {
            g_wait.wait(kCancelling);
            state = g_wait.load();
        } else if (g_wait.compare_exchange_weak(state, kNoWait)) {
            return state;
        }
    }
}

}  // namespace

void install_signal_handling() {
    FPM_SetSendPacketCallback(on_sent);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(signal_loop, set).detach();
}

FingerWait::FingerWait(Context& ctx, int prompt) {
    ctx.note(text_of(prompt));
    g_wait = kArmed;
    g_mode = kCancelFinger;
}

FingerWait::~FingerWait() {
    g_mode = kLeave;
    end_wait();
}

bool FingerWait::cancelled_by_operator() {
    g_mode = kLeave;
    if (end_wait() != kCancelled) return false;
    // The cancel's own answer follows the cancelled command's; read it so it does not linger.
    uint8_t packet[FPM_NETWORK_PACKET_SIZE];
    if (FPM_GetProtocol() == FPM_PROTOCOL_NETWORK) FPM_ReceiveNetworkPacket(packet, 1000);
    else FPM_ReceivePacket(packet, 1000);
    return true;
}

Steps::Steps() {
    g_stop = false;
    g_stop_signal = 0;
    g_mode = kStop;
}
Steps::~Steps() { g_mode = kLeave; }
bool Steps::stop_requested() const { return g_stop.load(); }
int Steps::exit_status() const {
    const int sig = g_stop_signal.load();
    return 128 + (sig > 0 ? sig : SIGINT);
}

// ---------------------------------------------------------------------------------------------------
// Progress

namespace {

std::string g_bar_label;
std::atomic<int> g_bar_percent{-1};

void draw(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (g_bar_percent.exchange(percent) == percent) return;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r%s [%s] %3d%%", g_bar_label.c_str(), bar.c_str(), percent);
    std::fflush(stderr);
    g_bar_shown = true;
}

std::atomic<bool> g_draw{false};

// Whether a Steps guard was asked to stop.
bool stop_asked() { return g_mode.load() == kStop && g_stop.load(); }

// Non-zero asks a database load to stop before the next user (see Steps).
int on_index(int index, int count) {
    if (g_draw.load() && count > 0) draw(static_cast<int>((index * 100LL + 100) / count));
    return stop_asked() ? 1 : 0;
}

int on_bytes(int sofar, int total) {
    if (total > 0) draw(static_cast<int>(static_cast<long long>(sofar) * 100 / total));
    return 0;
}

}  // namespace

Progress::Progress(const std::string& label, Source source) {
    const bool terminal = isatty(STDERR_FILENO);
    g_draw = terminal;
    if (source == kUsers) FPM_SetUserInfoCallback(on_index);
    if (!terminal) return;
    g_bar_label = label;
    g_bar_percent = -1;
    if (source == kUsers) {
        FPM_SetUserInfoCallback(on_index);
    } else if (source == kTransfers) {
        FPM_SetSendDataPacketCallback(on_index);
        FPM_SetReceiveDataPacketCallback(on_index);
        FPM_SetSendRawDataCallback(on_bytes);
        FPM_SetReceiveRawDataCallback(on_bytes);
    }
}

fpmjobs::Progress Progress::job() const {
    fpmjobs::Progress p;
    p.cancelled = stop_asked;
    // A procedure reports the step it starts (done of total) and total of total at the end.
    p.step = [](int done, int total) {
        if (g_draw.load() && total > 0) draw(static_cast<int>(done * 100LL / total));
    };
    return p;
}

Progress::~Progress() {
    g_draw = false;
    FPM_SetUserInfoCallback(nullptr);
    FPM_SetSendDataPacketCallback(nullptr);
    FPM_SetReceiveDataPacketCallback(nullptr);
    FPM_SetSendRawDataCallback(nullptr);
    FPM_SetReceiveRawDataCallback(nullptr);
    if (g_bar_shown.exchange(false)) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

}  // namespace fpmctl
