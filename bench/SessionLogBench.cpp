// The cost of SessionLog::write to its caller (the log's own thread does the writing), as the
// median and 99th percentile over a million calls, and the main executor's post-and-run rate.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/MainExecutor.h"
#include "log/SessionLog.h"

namespace {

using namespace cantavo;

void BM_SessionLogWriteCallerCost(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() / "cantavo-bench-logs";
    std::filesystem::remove_all(folder);
    SessionLog log(folder);
    auto session = log.open(std::chrono::system_clock::now(), "bench", {"bench"});
    constexpr int kCalls = 1'000'000;
    constexpr int kBurst = 1'000;
    std::vector<double> nanos(kCalls);
    Date now = std::chrono::system_clock::now();
    for (auto _ : state) {
        // Lines come in bursts the writer drains between them, as they do in a session: a flood
        // that never lets the writer catch up would measure the growth of the queue's memory.
        for (int i = 0; i < kCalls; ++i) {
            if (i % kBurst == 0) log.waitUntilIdle();
            auto t0 = std::chrono::steady_clock::now();
            log.write("Utterance 3.2 s, speech 2.9 s: decoded ko, 2 segments", now);
            auto t1 = std::chrono::steady_clock::now();
            nanos[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
        }
        log.waitUntilIdle();
    }
    std::sort(nanos.begin(), nanos.end());
    state.counters["median_us"] = nanos[kCalls / 2] / 1000.0;
    state.counters["p99_us"] = nanos[kCalls * 99 / 100] / 1000.0;
    state.counters["target_p99_us"] = 5.0;
    log.close(session);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SessionLogWriteCallerCost)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MainExecutorPostAndRun(benchmark::State& state) {
    ManualExecutor executor;
    long ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) executor.post([&] { ++ran; });
        executor.runUntilIdle();
    }
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_MainExecutorPostAndRun);

void BM_RunLoopExecutorPostFromAnotherThread(benchmark::State& state) {
    RunLoopExecutor executor;
    long ran = 0;
    for (auto _ : state) {
        std::thread poster([&] {
            for (int i = 0; i < 10000; ++i) executor.post([&] { ++ran; });
            executor.post([&] { executor.stop(); });
        });
        executor.run();
        poster.join();
    }
    state.SetItemsProcessed(ran);
}
BENCHMARK(BM_RunLoopExecutorPostFromAnotherThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
