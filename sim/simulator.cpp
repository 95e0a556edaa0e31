// SPDX-License-Identifier: Apache-2.0
#include "sim/simulator.h"

#include <stdexcept>

#include "sim/control.h"
#include "sim/fingerprint.h"
#include "sim/server.h"

namespace fpmsim {

namespace {
// Runs a line of emulated modules behind a server on one background thread and lets other threads
// steer it. The constructor builds the line, the server, the control target and then the thread,
// each needing the ones before it. Later calls go through locked(), which holds the same mutex the
// server was given, and calls such as present_finger then wake the server to look at the line
// again.
std::vector<ModuleConfig> line_of(const std::vector<ModuleConfig>& m) {
    return m.empty() ? std::vector<ModuleConfig>{ModuleConfig{}} : m;
}
}  // namespace

// line_ is built from options_.modules, not from the parameter, which has been moved from by then.
// This relies on options_ being declared before line_.
Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)), line_(line_of(options_.modules)) {
    line_.finger_policy = options_.finger_policy;
    line_.line_rate = options_.line_rate;
    ServerOptions so;
    so.pty = options_.pty;
    so.pty_link = options_.pty_link;
    so.tcp = options_.tcp;
    so.tcp_port = options_.tcp_port;
    so.control_tcp = options_.control_tcp;
    so.control_port = options_.control_port;
    so.control_stdin = options_.control_stdin;
    // The callback reads target_ when it is called. target_ is still null here, and is set before
    // the thread starts.
    server_ = std::make_unique<Server>(line_, mu_, so,
                                       [this](const std::string& l) { return run_control(*target_, l); });
    target_ = std::make_unique<ControlTarget>(ControlTarget{line_, nullptr, server_->pty_path(), server_->tcp_port()});
    // The default stops only the server's loop and does not join: the service thread cannot join
    // itself, and the lock is held during the call.
    target_->stop = options_.on_stop_request ? options_.on_stop_request
                                             : std::function<void()>([this] { server_->stop(); });
    thread_ = std::thread([this] { server_->run(); });
}

Simulator::~Simulator() { stop(); }

void Simulator::stop() {
    // After the first join the thread is no longer joinable, so a second call, or the destructor
    // after stop(), returns here.
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

template <class F>
auto Simulator::locked(F&& f) const {
    // The result is made before the lock is released and returned by value. The mutex is not
    // recursive, so f must not call a member that locks.
    std::lock_guard lock(mu_);
    return f();
}

std::string Simulator::pty_path() const { return server_->pty_path(); }
std::uint16_t Simulator::tcp_port() const { return server_->tcp_port(); }
std::uint16_t Simulator::control_port() const { return server_->control_port(); }
Traffic Simulator::traffic() const {
    return locked([&] { return server_->traffic(); });
}
void Simulator::inject(std::size_t m, const Fault& f) {
    locked([&] { line_.module(m).inject(f); });
}

void Simulator::clear_faults(std::size_t m) {
    locked([&] { line_.module(m).clear_faults(); });
}

void Simulator::present_finger(std::size_t m, Finger f) {
    locked([&] { line_.module(m).present_finger(f, Clock::now()); });
    // Woken after the lock is released, so the service thread need not wait for this one.
    server_->wake();
}

void Simulator::remove_finger(std::size_t m) {
    locked([&] { line_.module(m).remove_finger(); });
}

void Simulator::power_off(std::size_t m) {
    locked([&] { line_.module(m).power_off(); });
    server_->wake();
}

void Simulator::power_on(std::size_t m) {
    locked([&] { line_.module(m).power_on(); });
    server_->wake();
}

void Simulator::power_cycle(std::size_t m) {
    locked([&] { line_.module(m).power_cycle(); });
    server_->wake();
}

void Simulator::set_line_rate(bool on) {
    locked([&] { line_.line_rate = on; });
}

void Simulator::set_finger_policy(const FingerPolicy& p) {
    locked([&] { line_.finger_policy = p; });
}

ModuleState Simulator::state(std::size_t m) const {
    return locked([&] { return line_.module(m).state(); });
}

void Simulator::set_handler(std::size_t m, std::uint8_t command, Handler h, bool allowed_when_locked) {
    locked([&] { line_.module(m).registry().add(command, std::move(h), allowed_when_locked); });
}

void Simulator::remove_handler(std::size_t m, std::uint8_t command) {
    locked([&] { line_.module(m).registry().remove(command); });
}

void Simulator::with_module(std::size_t m, const std::function<void(Module&)>& f) {
    locked([&] { f(line_.module(m)); });
    server_->wake();
}

Store Simulator::store(std::size_t m) const {
    return locked([&] { return line_.module(m).store(); });
}

void Simulator::enroll(std::size_t m, std::uint32_t user, std::uint32_t finger, std::size_t templates) {
    if (user == 0) throw std::invalid_argument("user ID 0 is not a user");
    // Only the result byte leaves the lock; the exception is thrown after it is released.
    const std::uint8_t r = locked([&] {
        Module& mod = line_.module(m);
        return mod.store().enroll_finger(user, finger, templates, fp::template_size(mod));
    });
    if (r != wire::result::kSuccess)
        throw std::invalid_argument(r == wire::result::kMemoryFull ? "the template store is full"
                                                                   : "a user holds at most ten templates");
}

std::string Simulator::control(const std::string& line) {
    std::string reply = locked([&] { return run_control(*target_, line); });
    server_->wake();
    return reply;
}

}  // namespace fpmsim
