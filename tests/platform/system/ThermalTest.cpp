// The thermal state from thermal zones laid out as the kernel's /sys/class/thermal, and from
// hostile zone files.
#include "platform/system/Thermal.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace cantavo {
namespace {

using testing::TempFolder;
using testing::writeFile;

// Builds one zone folder. The trips are pairs of type and temperature, and each pair's place in
// the list becomes N in its trip_point_N files. Temperatures are strings of thousandths of a
// degree, so a test can also write one that is no number.
void zone(const std::filesystem::path& root, const std::string& name, const std::string& temp,
          const std::vector<std::pair<std::string, std::string>>& trips) {
    writeFile(root / name / "temp", temp + "\n");
    writeFile(root / name / "type", "x86_pkg_temp\n");
    for (std::size_t i = 0; i < trips.size(); ++i) {
        writeFile(root / name / ("trip_point_" + std::to_string(i) + "_type"), trips[i].first + "\n");
        writeFile(root / name / ("trip_point_" + std::to_string(i) + "_temp"), trips[i].second + "\n");
    }
}

// The lowest passive trip rules: state 1 begins 10 degrees below it (85000 - 10000 = 75000) and
// state 2 at it. The second passive trip at 90000 and the active one at 60000 change nothing.
TEST(Thermal, TheStateOfAZoneFromItsTrips) {
    const std::vector<std::pair<std::string, std::string>> trips = {
        {"active", "60000"}, {"passive", "85000"}, {"passive", "90000"}, {"hot", "98000"}, {"critical", "105000"}};
    struct Case {
        const char* temp;
        int state;
    };
    // The values sit on both sides of each edge, such as 97999 and 98000 around the hot trip. A
    // temperature that cannot be read counts as state 0.
    const Case cases[] = {
        {"40000", 0}, {"74999", 0}, {"75000", 1},  {"84999", 1},  {"85000", 2},
        {"97999", 2}, {"98000", 3}, {"100000", 3}, {"120000", 3}, {"not a number", 0},
    };
    for (const auto& c : cases) {
        TempFolder root;
        zone(root.path(), "thermal_zone0", c.temp, trips);
        EXPECT_EQ(thermalState(root.path()), c.state) << c.temp;
    }
}

TEST(Thermal, WithinFiveDegreesOfCriticalIsCriticalWithoutAHotTrip) {
    TempFolder root;
    // With critical at 100000, state 3 begins at 100000 - 5000 = 95000, and one thousandth less
    // falls straight to 0.
    zone(root.path(), "thermal_zone0", "95000", {{"critical", "100000"}});
    EXPECT_EQ(thermalState(root.path()), 3);
    TempFolder cooler;
    zone(cooler.path(), "thermal_zone0", "94999", {{"critical", "100000"}});
    EXPECT_EQ(thermalState(cooler.path()), 0) << "no passive trip: nothing between";
}

TEST(Thermal, TheWorstZoneCountsAndOtherEntriesAreLeftAlone) {
    TempFolder root;
    zone(root.path(), "thermal_zone0", "30000", {{"passive", "80000"}});
    zone(root.path(), "thermal_zone1", "81000", {{"passive", "80000"}});
    // At 99000 over a hot trip of 1000 this entry would give 3 if it were read as a zone. The
    // expected 2 comes from thermal_zone1.
    zone(root.path(), "cooling_device0", "99000", {{"hot", "1000"}});
    EXPECT_EQ(thermalState(root.path()), 2);
}

TEST(Thermal, NoZonesAndHostileFilesAreNominal) {
    EXPECT_EQ(thermalState("/nonexistent/thermal"), 0);
    TempFolder root;
    // More digits than a 64-bit integer holds: the reading is dropped, although the hot trip of 1
    // would be passed by nearly anything.
    zone(root.path(), "thermal_zone0", "99999999999999999999999", {{"hot", "1"}});
    // Here the temperature is good and the trips are not. A trip at or below zero must be passed
    // over, or 50000 would count as 3.
    zone(root.path(), "thermal_zone1", "50000", {{"hot", "-273200"}, {"critical", "0"}, {"passive", "junk"}});
    zone(root.path(), "thermal_zone2", std::string(5000, '9'), {{std::string(5000, 'h'), "1"}});
    writeFile(root / "thermal_zone3" / "temp", "");
    EXPECT_EQ(thermalState(root.path()), 0);
    // One line end after the number is accepted, as the kernel writes it, but a trailing letter
    // makes the whole text no reading.
    EXPECT_EQ(parseMilliCelsius("45000\n"), 45000);
    EXPECT_EQ(parseMilliCelsius("-5000"), -5000);
    EXPECT_EQ(parseMilliCelsius("45000x"), std::nullopt);
    EXPECT_EQ(parseMilliCelsius(""), std::nullopt);
}

}  // namespace
}  // namespace cantavo
