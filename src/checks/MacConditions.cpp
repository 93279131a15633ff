/*
 * Gathers the power and thermal readings into one value and keeps nothing between calls;
 * isOnBattery asks only for the power state.
 */
#include "checks/MacConditions.h"

#include "platform/system/PowerState.h"
#include "platform/system/Thermal.h"

namespace cantavo {

MacConditions MacConditions::current(const Sources& sources) {
    const PowerState power = PowerState::read(sources.systemBus);
    return MacConditions{power.onBattery, power.lowPower, thermalState(sources.thermalZones)};
}

bool MacConditions::isOnBattery() { return PowerState::read().onBattery; }

}  // namespace cantavo
