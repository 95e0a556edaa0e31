// SPDX-License-Identifier: Apache-2.0
// One command against many modules. The library holds one link per process, so every target runs in an
// fpmctl process of its own; targets on separate links run side by side, the modules of one multi-drop
// line one after the other (they share the wire). Results come back as one line per target as each
// finishes and a summary, or with --json as one array with an entry per target.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "fpm/fpm.h"
#include "tools/site.hpp"

extern char** environ;

namespace fpmctl {
namespace {

constexpr int kDefaultJobsLimit = 16;

struct Target {
    bool tcp = false;
    std::string host;  // TCP
    int tcp_port = FPM_DEFAULT_TCP_PORT;
    std::string port;  // serial
    int baud = -1;     // -1: as the command line says
    int id = -1;       // network ID; -1: as the command line says
    std::string name;  // "HOST:PORT" or the serial port, with "#ID"
    std::string line() const { return tcp ? host + ":" + std::to_string(tcp_port) : port; }
    // The wire the target is on, as the library opens it: COM1 and /dev/ttyS0 are one line.
    std::string wire() const {
        if (tcp || port.empty() || port[0] == '/') return line();
        if (port.size() > 3 && port.compare(0, 3, "COM") == 0 &&
            port.find_first_not_of("0123456789", 3) == std::string::npos)
            return "/dev/ttyS" + std::to_string(std::strtol(port.c_str() + 3, nullptr, 10) - 1);
        return "/dev/" + port;
    }
};

// A dotted IPv4 address (a TCP target even without a port).
bool dotted_address(const std::string& s) {
    int dots = 0;
    for (char c : s) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// "HOST:PORT" is a TCP target, anything else (a path, COMn, a name under /dev) a serial port.
Target target_of(const std::string& text, bool tcp, const std::string& where) {
    Target t;
    if (text.empty()) throw UsageError(where + "an empty target");
    t.tcp = tcp;
    if (tcp) {
        const auto colon = text.rfind(':');
        t.host = text.substr(0, colon);
        if (colon != std::string::npos)
            t.tcp_port = static_cast<int>(parse_number(text.substr(colon + 1), 1, 65535, where + "TCP port"));
        if (t.host.empty()) throw UsageError(where + "'" + text + "' needs HOST:PORT");
    } else {
        t.port = text;
    }
    return t;
}

// One target a line: HOST:PORT or a serial port, then optionally id=LIST (a network ID, or several
// on a multi-drop line) and baud=N, in any order; '#' starts a comment.
std::vector<std::pair<Target, std::vector<int>>> read_hosts(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw UsageError("cannot read the hosts file " + file);
    std::vector<std::pair<Target, std::vector<int>>> out;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::vector<std::string> words;
        std::string w;
        for (char c : line + " ") {
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!w.empty()) words.push_back(w);
                w.clear();
            } else {
                w += c;
            }
        }
        if (words.empty()) continue;
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const std::string& first = words[0];
        Target t = target_of(first, first[0] != '/' && (first.find(':') != std::string::npos || dotted_address(first)),
                             where);
        std::vector<int> ids;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string& f = words[i];
            if (f.rfind("id=", 0) == 0) {
                ids = parse_id_list(f.substr(3));
            } else if (f.rfind("baud=", 0) == 0) {
                if (t.tcp) throw UsageError(where + "baud= applies to a serial port");
                t.baud = static_cast<int>(parse_number(f.substr(5), 1, 4000000, where + "baud rate"));
            } else {
                throw UsageError(where + "unknown field '" + f + "' (id=LIST, baud=N)");
            }
        }
        out.emplace_back(t, ids);
    }
    if (out.empty()) throw UsageError("the hosts file " + file + " names no target");
    return out;
}

