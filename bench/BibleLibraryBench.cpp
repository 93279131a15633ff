// The two look-ups every verse shown or matched needs, on the built-in English Bible opened as a
// user's Bible file: the texts of a 10-verse range (read, cleaned) and a chapter's verse count.
// Targets: median under 50 microseconds for the range, under 20 for the count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"

#include "scripture/BibleLibrary.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

// The built-in Bible written out as a user's file in a folder of its own.
const BibleLibrary& library() {
    static const std::unique_ptr<BibleLibrary> opened = [] {
        fs::path folder = fs::temp_directory_path() / ("cantavo-bench-bible-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::string_view image = BibleLibrary::builtInImage();
        std::ofstream(folder / "WEB.bdb", std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(image.size()));
        auto library =
            std::make_unique<BibleLibrary>(std::vector<fs::path>{folder}, std::nullopt, [](const std::string&) {});
        fs::remove_all(folder);  // the open connection keeps the file
        return library;
    }();
    return *opened;
}

// Chapters spread over the Bible, so the reads do not all hit one page.
struct Place {
    int book, chapter, first;
};
const Place kPlaces[] = {{1, 1, 1}, {19, 119, 100}, {23, 53, 1}, {40, 5, 3}, {43, 3, 10}, {45, 8, 28}, {66, 21, 1}};

template <class F>
void timed(benchmark::State& state, double target, F&& lookup) {
    std::size_t i = 0;
    timedMedian(state, target, [&] { lookup(kPlaces[i++ % std::size(kPlaces)]); });
}

void BM_VersesOfATenVerseRange(benchmark::State& state) {
    const BibleLibrary& bible = library();
    const auto& version = *bible.versions().front();
    timed(state, 50.0, [&](const Place& place) {
        auto verses = bible.verses(version, place.book, place.chapter, {place.first, place.first + 9});
        benchmark::DoNotOptimize(verses.data());
    });
}
BENCHMARK(BM_VersesOfATenVerseRange)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

void BM_VerseCount(benchmark::State& state) {
    const BibleLibrary& bible = library();
    timed(state, 20.0,
          [&](const Place& place) { benchmark::DoNotOptimize(bible.verseCount(place.book, place.chapter)); });
}
BENCHMARK(BM_VerseCount)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
