// Runs a fuzz target over files without libFuzzer, as the test build does: every file of each
// folder given (or each file given), in name order. An input fails when the target crashes (the
// sanitizers stop the run), when it takes more than 30 s of processor time, or when the process's
// peak memory passes 2 GiB: the same limits the fuzzing run sets.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzTarget.h"

namespace {

constexpr double kMostSeconds = 30;
constexpr long kMostKilobytes = 2L * 1024 * 1024;

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        if (fs::is_directory(given)) {
            for (const auto& entry : fs::recursive_directory_iterator(given)) {
                if (entry.is_regular_file() && entry.path().filename() != "README.md") inputs.push_back(entry.path());
            }
        } else if (fs::is_regular_file(given)) {
            inputs.push_back(given);
        } else {
            std::fprintf(stderr, "No such input: %s\n", given.c_str());
            return 2;
        }
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "No inputs\n");
        return 2;
    }
    int failures = 0;
    for (const auto& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const double before = processorSeconds();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const double took = processorSeconds() - before;
        if (took > kMostSeconds) {
            std::fprintf(stderr, "%s: took %.1f s of processor time\n", input.c_str(), took);
            ++failures;
        }
        if (peakKilobytes() > kMostKilobytes) {
            std::fprintf(stderr, "%s: the process's peak memory reached %ld MiB\n", input.c_str(),
                         peakKilobytes() / 1024);
            return 1;
        }
    }
    std::printf("%zu inputs run, %d failed\n", inputs.size(), failures);
    return failures == 0 ? 0 : 1;
}
