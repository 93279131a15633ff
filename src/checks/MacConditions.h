#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace cantavo {

// This computer's conditions over a session: on battery or in low power mode at some time, and the
// worst thermal state (0 nominal to 3 critical).
struct MacConditions {
    bool onBattery = false;
    bool lowPower = false;
    int thermal = 0;
    bool operator==(const MacConditions&) const = default;

    // Where the conditions are read: the system bus (none, the usual one) and the thermal zones.
    struct Sources {
        std::optional<std::string> systemBus;
        std::filesystem::path thermalZones = "/sys/class/thermal";
    };
    // Now. A service or file that is not there reads as false or 0.
    static MacConditions current(const Sources& sources);
    static MacConditions current() { return current(Sources()); }
    static bool isOnBattery();
};

}  // namespace cantavo
