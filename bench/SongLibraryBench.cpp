// The cost of a church's song library on the main executor: reading the library file when the song
// store opens a group (2,000 songs of about 3 KB, a 6 MB file; target under 150 ms), and folding
// the song page into it at every sync (2,000 page songs into 2,000 library songs, some changed on
// either side, some new, some gone; target under 20 ms). Each merge works on a fresh copy of the
// library, and the copy is timed with it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "core/Files.h"
#include "log/SessionLog.h"
#include "worship/songs/WorshipLibrary.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

// About 3 KB of bilingual lyrics in five labelled sections, numbered `n`.
std::string lyricsOf(int n) {
    std::string out;
    for (const char* label : {"Verse 1", "Chorus", "Verse 2", "Bridge", "Verse 3"}) {
        out += std::string(label) + "\n";
        for (int line = 0; line < 3; ++line) {
            out += "주님의 크신 은혜 날마다 새롭게 " + std::to_string(n) + "\n";
            out += "The great grace of the Lord is new every day, song " + std::to_string(n) + "\n";
        }
        out += "\n";
    }
    return out;
}

std::vector<LibrarySong> library(int count) {
    std::vector<LibrarySong> songs;
    songs.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        LibrarySong song;
        song.id = Uuid::make();
        song.title = "Song " + std::to_string(n);
        song.lyrics = lyricsOf(n);
        song.order = "V1 C V2 C B C V3 C";
        song.shared = true;
        song.youtube = "https://youtu.be/" + std::to_string(n);
        song.synced = song.fingerprint();
        if (n % 10 == 0) song.lyrics += "edited here\n";  // changed on this computer
        songs.push_back(std::move(song));
    }
    return songs;
}

void BM_LoadTheLibrary(benchmark::State& state) {
    char pattern[] = "/tmp/cantavo-library-bench-XXXXXX";
    const fs::path base = mkdtemp(pattern);
    SessionLog log(base / "Logs");
    WorshipLibrary::save(library(2'000), std::nullopt, base, log);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(base / WorshipLibrary::kFileName));
    timedMedian(state, 150'000, [&] { benchmark::DoNotOptimize(WorshipLibrary::load(std::nullopt, base, log)); });
    fs::remove_all(base);
}
BENCHMARK(BM_LoadTheLibrary)->Unit(benchmark::kMillisecond);

void BM_MergeThePage(benchmark::State& state) {
    const std::vector<LibrarySong> songs = library(2'000);
    std::vector<SharedSong> page;
    page.reserve(songs.size());
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const LibrarySong& song = songs[i];
        if (i % 50 == 1) continue;  // left the page
        SharedSong shared{song.id.text(), song.title,   song.lyrics, song.order,
                          std::nullopt,   song.youtube, std::nullopt};
        if (i % 10 == 0) shared.lyrics = lyricsOf(static_cast<int>(i));  // the page copy as last agreed
        if (i % 7 == 3) shared.lyrics += "edited on the page\n";
        page.push_back(std::move(shared));
    }
    for (int n = 0; n < 40; ++n) {  // new on the page
        page.push_back(SharedSong{Uuid::make().text(), "New " + std::to_string(n), lyricsOf(5'000 + n), "V1 C",
                                  std::nullopt, std::nullopt, std::nullopt});
    }
    const WorshipLibrary::Removal removal;
    timedMedian(state, 20'000, [&] {
        std::vector<LibrarySong> copy = songs;
        benchmark::DoNotOptimize(WorshipLibrary::merge(page, copy, removal));
    });
}
BENCHMARK(BM_MergeThePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
