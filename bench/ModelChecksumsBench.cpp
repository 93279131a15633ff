// The checksum of a downloaded model file: ModelChecksums::sha256 over a 1 GiB file, against the
// system's sha256sum on the same file in the same run. Target: at most 1.2 times sha256sum's time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchFiles.h"
#include "core/Process.h"
#include "engines/ModelChecksums.h"

namespace {

using namespace cantavo;
namespace fs = std::filesystem;

constexpr std::uint64_t kFileSize = 1ull << 30;

fs::path folder() { return fs::temp_directory_path() / "cantavo-bench-checksums"; }
fs::path modelFile() { return folder() / "model.safetensors"; }

// 1 GiB of xorshift noise, written once per run.
bool makeModelFile() {
    fs::create_directories(folder());
    return bench::writeNoiseFile(modelFile(), kFileSize, 88172645463325252ull);
}

double secondsOf(const std::function<void()>& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration hashes the file with both, one after the other, so that both see the same page
// cache; the iteration's time is ours. The counters give the best time of each and their ratio.
void BM_Sha256AgainstSha256sum(benchmark::State& state) {
    auto sha256sum = findProgram("sha256sum");
    if (!sha256sum) {
        state.SkipWithError("sha256sum is not installed");
        return;
    }
    std::string path = modelFile().string();
    ModelChecksums::sha256(path);  // warm the page cache
    double ours = 1e9, theirs = 1e9;
    for (auto _ : state) {
        std::string digest;
        double mine = secondsOf([&] { digest = ModelChecksums::sha256(path); });
        ProcessResult result;
        double other = secondsOf([&] { result = runProcess({*sha256sum, path}); });
        if (result.exitCode != 0 || result.output.substr(0, 64) != digest) {
            state.SkipWithError("the digests differ");
            return;
        }
        state.SetIterationTime(mine);
        ours = std::min(ours, mine);
        theirs = std::min(theirs, other);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    state.counters["ours_s"] = ours;
    state.counters["sha256sum_s"] = theirs;
    state.counters["ratio"] = ours / theirs;
    state.counters["target_ratio"] = 1.2;
}
BENCHMARK(BM_Sha256AgainstSha256sum)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!makeModelFile()) {
        std::fprintf(stderr, "Could not write the 1 GiB test file in %s\n", folder().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
