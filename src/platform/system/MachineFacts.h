#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace cantavo {

// Facts about this machine, read from /proc, /sys and /etc/os-release.
struct MachineFacts {
    std::string model;              // the hardware model ("Standard PC (Q35 + ICH9, 2009)"); "PC" when unknown
    std::uint64_t memoryBytes = 0;  // physical memory
    std::string systemName;         // "Debian GNU/Linux 12 (bookworm)"
    std::string systemBuild;        // the kernel release ("6.1.0-18-amd64")
    std::string chipName;           // the processor's model name
    int performanceCores = 0;       // physical cores of the main kind (all of them on a machine with one kind)
    int efficiencyCores = 0;        // physical cores of the efficiency kind on a hybrid processor
    int gpuCores = 0;               // not known on Linux: 0

    static MachineFacts read();
    // The hardware model as the firmware names it, blanks trimmed; "" when it does not say.
    static std::string hardwareModel();
    // This machine's identifier for one application: the machine id (/etc/machine-id) keyed with
    // `application`, so that the machine id itself is never shown; 32 hexadecimal digits, the same
    // at every boot. None when the machine has no machine id.
    static std::optional<std::string> applicationMachineID(const std::array<std::uint8_t, 16>& application);
    // The processor's model name of /proc/cpuinfo, blanks trimmed; none when it has none.
    static std::optional<std::string> processorName();
    // Physical cores under `cpuRoot` (/sys/devices/system/cpu): logical CPUs counted once per core
    // they share (by package, die and core id), only those of `only` when given; 0 when none can
    // be read.
    static int physicalCores(const std::filesystem::path& cpuRoot, const std::set<int>* only = nullptr);
    // The CPUs of a list such as "0-7,16,18-19".
    static std::set<int> cpuList(const std::string& list);
    // Memory in whole gigabytes (GiB, as a machine's memory is quoted).
    int memoryGigabytes() const;
};

}  // namespace cantavo
