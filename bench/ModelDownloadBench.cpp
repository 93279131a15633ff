// A model download end to end: a 1 GiB file fetched from a model hub on 127.0.0.1 in 8 parallel
// ranges into the model cache (partial file, flushed, moved into place). Reports MB/s.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "../tests/engines/LoopbackHub.h"
#include "BenchFiles.h"
#include "platform/speech/ModelDownloader.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

// Writes one file to disk, lets a local hub serve it and times the downloader fetching it into a
// cache under the same temporary folder. main has to create the served file before the benchmark
// runs and removes the folder afterwards, so the cost of writing it stays out of the figures.
constexpr std::uint64_t kFileSize = 1ull << 30;
const std::string kRepo = "bench/one-gigabyte-model";
const std::string kFile = "model.safetensors";

fs::path folder() { return fs::temp_directory_path() / "cantavo-bench-download"; }
fs::path served() { return folder() / "served"; }

bool makeServedFile() {
    fs::create_directories(served());
    return bench::writeNoiseFile(served() / kFile, kFileSize, 2685821657736338717ull);
}

void BM_DownloadOneGigabyteInEightRanges(benchmark::State& state) {
    testing::LoopbackHub hub;
    hub.serve(kRepo, served());
    DownloadSettings settings;
    settings.hubAddress = hub.address();
    settings.ranges = 8;
    std::atomic<bool> cancel{false};
    ModelCache cache(folder() / "models");
    ModelDownloader downloader(cache);
    for (auto _ : state) {
        state.PauseTiming();
        // Starts each pass without a cached copy; otherwise a later pass could find the earlier
        // one's file already in place. The deletion is kept out of the timing.
        fs::remove_all(folder() / "models");
        state.ResumeTiming();
        fs::path got = downloader.download(kRepo, "main", {kFile}, settings, nullptr, cancel);
        benchmark::DoNotOptimize(got);
    }
    std::error_code ec;
    // With the error code, a missing file gives the largest uintmax_t value instead of an
    // exception, so it fails this comparison just as a short file does.
    if (fs::file_size(cache.folder(kRepo) / kFile, ec) != kFileSize) state.SkipWithError("the file is incomplete");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    // Counts in units of 1,000,000 bytes: three passes are about 3,221 MB, which kIsRate divides
    // by the elapsed time.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kFileSize) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DownloadOneGigabyteInEightRanges)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeServedFile()) {
        std::fprintf(stderr, "Could not write the 1 GiB test file in %s\n", folder().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
