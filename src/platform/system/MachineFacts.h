#pragma once
#include <cstdint>
#include <string>

namespace cantavo {

// Facts about this machine, read from /proc, /sys and /etc/os-release.
struct MachineFacts {
    std::string model;              // the hardware model ("Standard PC (Q35 + ICH9, 2009)"); "PC" when unknown
    std::uint64_t memoryBytes = 0;  // physical memory
    std::string systemName;         // "Debian GNU/Linux 12 (bookworm)"
    std::string systemBuild;        // the kernel release ("6.1.0-18-amd64")
    std::string chipName;           // the processor's model name
    int performanceCores = 0;       // cores of the main kind (all cores on a machine with one kind)
    int efficiencyCores = 0;        // cores of the efficiency kind on a hybrid processor
    int gpuCores = 0;               // not known on Linux: 0

    static MachineFacts read();
    // Memory in whole gigabytes (GiB, as a machine's memory is quoted).
    int memoryGigabytes() const;
};

}  // namespace cantavo