std::vector<Target> targets_of(const Args& global, const Args& args) {
    auto value = [&](const char* name) { return args.has(name) ? args.value(name) : global.value(name); };
    auto has = [&](const char* name) { return global.has(name) || args.has(name); };
    if (has("hosts") && (has("tcp") || has("port"))) throw UsageError("give either --hosts or --tcp/--port");
    if (has("tcp") && has("port")) throw UsageError("give either --port or --tcp");
    if (has("ids") && has("network")) throw UsageError("give either --network or --ids");
    std::vector<std::pair<Target, std::vector<int>>> lines;
    if (has("hosts")) {
        lines = read_hosts(value("hosts"));
    } else {
        std::string list = value(has("tcp") ? "tcp" : "port");
        bool tcp = has("tcp");
        if (!has("tcp") && !has("port")) {
            const char* p = std::getenv("FPM_PORT");
            const char* t = std::getenv("FPM_TCP");
            if (p && *p && t && *t) throw UsageError("both FPM_PORT and FPM_TCP are set; give --port or --tcp");
            if (t && *t) list = t, tcp = true;
            else if (p && *p) list = p;
            else throw UsageError("no module given: use --hosts FILE, --tcp HOST:PORT,... or --port PATH,...");
        }
        for (const auto& one : split(list, ','))
            lines.emplace_back(target_of(one, tcp, tcp ? "--tcp: " : "--port: "), std::vector<int>{});
    }
    const std::vector<int> ids = has("ids") ? parse_id_list(value("ids")) : std::vector<int>{};
    std::vector<Target> out;
    std::set<std::string> seen;
    for (auto& [t, own] : lines) {
        const std::vector<int>& use = own.empty() ? ids : own;
        std::vector<int> each = use.empty() ? std::vector<int>{-1} : use;
        for (int id : each) {
            Target x = t;
            x.id = id;
            x.name = x.line() + (id >= 0 ? "#" + std::to_string(id) : "");
            if (!seen.insert(x.name).second) throw UsageError("the target " + x.name + " is named twice");
            out.push_back(x);
        }
    }
    return out;
}

// A file-system-safe form of the target's line for {host}: "127.0.0.1-10001", "ttyUSB0".
std::string host_key(const Target& t) {
    std::string s = t.tcp ? t.host + "-" + std::to_string(t.tcp_port) : t.port.substr(t.port.find_last_of('/') + 1);
    for (char& c : s)
        if (c == '/' || c == ':' || c == ' ') c = '-';
    return s;
}

std::string substitute(std::string s, const Target& t, const std::string& date, const std::string& time) {
    const std::pair<std::string, std::string> pats[] = {
        {"{host}", host_key(t)}, {"{id}", std::to_string(t.id < 0 ? 0 : t.id)}, {"{date}", date}, {"{time}", time}};
    for (const auto& [p, v] : pats)
        for (std::size_t at = s.find(p); at != std::string::npos; at = s.find(p, at + v.size()))
            s.replace(at, p.size(), v);
    return s;
}

// The positional argument that names the file a command writes, or -1.
int written_file(const std::string& command, const std::vector<std::string>& pos) {
    const std::string sub = pos.empty() ? "" : pos[0];
    if ((command == "db" && sub == "save") || (command == "config" && sub == "save") || command == "image" ||
        (command == "template" && sub == "scan") || (command == "usermem" && sub == "read"))
        return 1;
    if (command == "template" && sub == "read") return 2;
    return -1;
}

// Commands that work on files only have nothing to run on many modules.
bool without_module(const std::string& command, const std::vector<std::string>& pos) {
    const std::string sub = pos.empty() ? "" : pos[0];
    return (command == "param" && sub == "list") || (command == "config" && sub == "show") ||
           (command == "db" && sub != "check" && is_db_file_command(sub));
}

struct Run {
    Target target;
    std::vector<std::string> argv;
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string stdout_text, err_partial, message;
    int status = -1;  // -1: not run
    bool started = false, done = false;
};

// The lines of a run's standard error as they come: the first "fpmctl: " line is the target's message,
// every other line goes on to this program's standard error with the target's name in front.
void take_stderr(Run& r, const char* data, std::size_t n, bool flush) {
    r.err_partial.append(data, n);
    std::size_t nl;
    while ((nl = r.err_partial.find('\n')) != std::string::npos || (flush && !r.err_partial.empty())) {
        std::string line = r.err_partial.substr(0, nl);
        r.err_partial.erase(0, nl == std::string::npos ? std::string::npos : nl + 1);
        if (r.message.empty() && line.rfind("fpmctl: ", 0) == 0) {
            r.message = line.substr(8);
            continue;
        }
        std::fprintf(stderr, "%s: %s\n", r.target.name.c_str(), line.c_str());
    }
}

