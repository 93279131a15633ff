#include "platform/system/MachineFacts.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

#include "core/Files.h"
#include "core/Text.h"

namespace cantavo {
namespace {

std::string firstLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return text::trimmed(line);
}

// The number of CPUs in a list such as "0-7,16,18-19".
int countCpuList(const std::string& list) {
    int count = 0;
    std::stringstream ss(list);
    std::string part;
    while (std::getline(ss, part, ',')) {
        auto dash = part.find('-');
        try {
            if (dash == std::string::npos) {
                if (!text::trimmed(part).empty()) ++count;
            } else {
                count += std::stoi(part.substr(dash + 1)) - std::stoi(part.substr(0, dash)) + 1;
            }
        } catch (...) {}
    }
    return count;
}

std::string osReleaseName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string value = line.substr(12);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return "Linux";
}

}  // namespace

MachineFacts MachineFacts::read() {
    MachineFacts f;
    f.model = firstLine("/sys/class/dmi/id/product_name");
    if (f.model.empty()) f.model = "PC";

    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        f.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);

    f.systemName = osReleaseName();
    utsname u{};
    if (uname(&u) == 0) f.systemBuild = u.release;

    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) f.chipName = text::trimmed(line.substr(colon + 1));
            break;
        }
    }
    if (f.chipName.empty()) f.chipName = "Unknown processor";

    // Hybrid processors list their two kinds of core apart.
    int big = countCpuList(firstLine("/sys/devices/cpu_core/cpus"));
    int little = countCpuList(firstLine("/sys/devices/cpu_atom/cpus"));
    if (big > 0) {
        f.performanceCores = big;
        f.efficiencyCores = little;
    } else {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        f.performanceCores = online > 0 ? static_cast<int>(online) : 1;
    }
    return f;
}

int MachineFacts::memoryGigabytes() const {
    return static_cast<int>(std::llround(static_cast<double>(memoryBytes) / (1024.0 * 1024.0 * 1024.0)));
}

}  // namespace cantavo
