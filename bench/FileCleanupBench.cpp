// The cleanup the launch waits for, over a computer used for a long time: 3,000 session logs and
// app-log copies, and 500 session folders holding 1,000 recordings, none of them old enough to go.
// Target: under 100 ms a run.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "core/Dates.h"
#include "core/Settings.h"
#include "log/SessionLog.h"
#include "settings/FileCleanup.h"
#include "settings/GroupFolder.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

void touch(const fs::path& file) { std::ofstream(file).put('x'); }

void BM_FileCleanupAtLaunch(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / "cantavo-bench-cleanup";
    fs::remove_all(root);
    setenv("XDG_DOCUMENTS_DIR", (root / "Documents").c_str(), 1);
    const fs::path logs = root / "Logs";
    fs::create_directories(logs);
    const Date now = std::chrono::system_clock::now();
    auto defaults = Settings::inMemory();
    for (int i = 0; i < 3000; ++i) {
        // Within the last 50 days, an app-log copy for every tenth session.
        const Date when = now - std::chrono::minutes(24 * 60 * 50 * i / 3000);
        const std::string name =
            dates::fileStamp(when) + (i % 10 == 0 ? " App.log" : " Session " + std::to_string(i) + ".log");
        touch(logs / name);
        if (i % 6 == 0) FileCleanup::noteUploaded(name, when, *defaults);
    }
    std::set<fs::path> recordings;
    for (int i = 0; i < 500; ++i) {
        const fs::path folder =
            GroupFolder::base() / (i % 2 ? "Grace" : "Hope") /
            GroupFolder::sessionName(now - std::chrono::hours(i), "Microphone " + std::to_string(i));
        fs::create_directories(folder);
        for (const char* part : {"Microphone.wav", "Microphone 2.wav"}) {
            touch(folder / part);
            recordings.insert(folder / part);
        }
        touch(folder / "Microphone.srt");
    }
    SessionLog log(logs);
    for (auto _ : state) {
        // The recordings are kept: a disk with less than 10 GB free would otherwise lose them on
        // the first run, and every run after would measure an empty folder.
        FileCleanup::run({}, recordings, now, *defaults, log);
    }
    state.counters["target_ms"] = 100;
    fs::remove_all(root);
}
BENCHMARK(BM_FileCleanupAtLaunch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
