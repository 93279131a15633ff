// One step of the worship controller on the main executor during a service: a plan of 10 songs
// (40 sung lines each), the unplanned-song detector over a library of 500 songs, a heard window
// every second. The step reads the listener's audio count on its queue, runs the follower,
// publishes, records and checks the level. Target: median under 1 ms.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "core/MainExecutor.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "worship/control/WorshipController.h"

namespace {

using namespace cantavo;

// Makes up a service's worth of lyrics from a seeded generator and drives a real controller
// through it on a manually advanced executor. The plan and the song library draw from the same
// generator, one after the other, so the same seed and call order give the same texts. Each
// measured step moves time on by half a second, and every second step first hands the controller
// the next planned line as if it had been heard. After the last step the controller is taken down
// before the log it writes to and the folder are.
class Words {
public:
    explicit Words(std::uint32_t seed) : state_(seed) {}
    std::string korean(int syllables) {
        std::string out;
        for (int i = 0; i < syllables; ++i) {
            if (i > 0 && next() % 4 == 0) out += ' ';
            const char32_t c = 0xAC00 + static_cast<char32_t>((next() % 400) * 28);
            // UTF-8 by hand: code points from 0x800 to 0xFFFF take three bytes, so 0xAC00 becomes
            // EA B0 80.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    }
    std::string english(int words) {
        static const std::vector<std::string> kWords = {
            "grace",    "love",   "holy",  "light",   "sing",  "praise",  "Lord",     "King",
            "glory",    "heart",  "soul",  "rise",    "shine", "forever", "mercy",    "river",
            "mountain", "heaven", "earth", "name",    "high",  "worthy",  "faithful", "strong",
            "hope",     "peace",  "joy",   "morning", "night", "day",     "walk",     "stand"};
        std::string out;
        for (int i = 0; i < words; ++i) out += (i > 0 ? " " : "") + kWords[next() % kWords.size()];
        return out;
    }

private:
    std::uint32_t next() {
        // A linear congruential step; unsigned overflow wraps modulo 2^32, which the method relies
        // on.
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, and callers take small
        // remainders, so the lowest eight are dropped.
        return state_ >> 8;
    }
    std::uint32_t state_;
};

WorshipPlan service(Words& words) {
    WorshipPlan plan{.date = "2026-12-20"};
    for (int s = 0; s < 10; ++s) {
        WorshipSong song{.title = "Song " + std::to_string(s + 1)};
        for (const char* name : {"Verse 1", "Chorus", "Verse 2", "Bridge"}) {
            WorshipSection section{name, {}};
            for (int i = 0; i < 5; ++i) {
                section.pairs.push_back({.korean = words.korean(10 + i % 4), .english = words.english(6 + i % 3)});
            }
            song.sections.push_back(std::move(section));
        }
        // Eight entries of five lines each make 40 sung lines per song; the benchmark's 400 and 40
        // depend on this.
        song.order = {"Verse 1", "Chorus", "Verse 2", "Chorus", "Bridge", "Chorus", "Chorus", "Verse 2"};
        plan.songs.push_back(std::move(song));
    }
    return plan;
}

std::vector<LibrarySong> library(Words& words) {
    std::vector<LibrarySong> songs;
    for (int s = 0; s < 500; ++s) {
        std::string lyrics;
        for (const char* label : {"Verse 1", "Chorus", "Verse 2"}) {
            lyrics += std::string(label) + "\n";
            // Each Korean line is followed by an English one, four such pairs under every label.
            for (int i = 0; i < 4; ++i) lyrics += words.korean(12) + "\n" + words.english(7) + "\n";
        }
        songs.push_back(LibrarySong{.title = "Library " + std::to_string(s + 1), .lyrics = lyrics});
    }
    return songs;
}

// Returns an empty decode for any audio, so the lyrics reach the controller only through the heard
// calls below.
class Silent : public WorshipDecoding {
public:
    WorshipDecode decode(const std::vector<float>&, const std::string&) override { return {}; }
};

void BM_ControllerStep(benchmark::State& state) {
    ManualExecutor executor;
    auto defaults = Settings::inMemory();
    // The process id keeps runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("cantavo-bench-" + std::to_string(::getpid()));
    SessionLog log(folder / "Logs");
    Words words(20261219);
    // The plan is made before the library; swapping the two calls would change the texts of both.
    const WorshipPlan plan = service(words);
    const auto songs = library(words);
    WorshipController::Services services;
    services.log = &log;
    services.library = [songs] { return songs; };
    services.savePlan = [](const WorshipPlan&) {};
    auto controller = WorshipController::make(executor, *defaults, services);
    controller->setPlan(plan);
    controller->start(std::make_shared<Silent>(), std::nullopt, "", true);
    executor.runUntilIdle();  // the detector is built

    std::vector<std::vector<WorshipLine>> lines;
    for (const auto& song : plan.songs) lines.push_back(song.lines());
    int sung = 0;
    double known = 5;
    timedMedian(state, 1000, [&] {
        known += 0.5;
        // True on every second step: 5.5 doubles to 11 and is skipped, 6.0 doubles to 12 and is
        // heard. Windows thus come one second apart.
        if (static_cast<std::int64_t>(known * 2) % 2 == 0) {
            sung = (sung + 1) % 400;
            // Splits the running count into song and line: 85 is line index 5 of song index 2.
            // After 399 the count returns to 0.
            const auto& line = lines[static_cast<std::size_t>(sung / 40)][static_cast<std::size_t>(sung % 40)];
            controller->heard(HeardWindow{.known = known,
                                          .korean = *line.pair.korean,
                                          .koreanLogprob = -0.3f,
                                          .english = *line.pair.english,
                                          .englishLogprob = -0.4f});
        }
        // Runs inside the measured body, so the work that falls due in this half second is part of
        // the step's time.
        executor.advance(Seconds(0.5));
    });
    // The order matters: the controller stops and goes first, then its remaining tasks run, then
    // the log finishes writing, and only then is the folder removed.
    controller->stop();
    controller.reset();
    executor.runUntilIdle();
    log.waitUntilIdle();
    std::error_code error;
    // With an error code this overload reports a failed removal without throwing, so cleanup
    // cannot end the benchmark.
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_ControllerStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
