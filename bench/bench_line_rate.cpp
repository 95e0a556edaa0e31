// SPDX-License-Identifier: Apache-2.0
// The library on a faithful line: the simulator carries bytes both ways at baud / 10 bytes per second,
// each no earlier than its turn. Every case states its limit from what the line really carried, both
// ways (packet heads, data-packet headers and checksums, acknowledgements, end bytes), x 10 bits / baud,
// and reports measured / limit ("ratio_to_line"). Each case runs at 115200 and 9600 baud, in single
// protocol and in network protocol with a network delay of 0 and with the default, so that the cost of
// the delay shows. The database cases also run at 9600 and 19200 baud on a store whose templates move
// as several data packets (bench_store.hpp), and a user list of two data packets runs at 115200, 19200
// and 9600 baud. The goal for bulk transfers is a ratio of at most 1.03.
// (A ratio a little below 1 is possible: the host's last acknowledgement is counted, but may still be
// crossing when the call returns.)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_store.hpp"
#include "fpm/fpm.h"
#include "sim/simulator.h"

namespace {

// args: baud, mode (0 single protocol, 1 network protocol without delay, 2 network protocol with the
// default delay).
constexpr int kSingle = 0, kNetworkNoDelay = 1;
constexpr std::uint16_t kModuleId = 1;

std::string scratchPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string();
}

// args (database cases): a third, 1 for the store of several data packets (bench_store.hpp).
bool severalPackets(const benchmark::State& state) { return state.range(2) != 0; }

fpmsim::ModuleConfig moduleFor(int baud, int mode, bool largeTemplates = false) {
    fpmsim::ModuleConfig c;
    c.baud = baud;
    c.module_id = kModuleId;
    c.network_mode = mode == kSingle ? 0 : 1;
    if (largeTemplates) fpmbench::useLargeTemplates(c);
    return c;
}

void setUpLink(int mode) {
    FPM_Reconnect();
    FPM_SetProtocol(mode == kSingle ? 0 : 1, kModuleId);
    FPM_SetNetworkDelay(mode == kNetworkNoDelay ? 0 : FPM_DEFAULT_NETWORK_DELAY);
    FPM_SetGenericCommandTimeout(10000);
    FPM_SetInputCommandTimeout(10000);
    FPM_SetDefaultPacketSize(FPM_DEFAULT_PACKET_SIZE);
}

// A module on a paced pty, the library connected to it at the module's rate.
class PacedLine {
public:
    PacedLine(benchmark::State& state, int users = 0, bool largeTemplates = false)
        : baud_(static_cast<int>(state.range(0))), mode_(static_cast<int>(state.range(1))) {
        fpmsim::SimulatorOptions o;
        o.modules = {moduleFor(baud_, mode_, largeTemplates)};
        o.modules[0].users = static_cast<std::uint32_t>(users);
        o.tcp = false;
        o.line_rate = true;
        sim_ = std::make_unique<fpmsim::Simulator>(o);
        ok_ = FPM_InitCommPort(sim_->pty_path().c_str(), baud_, 0) == FPM_OK;
        setUpLink(mode_);
        if (!ok_) state.SkipWithError("cannot open the link");
        state.SetLabel(std::to_string(baud_) + (mode_ == kSingle           ? " single"
                                                : mode_ == kNetworkNoDelay ? " network, delay 0"
                                                                           : " network, delay 80"));
    }
    ~PacedLine() { FPM_CloseCommPort(); }
    bool ok() const { return ok_; }
    fpmsim::Simulator& sim() { return *sim_; }

    // Runs op once per iteration and reports the time against the line's limit for the bytes it carried.
    template <typename Op>
    void measure(benchmark::State& state, Op op) {
        double seconds = 0;
        std::uint64_t bytes = 0;
        for (auto _ : state) {
            const fpmsim::Traffic before = sim_->traffic();
            const auto t0 = std::chrono::steady_clock::now();
            if (!op()) {
                state.SkipWithError("the operation failed");
                return;
            }
            const auto t1 = std::chrono::steady_clock::now();
            // The last bytes to the host are on the line by the time the call returns; the simulator
            // has counted them by then (it writes a byte once it has crossed).
            const fpmsim::Traffic after = sim_->traffic();
            seconds += std::chrono::duration<double>(t1 - t0).count();
            bytes += (after.from_host - before.from_host) + (after.to_host - before.to_host);
        }
        const double n = static_cast<double>(state.iterations());
        const double limit = static_cast<double>(bytes) / n * 10 / baud_;
        state.counters["line_bytes"] = static_cast<double>(bytes) / n;
        state.counters["limit_ms"] = limit * 1000;
        state.counters["ratio_to_line"] = seconds / n / limit;
    }

private:
    int baud_, mode_;
    std::unique_ptr<fpmsim::Simulator> sim_;
    bool ok_ = false;
};

// A file made on a fast, unpaced link to a module like the one under test (so that loading it changes
// neither the module's rate nor its protocol).
template <typename Make>
bool prepareFile(benchmark::State& state, int users, Make make, bool severalPackets = false) {
    fpmsim::SimulatorOptions o;
    o.modules = {moduleFor(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), severalPackets)};
    o.modules[0].users = static_cast<std::uint32_t>(users);
    o.pty = false;
    fpmsim::Simulator sim(o);
    if (severalPackets) fpmbench::seedSeveralPackets(sim);
    if (FPM_InitSocket("127.0.0.1", sim.tcp_port(), 0) != FPM_OK) return false;
    setUpLink(static_cast<int>(state.range(1)));
    const bool ok = make();
    FPM_CloseSocket();
    return ok;
}

