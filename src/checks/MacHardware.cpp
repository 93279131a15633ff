/*
 * Fills the figures from the machine facts, taking the chip name only when a processor name was
 * found; the static's initialiser runs once even if threads call together.
 */
#include "checks/MacHardware.h"

#include "platform/system/MachineFacts.h"

namespace cantavo {

MacHardware MacHardware::of(const MachineFacts& facts, bool namedProcessor) {
    return MacHardware{namedProcessor ? facts.chipName : "unknown", facts.performanceCores, facts.efficiencyCores,
                       facts.gpuCores};
}

const MacHardware& MacHardware::current() {
    static const MacHardware hardware = [] {
        const MachineFacts facts = MachineFacts::read();
        return of(facts, MachineFacts::processorName().has_value());
    }();
    return hardware;
}

}  // namespace cantavo
