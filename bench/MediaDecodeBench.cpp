// Decoding a 60-minute MP3 (44.1 kHz stereo) to 16 kHz mono floats with the media reader, against
// the ffmpeg command `ffmpeg -i <file> -ac 1 -ar 16000 -f f32le` in the same run (target: the
// reader takes at most 1.3 times the command's time). The file is made once with ffmpeg in the
// temporary folder and kept there for later runs.
#include <chrono>
#include <filesystem>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/MediaAudioReader.h"
#include "core/Process.h"

namespace {

using namespace cantavo;
using Clock = std::chrono::steady_clock;

// The static's initialiser runs on the first call in a process, and later calls return the same
// path. Existence is the only test, so a change to the ffmpeg arguments below has no effect until
// the kept file is deleted.
const std::filesystem::path& hourFile() {
    static const std::filesystem::path file = [] {
        auto path = std::filesystem::temp_directory_path() / "cantavo-bench-60-minutes.mp3";
        if (!std::filesystem::exists(path)) {
            // ffmpeg writes under a second name, and the rename comes only after it succeeds, so
            // an interrupted run can't leave a cut-off file under the final name. The name still
            // ends in .mp3, from which ffmpeg picks the output format.
            auto partial = path;
            partial += ".part.mp3";
            // Two mono sources, a tone and noise with a fixed seed, are merged into the two
            // channels of one stereo stream.
            auto result = runProcess({"ffmpeg",
                                      "-v",
                                      "error",
                                      "-nostdin",
                                      "-y",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=220:sample_rate=44100:duration=3600",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "anoisesrc=sample_rate=44100:amplitude=0.05:duration=3600:seed=3",
                                      "-filter_complex",
                                      "[0][1]amerge=inputs=2",
                                      "-c:a",
                                      "libmp3lame",
                                      "-compression_level",
                                      "9",
                                      "-b:a",
                                      "128k",
                                      partial.string()});
            if (result.exitCode != 0) throw Error("ffmpeg could not make the test file: " + result.errorText);
            std::filesystem::rename(partial, path);
        }
        return path;
    }();
    return file;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of the whole command, process start included. The clock starts before hourFile() is
// called, so the file must already exist or its making would be counted.
double ffmpegSeconds() {
    auto started = Clock::now();
    auto result = runProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", hourFile().string(), "-ac", "1", "-ar",
                              "16000", "-f", "f32le", "/dev/null"});
    if (result.exitCode != 0) throw Error("ffmpeg failed: " + result.errorText);
    return seconds(Clock::now() - started);
}

void BM_MediaAudioReaderHourOfMp3(benchmark::State& state) {
    // Makes the file, if need be, before anything is timed.
    const auto& file = hourFile();
    double command = 0;
    double ours = 0;
    long long samples = 0;
    for (auto _ : state) {
        // Keeps the command out of the benchmark's own time; the counters use separate clocks.
        state.PauseTiming();
        command += ffmpegSeconds();
        state.ResumeTiming();
        auto started = Clock::now();
        // Opening the file counts towards the reader's time, as it does for the command.
        MediaAudioReader reader(file);
        std::vector<float> piece;
        // Reset each round, so the counter holds one pass: about 3,600 × 16,000 = 57,600,000.
        samples = 0;
        while (reader.next(1600, piece)) samples += static_cast<long long>(piece.size());
        ours += seconds(Clock::now() - started);
        benchmark::DoNotOptimize(samples);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["reader_s"] = ours / n;
    state.counters["ffmpeg_s"] = command / n;
    // Both are sums over the same rounds, so n cancels out: 36 s against 30 s gives 1.2.
    state.counters["ratio"] = ours / command;  // target: at most 1.3
}
BENCHMARK(BM_MediaAudioReaderHourOfMp3)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
