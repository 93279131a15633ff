// The upload queue's load at launch over a queue that waited a long time offline: 1,000 job files
// as the producers make them, six in ten usage batches of a session's figures (1.5 kB), three in
// ten session-log jobs (a file's name and path, 300 bytes) and one in ten problem reports with
// their texts (3 kB), half of them waiting for a retry, and some files that are not jobs beside
// them. Target: under 50 ms a load.
#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/Files.h"
#include "uploads/Outbox.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

void BM_OutboxLoadAtLaunch(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "cantavo-bench-outbox" / "Outbox";
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder / "Failed");
    const Date start = std::chrono::system_clock::now();
    for (int i = 0; i < 1000; ++i) {
        const int kind = i % 10;
        const char* name = kind < 6 ? "usage" : kind < 9 ? "log" : "report";
        const std::size_t size = kind < 6 ? 1500 : kind < 9 ? 300 : 3000;
        Outbox::Job job{Uuid::make(), name,         start - std::chrono::minutes(i),
                        i % 10,       std::nullopt, std::string(size, 'x') + std::to_string(i)};
        if (i % 2) job.nextAttempt = start + std::chrono::hours(6);
        files::writeAtomically(folder / (job.id.text() + ".json"), Outbox::jobText(job), true);
    }
    for (int i = 0; i < 20; ++i) files::writeAtomically(folder / ("stray " + std::to_string(i) + ".json"), "{", true);
    for (auto _ : state) {
        auto jobs = Outbox::load(folder);
        if (jobs.size() != 1000) state.SkipWithError("a job file did not load");
        benchmark::DoNotOptimize(jobs);
    }
    fs::remove_all(folder.parent_path());
}
BENCHMARK(BM_OutboxLoadAtLaunch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
