// SPDX-License-Identifier: Apache-2.0
// A site's backup: `fpmctl --hosts FILE db save` against 20 simulated modules on their own TCP
// connections, all at once, beside the same against one. Each module carries its bytes at the true line
// rate (115200 baud), as a module behind a serial gateway does; the 20-module cases report
// ratio_to_one: their time over the one-module case's. With the default --jobs (16 at most) the 20
// modules go in two rounds, with --jobs 20 in one.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(FPMCTL_EXE) && defined(FPM_SIM_EXE)

#include "sim/host.hpp"

namespace {

constexpr int kUsers = 20;

double g_one_module_seconds = 0;

// fpmctl with its output dropped; its exit status.
int run_fpmctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{FPMCTL_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, FPMCTL_EXE, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void SiteBackup(benchmark::State& state) {
    const int modules = static_cast<int>(state.range(0));
    const int jobs = static_cast<int>(state.range(1));  // 0: fpmctl's default
    const std::string dir = std::filesystem::temp_directory_path().string() + "/fpm-bench-site-" +
                            std::to_string(::getpid()) + "-" + std::to_string(modules);
    std::filesystem::create_directories(dir);
    std::vector<std::unique_ptr<simtest::SimProcess>> sims;
    std::ofstream hosts(dir + "/site.txt");
    for (int i = 0; i < modules; ++i) {
        sims.push_back(std::make_unique<simtest::SimProcess>(
            std::vector<std::string>{"-p", "0", "--no-pty", "--line-rate", "--users", std::to_string(kUsers)}));
        auto m = sims.back()->startup();
        if (m["tcp port"].empty()) {
            state.SkipWithError("fpm-sim did not start");
            return;
        }
        hosts << "127.0.0.1:" << m["tcp port"] << "\n";
    }
    hosts.close();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args{"--hosts", dir + "/site.txt", "db", "save", dir + "/{host}.db"};
        if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
        if (run_fpmctl(args) != 0) {
            state.SkipWithError("a backup failed");
            break;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mean = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
    if (modules == 1) g_one_module_seconds = mean;
    state.counters["modules"] = modules;
    if (modules > 1 && g_one_module_seconds > 0) state.counters["ratio_to_one"] = mean / g_one_module_seconds;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// The one-module case runs first: the 20-module case is measured against it.
BENCHMARK(SiteBackup)
    ->ArgNames({"modules", "jobs"})
    ->Args({1, 0})
    ->Args({20, 0})
    ->Args({20, 20})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif
