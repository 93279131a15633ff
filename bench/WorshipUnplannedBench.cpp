// Unplanned songs against a group library of 500 songs (four sections of four slides each, a Korean
// line over an English one, words drawn from the system's word list) and a plan of 5 songs.
//
// replan makes the plan's tables and the candidates with their gram index; it runs when the plan
// changes during a service, on the main executor. Target: under 50 ms.
//
// hear looks the grams of one decoded window up in that index; it runs once a second, on the main
// executor. The congregation sings a library song's lines, then a planned song's. Target: median
// under 100 µs.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLyrics.h"
#include "worship/following/WorshipUnplanned.h"

namespace {

using namespace cantavo;

constexpr int kSlides = 4;
const std::vector<std::string> kSections = {"Verse 1", "Chorus", "Verse 2", "Bridge"};

struct Songs {
    std::vector<LibrarySong> library;
    WorshipPlan plan;
};

Songs songs() {
    bench::Words words(20261220, bench::dictionaryWords(6'000));
    Songs out;
    for (int n = 0; n < 500; ++n) {
        LibrarySong song;
        song.title = "Library song " + std::to_string(n + 1);
        for (const auto& section : kSections) {
            song.lyrics += section + "\n";
            for (int i = 0; i < kSlides; ++i)
                song.lyrics += words.korean(10 + i % 4) + "\n" + words.english(6 + i % 3) + "\n";
            song.lyrics += "\n";
        }
        song.order = "V1 C V2 C B C";
        out.library.push_back(std::move(song));
    }
    out.plan.date = "2026-12-20";
    for (int s = 0; s < 5; ++s) {
        WorshipSong song;
        song.title = "Planned song " + std::to_string(s + 1);
        for (const auto& name : kSections) {
            WorshipSection section{name, {}};
            for (int i = 0; i < kSlides; ++i) {
                section.pairs.push_back({.korean = words.korean(10 + i % 4), .english = words.english(6 + i % 3)});
            }
            song.sections.push_back(std::move(section));
        }
        // The bridge is left out: it is a candidate of its own.
        song.order = {"Verse 1", "Chorus", "Verse 2", "Chorus"};
        out.plan.songs.push_back(std::move(song));
    }
    return out;
}

void BM_Replan(benchmark::State& state) {
    const Songs made = songs();
    WorshipUnplanned unplanned({}, made.plan, made.library);
    for (auto _ : state) {
        unplanned.replan(made.plan);
        benchmark::DoNotOptimize(unplanned.candidateKeys());
    }
    state.counters["candidates"] = static_cast<double>(unplanned.candidateKeys().size());
    state.counters["target_ms"] = 50;
}
BENCHMARK(BM_Replan)->Unit(benchmark::kMillisecond);

// The lines of a song's text in order: Korean and English lines, labels left out.
std::vector<std::string> textLines(const std::string& lyrics) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < lyrics.size()) {
        const std::size_t end = lyrics.find('\n', start);
        const std::string line = lyrics.substr(start, end - start);
        if (!line.empty() && std::find(kSections.begin(), kSections.end(), line) == kSections.end())
            lines.push_back(line);
        start = end == std::string::npos ? lyrics.size() : end + 1;
    }
    return lines;
}

void BM_Hear(benchmark::State& state) {
    const Songs made = songs();
    WorshipUnplanned unplanned({}, made.plan, made.library);
    // A window a second: two slides of library song 123 for a minute, then two of a planned song.
    std::vector<HeardWindow> windows;
    const auto library = textLines(made.library[123].lyrics);
    std::vector<std::string> planned;
    for (const auto& line : made.plan.songs[2].lines()) {
        planned.push_back(*line.pair.korean);
        planned.push_back(*line.pair.english);
    }
    for (int t = 0; t < 120; ++t) {
        const auto& lines = t < 60 ? library : planned;
        const std::size_t at = static_cast<std::size_t>(t / 3 * 2) % (lines.size() - 3) / 2 * 2;
        windows.push_back(HeardWindow{.known = 10.0 + t,
                                      .korean = lines[at] + " " + lines[at + 2],
                                      .koreanLogprob = -0.3f,
                                      .english = lines[at + 1] + " " + lines[at + 3],
                                      .englishLogprob = -0.4f,
                                      .end = 9.5 + t});
    }
    std::vector<double> micros;
    std::size_t next = 0;
    int events = 0;
    for (auto _ : state) {
        HeardWindow window = windows[next % windows.size()];
        // Time runs on past each round of the windows.
        window.known += static_cast<double>(next / windows.size()) * 120;
        const auto t0 = std::chrono::steady_clock::now();
        const auto event = unplanned.hear(window);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (event) ++events;
        ++next;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 100;
    state.counters["events"] = events;
}
BENCHMARK(BM_Hear)->Unit(benchmark::kMicrosecond)->Iterations(2'400);

}  // namespace

BENCHMARK_MAIN();