bool start(Run& r, const std::string& exe) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setsigdefault(&at, &defaults);
    // A group of its own: Ctrl+C reaches this program, which passes it on once.
    posix_spawnattr_setpgroup(&at, 0);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (auto& a : r.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&r.pid, exe.c_str(), &fa, &at, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        r.pid = -1;
        return false;
    }
    r.out = out[0];
    r.err = err[0];
    r.started = true;
    return true;
}

std::string one_line(const std::string& text) {
    std::string s;
    bool space = false;
    for (char c : text) {
        if (c == '\n') {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            if (!s.empty() && s.back() != ';') s += ";";
            space = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            space = true;
        } else {
            if (space && !s.empty()) s += ' ';
            space = false;
            s += c;
        }
    }
    while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
    if (s.size() > 160) s = s.substr(0, 157) + "...";
    return s;
}

Json entry_of(const Run& r) {
    Json j{{"target", r.target.name}};
    if (r.target.tcp) j["tcp"] = r.target.line();
    else j["port"] = r.target.port;
    j["module_id"] = r.target.id < 0 ? Json(nullptr) : Json(r.target.id);
    j["status"] = r.started ? Json(r.status) : Json(nullptr);
    if (!r.started) {
        j["error"] = {{"code", nullptr}, {"message", r.message.empty() ? "not run" : r.message}};
        return j;
    }
    Json doc;
    try {
        doc = Json::parse(r.stdout_text);
    } catch (const std::exception&) {
        doc = nullptr;
    }
    if (r.status == 0 && !doc.is_null()) {
        j["result"] = doc;
    } else if (doc.is_object() && doc.contains("error")) {
        j["error"] = doc["error"];
    } else {
        j["error"] = {{"code", nullptr}, {"message", r.message.empty() ? "no result" : r.message}};
    }
    return j;
}

}  // namespace

std::vector<int> parse_id_list(const std::string& text) {
    std::vector<int> ids;
    std::set<int> seen;
    for (const auto& part : split(text, ',')) {
        const auto dash = part.find('-');
        long long first, last;
        if (dash != std::string::npos && dash > 0) {
            first = parse_number(part.substr(0, dash), 0, 0xFFFF, "module ID");
            last = parse_number(part.substr(dash + 1), 0, 0xFFFF, "module ID");
            if (first > last) throw UsageError("ID range '" + part + "' runs backwards");
        } else {
            first = last = parse_number(part, 0, 0xFFFF, "module ID");
        }
        for (long long id = first; id <= last; ++id)
            if (seen.insert(static_cast<int>(id)).second) ids.push_back(static_cast<int>(id));
    }
    return ids;
}

bool names_many_targets(const Args& global, const Args& args) {
    for (const Args* a : {&global, &args}) {
        if (a->has("hosts") || a->has("ids")) return true;
        if (a->value("tcp").find(',') != std::string::npos || a->value("port").find(',') != std::string::npos)
            return true;
    }
    if (global.has("jobs") || args.has("jobs"))
        throw UsageError("--jobs goes with --hosts, --ids or a list in --tcp or --port");
    return false;
}

