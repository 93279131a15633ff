// The lines that begin alike of a service's plan, found when worship mode starts: the session-log
// line of each of 10 planned songs, each song of five sections sung in an order of eight (about 40
// sung lines), with look-alike lines in its choruses. Target: under 50 ms for the plan, since the
// start waits for it on the main executor.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"
#include "songs/SongLookAlikes.h"
#include "worship/songs/PastedSong.h"

namespace {

using namespace cantavo;

std::vector<WorshipSong> plan() {
    const std::vector<std::string> korean{"주님의 사랑", "크신 은혜", "영원한 생명", "참된 평안", "놀라운 영광"};
    const std::vector<std::string> english{"the love of the Lord", "great grace", "eternal life", "true peace",
                                           "wonderful glory"};
    std::vector<WorshipSong> songs;
    for (int n = 0; n < 10; ++n) {
        std::string lyrics;
        for (const char* label : {"Verse 1", "Chorus", "Verse 2", "Bridge", "Ending"}) {
            lyrics += std::string(label) + "\n";
            for (int line = 0; line < 4; ++line) {
                const std::size_t k = static_cast<std::size_t>(n + line) % korean.size();
                lyrics += korean[k] + " 날마다 " + std::to_string(n) + " 노래해 " + korean[(k + 2) % korean.size()] +
                          "\n" + "Every day we sing of " + english[k] + " " + std::to_string(line) + "\n";
            }
            lyrics += "\n";
        }
        songs.push_back(PastedSong::song("Song " + std::to_string(n), lyrics, "V1 C V2 C B C C E"));
    }
    return songs;
}

void BM_LogLinesOfAPlan(benchmark::State& state) {
    const std::vector<WorshipSong> songs = plan();
    timedMedian(state, 50000, [&] {
        for (std::size_t i = 0; i < songs.size(); ++i) {
            benchmark::DoNotOptimize(SongLookAlikes::logLine(songs[i], static_cast<std::int64_t>(i + 1)));
        }
    });
}
BENCHMARK(BM_LogLinesOfAPlan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
