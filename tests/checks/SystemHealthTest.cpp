// This computer's conditions on a private system bus and a fixture thermal tree; the memory
// pressure watch over low-memory-monitor's warnings; the hardware; the graphics headroom advice;
// the system check's verdict, memory note and live measurement; the report of an engine load.
#include <gtest/gtest.h>

#include "checks/HeadroomAdvice.h"
#include "checks/LoadReport.h"
#include "checks/MacConditions.h"
#include "checks/MacHardware.h"
#include "checks/MemoryPressureWatch.h"
#include "checks/SystemCheck.h"
#include "checks/WatchFixtures.h"
#include "engines/LoadTimer.h"
#include "platform/system/MachineFacts.h"
#include "support/PrivateBuses.h"

namespace cantavo {
namespace {

using testing::PrivateBuses;
using Kind = PrivateBuses::Kind;
using Pressure = MemoryMonitor::Pressure;

TEST(MacConditions, BatteryPowerSaverAndTheHottestZone) {
    PrivateBuses buses;
    ASSERT_TRUE(
        buses.mock(Kind::system, "org.freedesktop.UPower", {"--template", "upower", "-p", "{\"OnBattery\": true}"}))
        << buses.failure();
    ASSERT_TRUE(buses.mock(Kind::system, "net.hadess.PowerProfiles",
                           {"--template", "power_profiles_daemon", "-p", "{\"ActiveProfile\": \"power-saver\"}"}))
        << buses.failure();
    testing::TempFolder zones;
    // The folder follows Linux's thermal tree, where temperatures are in thousandths of a degree
    // Celsius. The zone stands at 86 degrees, above its passive trip point of 85, and that gives
    // the 2 expected below.
    testing::writeFile(zones / "thermal_zone0" / "temp", "86000\n");
    testing::writeFile(zones / "thermal_zone0" / "trip_point_0_type", "passive\n");
    testing::writeFile(zones / "thermal_zone0" / "trip_point_0_temp", "85000\n");
    MacConditions::Sources sources{buses.address(Kind::system), zones.path()};
    EXPECT_EQ(MacConditions::current(sources), (MacConditions{true, true, 2}));

    PrivateBuses empty;
    // A bus with no service on it and a folder that doesn't exist must give the default values
    // instead of failing.
    MacConditions::Sources none{empty.address(Kind::system), "/nonexistent/thermal"};
    EXPECT_EQ(MacConditions::current(none), MacConditions{}) << "no service, no file: neutral";
}

TEST(MemoryPressureWatch, KeepsTheWorstWarningOfLowMemoryMonitor) {
    PrivateBuses buses;
    ASSERT_TRUE(buses.mock(Kind::system, "org.freedesktop.LowMemoryMonitor", {"--template", "low_memory_monitor"}))
        << buses.failure();
    MemoryAlarms::Sources sources;
    sources.systemBus = buses.address(Kind::system);
    sources.pressure = std::nullopt;
    MemoryPressureWatch watch(sources);
    // A bus signal isn't kept for listeners that join later, so the watch must be listening before
    // the first warning is emitted.
    ASSERT_TRUE(watch.listening());
    EXPECT_EQ(watch.worstSeen(), Pressure::normal);
    // Asks the mock service to send a warning with the given level as a byte. ASSERT_EQ leaves
    // just this lambda when it fails; the test itself goes on.
    auto emit = [&](int value) {
        auto reply = buses.send(Kind::system, "org.freedesktop.LowMemoryMonitor", "/org/freedesktop/LowMemoryMonitor",
                                "org.freedesktop.DBus.Mock.EmitWarning", {"byte:" + std::to_string(value)});
        ASSERT_EQ(reply.exitCode, 0) << reply.errorText;
    };
    emit(50);
    // The signal arrives some time after emit returns, so the test waits for the result instead of
    // reading it at once. Level 50 counts as a warning and 255 as critical.
    EXPECT_TRUE(testing::waitFor([&] { return watch.worstSeen() == Pressure::warning; }, 30));
    emit(255);
    EXPECT_TRUE(testing::waitFor([&] { return watch.worstSeen() == Pressure::critical; }, 30));
    emit(50);
    // Waiting for the third alarm comes first: worstSeen() is already critical, so checking it
    // alone would pass even before the last warning had arrived.
    EXPECT_TRUE(testing::waitFor([&] { return watch.alarmsHeard() == 3; }, 30));
    EXPECT_EQ(watch.worstSeen(), Pressure::critical) << "a later warning does not lower it";
}

TEST(MemoryPressureWatch, WithoutAServiceItStaysNormal) {
    PrivateBuses buses;
    MemoryAlarms::Sources sources;
    sources.systemBus = buses.address(Kind::system);
    sources.pressure = std::nullopt;
    // Building the watch on a bus without the service must succeed; it reports that it isn't
    // listening and keeps the normal level.
    MemoryPressureWatch watch(sources);
    EXPECT_FALSE(watch.listening());
    EXPECT_EQ(watch.worstSeen(), Pressure::normal);
}

TEST(MacHardware, CoresAndChipFromTheMachinesFacts) {
    MachineFacts facts;
    facts.chipName = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics";
    facts.performanceCores = 8;
    EXPECT_EQ(MacHardware::of(facts, true), (MacHardware{facts.chipName, 8, 0, 0}));
    // With false as the second argument the chip name in the facts is passed over.
    EXPECT_EQ(MacHardware::of(facts, false).chip, "unknown");
    const MacHardware& here = MacHardware::current();
    // Compares addresses, not values: both calls must return the same object.
    EXPECT_EQ(&here, &MacHardware::current()) << "read once";
    EXPECT_GE(here.performanceCores, 1);
}

TEST(HeadroomAdvice, LogLinesAndOneWarningPerMoment) {
    // The count in use is 16384 less the headroom: 16384 - 2999 = 13385. At 3000 the wording
    // changes to "at most", with 16384 - 3000 = 13384.
    EXPECT_EQ(HeadroomAdvice::logLine(2999), "Graphics buffers in use: 13385 of 16384");
    EXPECT_EQ(HeadroomAdvice::logLine(3000), "Graphics buffers in use: at most 13384 of 16384");

    using Warning = HeadroomAdvice::Warning;
    using Moment = HeadroomAdvice::Moment;
    HeadroomAdvice advice;
    // A headroom of 3000 is still enough: there is a log line, but no warning, and knownLow stays
    // empty.
    auto enough = advice.advise(3000, Moment::start);
    EXPECT_EQ(enough.first, std::nullopt);
    EXPECT_EQ(enough.second, "Graphics buffers in use: at most 13384 of 16384");
    EXPECT_EQ(advice.knownLow, std::nullopt);

    // One buffer less is low. This gives the warning for the start and sets knownLow.
    auto low = advice.advise(2999, Moment::start);
    EXPECT_EQ(low.first, Warning::beforeService);
    EXPECT_EQ(low.second, "Graphics buffers in use: 13385 of 16384");
    EXPECT_EQ(advice.knownLow, 2999);

    auto lower = advice.advise(1200, Moment::start);
    EXPECT_EQ(lower.first, std::nullopt) << "told once at the start";
    EXPECT_EQ(advice.knownLow, 1200);
    auto higher = advice.advise(2500, Moment::start);
    EXPECT_EQ(advice.knownLow, 1200) << "a higher low count leaves the lowest";

    // Each moment has its own single warning, so the one already given at the start doesn't use up
    // this one. The second low count while running stays silent.
    EXPECT_EQ(advice.advise(2000, Moment::running).first, Warning::atNextPause);
    EXPECT_EQ(advice.advise(100, Moment::running).first, std::nullopt);
}

TEST(HeadroomAdvice, NothingMeasuredGivesNoWarningAndNoLine) {
    EXPECT_EQ(SurfaceProbe::headroom(3000), std::nullopt) << "no per-process surface limit here";
    HeadroomAdvice advice;
    for (auto moment : {HeadroomAdvice::Moment::start, HeadroomAdvice::Moment::running}) {
        // Passes the probe's own result on, so this also covers advise() being given no
        // measurement.
        auto [warning, line] = advice.advise(advice.probe(), moment);
        EXPECT_EQ(warning, std::nullopt);
        EXPECT_EQ(line, std::nullopt);
    }
    EXPECT_EQ(advice.knownLow, std::nullopt);
}

TEST(SystemCheck, VerdictsAndMemoryNotes) {
    using Verdict = SystemCheck::Verdict;
    struct Case {
        int gb;
        double bandwidth;
        Verdict verdict;
    };
    // Memory is decided before bandwidth: 15 GB is refused at 250 and 8 GB even at 400, while 16
    // GB gets no better than usable at a bandwidth that is good with 24 GB. From 24 GB on, 220 is
    // the lowest good bandwidth and 219.9 is merely usable; 150 is still usable and 120 is
    // marginal.
    const Case cases[] = {
        {8, 400, Verdict::notRecommended}, {15, 250, Verdict::notRecommended}, {16, 250, Verdict::usable},
        {24, 250, Verdict::good},          {24, 220, Verdict::good},           {24, 219.9, Verdict::usable},
        {32, 180, Verdict::usable},        {32, 150, Verdict::usable},         {32, 120, Verdict::marginal},
    };
    for (const auto& c : cases) EXPECT_EQ((SystemCheck{"x", c.gb, c.bandwidth}.verdict()), c.verdict) << c.gb;

    // The bandwidth is 0 because the note is about memory. The values stand on both sides of its
    // two limits, 15 and 16, then 23 and 24.
    auto note = [](int gb) { return SystemCheck{"x", gb, 0}.memoryNote(); };
    EXPECT_EQ(note(15), "15 GB: not enough for the models plus the operating system and the YouTube player.");
    EXPECT_EQ(note(16), "16 GB: enough, but tight. Close other apps during a service.");
    EXPECT_EQ(note(23), "23 GB: enough, but tight. Close other apps during a service.");
    EXPECT_EQ(note(24), "24 GB: plenty.");
}

TEST(SystemCheck, RefusesDuringASession) {
    try {
        SystemCheck::run(true);
        // Without this line the test would pass if run() returned normally instead of throwing.
        FAIL() << "measured during a session";
    } catch (const SystemCheck::Failure& failure) {
        EXPECT_EQ(failure.kind(), SystemCheck::Failure::Kind::sessionRunning);
        EXPECT_EQ(failure.description(), "Stop the captions first: measuring would hold them up.");
    }
    EXPECT_EQ(SystemCheck::Failure(SystemCheck::Failure::Kind::noMemory).description(),
              "Not enough free memory to measure.");
}

TEST(SystemCheck, MeasuresThisComputer) {
    // A real measurement, so the checks are just lower bounds that hold whatever the computer's
    // speed.
    const SystemCheck check = SystemCheck::run(false);
    EXPECT_GT(check.bandwidthGBs, 0);
    EXPECT_GE(check.memoryGB, 1);
    EXPECT_FALSE(check.chip.empty());
    EXPECT_EQ(check.chip, SystemCheck::chipName());
}

TEST(LoadReport, TheLineAndTheEventOfALoad) {
    LoadTimer timer(Instant(std::chrono::seconds(100)));
    // A downloading status is what adds "(downloaded first)" to the line; the timer at the end of
    // this test gets no status and its line has no such ending.
    timer.noteStatus("Downloading whisper… 12%");
    // The times are passed in, so nothing really waits. The 12.34 s between start and end become
    // 12.3 both in the log line and in the event.
    const Instant end = Instant(std::chrono::seconds(100)) + toDuration(Seconds(12.34));
    const LoadReport report = LoadReport::of(timer, "whisper", end);
    EXPECT_EQ(report.logLine(), "Loaded whisper in 12.3 s (downloaded first)");

    ManualExecutor executor;
    testing::TempFolder tmp;
    SessionLog log{tmp / "Logs", [&] { return executor.date(); }};
    std::vector<LoadEvent> sent;
    // One call does both jobs: it writes the line to the session log and hands the event to the
    // callback.
    report.report(log, executor.date(), "1.4.0", [&](LoadEvent e) { sent.push_back(std::move(e)); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "load");
    EXPECT_EQ(sent[0].engine, "whisper");
    EXPECT_EQ(sent[0].appVersion, "1.4.0");
    EXPECT_DOUBLE_EQ(sent[0].seconds, 12.3);
    EXPECT_TRUE(sent[0].downloaded);
    EXPECT_EQ(testing::loggedLines(log).back(), "Loaded whisper in 12.3 s (downloaded first)");

    LoadTimer cached(Instant(std::chrono::seconds(0)));
    // 2,049 ms is 2.049 s, shown with one decimal as 2.0.
    EXPECT_EQ(LoadReport::of(cached, "standard", Instant(std::chrono::milliseconds(2049))).logLine(),
              "Loaded standard in 2.0 s");
}

}  // namespace
}  // namespace cantavo
