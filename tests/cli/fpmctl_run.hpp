// SPDX-License-Identifier: Apache-2.0
// fpmctl as a child process: its exit status, standard output and standard error, with a simulator
// (fpm-sim as a process too) to talk to.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/host.hpp"

namespace clitest {

using Json = nlohmann::json;

struct Result {
    int status = -1;  // exit status; 128 + N when ended by signal N
    std::string out;
    std::string err;
    Json json() const {
        try {
            return Json::parse(out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not JSON (" << e.what() << "): " << out;
            return Json::object();
        }
    }
};

inline std::ostream& operator<<(std::ostream& o, const Result& r) {
    return o << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

// A directory of this test process for what fpmctl keeps (XDG_DATA_HOME: the backups of the store),
// removed when the process ends.
inline const std::string& data_home() {
    struct Dir {
        std::string path;
        Dir() {
            char t[] = "/tmp/fpm_cli_data.XXXXXX";
            if (mkdtemp(t) != nullptr) path = t;
        }
        ~Dir() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Dir d;
    return d.path;
}

// One run of fpmctl; start() returns at once, finish() collects it. The environment is the test's own
// without FPM_PORT and FPM_TCP unless `env` sets them, and with XDG_DATA_HOME in data_home() unless `env`
// sets it.
class Fpmctl {
public:
    explicit Fpmctl(std::vector<std::string> args, std::string input = "", std::map<std::string, std::string> env = {})
        : args_(std::move(args)), input_(std::move(input)), env_(std::move(env)) {}
    Fpmctl(const Fpmctl&) = delete;
    Fpmctl& operator=(const Fpmctl&) = delete;
    ~Fpmctl() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }

    // Standard error on a pseudo-terminal instead of a pipe, as on an operator's screen.
    void stderr_on_terminal() { stderr_tty_ = true; }

    void start() {
        int out[2], err[2], in[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        if (stderr_tty_) {
            ASSERT_EQ(openpty(&err[0], &err[1], nullptr, nullptr, nullptr), 0);
            fcntl(err[0], F_SETFD, FD_CLOEXEC);
            fcntl(err[1], F_SETFD, FD_CLOEXEC);
        } else {
            ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        }
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
        std::vector<std::string> all{FPMCTL_EXE};
        all.insert(all.end(), args_.begin(), args_.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("FPM_PORT=", 0) == 0 || v.rfind("FPM_TCP=", 0) == 0 || v.rfind("XDG_DATA_HOME=", 0) == 0)
                continue;
            env_text.push_back(v);
        }
        if (!env_.count("XDG_DATA_HOME")) env_text.push_back("XDG_DATA_HOME=" + data_home());
        for (const auto& [k, v] : env_) env_text.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, FPMCTL_EXE, &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        ::close(in[0]);
        ASSERT_EQ(rc, 0) << "spawn " << FPMCTL_EXE;
        if (!input_.empty()) {
            ASSERT_EQ(::write(in[1], input_.data(), input_.size()), static_cast<ssize_t>(input_.size()));
        }
        ::close(in[1]);
        out_ = out[0];
        err_ = err[0];
    }

    // Reads what arrives until stderr holds `text` or the wait ends; true when it appeared.
    bool wait_for_stderr(const std::string& text, int timeout_ms = 10000) {
        const auto end = simtest::SteadyClock::now() + simtest::Ms(timeout_ms);
        while (r_.err.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<simtest::Ms>(end - simtest::SteadyClock::now()).count();
            if (left <= 0 || !pump(static_cast<int>(left))) return r_.err.find(text) != std::string::npos;
        }
        return true;
    }

    void signal(int sig) { ::kill(pid_, sig); }

    // Collects the output to the end and the exit status; a run that does not end within the wait is
    // killed (and fails the test).
    Result finish(int timeout_ms = 60000) {
        const auto end = simtest::SteadyClock::now() + simtest::Ms(timeout_ms);
        while (out_ >= 0 || err_ >= 0) {
            const auto left = std::chrono::duration_cast<simtest::Ms>(end - simtest::SteadyClock::now()).count();
            if (left <= 0) {
                ADD_FAILURE() << "fpmctl did not end within " << timeout_ms << " ms";
                ::kill(pid_, SIGKILL);
                break;
            }
            pump(static_cast<int>(left));
        }
        int st = 0;
        ::waitpid(pid_, &st, 0);
        pid_ = -1;
        r_.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        return r_;
    }

private:
    // One round of reading; false when nothing came within the wait.
    bool pump(int timeout_ms) {
        pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(p, 2, timeout_ms) <= 0) return false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            int& fd = i == 0 ? out_ : err_;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r_.out : r_.err).append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {  // end of the pipe, or EIO once the terminal's other side closed
                ::close(fd);
                fd = -1;
            }
        }
        return true;
    }

    std::vector<std::string> args_;
    std::string input_;
    std::map<std::string, std::string> env_;
    bool stderr_tty_ = false;
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    Result r_;
};

inline Result run(std::vector<std::string> args, std::string input = "", std::map<std::string, std::string> env = {}) {
    Fpmctl p(std::move(args), std::move(input), std::move(env));
    p.start();
    return p.finish();
}

// fpm-sim with its pty, a TCP port and a control channel.
class Sim {
public:
    explicit Sim(std::vector<std::string> args) {
        args.insert(args.begin(), {"-p", "0", "-c", "0"});
        proc_ = std::make_unique<simtest::SimProcess>(args);
        auto m = proc_->startup();
        pty_ = m["pty"];
        tcp_ = m["tcp port"];
        control_ = std::make_unique<simtest::ControlLink>(static_cast<std::uint16_t>(std::stoi(m["control port"])));
    }
    // Connection options for fpmctl.
    std::vector<std::string> tcp() const { return {"--tcp", "127.0.0.1:" + tcp_}; }
    std::vector<std::string> pty() const { return {"--port", pty_}; }
    std::string control(const std::string& c) { return control_->command(c); }
    // Whether the first module waits for a finger, asked every 20 ms for up to 5 s (a prompt comes
    // just before the command goes out).
    bool waits_for_finger() {
        for (int i = 0; i < 250; ++i) {
            if (waiting_for_finger()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool waiting_for_finger() { return control("list").find("waiting-for-finger") != std::string::npos; }

private:
    std::unique_ptr<simtest::SimProcess> proc_;
    std::unique_ptr<simtest::ControlLink> control_;
    std::string pty_, tcp_;
};

inline bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A file in this test process's own scratch directory, removed when the process ends.
inline std::string scratch(const std::string& name) {
    struct Dir {
        std::string path = ::testing::TempDir() + "fpmctl-" + std::to_string(::getpid());
        Dir() { std::filesystem::create_directories(path); }
        ~Dir() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Dir dir;
    return dir.path + "/" + name;
}

// The command bytes of the packets fpmctl sent, as --trace shows them ("Send:    40 CC ...").
inline std::vector<std::string> commands_sent(const std::string& trace) {
    std::vector<std::string> sent;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Send:", 0) != 0) continue;
        std::istringstream bytes(line.substr(5));
        std::string start, command;
        bytes >> start >> command;
        sent.push_back(command);
    }
    return sent;
}

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace clitest
