#pragma once
#include <string>

namespace cantavo {

struct MachineFacts;

// This computer's processor and cores, for the session log's environment lines and the launch
// usage event.
struct MacHardware {
    std::string chip;          // the processor's model name, or "unknown"
    int performanceCores = 0;  // physical cores of the main kind (all of them on a machine with one kind)
    int efficiencyCores = 0;   // physical cores of the efficiency kind; 0 when there is none
    int gpuCores = 0;          // not known here: 0
    bool operator==(const MacHardware&) const = default;

    // Read once, on first use, from any thread.
    static const MacHardware& current();
    static MacHardware of(const MachineFacts& facts, bool namedProcessor);
};

}  // namespace cantavo
