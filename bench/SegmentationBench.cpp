// Leveling and utterance segmentation of one hour of audio in 1,600-sample chunks, as the
// recognition stage runs them, with a voice detector that takes no time (its answers come from a
// table): what the stage itself costs around the detector and the recognizer.
// Target: under 0.5 % of the audio's length, 18 s for the hour (a "realtime" rate above 200).
#include <cstdint>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "engines/VoiceDetector.h"
#include "pipeline/recognition/InputLeveler.h"
#include "pipeline/recognition/UtteranceSegmenter.h"
#include "pipeline/recognition/VoiceWindows.h"

namespace {

using namespace cantavo;

// Speech for 3 s, a pause of 0.4 s, now and then a long silence: the cuts of a sermon.
class TableVoiceDetector : public VoiceDetector {
public:
    TableVoiceDetector() {
        for (int n = 0; n < 1000; ++n) table_.push_back(n % 106 < 94 ? 0.9f : (n > 900 ? 0.02f : 0.2f));
    }
    float speechProbability(const std::vector<float>&) override { return table_[next_++ % table_.size()]; }
    void reset() override {}

private:
    std::vector<float> table_;
    std::size_t next_ = 0;
};

void BM_SegmentationHour(benchmark::State& state) {
    const std::vector<float> minute = bench::minuteOfSound();
    constexpr std::size_t kChunk = 1600;
    constexpr int kMinutes = 60;
    std::vector<float> chunk(kChunk);
    std::int64_t cuts = 0;
    for (auto _ : state) {
        InputLeveler leveler;
        UtteranceSegmenter segmenter;
        VoiceWindows windows;
        TableVoiceDetector voice;
        std::int64_t position = 0;
        float smallestGain = 1;
        for (int m = 0; m < kMinutes; ++m) {
            for (std::size_t at = 0; at + kChunk <= minute.size(); at += kChunk) {
                std::copy_n(minute.begin() + static_cast<std::ptrdiff_t>(at), kChunk, chunk.begin());
                smallestGain = std::min(smallestGain, leveler.level(chunk, false));
                position += static_cast<std::int64_t>(kChunk);
                windows.examine(chunk, position, voice, segmenter, [&](const VoiceWindow& w) {
                    if (w.outcome == VoiceWindow::Outcome::cut || w.outcome == VoiceWindow::Outcome::idle) {
                        cuts += w.outcome == VoiceWindow::Outcome::cut;
                        segmenter.resetUtterance();
                    }
                });
            }
        }
        benchmark::DoNotOptimize(smallestGain);
    }
    state.counters["cuts_per_hour"] = benchmark::Counter(static_cast<double>(cuts), benchmark::Counter::kAvgIterations);
    // Seconds of audio handled per second: above 200 meets the target.
    state.counters["realtime"] = benchmark::Counter(kMinutes * 60.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SegmentationHour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
