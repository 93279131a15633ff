// The cross-check of a song against other copies, as the Songs window waits for it once the copies
// are in, and the letter distance at its heart.
//
// - A 60-line bilingual song (Korean and English lines in turn, a few typos) against 3 copies (one
//   re-spaced with a typo of its own, one with the lines joined in pairs, one with verses in
//   another order and a line changed). Target: median under 200 ms.
// - The distance of 100,000 pairs of 40-letter keys. Target: within 1.5 times python3-levenshtein
//   0.12.2's C distance over the same pairs, called from Python: 101 ms on this machine, so under
//   152 ms.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "songs/SongCrossCheck.h"

namespace {

using namespace cantavo;

const std::vector<std::string> kKorean{"주님", "은혜", "사랑", "찬양", "영광", "거룩", "하나님", "예수",
                                       "십자가", "생명", "평안", "소망", "믿음", "기쁨", "노래", "빛"};
const std::vector<std::string> kEnglish{"Lord",  "grace", "love",  "praise", "glory", "holy", "God",   "Jesus",
                                        "cross", "life",  "peace", "hope",   "faith", "joy",  "songs", "light"};

std::string line(const std::vector<std::string>& vocabulary, std::mt19937& random, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += vocabulary[random() % vocabulary.size()];
    }
    return out;
}

struct Song {
    std::string lyrics;
    std::vector<std::string> copies;
};

Song bilingualSong() {
    std::mt19937 random(20261219);
    std::vector<std::string> lines;
    for (int n = 0; n < 30; ++n) {
        lines.push_back(line(kKorean, random, 4));
        lines.push_back(line(kEnglish, random, 6));
    }
    std::vector<std::string> respaced = lines;
    std::vector<std::string> reordered;
    for (std::size_t i = 30; i < 60; ++i) reordered.push_back(lines[i]);
    for (std::size_t i = 0; i < 30; ++i) reordered.push_back(lines[i]);
    reordered[7] = line(kEnglish, random, 6);
    // Typos of the song that the copies do not have.
    for (std::size_t i : {3u, 21u, 45u}) lines[i].insert(2, "x");
    for (std::size_t i = 0; i < respaced.size(); i += 2) {
        const auto space = respaced[i].find(' ');
        if (space != std::string::npos) respaced[i].erase(space, 1);
    }
    respaced[11].insert(1, "q");
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += lines[i] + ((i % 4 == 1) ? "\n" : " ");
    Song song;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i % 10 == 0) song.lyrics += "Verse " + std::to_string(i / 10 + 1) + "\n";
        song.lyrics += lines[i] + "\n";
    }
    auto text = [](const std::vector<std::string>& ls) {
        std::string out;
        for (const auto& l : ls) out += l + "\n";
        return out;
    };
    song.copies = {text(respaced), joined, text(reordered)};
    return song;
}

void BM_CheckASongAgainstThreeCopies(benchmark::State& state) {
    const Song song = bilingualSong();
    timedMedian(state, 200000, [&] { benchmark::DoNotOptimize(SongCrossCheck::check(song.lyrics, song.copies)); });
    state.counters["marks"] = static_cast<double>(SongCrossCheck::check(song.lyrics, song.copies).marks.size());
}
BENCHMARK(BM_CheckASongAgainstThreeCopies)->Unit(benchmark::kMillisecond)->Iterations(20);

// 100,000 pairs of 40-letter keys over a 20-letter alphabet, the second a mutation of the first.
std::vector<std::pair<std::u32string, std::u32string>> keyPairs() {
    std::mt19937 random(2026);
    std::vector<std::pair<std::u32string, std::u32string>> pairs;
    pairs.reserve(100000);
    for (int n = 0; n < 100000; ++n) {
        std::u32string a;
        for (int i = 0; i < 40; ++i) a += static_cast<char32_t>(U'a' + random() % 20);
        std::u32string b = a;
        for (unsigned edits = random() % 12; edits > 0; --edits) b[random() % b.size()] = static_cast<char32_t>(U'a' + random() % 20);
        pairs.emplace_back(std::move(a), std::move(b));
    }
    return pairs;
}

void BM_DistanceOfAHundredThousandPairs(benchmark::State& state) {
    const auto pairs = keyPairs();
    long total = 0;
    timedMedian(state, 101000 * 1.5, [&] {
        for (const auto& [a, b] : pairs) total += SongCrossCheck::distance(a, b);
        benchmark::DoNotOptimize(total);
    });
}
BENCHMARK(BM_DistanceOfAHundredThousandPairs)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
