// SPDX-License-Identifier: Apache-2.0
// The main view's user list: filling it with a listing of 100,000 (and 9,000) users, shown in a tree view
// on Qt's offscreen platform. What counts is the longest stretch in which the window thread is held
// (the hand-over of the listing, then each slice of rows): "longest_block_ms"; "fill_ms" is the time
// until every row is in.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "views/user_list_model.hpp"

namespace {

std::vector<UserInfo> users(std::uint32_t n) {
    std::vector<UserInfo> v(n);
    std::mt19937 rng(7);
    for (std::uint32_t i = 0; i < n; ++i) {
        v[i].userID = 1 + i * 37u + (i % 3 == 0 ? 1000000000u : 0u);  // 8 to 10 digits mixed
        v[i].numOfTemplate = static_cast<std::uint8_t>(1 + rng() % 10);
        v[i].adminLevel = static_cast<std::uint8_t>(rng() % 4);
        v[i].securityLevel = static_cast<std::uint8_t>(rng() % 14);
    }
    std::shuffle(v.begin(), v.end(), rng);  // the order the module lists them in
    return v;
}

void FillUserList(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::vector<UserInfo> listing = users(n);
    double longest = 0, fill = 0;
    for (auto _ : state) {
        QTreeView view;
        orv::UserListModel model;
        view.setUniformRowHeights(true);
        view.setRootIsDecorated(false);
        view.setModel(&model);
        view.resize(500, 400);
        view.show();
        QCoreApplication::processEvents();
        std::vector<UserInfo> copy = listing;
        QElapsedTimer all;
        all.start();
        QElapsedTimer t;
        t.start();
        model.setUsers(std::move(copy));
        double block = static_cast<double>(t.nsecsElapsed()) / 1e6;
        while (model.filling()) {
            t.restart();
            QCoreApplication::processEvents();
            block = std::max(block, static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        // The view lays out and paints what arrived.
        t.restart();
        QCoreApplication::processEvents();
        block = std::max(block, static_cast<double>(t.nsecsElapsed()) / 1e6);
        fill = static_cast<double>(all.nsecsElapsed()) / 1e6;
        longest = std::max(longest, block);
        if (model.rowCount() != static_cast<int>(n)) state.SkipWithError("rows missing");
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["fill_ms"] = fill;
}
BENCHMARK(FillUserList)->Arg(9000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
