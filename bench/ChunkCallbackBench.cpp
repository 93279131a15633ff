// The session audio's chunk callback on one 100 ms chunk (1,600 samples at 16 kHz) of an Audio
// Input session, as the capture thread runs it for every chunk: the captions gain, the level
// meter, the sound check and the input-switch probe, then the caption pipeline; and the same while
// worship listening takes the audio (the pipeline then hears zeros). Target: median under 100
// microseconds. The allocations per chunk are counted: the gained copy for the pipeline, and while
// worship listens also the worship chunk and the zeros; nothing else, except on the chunk that
// completes a minute of the sound check, which keeps that minute's record.
#include <array>
#include <chrono>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "CountingAllocator.h"
#include "TimedMedian.h"
#include "audio/AudioLevelMeter.h"
#include "audio/InputGain.h"
#include "audio/InputSwitchCheck.h"
#include "checks/SoundCheck.h"
#include "controller/ChunkRoute.h"
#include "controller/WorshipListening.h"
#include "core/MainExecutor.h"
#include "worship/listening/CaptionsAutoLevel.h"

namespace {

using namespace cantavo;

constexpr std::size_t kChunk = 1'600;

// A worship listener that takes every chunk into a buffer made ahead, as a stream's ring would.
class Listening : public controller::WorshipListening {
public:
    bool isOn() const override { return true; }
    void stop() override {}
    bool hasPlan() const override { return true; }
    void start(std::shared_ptr<WorshipDecoding>, std::optional<std::filesystem::path>, std::string, bool) override {}
    std::vector<std::vector<std::string>> shownLyrics() const override { return {}; }
    bool isListening() const override { return true; }
    void yield(std::span<const float> chunk) override {
        std::copy(chunk.begin(), chunk.end(), ring_.begin());
        benchmark::DoNotOptimize(ring_.data());
    }
    void addLevel(std::span<const float> chunk, std::span<const float>) override { level_ = chunk.back(); }
    WorshipGain& gain() override { return gain_; }

private:
    std::array<float, kChunk> ring_{};
    float level_ = 0;
    WorshipGain gain_{6, false};
};

void run(benchmark::State& state, bool worship) {
    const std::vector<float> minute = bench::minuteOfSound();
    const std::span<const float> audio(minute);
    const Date now = std::chrono::system_clock::now();

    ManualExecutor executor;
    controller::ChunkRoute route;
    route.captionsGain = std::make_shared<InputGain>(6, false, captionsAutoLevel());
    route.meter = std::make_shared<AudioLevelMeter>();
    route.soundCheck = std::make_shared<SoundCheck>();
    route.switchProbe = std::make_shared<InputSwitchCheck>(executor, [](const std::string&) {});
    route.worshipGain = true;
    if (worship) route.worship = std::make_shared<Listening>();
    else route.worship = std::make_shared<controller::WorshipOff>();
    std::size_t pushed = 0;
    route.push = [&pushed](std::vector<float> samples, bool) { pushed += samples.size(); };
    route.now = [now] { return now; };

    // The first minute's chunks settle what the parts keep (their buffers reach their size).
    for (std::size_t at = 0; at + kChunk <= audio.size(); at += kChunk) route(audio.subspan(at, kChunk));

    std::size_t at = 0;
    long long chunks = 0;
    const long long before = bench::allocations.load();
    timedMedian(state, 100, [&] {
        route(audio.subspan(at, kChunk));
        at = (at + kChunk) % (audio.size() - audio.size() % kChunk);
        ++chunks;
    });
    const long long made = bench::allocations.load() - before;
    state.counters["allocations_per_chunk"] = static_cast<double>(made) / static_cast<double>(chunks);
    state.counters["expected_allocations_per_chunk"] = worship ? 3 : 1;
    benchmark::DoNotOptimize(pushed);
}

void BM_ChunkCallbackToThePipeline(benchmark::State& state) { run(state, false); }
void BM_ChunkCallbackWhileWorshipListens(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ChunkCallbackToThePipeline)->Unit(benchmark::kMicrosecond)->Iterations(6'000);
BENCHMARK(BM_ChunkCallbackWhileWorshipListens)->Unit(benchmark::kMicrosecond)->Iterations(6'000);

}  // namespace

BENCHMARK_MAIN();
