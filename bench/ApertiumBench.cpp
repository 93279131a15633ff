// Apertium's time per caption line: one pipeline kept running in null-flush mode, against a
// pipeline started for each line.
#include <string>
#include <vector>

#include "TimedMedian.h"
#include "platform/apertium/ApertiumPipeline.h"

using namespace cantavo;

namespace {

// Sends the same four sentences in turn through two routes: one whose pipeline is started before
// the timing begins, so start-up stays out of its figures, and one that is handed the language
// pair again on every timed call.
const std::vector<std::string> kLines = {
    "God so loved the world that he gave his only Son.",
    "This morning we gather to hear the word of the Lord.",
    "Let us pray for our brothers and sisters.",
    "The grace of our Lord be with you all.",
};

void BM_Persistent(benchmark::State& state) {
    ApertiumPipeline pipeline("eng-spa");
    pipeline.start();
    std::size_t index = 0;
    // The index wraps through the modulo: calls 0 to 3 take the four lines and call 4 takes the
    // first again.
    timedMedian(state, 50000, [&] { benchmark::DoNotOptimize(pipeline.translate(kLines[index++ % kLines.size()])); });
}

void BM_ProcessPerLine(benchmark::State& state) {
    std::size_t index = 0;
    timedMedian(state, 50000, [&] {
        benchmark::DoNotOptimize(ApertiumPipeline::translateOnce("eng-spa", kLines[index++ % kLines.size()]));
    });
}

}  // namespace

BENCHMARK(BM_Persistent)->Iterations(200);
BENCHMARK(BM_ProcessPerLine)->Iterations(20);
BENCHMARK_MAIN();
