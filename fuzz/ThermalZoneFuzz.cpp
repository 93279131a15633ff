// A thermal zone's files as the kernel's /sys/class/thermal lays them out, and a CPU list:
// NUL-separated fields, the temperature first, then a trip's type and temperature by turns, the
// last field a CPU list. The state is always 0 to 3 and the CPUs are within the kernel's range.
#include "FuzzTarget.h"
#include "platform/system/MachineFacts.h"
#include "platform/system/Thermal.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const auto zone = fuzz::scratchFolder() / "thermal" / "thermal_zone0";
    std::filesystem::remove_all(zone.parent_path());
    fuzz::scratchFile("thermal/thermal_zone0/temp", fuzz::takeField(rest));
    for (int trip = 0; !rest.empty() && trip < 8; ++trip) {
        const std::string stem = "thermal/thermal_zone0/trip_point_" + std::to_string(trip);
        fuzz::scratchFile(stem + "_type", fuzz::takeField(rest));
        fuzz::scratchFile(stem + "_temp", fuzz::takeField(rest));
    }
    const int state = thermalState(zone.parent_path());
    if (state < 0 || state > 3) fuzz::broken("a thermal state outside 0...3");
    for (int cpu : MachineFacts::cpuList(std::string(fuzz::takeField(rest))))
        if (cpu < 0 || cpu >= 65536) fuzz::broken("a CPU outside the kernel's range");
    return 0;
}
