#pragma once
// This computer's power: on battery (UPower) and in power-saving mode (power-profiles-daemon's
// "power-saver" profile), read from the system bus. A service that is not there reads as false.
#include <optional>
#include <string>

namespace cantavo {

struct PowerState {
    bool onBattery = false;
    bool lowPower = false;
    bool operator==(const PowerState&) const = default;

    // `systemBus`: the bus's address; none, the usual system bus.
    static PowerState read(const std::optional<std::string>& systemBus = std::nullopt);
};

}  // namespace cantavo
