// The cost of reading a church's song library into songs: the Songs window, the check of which
// songs a plan uses and an import each read every song, 200 songs of about 40 lines, made from the
// tests' hand-written bilingual songs (labels in both languages, numbered hymns, repeat marks,
// forced breaks, check notes, chord sheets, CR LF), each a little different. Target: under 100 ms
// for the library.
//
// And of laying out one 80-line song as screens, which the song editor does at each keystroke:
// the text is typed into one character at a time, each time somewhere else. Target: median under
// 1 ms.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"

namespace {

using namespace cantavo;

struct Song {
    std::string lyrics;
    std::string order;
};

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<Song> fixtures() {
    const std::filesystem::path folder = CANTAVO_SONG_FIXTURES;
    std::vector<Song> out;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const std::vector<std::string> orders = {"", "V1 C V2 C B C", "Intro V1 C x2 V2 Interlude C Ending",
                                             "1절 후렴 2절 후렴"};
    for (std::size_t i = 0; i < files.size(); ++i) out.push_back({read(files[i]), orders[i % orders.size()]});
    return out;
}

// The song grown to about `lines` lines with verses of its own, its words numbered `n`.
std::string grown(const std::string& lyrics, int n, int lines) {
    std::string out = lyrics;
    if (!out.empty() && out.back() != '\n') out += '\n';
    const auto count = [&] { return static_cast<int>(std::count(out.begin(), out.end(), '\n')); };
    for (int verse = 2; count() < lines; ++verse) {
        out += "\nVerse " + std::to_string(verse) + "\n";
        out += "주님의 크신 은혜 " + std::to_string(n) + "절\nThe great grace of the Lord, " + std::to_string(n) + "\n";
        out += "날마다 새롭게 x2\nNew every day x2\n";
    }
    return out;
}

std::vector<Song> library() {
    const std::vector<Song> base = fixtures();
    std::vector<Song> out;
    for (int n = 0; n < 200; ++n) {
        const Song& song = base[static_cast<std::size_t>(n) % base.size()];
        out.push_back({grown(song.lyrics, n, 40), song.order});
    }
    return out;
}

void BM_ReadTheLibrary(benchmark::State& state) {
    const std::vector<Song> songs = library();
    PastedSong::song("warm-up", songs[0].lyrics, songs[0].order);  // patterns compiled before the timing
    timedMedian(state, 100000, [&] {
        for (const Song& song : songs) benchmark::DoNotOptimize(PastedSong::song("title", song.lyrics, song.order));
    });
}
BENCHMARK(BM_ReadTheLibrary)->Unit(benchmark::kMillisecond);

void BM_LayOutAtEachKeystroke(benchmark::State& state) {
    const std::vector<Song> base = fixtures();
    const std::string text = grown(base[0].lyrics + base[1].lyrics, 7, 80);
    // The text as it is after each of 64 keystrokes at different places.
    std::vector<std::string> typed;
    for (std::size_t k = 0; k < 64; ++k) {
        std::string t = text;
        std::size_t at = (k * 997) % t.size();
        while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) ++at;
        t.insert(at, "e");
        typed.push_back(std::move(t));
    }
    std::size_t i = 0;
    SongLayout::layout(text);
    timedMedian(state, 1000, [&] { benchmark::DoNotOptimize(SongLayout::layout(typed[i++ % typed.size()])); });
}
BENCHMARK(BM_LayOutAtEachKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
