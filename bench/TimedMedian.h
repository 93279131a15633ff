#pragma once
// Times every run of a benchmark's body and reports the median and 99th percentile in
// microseconds beside the target median.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

template <class Once>
void timedMedian(benchmark::State& state, double targetMicros, Once&& once) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        once();
        auto t1 = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = targetMicros;
}
