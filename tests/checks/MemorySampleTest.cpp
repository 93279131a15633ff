// A memory sample read from the kernel's texts (fixtures of /proc and the live process), the
// pressure they give, and the session log's memory line.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "checks/MemoryMonitor.h"
#include "platform/system/MemoryFiles.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using Pressure = MemoryMonitor::Pressure;
using testing::readFixture;
constexpr std::uint64_t MiB = 1ull << 20;
const Date kNow = Date(std::chrono::seconds(1'800'000'000));

TEST(MemorySample, TheFootprintLeavesMappedFilesOut) {
    const std::string status = readFixture("health/proc/status");
    const std::string meminfo = readFixture("health/proc/meminfo");
    const std::string calm = readFixture("health/proc/pressure-calm");
    // The 3 MiB passed in last comes back unchanged as the sample's third field and is not added
    // to the footprint, while the status text's VmSwap is part of it: 4096 + 64 + 128 = 4288 MiB.
    auto sample = MemoryMonitor::sampleOf(kNow, {status, std::string_view(calm), meminfo, 3 * MiB});
    // RssAnon 4 GiB + RssShmem 64 MiB + VmSwap 128 MiB; RssFile's 2 GiB of model files left out.
    EXPECT_EQ(sample, (MemoryMonitor::Sample{kNow, 4096 * MiB + 192 * MiB, 3 * MiB, Pressure::normal}));
}

TEST(MemorySample, PressureFromTheStallAveragesElseFromTheAvailableShare) {
    struct Case {
        const char* name;
        std::optional<std::string> pressure;  // none: no pressure file, or EOPNOTSUPP
        const char* meminfo;
        Pressure expected;
    };
    // The first row pairs a calm pressure text with a meminfo of 4 % available, which alone would
    // be critical as the sixth row shows. A readable pressure text therefore decides by itself,
    // and the available share counts only when that text is absent or cannot be parsed. With
    // neither, the answer is normal.
    const Case cases[] = {
        {"calm", readFixture("health/proc/pressure-calm"), "meminfo-4-percent", Pressure::normal},
        {"some 12.5", readFixture("health/proc/pressure-some-12.5"), "meminfo", Pressure::warning},
        {"full 10.0", readFixture("health/proc/pressure-full-10.0"), "meminfo", Pressure::critical},
        {"no pressure file, half available", std::nullopt, "meminfo", Pressure::normal},
        {"no pressure file, 9 % available", std::nullopt, "meminfo-9-percent", Pressure::warning},
        {"no pressure file, 4 % available", std::nullopt, "meminfo-4-percent", Pressure::critical},
        {"an unreadable pressure text falls back", std::string("some avg10=x"), "meminfo-4-percent",
         Pressure::critical},
        {"nothing readable at all", std::nullopt, "", Pressure::normal},
    };
    for (const auto& c : cases) {
        // An empty name stands for an empty meminfo text; reading it as a fixture would ask for
        // the folder itself.
        const std::string meminfo = *c.meminfo ? readFixture(std::string("health/proc/") + c.meminfo) : "";
        std::optional<std::string_view> pressure;
        // The view points into the string held by the case, which outlives the call; a view of a
        // temporary copy would dangle.
        if (c.pressure) pressure = *c.pressure;
        EXPECT_EQ(MemoryMonitor::pressureOf(pressure, meminfo), c.expected) << c.name;
    }
}

TEST(MemorySample, HostileTextsGiveNeutralFigures) {
    // Covers a missing number, a number too large for 64 bits, a sum that overflows, labels that
    // only begin like the real ones, figures that are infinite-looking, negative or not a number,
    // and a total of zero. The text with a zero byte inside needs its explicit length, or the
    // string would end at that byte; the 16 also counts the literal's own terminator.
    const std::string texts[] = {
        "",
        "RssAnon:",
        "RssAnon:\t99999999999999999999999 kB",
        "RssAnon:\t18014398509481983 kB\nVmSwap:\t18014398509481983 kB\nRssShmem:\t18014398509481983 kB",
        "RssAnonymous:\t12 kB\nRssAnon",
        "some avg10=1e308 avg60=0\nfull avg10=nan",
        "some avg10=-5.00\nMemTotal: 0 kB\nMemAvailable: 0 kB",
        std::string("RssAnon:\t12\0 kB", 16),
        std::string(8192, '\n'),
    };
    for (const auto& text : texts) {
        // The same text serves as status, pressure and meminfo, so each of the three parsers meets
        // each malformed text. Only the pressure is checked in this loop; the footprints of the
        // two oversized texts follow below.
        auto sample = MemoryMonitor::sampleOf(kNow, {text, std::string_view(text), text, 0});
        EXPECT_EQ(sample.pressure, Pressure::normal) << text.substr(0, 40);
    }
    // A single figure that does not fit in 64 bits gives no footprint, unlike a sum that
    // overflows, which is capped.
    EXPECT_EQ(procfs::footprintBytes("RssAnon:\t99999999999999999999999 kB"), std::nullopt);
    // Each figure is 2^54 - 1 kB, so in bytes it is 2^64 - 1024 and still just fits. Adding the
    // second one passes the limit, and a wrapped sum would look like a small footprint.
    EXPECT_EQ(procfs::footprintBytes(
                  "RssAnon:\t18014398509481983 kB\nVmSwap:\t18014398509481983 kB\nRssShmem:\t18014398509481983 kB"),
              std::numeric_limits<std::uint64_t>::max())
        << "a sum too large saturates";
}

TEST(StallTotals, TheTotalsOfBothLines) {
    EXPECT_EQ(procfs::stallTotals(readFixture("health/proc/pressure-armed")), (procfs::StallTotals{10489437, 4209611}));
    // The "some" line is enough by itself; a missing "full" line counts as 0.
    EXPECT_EQ(procfs::stallTotals("some avg10=0.00 avg60=0.00 avg300=0.00 total=12\n"), (procfs::StallTotals{12, 0}));
    // A "full" line without a "some" line is refused, and so are words that merely contain the
    // expected ones, such as "subtotal" and "something". No result differs from a result of zero:
    // zero totals would look like a real reading without stalls.
    const std::string hostile[] = {
        "",
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=",
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=-5",
        "some avg10=0.00 avg60=0.00 avg300=0.00 total=99999999999999999999999",
        "some avg10=0.00 avg60=0.00 avg300=0.00 subtotal=12",
        "full avg10=0.00 avg60=0.00 avg300=0.00 total=12",
        "something total=12",
    };
    for (const auto& text : hostile) EXPECT_EQ(procfs::stallTotals(text), std::nullopt) << text;
}

// A pressure trigger armed without privileges fires on arming although nothing stalled, as it does
// on this machine (its totals grew by 5 ms in the next second): such an alarm is not passed on, so
// a session with memory to spare does not read "critical". A stall the totals bear out is.
TEST(StallHistory, AnAlarmStandsOnlyWhenTheTotalsBearItOut) {
    using Kind = procfs::StallHistory::Kind;
    using Clock = procfs::StallHistory::Clock;
    using std::chrono::milliseconds;
    // The fixtures are dereferenced unchecked, so each must hold a readable "some" line.
    const auto armed = *procfs::stallTotals(readFixture("health/proc/pressure-armed"));
    const auto armed1s = *procfs::stallTotals(readFixture("health/proc/pressure-armed-1s"));
    const auto stalled = *procfs::stallTotals(readFixture("health/proc/pressure-stalled"));
    const auto someStalled = *procfs::stallTotals(readFixture("health/proc/pressure-some-stalled"));
    // Both totals grow by only 5 ms after the stall, so an alarm with these figures can stand only
    // on the stall itself, if that still lies within the window.
    const procfs::StallTotals later{stalled.someUs + 5000, stalled.fullUs + 5000};
    struct Reading {
        int ms;
        procfs::StallTotals totals;
    };
    struct Case {
        const char* name;
        std::vector<Reading> readings;  // before the alarm
        Reading alarm;
        bool some;
        bool full;
    };
    // With a limit of 200 ms in a window of 2 s, 240 ms passes for both kinds, and 300 ms against
    // 50 ms passes for "some" only. In the fourth row the alarm at 3000 looks back to 1000, so the
    // reading at 0 is the base and the stall counts. In the fifth the window starts at 2000, where
    // the totals already include the stall, leaving 5 ms of growth. Without any reading the alarm
    // is believed.
    const Case cases[] = {
        {"an alarm on arming, nothing stalled", {{0, armed}}, {1000, armed1s}, false, false},
        {"all tasks stalled 240 ms", {{0, armed}, {1000, armed1s}}, {1500, stalled}, true, true},
        {"some tasks stalled 300 ms, all 50 ms", {{0, armed}}, {1500, someStalled}, true, false},
        {"a stall within the window, counted from a reading a window old", {{0, armed}, {2500, stalled}},
         {3000, later}, true, true},
        {"an old stall raises no new alarm", {{0, armed}, {1000, stalled}, {2000, stalled}, {3000, stalled}},
         {4000, later}, false, false},
        {"no reading to check against", {}, {1000, armed1s}, true, true},
    };
    // The times are offsets from the clock's zero point, so the windows are exact and the test
    // never waits.
    const Clock::time_point start{};
    for (const auto& c : cases) {
        procfs::StallHistory history(std::chrono::microseconds(200'000), std::chrono::microseconds(2'000'000));
        // Readings are added from oldest to newest, as a running session would deliver them.
        for (const auto& r : c.readings) history.add(start + milliseconds(r.ms), r.totals);
        const auto at = start + milliseconds(c.alarm.ms);
        // The alarm's own totals go in as an argument and are not added as a reading first. Both
        // kinds are asked of the same history, because a stall of some tasks need not be a stall
        // of all.
        EXPECT_EQ(history.stalled(Kind::some, at, c.alarm.totals), c.some) << c.name;
        EXPECT_EQ(history.stalled(Kind::full, at, c.alarm.totals), c.full) << c.name;
    }
}

TEST(MemorySample, TouchingMemoryRaisesTheLiveFootprintByAsMuch) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer keeps shadow memory for every byte touched: the footprint grows by several "
                    "times the block";
#endif
    constexpr std::size_t size = 256 * MiB;
    const auto before = MemoryMonitor::sample(kNow);
    // A private anonymous mapping comes straight from the kernel, whereas an allocator might hand
    // back memory that is already counted in the footprint.
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // Mapping only reserves addresses. Writing to the pages makes the kernel back them with
    // memory, and without this line the footprint would hardly change.
    std::memset(block, 1, size);
    // The second sample must come before the unmapping, which gives the pages back.
    const auto after = MemoryMonitor::sample(kNow);
    ::munmap(block, size);
    // The size is added before the 4 MiB are taken off, so the unsigned arithmetic cannot wrap
    // below zero. The margins, tighter below than above, leave room for whatever else the process
    // allocates or frees in between.
    EXPECT_GE(after.footprint, before.footprint + size - 4 * MiB);
    EXPECT_LE(after.footprint, before.footprint + size + 64 * MiB);
    EXPECT_EQ(after.time, kNow);
}

TEST(MemoryLogLine, TheLineOfASession) {
    struct Case {
        MemoryMonitor::Summary summary;
        std::optional<MemoryMonitor::Pace> pace;
        std::string line;
    };
    // The second row has no pace, and the line ends after the swap figure. The third has a pace
    // whose four values are all empty, and each is written as "none". In the first, one missing
    // value does not hide the other three.
    const Case cases[] = {
        {{6.2, 7.9, 7.4, 25, Pressure::normal, 0.0},
         MemoryMonitor::Pace{812, 1040, 310, std::nullopt},
         "Memory: loaded 6.2 GB, peak 7.9 GB (25%), end 7.4 GB, pressure normal, swap 0.0 GB; translation first 15 "
         "min 812 ms, last 15 min 1040 ms; recognition first 15 min 310 ms, last 15 min none"},
        {{3.0, 3.0, 3.0, 9, Pressure::critical, 1.5},
         std::nullopt,
         "Memory: loaded 3.0 GB, peak 3.0 GB (9%), end 3.0 GB, pressure critical, swap 1.5 GB"},
        {{12.0, 14.5, 0.1, 100, Pressure::warning, 0.2},
         MemoryMonitor::Pace{},
         "Memory: loaded 12.0 GB, peak 14.5 GB (100%), end 0.1 GB, pressure warning, swap 0.2 GB; translation first "
         "15 min none, last 15 min none; recognition first 15 min none, last 15 min none"},
    };
    for (const auto& c : cases) EXPECT_EQ(MemoryMonitor::logLine(c.summary, c.pace), c.line);
}

}  // namespace
}  // namespace cantavo
