// The cost of "Check All Songs' Words", which the user waits for: every song of the library checked
// again with the system's English dictionaries, a Korean word counting as known. 500 songs of about
// 150 words each, in verses and a chorus with labels, Korean lines between the English ones, repeat
// marks, a few misspelled words and old notes, each song a little different. Target: median under
// 0.4 s for the library (the window allows the check 0.5 s).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "platform/text/SpellChecker.h"
#include "songs/SongImportWordCheck.h"
#include "worship/songs/WorshipLyrics.h"

namespace {

using namespace cantavo;

const std::vector<std::string> kWords{
    "amazing", "grace", "how", "sweet", "the", "sound", "that", "saved", "a", "wretch", "like", "me", "once",
    "was", "lost", "but", "now", "am", "found", "blind", "see", "holy", "Lord", "God", "almighty", "early",
    "in", "morning", "our", "song", "shall", "rise", "to", "thee", "great", "is", "thy", "faithfulness",
    "O", "Father", "there", "no", "shadow", "of", "turning", "with", "compassions", "they", "fail", "not",
    "praise", "him", "all", "creatures", "here", "below", "above", "heavenly", "host", "Son", "Spirit",
    "my", "soul", "sings", "Saviour", "king", "glory", "forever", "and", "ever", "hallelujah", "you're",
    "I'll", "love", "heart", "mercy", "light", "hope", "peace", "joy", "strength", "every", "day"};
const std::vector<std::string> kMisspelled{"gracius", "teh", "wrld", "evry", "Im", "heav'n", "savoir", "lov"};
const std::vector<std::string> kKorean{"주님의 크신 은혜", "날마다 새롭게", "나 같은 죄인 살리신", "거룩 거룩 거룩"};

std::string line(std::size_t song, std::size_t at, std::size_t words) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0) out += ' ';
        out += kWords[(song * 7 + at * 3 + i * 11) % kWords.size()];
    }
    return out;
}

std::string song(std::size_t n) {
    std::string out = "(check the next line: wrod, teh, another copy has the)\n";
    std::size_t at = 0;
    for (const char* label : {"Verse 1", "Chorus", "Verse 2", "Chorus"}) {
        out += std::string(label) + "\n";
        for (int l = 0; l < 4; ++l, ++at) {
            out += kKorean[(n + at) % kKorean.size()] + "\n";
            std::string english = line(n, at, 9);
            if (at % 5 == n % 5) english += " " + kMisspelled[(n + at) % kMisspelled.size()];
            if (l == 3) english += " x2";
            out += english + "\n";
        }
        out += "\n";
    }
    return out;
}

void BM_CheckAllSongsWords(benchmark::State& state) {
    std::vector<std::string> library;
    for (std::size_t n = 0; n < 500; ++n) library.push_back(song(n));
    SpellChecker checker;
    const SongImport::KnownWord known = [&](std::string_view word) {
        return WorshipLyrics::isKorean(word) || checker.knows(word);
    };
    benchmark::DoNotOptimize(SongImport::spellChecked(library[0], known, true));  // dictionaries read first
    timedMedian(state, 400000, [&] {
        for (const auto& lyrics : library) benchmark::DoNotOptimize(SongImport::spellChecked(lyrics, known, true));
    });
}
BENCHMARK(BM_CheckAllSongsWords)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
