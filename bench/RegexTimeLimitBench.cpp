// What one unit of a regular expression's time limit costs in time here: patterns that backtrack
// without end run until a limit of 50 units stops them, and the time per unit is reported as the
// counter "ms_per_unit". The documented figure (about 0.15 ms on an idle desktop processor) comes
// from this program; a busy machine shows more.
#include <string>

#include <benchmark/benchmark.h>

#include "core/Regex.h"

namespace {

using namespace cantavo;

void runOutOfTime(benchmark::State& state, const char* pattern, const std::string& text) {
    const Regex regex(pattern, {.timeLimit = Regex::kOutsideTimeLimit});
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(regex.search(text));
        } catch (const Regex::TimedOut&) {
        }
    }
    state.counters["ms_per_unit"] = benchmark::Counter(
        Regex::kOutsideTimeLimit / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Alternation(benchmark::State& state) { runOutOfTime(state, "(a|aa)+$", std::string(40, 'a') + "!"); }
void BM_NestedRepeat(benchmark::State& state) { runOutOfTime(state, "(a+)+b", std::string(50, 'a')); }
void BM_Words(benchmark::State& state) { runOutOfTime(state, "(\\w+\\s?)+$", "word word word word word word word word word word word word!"); }

BENCHMARK(BM_Alternation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
