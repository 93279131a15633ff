// The sound check on one hour of 16 kHz caption audio in 1,600-sample chunks (feedback detector
// included), on one core: how many times faster than real time it runs (target: at least 2,000),
// and how many allocations it makes on chunks that complete no minute and no howl (target: none).
// Also the raw device buffers of the same hour (48 kHz stereo in 10 ms buffers), and both feeds
// together as a live session makes them.
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "CountingAllocator.h"
#include "checks/SoundCheck.h"

namespace {

using namespace cantavo;

constexpr std::size_t kChunk = 1'600;
constexpr double kAudioSeconds = 3'600;

void BM_SoundCheckCaptionAudioOneHour(benchmark::State& state) {
    const std::vector<float> minute = bench::minuteOfSound();
    const std::span<const float> audio(minute);
    const Date now = std::chrono::system_clock::now();
    SoundCheck check;
    long long events = 0, steadyAllocations = 0, eventAllocations = 0, minutes = 0, howls = 0;
    check.setOnMinute([&](const SoundCheck::Minute&) { ++events, ++minutes; });
    check.setOnFeedback([&](const FeedbackEvent&) { ++events, ++howls; });
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        check.reset();
        for (int m = 0; m < 60; ++m) {
            for (std::size_t i = 0; i < audio.size(); i += kChunk) {
                const long long eventsBefore = events;
                const long long before = bench::allocations.load();
                check.addCaptionAudio(audio.subspan(i, kChunk), std::nullopt, now);
                const long long made = bench::allocations.load() - before;
                (events == eventsBefore ? steadyAllocations : eventAllocations) += made;
            }
            // The views ask about ten times a second; once a minute here keeps the measure on the feed.
            benchmark::DoNotOptimize(check.recentSpeechDb(40));
        }
        busy += std::chrono::steady_clock::now() - started;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["x_realtime"] = kAudioSeconds * static_cast<double>(state.iterations()) / busy.count();
    state.counters["target_x_realtime"] = 2'000;
    state.counters["allocations_in_steady_state"] = static_cast<double>(steadyAllocations);
    state.counters["allocations_per_minute_or_howl"] =
        static_cast<double>(eventAllocations) / std::max(1.0, static_cast<double>(minutes + howls));
    state.counters["minutes_per_hour"] = static_cast<double>(minutes) / runs;
    state.counters["howls_per_hour"] = static_cast<double>(howls) / runs;
}
BENCHMARK(BM_SoundCheckCaptionAudioOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoundCheckDeviceBuffersOneHour(benchmark::State& state) {
    constexpr int kFrames = 480;  // 10 ms at 48 kHz
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        left[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(i * 0.07));
        right[static_cast<std::size_t>(i)] = i % 97 == 0 ? 1.0f : 0.01f;  // clips now and then
    }
    const float* channels[2] = {left.data(), right.data()};
    const AudioBuffer buffer{channels, 2, kFrames, 48'000};
    Date now = std::chrono::system_clock::now();
    SoundCheck check;
    long long allocations = 0;
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        check.reset();
        check.addInput(buffer, now);  // the first buffer sets up the channels
        const long long before = bench::allocations.load();
        for (int i = 1; i < 360'000; ++i) {
            now += std::chrono::milliseconds(10);
            check.addInput(buffer, now);
        }
        allocations += bench::allocations.load() - before;
        busy += std::chrono::steady_clock::now() - started;
    }
    state.counters["x_realtime"] = kAudioSeconds * static_cast<double>(state.iterations()) / busy.count();
    state.counters["allocations_in_steady_state"] = static_cast<double>(allocations);
}
BENCHMARK(BM_SoundCheckDeviceBuffersOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both feeds together, as a live session makes them: for every 100 ms caption chunk, ten 10 ms
// device buffers (48 kHz stereo) in which the listened input reaches full scale now and then, so
// that every minute starts with new full-scale time. Allocations are counted on the 100 ms steps
// that complete no minute and no howl.
void BM_SoundCheckLiveSessionOneHour(benchmark::State& state) {
    constexpr int kFrames = 480;
    const std::vector<float> minute = bench::minuteOfSound();
    const std::span<const float> audio(minute);
    std::vector<float> left(kFrames), right(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        left[static_cast<std::size_t>(i)] = i % 131 == 0 ? 1.0f : 0.3f * static_cast<float>(std::sin(i * 0.07));
        right[static_cast<std::size_t>(i)] = 0.01f;
    }
    const float* channels[2] = {left.data(), right.data()};
    const AudioBuffer buffer{channels, 2, kFrames, 48'000};
    Date now = std::chrono::system_clock::now();
    SoundCheck check;
    long long events = 0, steadyAllocations = 0;
    check.setOnMinute([&](const SoundCheck::Minute&) { ++events; });
    check.setOnFeedback([&](const FeedbackEvent&) { ++events; });
    std::chrono::duration<double> busy{0};
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        check.reset();
        for (int m = 0; m < 60; ++m) {
            for (std::size_t i = 0; i < audio.size(); i += kChunk) {
                const long long eventsBefore = events;
                const long long before = bench::allocations.load();
                for (int b = 0; b < 10; ++b) {
                    now += std::chrono::milliseconds(10);
                    check.addInput(buffer, now);
                }
                check.addCaptionAudio(audio.subspan(i, kChunk), std::nullopt, now);
                // The first step after a reset sizes the per-input arrays.
                if (events == eventsBefore && (m > 0 || i > 0)) steadyAllocations += bench::allocations.load() - before;
            }
        }
        busy += std::chrono::steady_clock::now() - started;
    }
    state.counters["x_realtime"] = kAudioSeconds * static_cast<double>(state.iterations()) / busy.count();
    state.counters["allocations_in_steady_state"] = static_cast<double>(steadyAllocations);
}
BENCHMARK(BM_SoundCheckLiveSessionOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
