#pragma once
// This computer's thermal state from the kernel's thermal zones (/sys/class/thermal): 0 nominal,
// 1 fair, 2 serious, 3 critical, the worst of the zones.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cantavo {

struct ThermalZone {
    struct Trip {
        std::string type;  // "passive", "active", "hot", "critical"
        long milliCelsius = 0;
    };
    std::optional<long> milliCelsius;  // the zone's temperature; none when unreadable
    std::vector<Trip> trips;

    // At or above a hot trip, or within 5 °C of a critical one: 3; at or above the lowest passive
    // trip: 2; within 10 °C below it: 1; else 0. A zone without a temperature is 0, and trips at or
    // below 0 °C (unset) are left out.
    int state() const;
    // A zone's folder ("thermal_zone0").
    static ThermalZone read(const std::filesystem::path& folder);
};

// The worst state of the zones under `root`; 0 without zones.
int thermalState(const std::filesystem::path& root = "/sys/class/thermal");

// A whole number of thousandths of a degree as the kernel writes it ("45000\n"); none otherwise.
std::optional<long> parseMilliCelsius(std::string_view text);

}  // namespace cantavo
