// The song follower on a long service: a plan of 10 songs, 400 sung lines in all (each song's
// verses and choruses repeated in its order), bilingual lyrics made up from a fixed seed.
//
// Building the follower compares every line with every other line of the plan; it happens when a
// plan is edited during a service, on the main executor. Target: under 20 ms.
//
// A step scores every line of the plan against the recent windows; it runs twice a second on the
// main executor. Six recent windows of 30 Hangul syllables and 20 English words, the singers
// moving through the songs. Target: median under 200 µs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLyrics.h"
#include "worship/following/WorshipFollower.h"

namespace {

using namespace cantavo;

WorshipPlan service() {
    bench::Words words(20261219);
    WorshipPlan plan;
    plan.date = "2026-12-20";
    for (int s = 0; s < 10; ++s) {
        WorshipSong song;
        song.title = "Song " + std::to_string(s + 1);
        for (const char* name : {"V1", "C", "V2", "B"}) {
            WorshipSection section{name, {}};
            for (int i = 0; i < 5; ++i) {
                section.pairs.push_back({.korean = words.korean(10 + i % 4), .english = words.english(6 + i % 3)});
            }
            song.sections.push_back(std::move(section));
        }
        song.order = {"V1", "C", "V2", "C", "B", "C", "C", "V2"};  // 40 lines
        plan.songs.push_back(std::move(song));
    }
    return plan;
}

void BM_BuildTheFollower(benchmark::State& state) {
    const WorshipPlan plan = service();
    for (auto _ : state) {
        WorshipFollower follower(plan);
        benchmark::DoNotOptimize(follower);
    }
    state.counters["target_ms"] = 20;
}
BENCHMARK(BM_BuildTheFollower)->Unit(benchmark::kMillisecond);

// A window heard while the singers are on `line` of `song`: that line and the next, filled up to
// 30 syllables and 20 words from the next lines.
HeardWindow heardOn(const WorshipFollower& follower, int song, int line, double known) {
    const auto& lines = follower.lines()[static_cast<std::size_t>(song)];
    HeardWindow window{.known = known, .koreanLogprob = -0.3f, .englishLogprob = -0.4f};
    std::size_t syllables = 0;
    int words = 0;
    for (std::size_t i = static_cast<std::size_t>(line); syllables < 30 || words < 20; i = (i + 1) % lines.size()) {
        const LyricPair& pair = lines[i].pair;
        const std::string& korean = *pair.korean;
        for (std::size_t b = 0; b < korean.size() && syllables < 30;) {
            if (korean[b] == ' ') {
                window.korean += ' ';
                ++b;
                continue;
            }
            window.korean.append(korean, b, 3);  // one syllable
            b += 3;
            ++syllables;
        }
        window.korean += ' ';
        std::size_t start = 0;
        while (words < 20 && start < pair.english->size()) {
            const std::size_t cut = pair.english->find(' ', start);
            window.english += pair.english->substr(start, cut - start) + ' ';
            ++words;
            start = cut == std::string::npos ? pair.english->size() : cut + 1;
        }
    }
    return window;
}

void BM_StepWhileSinging(benchmark::State& state) {
    WorshipFollower follower(service());
    double now = 10;
    follower.set({0, 0}, now);
    int sung = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        now += 0.5;
        // One window a second; the singers take about five seconds a line. Only the step is timed.
        if (static_cast<std::int64_t>(now * 2) % 2 == 0) {
            sung = (sung + 1) % 4000;
            follower.append(heardOn(follower, sung / 400, (sung / 10) % 40, now));
        }
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(follower.step(now));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 200;
}
BENCHMARK(BM_StepWhileSinging)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
