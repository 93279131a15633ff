// The feedback detector on one hour of 16 kHz audio in 1,600-sample chunks, on one core: how many
// times faster than real time it runs (target: at least 500), and how many allocations it makes
// on chunks that end no howl (target: none).
#include <chrono>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "CountingAllocator.h"
#include "checks/FeedbackDetector.h"

namespace {

using namespace cantavo;

constexpr std::size_t kChunk = 1'600;
constexpr double kAudioSeconds = 3'600;

void BM_FeedbackDetectorOneHour(benchmark::State& state) {
    const std::vector<float> minute = bench::minuteOfSound();
    const std::span<const float> audio(minute);
    long long quietAllocations = 0, howls = 0;
    std::vector<FeedbackEvent> ended;
    ended.reserve(8);
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        FeedbackDetector detector;
        for (int m = 0; m < 60; ++m) {
            for (std::size_t i = 0; i < audio.size(); i += kChunk) {
                const long long before = bench::allocations.load();
                ended.clear();
                detector.add(audio.subspan(i, kChunk), ended);
                if (ended.empty()) quietAllocations += bench::allocations.load() - before;
                howls += static_cast<long long>(ended.size());
            }
        }
        benchmark::DoNotOptimize(detector.current());
        busy += std::chrono::steady_clock::now() - started;
    }
    state.counters["x_realtime"] = kAudioSeconds * static_cast<double>(state.iterations()) / busy.count();
    state.counters["target_x_realtime"] = 500;
    state.counters["allocations_in_steady_state"] = static_cast<double>(quietAllocations);
    state.counters["howls_per_hour"] = static_cast<double>(howls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FeedbackDetectorOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