void SingleCommand(benchmark::State& state) {
    PacedLine line(state);
    if (!line.ok()) return;
    line.measure(state, [] {
        std::uint32_t param = 0, size = 0;
        std::uint8_t flag = 0;
        return FPM_Command(FPM_CMD_CHECK_SYSTEM, &param, &size, &flag) == FPM_OK && flag == FPM_RESULT_SUCCESS;
    });
}

bool saveConfiguration(const std::string& path) {
    ConfigBlockHeader header{};
    uint8_t block[FPM_CFG_PARAMETER_BLOCK_SIZE];
    const uint8_t* blocks[] = {block};
    return FPM_MakeParameterConfiguration(&header, block) == FPM_OK &&
           FPM_SaveConfiguration(path.c_str(), "bench", 1, &header, blocks) == FPM_OK;
}

void ConfigurationSave(benchmark::State& state) {
    PacedLine line(state);
    if (!line.ok()) return;
    const std::string path = scratchPath("fpm-bench-cfg-save.cfg");
    line.measure(state, [&] {
        FPM_InitSysParameter();  // every parameter is read from the module, not from the cache
        return saveConfiguration(path);
    });
    std::filesystem::remove(path);
}

void ConfigurationLoad(benchmark::State& state) {
    const std::string path = scratchPath("fpm-bench-cfg-load.cfg");
    if (!prepareFile(state, 0, [&] { return saveConfiguration(path); })) {
        state.SkipWithError("cannot make the configuration file");
        return;
    }
    PacedLine line(state);
    if (!line.ok()) return;
    const int types[] = {FPM_CFG_PARAMETERS};
    line.measure(state, [&] { return FPM_LoadConfiguration(path.c_str(), 1, types) == FPM_OK; });
    std::filesystem::remove(path);
}

// Users in the file: a few seconds of line time at either rate (one, with its several data packets, in
// the cases that carry them).
int databaseUsers(const benchmark::State& state) {
    if (severalPackets(state)) return 1;
    return state.range(0) >= 115200 ? 40 : 8;
}

void DatabaseLoad(benchmark::State& state) {
    const std::string path = scratchPath("fpm-bench-db-load.db");
    const bool several = severalPackets(state);
    const int users = databaseUsers(state);
    if (!prepareFile(
            state, several ? 0 : users, [&] { return FPM_SaveDB(path.c_str()) == FPM_OK; }, several)) {
        state.SkipWithError("cannot make the database file");
        return;
    }
    PacedLine line(state, 0, several);
    if (!line.ok()) return;
    line.measure(state, [&] { return FPM_LoadDB(path.c_str()) == FPM_OK; });
    state.counters["users"] = users;
    std::filesystem::remove(path);
}

void DatabaseSave(benchmark::State& state) {
    const bool several = severalPackets(state);
    const int users = databaseUsers(state);
    PacedLine line(state, several ? 0 : users, several);
    if (!line.ok()) return;
    if (several) fpmbench::seedSeveralPackets(line.sim());
    const std::string path = scratchPath("fpm-bench-db-save.db");
    line.measure(state, [&] { return FPM_SaveDB(path.c_str()) == FPM_OK; });
    state.counters["users"] = users;
    std::filesystem::remove(path);
}

// The user list of 600 users with one template each: 4800 bytes, two data packets, the first of 4096.
void UserList(benchmark::State& state) {
    constexpr int kListedUsers = 600;
    PacedLine line(state, kListedUsers);
    if (!line.ok()) return;
    std::uint32_t room = 0;
    if (FPM_GetMaxNumOfTemplate(&room) != FPM_OK || room < kListedUsers) {
        state.SkipWithError("no room for the list");
        return;
    }
    std::vector<UserInfoEx> users(room);
    line.measure(state, [&] {
        std::uint32_t n = 0, templates = 0;
        return FPM_GetAllUserInfoEx(users.data(), &n, &templates) == FPM_OK && n == kListedUsers;
    });
    state.counters["users"] = kListedUsers;
}

void lineCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"baud", "mode"});
    for (int baud : {115200, 9600})
        for (int mode : {0, 1, 2}) b->Args({baud, mode});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

// The database cases: those of lineCases, then several data packets at 9600 and 19200 baud (single
// protocol).
void databaseCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"baud", "mode", "packets"});
    for (int baud : {115200, 9600})
        for (int mode : {0, 1, 2}) b->Args({baud, mode, 0});
    for (int baud : {9600, 19200}) b->Args({baud, kSingle, 1});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(SingleCommand)->Apply(lineCases)->Iterations(20);
BENCHMARK(ConfigurationSave)->Apply(lineCases)->Iterations(2);
BENCHMARK(ConfigurationLoad)->Apply(lineCases)->Iterations(2);
BENCHMARK(DatabaseLoad)->Apply(databaseCases)->Iterations(1);
BENCHMARK(DatabaseSave)->Apply(databaseCases)->Iterations(1);
BENCHMARK(UserList)
    ->ArgNames({"baud", "mode"})
    ->Args({115200, kSingle})
    ->Args({19200, kSingle})
    ->Args({9600, kSingle})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
