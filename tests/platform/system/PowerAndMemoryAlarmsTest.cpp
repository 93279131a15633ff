// Power and memory alarms on a private system bus with python3-dbusmock's templates: UPower's
// OnBattery, power-profiles-daemon's "power-saver", low-memory-monitor's warnings; without the
// services, neutral answers and no alarm source.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/system/MemoryAlarms.h"
#include "platform/system/PowerState.h"
#include "support/PrivateBuses.h"

using namespace cantavo;
using namespace cantavo::testing;
using Kind = PrivateBuses::Kind;

namespace {

// Each round has buses of its own, so the second starts with fresh services. The first round
// expects both facts true and the second both false, which shows that the values are read and not
// just that the services are present.
TEST(PowerState, OnBatteryAndPowerSaverFromTheirServices) {
    for (bool battery : {true, false}) {
        PrivateBuses buses;
        ASSERT_TRUE(
            buses.mock(Kind::system, "org.freedesktop.UPower",
                       {"--template", "upower", "-p", battery ? "{\"OnBattery\": true}" : "{\"OnBattery\": false}"}))
            << buses.failure();
        ASSERT_TRUE(
            buses.mock(Kind::system, "net.hadess.PowerProfiles",
                       {"--template", "power_profiles_daemon", "-p",
                        battery ? "{\"ActiveProfile\": \"power-saver\"}" : "{\"ActiveProfile\": \"balanced\"}"}))
            << buses.failure();
        EXPECT_EQ(PowerState::read(buses.address(Kind::system)), (PowerState{battery, battery}));
    }
}

// Covers two failures that must look alike to the caller: a bus on which neither service runs, and
// an address with no bus behind it. Both give a default PowerState and no error.
TEST(PowerState, WithoutTheServicesOrABusItIsNeutral) {
    PrivateBuses buses;
    EXPECT_EQ(PowerState::read(buses.address(Kind::system)), PowerState{});
    EXPECT_EQ(PowerState::read(std::string("unix:path=/nonexistent/bus")), PowerState{});
}

TEST(MemoryAlarms, LowMemoryMonitorsWarningsGiveTheirLevels) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(Kind::system, "org.freedesktop.LowMemoryMonitor", {"--template", "low_memory_monitor"}))
        << buses.failure();
    // Guards levels, which the callback fills while the test polls its size. Both are declared
    // before alarms, so they still exist while it is destroyed.
    std::mutex lock;
    std::vector<MemoryAlarms::Level> levels;
    MemoryAlarms::Sources sources;
    sources.systemBus = buses.address(Kind::system);
    sources.pressure = std::nullopt;
    auto alarms = MemoryAlarms::start(
        [&](MemoryAlarms::Level level) {
            std::lock_guard guard(lock);
            levels.push_back(level);
        },
        sources);
    // start gives null when it finds no source, so this has to stop the test before alarms is
    // used.
    ASSERT_TRUE(alarms);
    EXPECT_EQ(alarms->source(), MemoryAlarms::Source::lowMemoryMonitor);
    // Has the mock send a warning with the value as a D-Bus byte, so 0 to 255. A failed ASSERT
    // leaves only this lambda and not the test; the wait after it then runs out.
    auto emit = [&](int value) {
        auto reply = buses.send(Kind::system, "org.freedesktop.LowMemoryMonitor", "/org/freedesktop/LowMemoryMonitor",
                                "org.freedesktop.DBus.Mock.EmitWarning", {"byte:" + std::to_string(value)});
        ASSERT_EQ(reply.exitCode, 0) << reply.errorText;
    };
    // Takes the lock for one look only. Holding it across the wait would keep the callback from
    // ever adding a level.
    auto count = [&] {
        std::lock_guard guard(lock);
        return levels.size();
    };
    // The 0 is sent first and not waited for, as nothing should come of it. If it did raise an
    // alarm, the extra level would show in the comparison at the end.
    emit(0);
    emit(50);
    ASSERT_TRUE(waitFor([&] { return count() == 1; }, 30));
    // Sent only after the level before it has arrived, so the order of the levels is certain when
    // they are compared.
    emit(255);
    ASSERT_TRUE(waitFor([&] { return count() == 2; }, 30));
    emit(100);
    ASSERT_TRUE(waitFor([&] { return count() == 3; }, 30));
    // Released before alarms is destroyed, as it is declared later, so a late callback is not
    // blocked during the teardown.
    std::lock_guard guard(lock);
    EXPECT_EQ(levels, (std::vector<MemoryAlarms::Level>{MemoryAlarms::Level::warning, MemoryAlarms::Level::critical,
                                                        MemoryAlarms::Level::warning}))
        << "0 is no alarm";
}

TEST(MemoryAlarms, WithoutTheServiceAndWithoutTriggersThereIsNoSource) {
    PrivateBuses buses;
    MemoryAlarms::Sources sources;
    sources.systemBus = buses.address(Kind::system);
    // The pressure file does not exist and the bus has no monitor, so both possible sources fail
    // and start must give null, not an object that never calls back.
    sources.pressure = std::filesystem::path("/nonexistent/pressure/memory");
    EXPECT_EQ(MemoryAlarms::start([](MemoryAlarms::Level) {}, sources), nullptr);
}

TEST(MemoryAlarms, LevelsOfLowMemoryMonitor) {
    using Level = MemoryAlarms::Level;
    // The values lie on both sides of each border: 49 gives nothing and 50 a warning, 254 is still
    // a warning and only 255 is critical.
    EXPECT_EQ(MemoryAlarms::levelOfWarning(0), std::nullopt);
    EXPECT_EQ(MemoryAlarms::levelOfWarning(49), std::nullopt);
    EXPECT_EQ(MemoryAlarms::levelOfWarning(50), Level::warning);
    EXPECT_EQ(MemoryAlarms::levelOfWarning(100), Level::warning);
    EXPECT_EQ(MemoryAlarms::levelOfWarning(254), Level::warning);
    EXPECT_EQ(MemoryAlarms::levelOfWarning(255), Level::critical);
}

}  // namespace
