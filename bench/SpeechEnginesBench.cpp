// The speech engines of this computer on the LibriVox utterances of pocketsphinx-testdata:
// - the voice detector, per 512-sample window (target: median under 20 microseconds);
// - PocketSphinx's real-time factor, decoding each utterance pushed in 0.1 s blocks with its
//   partial text after every block (printed, no target).
#include <chrono>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/NemotronRecognizer.h"
#include "engines/SileroVoiceDetector.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/LibriVox.h"

namespace {

using namespace cantavo;

// Both benchmarks load the recordings before their timed loops, so reading files is not measured.
// The detector's benchmark cuts them into windows and gives one window per iteration to a single
// detector, going round the list as often as the library asks. The recogniser's benchmark sends
// whole utterances through sessions and divides the time spent by the length of the audio.
constexpr std::size_t kWindow = 512;

std::vector<std::vector<float>> utterances() {
    std::vector<std::vector<float>> audio;
    for (const auto& u : testing::libriVox()) audio.push_back(testing::readAudio(u.wav));
    return audio;
}

void BM_VoiceDetectorWindow(benchmark::State& state) {
    std::vector<std::vector<float>> windows;
    for (const auto& samples : utterances()) {
        // Only full windows are kept: 1,200 samples give windows at 0 and 512, and the last 176
        // samples are dropped.
        for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow)
            windows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                 samples.begin() + static_cast<std::ptrdiff_t>(at + kWindow));
    }
    SileroVoiceDetector detector(std::make_shared<WebRtcVoiceActivity>());
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(detector.speechProbability(windows[next]));
        if (++next == windows.size()) next = 0;
    }
}
BENCHMARK(BM_VoiceDetectorWindow)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_PocketSphinxRealTimeFactor(benchmark::State& state) {
    auto audio = utterances();
    double seconds = 0;
    for (const auto& samples : audio) seconds += static_cast<double>(samples.size()) / 16000.0;
    NemotronRecognizer recognizer(std::make_shared<PocketSphinxRecognizer>(PocketSphinxRecognizer::installedModel()));
    double decoding = 0;
    for (auto _ : state) {
        // The measured span takes in opening, feeding and finalizing a session for each utterance,
        // but not making the recognizer.
        auto start = std::chrono::steady_clock::now();
        for (const auto& samples : audio) {
            auto session = recognizer.openSession("en-US", {});
            for (std::size_t at = 0; at < samples.size(); at += 1600) {
                // The last block is shorter when the length is no multiple of 1,600: 4,000 samples
                // go in as 1,600, 1,600 and 800.
                auto end = std::min(at + 1600, samples.size());
                session->push(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                 samples.begin() + static_cast<std::ptrdiff_t>(end)));
            }
            benchmark::DoNotOptimize(session->finalize());
        }
        decoding += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Each iteration decodes the whole set once, so 12 s of decoding for two passes over 30 s of
    // speech gives 0.2. Below 1 is faster than real time.
    double factor = decoding / (seconds * static_cast<double>(state.iterations()));
    state.counters["real_time_factor"] = factor;
    std::printf("PocketSphinx real-time factor: %.3f (%.1f s of speech per pass)\n", factor, seconds);
}
BENCHMARK(BM_PocketSphinxRealTimeFactor)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
