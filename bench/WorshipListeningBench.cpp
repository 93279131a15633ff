// The worship listener's share of every 1,600-sample chunk of worship audio, on its own queue: the
// chunk kept in the last five seconds and, once a second, the window handed to the decode queue.
// Target: median under 20 µs. Between windows a chunk allocates nothing; the chunk that ends a
// window copies it for the decode queue, and those allocations are counted apart.
//
// The worship level's share of the same chunk, on the audio path. Target: median under 10 µs.
#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "CountingAllocator.h"
#include "TimedMedian.h"
#include "worship/listening/WorshipLevel.h"
#include "worship/listening/WorshipListener.h"

namespace {

using namespace cantavo;

constexpr std::size_t kChunk = 1'600;

// Answers at once with nothing heard.
class QuietDecoder : public WorshipDecoding {
public:
    WorshipDecode decode(const std::vector<float>&, const std::string&) override { return WorshipDecode{}; }
};

void BM_ListenerPush(benchmark::State& state) {
    const std::vector<float> sound = bench::minuteOfSound();
    const std::span<const float> audio(sound);
    const std::size_t usable = audio.size() - audio.size() % kChunk;
    WorshipListener listener(std::make_shared<QuietDecoder>(), 1.0, false, [](const HeardWindow&) {});
    listener.queue().sync([&] { listener.setLanguages({"en"}); });
    std::size_t at = 0;
    const auto push = [&] {
        listener.queue().sync([&] { listener.push(audio.subspan(at, kChunk)); });
        at = (at + kChunk) % usable;
    };
    // The first seconds fill the window and settle what the listener keeps.
    for (int i = 0; i < 200; ++i) {
        push();
        listener.drain();
    }

    std::vector<double> micros;
    long long quietAllocations = 0, quietChunks = 0, windowAllocations = 0, windows = 0;
    for (auto _ : state) {
        // The decode of the last window and its bookkeeping are over, so that every allocation
        // counted is the chunk's own.
        listener.drain();
        listener.queue().sync([&] {
            const int before = listener.received();
            const long long allocated = bench::allocations.load();
            const auto t0 = std::chrono::steady_clock::now();
            listener.push(audio.subspan(at, kChunk));
            const auto t1 = std::chrono::steady_clock::now();
            const long long made = bench::allocations.load() - allocated;
            micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            if (before / WorshipListener::kSampleRate != listener.received() / WorshipListener::kSampleRate) {
                windowAllocations += made;
                ++windows;
            } else {
                quietAllocations += made;
                ++quietChunks;
            }
        });
        at = (at + kChunk) % usable;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 20;
    state.counters["allocations_between_windows"] =
        static_cast<double>(quietAllocations) / static_cast<double>(quietChunks);
    state.counters["allocations_per_window"] = static_cast<double>(windowAllocations) / static_cast<double>(windows);
}
BENCHMARK(BM_ListenerPush)->Unit(benchmark::kMicrosecond)->Iterations(3'000);

void BM_WorshipLevelAdd(benchmark::State& state) {
    const std::vector<float> sound = bench::minuteOfSound();
    const std::span<const float> audio(sound);
    const std::size_t usable = audio.size() - audio.size() % kChunk;
    WorshipLevel level;
    // A minute of audio fills the clip ring and the level frames.
    for (std::size_t at = 0; at < usable; at += kChunk) level.add(audio.subspan(at, kChunk));
    std::size_t at = 0;
    long long made = 0, chunks = 0;
    timedMedian(state, 10, [&] {
        const long long before = bench::allocations.load();
        level.add(audio.subspan(at, kChunk), audio.subspan(at, kChunk));
        made += bench::allocations.load() - before;
        at = (at + kChunk) % usable;
        ++chunks;
    });
    state.counters["allocations_per_chunk"] = static_cast<double>(made) / static_cast<double>(chunks);
    benchmark::DoNotOptimize(level.levelDb);
}
BENCHMARK(BM_WorshipLevelAdd)->Unit(benchmark::kMicrosecond)->Iterations(6'000);

}  // namespace

BENCHMARK_MAIN();
