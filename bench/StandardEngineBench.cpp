// The first caption line of a session on this computer's standard engine (Apertium, English to
// Spanish): on an engine just made, as when nothing readied it, and on one warmed as the engines'
// load warms it. The warmed first line costs what any line of a running pipeline costs (target
// median under 50 ms, as in ApertiumBench).
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "pipeline/translation/StandardEngine.h"

using namespace cantavo;

namespace {

const std::string kLine = "This morning we gather to hear the word of the Lord.";

void firstLine(benchmark::State& state, bool warmed) {
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<StandardEngine> engine = StandardEngine::apertium();
        if (warmed) engine->warm();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine->translate(kLine, TargetLanguage::spanish));
        const auto t1 = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        engine.reset();  // its pipeline ends outside the measured time
        state.ResumeTiming();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["target_median_us"] = 50000;
}

void BM_FirstLineOfAFreshEngine(benchmark::State& state) { firstLine(state, false); }
void BM_FirstLineAfterTheLoadsWarmUp(benchmark::State& state) { firstLine(state, true); }

}  // namespace

BENCHMARK(BM_FirstLineOfAFreshEngine)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLineAfterTheLoadsWarmUp)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
