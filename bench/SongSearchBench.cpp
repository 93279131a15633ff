// The song library's search on a large church library: 5,000 generated bilingual songs (a Korean
// and an English title, about 30 lines of Korean and English lyrics under section labels).
//
// - Building the index, the wait after a library change before the Songs window answers. Target:
//   under 300 ms.
// - A new search on the index, as at every keystroke: two syllables, an English word, initial
//   consonants and a miss. Target: median under 15 ms.
// - The same search again for the same library, as at every redraw: the memo answers. Target:
//   under 2 ms.
// - The Add Song sheet's search from scratch. Target: under 100 ms.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "core/Uuid.h"
#include "songs/SongSearch.h"
#include "worship/songs/LibrarySong.h"

namespace {

using namespace cantavo;

const std::vector<std::string> kKorean{"주님",   "은혜", "사랑", "찬양",   "영광",   "거룩", "하나님", "예수",
                                       "십자가", "생명", "평안", "소망",   "믿음",   "기쁨", "노래",   "빛",
                                       "나의",   "우리", "모든", "날마다", "영원히", "함께", "높이",   "경배"};
const std::vector<std::string> kEnglish{"Lord",  "grace", "love",  "praise", "glory",   "holy",     "God",  "Jesus",
                                        "cross", "life",  "peace", "hope",   "faith",   "joy",      "song", "light",
                                        "my",    "our",   "all",   "every",  "forever", "together", "high", "worship"};

std::string words(const std::vector<std::string>& vocabulary, std::mt19937& random, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += vocabulary[random() % vocabulary.size()];
    }
    return out;
}

std::vector<LibrarySong> library() {
    std::mt19937 random(20261219);
    std::vector<LibrarySong> songs;
    songs.reserve(5000);
    for (int n = 0; n < 5000; ++n) {
        LibrarySong song;
        song.title = words(kKorean, random, 2) + " " + std::to_string(n) + " (" + words(kEnglish, random, 3) + ")";
        for (const char* label : {"Verse 1", "Chorus", "Verse 2", "Bridge"}) {
            song.lyrics += std::string(label) + "\n";
            for (int line = 0; line < 4; ++line) {
                song.lyrics += words(kKorean, random, 4) + "\n" + words(kEnglish, random, 5) + "\n";
            }
            song.lyrics += "\n";
        }
        song.order = "V1 C V2 C B C";
        songs.push_back(std::move(song));
    }
    return songs;
}

const std::vector<std::string> kQueries{"은혜", "grace", "ㅈㄴ", "xyzzy"};

void BM_BuildTheIndex(benchmark::State& state) {
    const std::vector<LibrarySong> songs = library();
    timedMedian(state, 300000, [&] { benchmark::DoNotOptimize(SongSearch::Index(songs)); });
}
BENCHMARK(BM_BuildTheIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_NewSearch(benchmark::State& state) {
    const SongSearch::Index index(library());
    const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(query);
    timedMedian(state, 15000, [&] { benchmark::DoNotOptimize(index.found(query)); });
}
BENCHMARK(BM_NewSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RepeatedSearch(benchmark::State& state) {
    const std::vector<LibrarySong> songs = library();
    SongSearch::Cache cache;
    cache.found(songs, "은혜");
    timedMedian(state, 2000, [&] { benchmark::DoNotOptimize(cache.found(songs, "은혜").size()); });
}
BENCHMARK(BM_RepeatedSearch)->Unit(benchmark::kMicrosecond);

void BM_FindFromScratch(benchmark::State& state) {
    const std::vector<LibrarySong> songs = library();
    const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(query);
    timedMedian(state, 100000, [&] { benchmark::DoNotOptimize(SongSearch::find(query, songs)); });
}
BENCHMARK(BM_FindFromScratch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
