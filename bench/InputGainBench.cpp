// The captions gain on one 1,600-sample chunk (100 ms at 16 kHz), with the automatic level on and
// measuring, as the audio thread runs it for every chunk (target: median under 20 microseconds),
// and with the manual level only.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/InputGain.h"
#include "worship/listening/CaptionsAutoLevel.h"

namespace {

using namespace cantavo;

// A minute of speech-like sound: phrases of a tone with a moving level, pauses of low noise.
std::vector<float> speechLike() {
    std::vector<float> s(16000 * 60);
    unsigned noise = 12345;
    for (std::size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const float hiss = (static_cast<float>(noise >> 16 & 0x7fff) / 32768.0f - 0.5f) * 2e-4f;
        const double t = static_cast<double>(i) / 16000.0;
        const bool speaking = std::fmod(t, 3.0) < 2.2;
        const float level = 0.01f * (1.0f + 0.5f * static_cast<float>(std::sin(t * 0.7)));
        s[i] = hiss +
               (speaking ? level * static_cast<float>(std::sin(2 * M_PI * 180 * t) + 0.4 * std::sin(2 * M_PI * 720 * t))
                         : 0.0f);
    }
    return s;
}

void run(benchmark::State& state, bool autoLevel) {
    const auto audio = speechLike();
    InputGain gain(0, autoLevel, captionsAutoLevel());
    std::size_t at = 0;
    for (auto _ : state) {
        auto out = gain.apply(std::span<const float>(audio).subspan(at, 1600), false);
        benchmark::DoNotOptimize(out.data());
        at = (at + 1600) % audio.size();
    }
    state.counters["added_dB"] = gain.autoState().addedDb;
}

void BM_InputGainAutomaticLevel(benchmark::State& state) { run(state, true); }
void BM_InputGainManualLevel(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_InputGainAutomaticLevel)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_InputGainManualLevel)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
