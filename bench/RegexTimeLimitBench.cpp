// What one unit of a regular expression's time limit costs in time here: each iteration runs a
// pattern that backtracks without end until the limit of 50 units stops it, so the time of an
// iteration divided by 50 is the time of one unit (about 0.3 ms of processor time measured on a busy
// 8-core machine; about half that on an idle one).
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
        } catch (const Regex::TimedOut&) {}
    }
}

void BM_Alternation(benchmark::State& state) { runOutOfTime(state, "(a|aa)+$", std::string(40, 'a') + "!"); }
void BM_NestedRepeat(benchmark::State& state) { runOutOfTime(state, "(a+)+b", std::string(50, 'a')); }
void BM_Words(benchmark::State& state) {
    runOutOfTime(state, "(\\w+\\s?)+$", "word word word word word word word word word word word word!");
}

BENCHMARK(BM_Alternation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedRepeat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Words)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
