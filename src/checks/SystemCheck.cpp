/*
 * Rates a computer by its memory size and by its memory bandwidth, which it measures by copying
 * between two large buffers on several threads. A run first refuses if a session is active, then
 * gathers the facts and measures; a refusal or a lack of memory is thrown as a Failure. The
 * verdict and the memory note are worked out later from the stored numbers alone, without
 * measuring again.
 */
#include "checks/SystemCheck.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/system/MachineFacts.h"
#include "platform/system/MemoryFiles.h"

namespace cantavo {
namespace {

constexpr std::size_t kBufferBytes = 268'435'456;  // 256 MiB
// 10 copies × 2 directions × 268,435,456 bytes. It must change together with the buffer size and
// the number of copies, or the bandwidth comes out wrong.
constexpr double kBytesPerRun = 5'368'709'120.0;   // ten copies, each reading and writing 256 MiB
constexpr int kCopiesPerRun = 10;
constexpr int kRuns = 5;

std::string failureText(SystemCheck::Failure::Kind kind) {
    switch (kind) {
        case SystemCheck::Failure::Kind::noMemory: return "Not enough free memory to measure.";
        case SystemCheck::Failure::Kind::sessionRunning:
            return "Stop the captions first: measuring would hold them up.";
    }
    return {};
}

// One anonymous mapping, released when it goes.
class Buffer {
public:
    Buffer() {
        void* p = ::mmap(nullptr, kBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, not null; it is turned into null here so that
        // callers and the destructor can test for it.
        data_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~Buffer() {
        if (data_) ::munmap(data_, kBufferBytes);
    }
    // A copy would unmap the same memory a second time.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* data_;
};

bool enoughFreeMemory() {
    char text[8192];
    long n = procfs::readInto("/proc/meminfo", text);
    if (n < 0) return true;  // unknown: the allocation decides
    auto memory = procfs::memoryAvailability(std::string_view(text, static_cast<std::size_t>(n)));
    // Both buffers must fit, 512 MiB together. Figures that cannot be parsed count as enough, as
    // with an unreadable file.
    return !memory || memory->availableBytes >= 2 * kBufferBytes;
}

// Each thread copies its own slice back and forth `copies` times, first a -> b; the seconds all took.
double copyInParallel(std::uint8_t* a, std::uint8_t* b, int threads, int copies) {
    // Rounded up to a multiple of 64 so that slices start on 64-byte boundaries. With 6 threads a
    // slice is 44,739,264 bytes and the last thread gets the remaining 44,739,136.
    const std::size_t slice = (kBufferBytes / static_cast<std::size_t>(threads) + 63) & ~std::size_t{63};
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        // Rounding up can push a late slice past the end when there are many threads; the limit
        // then leaves it with length 0.
        const std::size_t begin = std::min(kBufferBytes, slice * static_cast<std::size_t>(t));
        const std::size_t length = std::min(slice, kBufferBytes - begin);
        // Captures by value, because `begin` and `length` end with this loop pass while the thread
        // still runs.
        workers.emplace_back([=] {
            for (int i = 0; i < copies; ++i) {
                if (i % 2 == 0) std::memcpy(b + begin, a + begin, length);
                else std::memcpy(a + begin, b + begin, length);
            }
        });
    }
    // The time runs until the slowest thread is done, and includes starting the threads.
    for (auto& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

SystemCheck::Failure::Failure(Kind kind) : Error(failureText(kind)), kind_(kind) {}

std::string SystemCheck::chipName() { return MachineFacts::processorName().value_or("Unknown chip"); }

double SystemCheck::measureBandwidth() {
    // Asked before mapping, because Linux can grant a mapping without having the memory to back
    // it.
    if (!enoughFreeMemory()) throw Failure(Failure::Kind::noMemory);
    Buffer first;
    Buffer second;
    if (!first.data() || !second.data()) throw Failure(Failure::Kind::noMemory);
    const MachineFacts facts = MachineFacts::read();
    // At least one thread, since the slice size is divided by this number.
    const int threads = std::max(1, facts.performanceCores + facts.efficiencyCores);

    // The warm-up makes the pages real, so the runs time copies rather than page faults.
    std::memset(first.data(), 0x5a, kBufferBytes);
    // The first of the two copies writes the second buffer for the first time; the fill above
    // touched just the first buffer.
    copyInParallel(first.data(), second.data(), threads, 2);

    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const double seconds = copyInParallel(first.data(), second.data(), threads, kCopiesPerRun);
        // Keeps the fastest run, as other work on the computer tends to slow a copy down. A run of
        // 0.05 s gives about 107 GB/s, counted in units of 10^9 bytes.
        if (seconds > 0) best = std::max(best, kBytesPerRun / seconds / 1e9);
    }
    return best;
}

SystemCheck SystemCheck::run(bool sessionRunning) {
    // Checked first, so that a running session is not disturbed by any measuring.
    if (sessionRunning) throw Failure(Failure::Kind::sessionRunning);
    SystemCheck check;
    check.chip = chipName();
    check.memoryGB = MachineFacts::read().memoryGigabytes();
    check.bandwidthGBs = measureBandwidth();
    return check;
}

SystemCheck::Verdict SystemCheck::verdict() const {
    // Too little memory decides before the bandwidth is looked at. From there, 230 GB/s is good
    // with 32 GB but usable with 16 GB, and 120 GB/s is marginal however much memory there is.
    if (memoryGB < 16) return Verdict::notRecommended;
    if (bandwidthGBs >= 220) return memoryGB >= 24 ? Verdict::good : Verdict::usable;
    if (bandwidthGBs >= 150) return Verdict::usable;
    return Verdict::marginal;
}

std::string SystemCheck::memoryNote() const {
    const std::string gb = std::to_string(memoryGB);
    // The limits of 24 and 16 GB match those in verdict(); change them together so that the note
    // and the verdict agree.
    if (memoryGB >= 24) return gb + " GB: plenty.";
    if (memoryGB >= 16) return gb + " GB: enough, but tight. Close other apps during a service.";
    return gb + " GB: not enough for the models plus the operating system and the YouTube player.";
}

}  // namespace cantavo
