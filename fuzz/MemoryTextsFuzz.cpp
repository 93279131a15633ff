// The kernel's memory texts a sample reads (/proc/self/status, /proc/pressure/memory,
// /proc/meminfo), as three NUL-separated fields: the sample's figures and the stall totals are
// always defined.
#include "FuzzTarget.h"
#include "checks/MemoryMonitor.h"
#include "platform/system/MemoryFiles.h"

using namespace cantavo;

// The three takeField calls share rest, so their order decides which field of an input becomes
// which text; swapping two would give saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string_view status = fuzz::takeField(rest);
    const std::string_view pressure = fuzz::takeField(rest);
    const std::string_view meminfo = fuzz::takeField(rest);
    const auto sample = MemoryMonitor::sampleOf(Date(), {status, pressure, meminfo, 0});
    // Taken as a number so that a value outside the enumerators shows up too.
    const auto level = static_cast<int>(sample.pressure);
    if (level < 0 || level > 2) fuzz::broken("a pressure outside normal, warning, critical");
    if (auto averages = procfs::pressureAverages(pressure)) {
        // Each range is tested as "not inside" because a comparison with not-a-number is false:
        // "below 0 or above 100" would let one pass.
        if (!(averages->someAvg10 >= 0 && averages->someAvg10 <= 100) ||
            !(averages->fullAvg10 >= 0 && averages->fullAvg10 <= 100))
            fuzz::broken("a stall average outside 0...100 %");
    }
    // Checked one way only: a text with " total=" may still give no totals.
    if (procfs::stallTotals(pressure) && pressure.find(" total=") == std::string_view::npos)
        fuzz::broken("stall totals without a total");
    if (auto memory = procfs::memoryAvailability(meminfo)) {
        if (memory->totalBytes == 0) fuzz::broken("a share of no memory");
    }
    if (procfs::footprintBytes(status) && status.find("RssAnon:") == std::string_view::npos)
        fuzz::broken("a footprint without RssAnon");
    return 0;
}
