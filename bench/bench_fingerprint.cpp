// SPDX-License-Identifier: Apache-2.0
// Fingerprint services against the module simulator: saving and loading a 1,000-user template database
// over TCP loopback, and reading an image over the pty on a faithful line, reported against what the
// line itself allows: every byte it carried both ways x 10 / baud. The database and the binary image
// also move at 9600 and 19200 baud on a faithful line, as transfers of several data packets (the
// database's on the store of bench_store.hpp).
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

constexpr int kFastBaud = 115200;
constexpr std::uint32_t kUsers = 1000;

std::string scratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

// One simulated module on one line, the library connected to it; closed again at the end.
class Bench {
public:
    // baud: the rate of the module's line and of the pty; a faithful line carries bytes at that rate.
    Bench(bool pty, benchmark::State& state, bool lineRate = false, int baud = kFastBaud, bool largeTemplates = false)
        : baud_(baud) {
        fpmsim::SimulatorOptions o;
        o.modules = {fpmsim::ModuleConfig{}};
        o.modules[0].baud = baud;
        if (largeTemplates) fpmbench::useLargeTemplates(o.modules[0]);
        o.pty = pty;
        o.tcp = !pty;
        o.line_rate = lineRate;
        sim_ = std::make_unique<fpmsim::Simulator>(o);
        const int rc = pty ? FPM_InitCommPort(sim_->pty_path().c_str(), baud, 0)
                           : FPM_InitSocket("127.0.0.1", sim_->tcp_port(), 0);
        FPM_Reconnect();
        FPM_SetProtocol(0, 0);
        FPM_SetGenericCommandTimeout(5000);
        FPM_SetInputCommandTimeout(5000);
        ok_ = rc == FPM_OK;
        if (!ok_) state.SkipWithError("cannot open the link");
    }
    ~Bench() {
        FPM_CloseSocket();
        FPM_CloseCommPort();
    }
    bool ok() const { return ok_; }
    int baud() const { return baud_; }
    fpmsim::Simulator& sim() { return *sim_; }

    // Users 1 to 1,000 with one template each, every tenth two more, rules varying by user.
    void seed() {
        sim_->with_module(0, [](fpmsim::Module& m) {
            fpmsim::Store& s = m.store();
            s.seed(kUsers, 384);
            for (std::uint32_t k = 10; k <= kUsers; k += 10) s.enroll_finger(k, 5000 + k, 2, 384);
            s.for_each_user([](fpmsim::User& u) {
                u.admin_level = static_cast<std::uint8_t>(u.id % 4);
                u.security_level = static_cast<std::uint8_t>(u.id % 14);
                u.entrance_limit = static_cast<std::uint8_t>(u.id % 8);
            });
        });
    }

private:
    int baud_;
    std::unique_ptr<fpmsim::Simulator> sim_;
    bool ok_ = false;
};

// Args of the database cases: 0 for the 1,000 users over TCP loopback, or a baud rate for the store of
// several data packets on a faithful pty line at that rate.
std::unique_ptr<Bench> databaseBench(benchmark::State& state) {
    const int baud = static_cast<int>(state.range(0));
    if (baud == 0) {
        auto b = std::make_unique<Bench>(false, state);
        if (b->ok()) b->seed();
        return b;
    }
    auto b = std::make_unique<Bench>(true, state, true, baud, true);
    if (b->ok()) fpmbench::seedSeveralPackets(b->sim());
    return b;
}

std::uint32_t databaseUsers(const benchmark::State& state) { return state.range(0) == 0 ? kUsers : 1; }

void SaveDatabase(benchmark::State& state) {
    const auto bench = databaseBench(state);
    if (!bench->ok()) return;
    const std::string path = scratchPath("fpm-bench-save.db");
    for (auto _ : state) {
        if (FPM_SaveDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.counters["users"] = databaseUsers(state);
    std::error_code ec;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
    std::filesystem::remove(path, ec);
}

void LoadDatabase(benchmark::State& state) {
    const std::string path = scratchPath("fpm-bench-load.db");
    {
        const auto source = databaseBench(state);
        if (!source->ok()) return;
        if (FPM_SaveDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("save failed");
            return;
        }
    }
    const std::uint32_t users = databaseUsers(state);
    const int baud = static_cast<int>(state.range(0));
    const auto b = baud == 0 ? std::make_unique<Bench>(false, state)
                             : std::make_unique<Bench>(true, state, true, baud, true);
    if (!b->ok()) return;
    for (auto _ : state) {
        if (FPM_LoadDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("load failed");
            break;
        }
    }
    if (b->sim().store(0).users().size() != users) state.SkipWithError("the target lacks users");
    state.counters["users"] = users;
    std::filesystem::remove(path);
}

// `format`: the image-format parameter (0x30 grey, 0x31 binary, 0x32 4-bit grey); arg: the baud rate.
void ReadImageAtLineRate(benchmark::State& state, std::uint32_t format) {
    Bench b(true, state, true, static_cast<int>(state.range(0)));
    if (!b.ok()) return;
    if (FPM_SetSysParameter(FPM_PARAM_IMAGE_FORMAT, format) != FPM_OK) {
        state.SkipWithError("cannot set the image format");
        return;
    }
    // A scan for the module to keep: the finger lies ready for the identification that waits for one.
    b.sim().present_finger(0, fpmsim::Finger{7, false});
    std::uint32_t user = 0;
    std::uint8_t sub = 0;
    (void)FPM_Identify(&user, &sub);
    std::vector<std::uint32_t> room(FPM_MAX_IMAGE_RECORD / 4);
    auto* record = reinterpret_cast<ImageRecord*>(room.data());
    double seconds = 0;
    std::uint64_t lineBytes = 0;
    for (auto _ : state) {
        const fpmsim::Traffic before = b.sim().traffic();
        const auto t0 = std::chrono::steady_clock::now();
        if (FPM_ReadImage(record) != FPM_OK) {
            state.SkipWithError("read failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const fpmsim::Traffic after = b.sim().traffic();
        lineBytes += (after.from_host - before.from_host) + (after.to_host - before.to_host);
    }
    if (state.iterations() == 0) return;
    const double n = static_cast<double>(state.iterations());
    const double lineLimit = static_cast<double>(lineBytes) / n * 10 / b.baud();  // seconds on the line
    state.counters["record_bytes"] = FPM_IMAGE_HEADER_SIZE + static_cast<double>(record->dataSize);
    state.counters["line_bytes"] = static_cast<double>(lineBytes) / n;
    state.counters["line_limit_ms"] = lineLimit * 1000;
    state.counters["ratio_to_line"] = seconds / n / lineLimit;
}

}  // namespace

BENCHMARK(SaveDatabase)->ArgName("baud")->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SaveDatabase)
    ->ArgName("baud")
    ->Arg(9600)
    ->Arg(19200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoadDatabase)->ArgName("baud")->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadDatabase)
    ->ArgName("baud")
    ->Arg(9600)
    ->Arg(19200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, binary, 0x31)
    ->ArgName("baud")
    ->Arg(kFastBaud)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, binary, 0x31)
    ->ArgName("baud")
    ->Arg(9600)
    ->Arg(19200)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, grey4, 0x32)
    ->ArgName("baud")
    ->Arg(kFastBaud)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, grey, 0x30)
    ->ArgName("baud")
    ->Arg(kFastBaud)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
