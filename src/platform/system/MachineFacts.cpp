/*
 * Gathers a description of the computer from procfs, sysfs, os-release and system calls. read
 * fills a MachineFacts by way of the smaller readers and puts fallbacks where a name or a core
 * count cannot be had. The core counts take two steps: cpuList turns the kernel's range text into
 * CPU numbers, and physicalCores merges the CPUs that share a core. No state is kept here between
 * calls.
 */
#include "platform/system/MachineFacts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <systemd/sd-id128.h>
#include <sys/utsname.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

#include "core/Files.h"
#include "core/Text.h"

namespace cantavo {
namespace {

// A file that cannot be opened gives "", which read turns into its fallbacks.
std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return text::trimmed(line);
}

// Bounds the CPU numbers cpuList accepts, so that a damaged range such as "0-2000000000" is
// dropped instead of being expanded into a huge set.
constexpr int kMostCpus = 65536;

std::optional<long> numberIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}

std::string osReleaseName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of "PRETTY_NAME=". One pair of surrounding double quotes is removed
            // below; escapes inside the value stay as they are.
            std::string value = line.substr(12);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Linux";
}

}  // namespace

std::string MachineFacts::hardwareModel() { return firstLine("/sys/class/dmi/id/product_name"); }

std::optional<std::string> MachineFacts::applicationMachineID(const std::array<std::uint8_t, 16>& application) {
    sd_id128_t app;
    std::copy(application.begin(), application.end(), app.bytes);
    sd_id128_t id;
    if (sd_id128_get_machine_app_specific(app, &id) < 0) return std::nullopt;
    char text[SD_ID128_STRING_MAX];
    return std::string(sd_id128_to_string(id, text));
}

MachineFacts MachineFacts::read() {
    MachineFacts f;
    f.model = hardwareModel();
    if (f.model.empty()) f.model = "PC";

    // sysconf gives -1 on failure, and memoryBytes then stays 0. The factors are widened first so
    // that the product is formed in 64 bits.
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        f.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);

    f.systemName = osReleaseName();
    utsname u{};
    if (uname(&u) == 0) f.systemBuild = u.release;

    f.chipName = processorName().value_or("Unknown processor");

    // Hybrid processors list their two kinds of core apart; the engines' threads count physical
    // cores, so two threads of one core count once.
    const std::filesystem::path cpus = "/sys/devices/system/cpu";
    // Without these files both lists are empty, and the CPUs are then counted as one kind.
    const auto big = cpuList(firstLine("/sys/devices/cpu_core/cpus"));
    const auto little = cpuList(firstLine("/sys/devices/cpu_atom/cpus"));
    if (!big.empty()) {
        f.performanceCores = physicalCores(cpus, &big);
        f.efficiencyCores = little.empty() ? 0 : physicalCores(cpus, &little);
    } else {
        f.performanceCores = physicalCores(cpus);
    }
    // With no readable topology the online logical CPUs stand in. That counts the threads of a
    // core separately, but leaves at least 1.
    if (f.performanceCores == 0) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        f.performanceCores = online > 0 ? static_cast<int>(online) : 1;
    }
    return f;
}

std::optional<std::string> MachineFacts::processorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon == std::string::npos) break;
            auto name = text::trimmed(line.substr(colon + 1));
            if (name.empty()) break;
            return name;
        }
    }
    return std::nullopt;
}

// The set does the merging: if cpu0 and cpu1 both read package 0, die 0, core 0, they add the same
// triple and count as one core. Core 0 of package 1 gives another triple and counts again.
int MachineFacts::physicalCores(const std::filesystem::path& cpuRoot, const std::set<int>* only) {
    std::set<std::tuple<long, long, long>> cores;
    std::error_code error;
    for (std::filesystem::directory_iterator it(cpuRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.rfind("cpu", 0) != 0) continue;
        int index = 0;
        auto [stop, bad] = std::from_chars(name.data() + 3, name.data() + name.size(), index);
        // The rest of the name must be digits throughout, which keeps out neighbours such as
        // "cpufreq" and "cpuidle".
        if (bad != std::errc() || stop != name.data() + name.size()) continue;
        if (only && !only->count(index)) continue;
        const auto topology = it->path() / "topology";
        auto core = numberIn(topology / "core_id");
        // A CPU without a readable core id is left out, while a missing package or die id counts
        // as 0.
        if (!core) continue;
        cores.emplace(numberIn(topology / "physical_package_id").value_or(0), numberIn(topology / "die_id").value_or(0),
                      *core);
    }
    return static_cast<int>(cores.size());
}

// "0-7,16,18-19" gives 8 + 1 + 2 = 11 CPUs. A part that does not parse, or a reversed range such
// as "3-1", is skipped and the other parts still count; overlapping parts merge in the set.
std::set<int> MachineFacts::cpuList(const std::string& list) {
    std::set<int> cpus;
    std::stringstream ss(list);
    std::string part;
    while (std::getline(ss, part, ',')) {
        part = text::trimmed(part);
        auto dash = part.find('-');
        int first = 0;
        int last = 0;
        auto number = [](std::string_view t, int& out) {
            auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), out);
            return error == std::errc() && end == t.data() + t.size() && out >= 0 && out < kMostCpus;
        };
        if (dash == std::string::npos) {
            if (!number(part, first)) continue;
            last = first;
        } else if (!number(std::string_view(part).substr(0, dash), first) ||
                   !number(std::string_view(part).substr(dash + 1), last) || last < first) {
            continue;
        }
        for (int cpu = first; cpu <= last; ++cpu) cpus.insert(cpu);
    }
    return cpus;
}

// Rounds to the nearest, because the kernel reports somewhat less than is installed:
// 33,000,000,000 bytes are about 30.7 GiB and give 31, where cutting off would give 30.
int MachineFacts::memoryGigabytes() const {
    return static_cast<int>(std::llround(static_cast<double>(memoryBytes) / (1024.0 * 1024.0 * 1024.0)));
}

}  // namespace cantavo
