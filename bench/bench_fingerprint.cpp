// Fingerprint services against the module simulator: saving and loading a 1,000-user template database
// over TCP loopback, and reading an image over the pty at 115200 baud on a faithful line, reported
// against what the line itself allows: every byte it carried both ways x 10 / baud.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fpm/fpm.h"
#include "sim/simulator.h"

namespace {

constexpr int kBaud = 115200;
constexpr std::uint32_t kUsers = 1000;

std::string scratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

// One simulated module on one line, the library connected to it; closed again at the end.
class Bench {
public:
    Bench(bool pty, benchmark::State& state, bool lineRate = false) {
        fpmsim::SimulatorOptions o;
        o.modules = {fpmsim::ModuleConfig{}};
        o.pty = pty;
        o.tcp = !pty;
        o.line_rate = lineRate;
        sim_ = std::make_unique<fpmsim::Simulator>(o);
        const int rc = pty ? FPM_InitCommPort(sim_->pty_path().c_str(), kBaud, 0)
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
    std::unique_ptr<fpmsim::Simulator> sim_;
    bool ok_ = false;
};

void SaveDatabase(benchmark::State& state) {
    Bench b(false, state);
    if (!b.ok()) return;
    b.seed();
    const std::string path = scratchPath("fpm-bench-save.db");
    for (auto _ : state) {
        if (FPM_SaveDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.counters["users"] = kUsers;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void LoadDatabase(benchmark::State& state) {
    const std::string path = scratchPath("fpm-bench-load.db");
    {
        Bench source(false, state);
        if (!source.ok()) return;
        source.seed();
        if (FPM_SaveDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("save failed");
            return;
        }
    }
    Bench b(false, state);
    if (!b.ok()) return;
    for (auto _ : state) {
        if (FPM_LoadDB(path.c_str()) != FPM_OK) {
            state.SkipWithError("load failed");
            break;
        }
    }
    if (b.sim().store(0).users().size() != kUsers) state.SkipWithError("the target lacks users");
    state.counters["users"] = kUsers;
    std::filesystem::remove(path);
}

// `format`: the image-format parameter (0x30 grey, 0x31 binary, 0x32 4-bit grey).
void ReadImageAtLineRate(benchmark::State& state, std::uint32_t format) {
    Bench b(true, state, true);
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
    const double lineLimit = static_cast<double>(lineBytes) / n * 10 / kBaud;  // seconds on the line
    state.counters["record_bytes"] = FPM_IMAGE_HEADER_SIZE + static_cast<double>(record->dataSize);
    state.counters["line_bytes"] = static_cast<double>(lineBytes) / n;
    state.counters["line_limit_ms"] = lineLimit * 1000;
    state.counters["ratio_to_line"] = seconds / n / lineLimit;
}

}  // namespace

BENCHMARK(SaveDatabase)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LoadDatabase)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, binary, 0x31)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, grey4, 0x32)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadImageAtLineRate, grey, 0x30)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
