/* SPDX-License-Identifier: Apache-2.0 */
// In-process module simulator: a line of emulated fingerprint modules served over a pseudo-terminal
// and/or a TCP listener on 127.0.0.1, on a background thread, for as long as the object lives.
//
//     fpmsim::SimulatorOptions o;
//     o.modules.push_back(fpmsim::ModuleConfig{});  // one module, ID 1, single protocol, 115200 baud
//     fpmsim::Simulator sim(o);                      // serving from here on (RAII: stops in ~Simulator)
//     open(sim.pty_path()) ... or connect to 127.0.0.1:sim.tcp_port()
//     sim.inject(0, fpmsim::Fault::noise(3));        // steer it while the host talks to it
//     sim.present_finger(0, {.id = 7});
//     auto st = sim.state(0);                        // parameters, lock state, counters ...
//
// Every member function may be called from any thread; each takes the simulator's lock, so the
// service thread never sees a half-made change. Module indexes are positions on the line, from 0;
// an index past the end throws std::out_of_range. The constructor throws std::system_error (or
// std::runtime_error) when the pty or a listener cannot be set up.
//
// The modules: each answers in the framing its parameters select (0x83 network mode, 0x6D module
// ID, 0x76 ASCII-hex), switching only after its acknowledgement has left; in network protocol it
// answers only packets carrying its module ID (the ID search 0x85 excepted, which every idle module
// on the line answers, one after another); in single protocol a module takes every request, so a
// line of several modules wants network protocol, as a real one does. The TCP listener serves one
// client at a time; another connection waits until the first has closed. On the pty each module
// understands the host only when the host's line runs at the module's rate (parameter 0x71, changed
// by a save). See module.h for the handler interface and the faults, aids.h for handlers that help
// tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/aids.h"
#include "sim/line.h"
#include "sim/module.h"

namespace fpmsim {

class Server;
struct ControlTarget;

struct SimulatorOptions {
    std::vector<ModuleConfig> modules;  // the line, in order; empty: one module with the defaults
    bool pty = true;                    // serve over a pseudo-terminal
    std::string pty_link;               // if set, a symbolic link to the pty's slave (removed again on stop)
    bool tcp = true;                    // serve over a TCP listener on 127.0.0.1, one client at a time
    std::uint16_t tcp_port = 0;         // 0: any free port (read it back with tcp_port())
    bool control_tcp = false;           // the control channel on a second loopback listener
    std::uint16_t control_port = 0;
    bool control_stdin = false;  // the control channel on standard input/output (fpm-sim)
    FingerPolicy finger_policy;  // manual by default: fingers only when told
    bool line_rate = false;      // pace the modules' output at baud / 10 bytes per second
    // Called (on the service thread, lock held) for the control command "stop"; by default the
    // service thread stops.
    std::function<void()> on_stop_request;
};

class Simulator {
public:
    explicit Simulator(SimulatorOptions options = {});
    ~Simulator();  // stop()
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Where the host finds the line. Empty / 0 when that transport is off.
    std::string pty_path() const;
    std::uint16_t tcp_port() const;
    std::uint16_t control_port() const;

    void inject(std::size_t module, const Fault& fault);
    void clear_faults(std::size_t module);
    // A command waiting for a finger takes it at once; otherwise it lies on the sensor for the next
    // command that waits (or until remove_finger).
    void present_finger(std::size_t module, Finger finger = {});
    void remove_finger(std::size_t module);
    void power_off(std::size_t module);
    void power_on(std::size_t module);
    void power_cycle(std::size_t module);
    void set_line_rate(bool on);
    void set_finger_policy(const FingerPolicy& policy);

    ModuleState state(std::size_t module) const;
    // Bytes the line has carried each way so far (for yardsticks: what a transfer cost on the wire).
    Traffic traffic() const;

    // Replaces (or adds) the handler of one command code on one module.
    void set_handler(std::size_t module, std::uint8_t command, Handler handler, bool allowed_when_locked = false);
    void remove_handler(std::size_t module, std::uint8_t command);
    // Runs `f` on the module under the simulator's lock (for setups the API above does not cover).
    void with_module(std::size_t module, const std::function<void(Module&)>& f);

    // The template store of a module (a copy: users, templates, rules, blacklist), for assertions.
    Store store(std::size_t module) const;
    // Enrols `templates` templates of `finger` for `user` directly (made at the module's template
    // size, as by a scan without variation), for setups. Throws std::invalid_argument for user 0 and
    // when the store refuses (full, or more than ten templates for the user).
    void enroll(std::size_t module, std::uint32_t user, std::uint32_t finger, std::size_t templates = 1);

    // Runs one control-channel command and returns its reply (see control.h for the protocol).
    std::string control(const std::string& line);

    // Stops serving and joins the service thread; idempotent.
    void stop();

private:
    template <class F>
    auto locked(F&& f) const;

    SimulatorOptions options_;
    mutable std::mutex mu_;
    Line line_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<ControlTarget> target_;
    std::thread thread_;
};

}  // namespace fpmsim
