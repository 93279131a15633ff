/*
 * Asks two services for one property each over a single system bus connection, and leaves both
 * flags false when the connection fails.
 */
#include "platform/system/PowerState.h"

#include "platform/system/DBusCalls.h"

namespace cantavo {

PowerState PowerState::read(const std::optional<std::string>& systemBus) {
    PowerState state;
    std::string problem;
    auto bus = dbus::connect(systemBus, true, problem);
    if (!bus) return state;
    state.onBattery = dbus::boolProperty(bus.get(), "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                         "org.freedesktop.UPower", "OnBattery")
                          .value_or(false);
    // Only this exact profile name sets the flag; other profiles leave it false.
    state.lowPower = dbus::textProperty(bus.get(), "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                        "net.hadess.PowerProfiles", "ActiveProfile") == "power-saver";
    return state;
}

}  // namespace cantavo
