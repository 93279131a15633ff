// One memory sample as a session takes it every 30 s (this process's status, the memory pressure,
// the available memory, the swap): the median time (target: under 50 µs) and the allocations it
// makes (target: none).
#include <benchmark/benchmark.h>

#include "CountingAllocator.h"
#include "TimedMedian.h"
#include "checks/MemoryMonitor.h"

namespace {

void BM_MemorySample(benchmark::State& state) {
    const cantavo::Date now = std::chrono::system_clock::now();
    long long allocations = 0;
    timedMedian(state, 50, [&] {
        const long long before = bench::allocations.load();
        auto sample = cantavo::MemoryMonitor::sample(now);
        allocations += bench::allocations.load() - before;
        benchmark::DoNotOptimize(sample);
    });
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["target_allocations"] = 0;
}
BENCHMARK(BM_MemorySample)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