int run_targets(const std::vector<std::string>& tokens, const Args& global, const Args& args, const Command& command) {
    const std::vector<Target> targets = targets_of(global, args);
    const std::vector<std::string>& pos = args.positional();
    if (without_module(command.name, pos))
        throw UsageError(std::string("'") + command.name + (pos.empty() ? "" : " " + pos[0]) +
                         "' needs no module; --hosts, --ids and target lists do not apply");
    if (std::string(command.name) == "search" && (global.has("ids") || args.has("ids")))
        throw UsageError("'search' finds the module IDs on a line itself; give no --ids");
    const bool json = global.has("json") || args.has("json");

    // The command line of each target: the options that named the targets give way to its own.
    std::vector<OptionSpec> known = command.options;
    for (const char* n : {"port", "baud", "tcp", "network", "timeout", "input-timeout", "hosts", "ids", "jobs"})
        known.push_back({n, true});
    const std::set<std::string> dropped = {"hosts", "ids", "jobs", "tcp", "port", "network", "baud"};
    std::vector<std::string> rest;
    bool options_end = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (!options_end && t == "--") options_end = true;
        if (options_end || t.rfind("--", 0) != 0) {
            rest.push_back(t);
            continue;
        }
        const auto eq = t.find('=');
        const std::string name = t.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        bool takes_value = false;
        for (const auto& s : known)
            if (name == s.name) takes_value = s.takes_value;
        const bool drop = dropped.count(name) != 0;
        if (!drop) rest.push_back(t);
        if (takes_value && eq == std::string::npos && i + 1 < tokens.size()) {
            ++i;
            if (!drop) rest.push_back(tokens[i]);
        }
    }
    const std::string baud = args.has("baud") ? args.value("baud") : global.value("baud");

    char date[16], time_of_day[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
    std::strftime(time_of_day, sizeof time_of_day, "%H%M%S", &tm);

    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return std::fprintf(stderr, "fpmctl: cannot find this program to run it per target\n"), kExitFailed;
    exe[n] = '\0';

    std::vector<Run> runs(targets.size());
    std::map<std::string, std::string> writes;  // file -> target
    const int file_arg = written_file(command.name, pos);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Run& r = runs[i];
        const Target& t = targets[i];
        r.target = t;
        r.argv = {exe};
        if (t.tcp) r.argv.insert(r.argv.end(), {"--tcp", t.line()});
        else r.argv.insert(r.argv.end(), {"--port", t.port});
        if (t.baud > 0) r.argv.insert(r.argv.end(), {"--baud", std::to_string(t.baud)});
        else if (!t.tcp && !baud.empty()) r.argv.insert(r.argv.end(), {"--baud", baud});
        if (t.id >= 0) r.argv.insert(r.argv.end(), {"--network", std::to_string(t.id)});
        else if (global.has("network") || args.has("network"))
            r.argv.insert(r.argv.end(),
                          {"--network", args.has("network") ? args.value("network") : global.value("network")});
        for (const auto& a : rest) r.argv.push_back(substitute(a, t, date, time_of_day));
        if (file_arg >= 0 && static_cast<std::size_t>(file_arg) < pos.size()) {
            const std::string file = substitute(pos[static_cast<std::size_t>(file_arg)], t, date, time_of_day);
            const auto [it, fresh] = writes.emplace(file, t.name);
            if (!fresh)
                throw UsageError("the targets " + it->second + " and " + t.name + " would write the same file " + file +
                                 "; put {host} and {id} in its name");
        }
    }

    // Targets on one line run in turn; lines run side by side, up to --jobs at a time.
    std::vector<std::vector<std::size_t>> lines;
    std::map<std::string, std::size_t> line_index;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto [it, fresh] = line_index.emplace(targets[i].wire(), lines.size());
        if (fresh) lines.emplace_back();
        lines[it->second].push_back(i);
    }
    const long long jobs_given = args.has("jobs") ? args.number("jobs", 0, 1, 256) : global.number("jobs", 0, 1, 256);
    const std::size_t jobs = jobs_given > 0 ? static_cast<std::size_t>(jobs_given)
                                            : std::min<std::size_t>(lines.size(), kDefaultJobsLimit);

    sigset_t sigs, old;
    sigemptyset(&sigs);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sigs, s);
    sigprocmask(SIG_BLOCK, &sigs, &old);
    const int sfd = signalfd(-1, &sigs, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    std::size_t next_line = 0;
    std::vector<std::pair<std::size_t, std::size_t>> active;  // line, position in it
    int interrupted = 0;
    std::size_t ok = 0;
    std::vector<std::string> failed;
    auto finished = [&](Run& r) {
        take_stderr(r, "", 0, true);
        r.done = true;
        if (r.status == 0) ++ok;
        else failed.push_back(r.target.name);
        if (json) return;
        std::string what;
        if (r.status == 0) what = "ok: " + one_line(r.stdout_text);
        else
            what = "failed (exit status " + std::to_string(r.status) +
                   "): " + (r.message.empty() ? one_line(r.stdout_text) : r.message);
        while (!what.empty() && (what.back() == ' ' || what.back() == ':')) what.pop_back();
        std::printf("%s: %s\n", r.target.name.c_str(), what.c_str());
        std::fflush(stdout);
    };

    auto launch = [&](std::size_t line, std::size_t at) {
        for (; at < lines[line].size(); ++at) {
            Run& r = runs[lines[line][at]];
            if (start(r, exe)) {
                active.emplace_back(line, at);
                return;
            }
            r.message = std::string("cannot start fpmctl: ") + std::strerror(errno);
            r.status = kExitFailed;
            finished(r);
        }
    };
    auto fill = [&] {
        while (!interrupted && active.size() < jobs && next_line < lines.size()) launch(next_line++, 0);
    };
    fill();
    while (!active.empty()) {
        std::vector<pollfd> p;
        std::vector<std::pair<std::size_t, bool>> who;  // run index, is stdout
        for (const auto& [line, at] : active) {
            Run& r = runs[lines[line][at]];
            if (r.out >= 0) p.push_back({r.out, POLLIN, 0}), who.emplace_back(lines[line][at], true);
            if (r.err >= 0) p.push_back({r.err, POLLIN, 0}), who.emplace_back(lines[line][at], false);
        }
        p.push_back({sfd, POLLIN, 0});
        if (::poll(p.data(), p.size(), -1) < 0 && errno != EINTR) break;
        if (p.back().revents & POLLIN) {
            signalfd_siginfo si{};
            if (::read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                interrupted = static_cast<int>(si.ssi_signo);
                for (const auto& [line, at] : active) ::kill(runs[lines[line][at]].pid, interrupted);
            }
        }
        for (std::size_t k = 0; k + 1 < p.size(); ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Run& r = runs[who[k].first];
            char buf[8192];
            const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                if (who[k].second) r.stdout_text.append(buf, static_cast<std::size_t>(got));
                else take_stderr(r, buf, static_cast<std::size_t>(got), false);
                continue;
            }
            ::close(p[k].fd);
            (who[k].second ? r.out : r.err) = -1;
        }
        // Runs whose output has ended: collect them, then the next target of their line.
        for (std::size_t k = 0; k < active.size();) {
            const auto [line, at] = active[k];
            Run& r = runs[lines[line][at]];
            if (r.out >= 0 || r.err >= 0) {
                ++k;
                continue;
            }
            int st = 0;
            while (::waitpid(r.pid, &st, 0) < 0 && errno == EINTR) {}
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : kExitFailed;
            finished(r);
            active.erase(active.begin() + static_cast<long>(k));
            if (!interrupted) launch(line, at + 1);
        }
        fill();
    }
    ::close(sfd);
    sigprocmask(SIG_SETMASK, &old, nullptr);

    bool usage = false;
    for (const auto& r : runs) {
        if (!r.done) failed.push_back(r.target.name);  // not run: interrupted before its turn
        usage = usage || r.status == kExitUsage;
    }
    std::string summary = std::to_string(runs.size()) + " targets: ";
    if (failed.empty()) {
        summary += "all succeeded";
    } else {
        summary += std::to_string(ok) + " succeeded, " + std::to_string(failed.size()) + " failed (";
        for (std::size_t i = 0; i < failed.size(); ++i) summary += (i ? ", " : "") + failed[i];
        summary += ")";
    }
    if (interrupted) summary += "; interrupted";
    if (json) {
        Json all = Json::array();
        for (const auto& r : runs) all.push_back(entry_of(r));
        std::cout << all.dump(2) << std::endl;
        std::fprintf(stderr, "%s\n", summary.c_str());
    } else {
        std::printf("%s\n", summary.c_str());
    }
    if (interrupted) return kExitInterrupted;
    if (usage) return kExitUsage;
    return failed.empty() ? kExitOk : kExitFailed;
}

int every_module_on_line(std::vector<int>& ids) {
    std::vector<uint16_t> found(FPM_MAX_ID_LIST);
    int count = 0;
    const int rc = FPM_SearchModuleIDEx(nullptr, 0, found.data(), &count, static_cast<int>(found.size()));
    if (rc != FPM_OK) return rc;
    std::set<int> unique(found.begin(), found.begin() + std::min<int>(count, static_cast<int>(found.size())));
    ids.assign(unique.begin(), unique.end());
    return FPM_OK;
}

}  // namespace fpmctl
