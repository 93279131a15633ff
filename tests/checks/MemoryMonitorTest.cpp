/*
 * Checks the figures for a whole session that are worked out from a list of memory samples and
 * from reaction times. The inputs are made by hand at offsets from one fixed start time, so the
 * expected numbers can be worked out on paper. One test follows the summary, one the pressure it
 * reports, and one the pace at both ends of a session.
 */
#include "checks/MemoryMonitor.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

using Pressure = MemoryMonitor::Pressure;
constexpr std::uint64_t GiB = 1ull << 30;
const Date kStart = Date(std::chrono::seconds(1'800'000'000));

Date at(double seconds) { return kStart + std::chrono::duration_cast<Date::duration>(Seconds(seconds)); }

TEST(MemoryMonitor, SummaryOfTheSamples) {
    // Without a sample there is no summary, even when critical pressure was announced.
    EXPECT_FALSE(MemoryMonitor::summary({}, Pressure::critical, 16 * GiB));

    auto one = MemoryMonitor::summary({{at(0), 3 * GiB, 0, Pressure::normal}}, Pressure::normal, 16 * GiB);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->loadedGB, 3);
    EXPECT_EQ(one->peakGB, 3);
    EXPECT_EQ(one->endGB, 3);

    // The loaded figure is 6, not the first sample's 4. The peak of 6 out of 32 is 18.75 %, shown
    // as 19, and a quarter of swap is rounded to 0.3.
    auto three = MemoryMonitor::summary({{at(0), 4 * GiB, GiB / 4, Pressure::normal},
                                         {at(30), 6 * GiB, 0, Pressure::normal},
                                         {at(60), 11 * GiB / 2, 0, Pressure::normal}},
                                        Pressure::normal, 32 * GiB);
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (MemoryMonitor::Summary{6.0, 6.0, 5.5, 19, Pressure::normal, 0.3}));
    // A total memory of 0 gives 0 percent instead of a division by zero.
    EXPECT_EQ(MemoryMonitor::summary({{at(0), GiB, 0, Pressure::normal}}, Pressure::normal, 0)->peakPercent, 0);
}

TEST(MemoryMonitor, TheWorstPressureWins) {
    auto worst = [](Pressure sampled, Pressure announced) {
        return MemoryMonitor::summary({{at(0), GiB, 0, Pressure::normal}, {at(30), GiB, 0, sampled}}, announced,
                                      8 * GiB)
            ->worstPressure;
    };
    EXPECT_EQ(worst(Pressure::critical, Pressure::warning), Pressure::critical);
    EXPECT_EQ(worst(Pressure::normal, Pressure::critical), Pressure::critical);
    EXPECT_EQ(worst(Pressure::normal, Pressure::normal), Pressure::normal);
}

TEST(MemoryMonitor, PaceOfTheFirstAndLastQuarterHours) {
    // One second short of 40 minutes gives no pace at all; the next call has exactly 2400 s and
    // does.
    EXPECT_FALSE(MemoryMonitor::pace(kStart, at(2399), {{at(1), 100}}, {}));
    auto pace = MemoryMonitor::pace(
        kStart, at(2400), {{at(0), 100}, {at(899), 300}, {at(900), 5000}, {at(1500), 700}, {at(2400), 900}}, {});
    ASSERT_TRUE(pace);
    EXPECT_EQ(pace->translationFirstMs, 100);  // 100 and 300: the lower middle value; 900 s is outside
    EXPECT_EQ(pace->translationLastMs, 700);   // 1500 s, exactly the end less 900 s, is inside
    EXPECT_FALSE(pace->recognitionFirstMs);
    EXPECT_FALSE(pace->recognitionLastMs);
}

}  // namespace
}  // namespace cantavo
