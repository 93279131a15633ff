/*
 * Rates how hot the computer is by reading small text files from the kernel's thermal folders.
 * thermalState() walks the zone folders, has each one read into a ThermalZone and keeps the
 * highest state(). Files that are missing, empty or malformed become empty optionals on the way,
 * so a zone that can't be read lowers nothing and raises nothing.
 */
#include "platform/system/Thermal.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace cantavo {
namespace {

// Both margins are in thousandths of a degree, like the trips they are taken from.
constexpr long kCriticalMargin = 5000;
constexpr long kPassiveMargin = 10000;
constexpr std::size_t kMostTrips = 64;

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // A line over 64 bytes is treated like a missing file.
    if (line.size() > 64) return std::nullopt;
    return line;
}

std::optional<long> lowestOf(const std::vector<ThermalZone::Trip>& trips, std::string_view type) {
    std::optional<long> lowest;
    for (const auto& t : trips) {
        // Zero and negative trips are dropped here, or an unset trip of 0 would make a zone at
        // 30000 look far past its limit.
        if (t.type != type || t.milliCelsius <= 0) continue;
        if (!lowest || t.milliCelsius < *lowest) lowest = t.milliCelsius;
    }
    return lowest;
}

}  // namespace

std::optional<long> parseMilliCelsius(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "45000x" stops before the end and gives none, as do an
    // empty text and a value too large for a long.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

int ThermalZone::state() const {
    if (!milliCelsius) return 0;
    const long t = *milliCelsius;
    auto hot = lowestOf(trips, "hot");
    auto critical = lowestOf(trips, "critical");
    auto passive = lowestOf(trips, "passive");
    // The most severe test comes first, as a hot zone passes the lower ones too. With critical
    // 105000 and passive 95000, the result is 3 from 100000, 2 from 95000 and 1 from 85000.
    if ((hot && t >= *hot) || (critical && t >= *critical - kCriticalMargin)) return 3;
    if (passive && t >= *passive) return 2;
    if (passive && t >= *passive - kPassiveMargin) return 1;
    return 0;
}

ThermalZone ThermalZone::read(const std::filesystem::path& folder) {
    ThermalZone zone;
    if (auto line = firstLine(folder / "temp")) zone.milliCelsius = parseMilliCelsius(*line);
    for (std::size_t i = 0; i < kMostTrips; ++i) {
        const std::string stem = "trip_point_" + std::to_string(i);
        auto type = firstLine(folder / (stem + "_type"));
        // Trips are numbered from 0 without gaps as far as this loop cares: the first missing type
        // ends the scan, while a trip with an unreadable temperature is only skipped.
        if (!type) break;
        auto temperature = firstLine(folder / (stem + "_temp"));
        auto value = temperature ? parseMilliCelsius(*temperature) : std::nullopt;
        if (value) zone.trips.push_back({*type, *value});
    }
    return zone;
}

int thermalState(const std::filesystem::path& root) {
    int worst = 0;
    std::error_code error;
    // The error_code overloads keep a missing root from throwing; the loop then doesn't run and
    // the result is 0. If a later step fails, the worst state found so far is returned.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("thermal_zone", 0) != 0) continue;
        worst = std::max(worst, ThermalZone::read(it->path()).state());
    }
    return worst;
}

}  // namespace cantavo
