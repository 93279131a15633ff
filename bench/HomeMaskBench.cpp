// Masking the home folder in a 5 MiB worship log that names a file under it every tenth line, as
// the log sender does before each upload (away from the main thread). Target: under 300 ms.
#include <string>

#include <benchmark/benchmark.h>

#include "uploads/HomeFolder.h"

namespace {

using namespace cantavo;

std::string worshipLog() {
    std::string text;
    int line = 0;
    while (text.size() < 5 * 1024 * 1024) {
        if (line % 10 == 0)
            text += "{\"t\":12.5,\"file\":\"\\/home\\/operator\\/Documents\\/Cantavo\\/2026-12-20 1000 Worship\\/a.wav\"}\n";
        else
            text += "{\"t\":12.5,\"ko\":\"주님의 사랑 영원히\",\"en\":\"the love of the Lord forever\",\"score\":0.82}\n";
        ++line;
    }
    return text;
}

void BM_HomeMaskOfAWorshipLog(benchmark::State& state) {
    const std::string text = worshipLog();
    for (auto _ : state) benchmark::DoNotOptimize(HomeFolder::tilde(text, "/home/operator"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HomeMaskOfAWorshipLog)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
