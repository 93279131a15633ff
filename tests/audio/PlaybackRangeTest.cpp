/*
 * Checks, table by table, how typed times turn into a playback range and how seconds turn back
 * into text, and how a bounded list of recent timings yields its median. Reading a single time is
 * strict and refuses blanks, while building a range from two texts accepts blanks around them and
 * takes a blank text as an open side. The tests share no state, so their order is free.
 */
#include "audio/PlaybackRange.h"

#include <gtest/gtest.h>

#include "audio/RecentTimings.h"

namespace cantavo {
namespace {

TEST(PlaybackRange, SecondsReadsSecondsMinutesAndHours) {
    // Fields count in base 60, so 1:02:03 is 3600 + 120 + 3 = 3723, and a field may pass 59: 0:75
    // is 75. The literal with the full-width colon is split because the hex escape would otherwise
    // swallow the digits after it.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // clang-format off
    const Case cases[] = {
        {"0", 0},
        {"45", 45},
        {"41:00", 2460},
        {"1:02:03", 3723},
        {"1\xEF\xBC\x9A" "30", 90},  // full-width colon
        {"2:30.5", 150.5},
        {"90:00", 5400},
        {"0:75", 75},
        {"1.5", 1.5},
        {"", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"1::2", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"-5", std::nullopt},
        {"1:-5", std::nullopt},
        {"abc", std::nullopt},
        {"1:2x", std::nullopt},
        {" 45", std::nullopt},  // not trimmed
        {"45 ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackRange::seconds(c.text), c.seconds) << "\"" << c.text << "\"";
    }
}

TEST(PlaybackRange, MakeFromStartAndEndTexts) {
    // An end of "0" is refused because a blank start already stands for 0 and the end must lie
    // after it.
    struct Case {
        const char* start;
        const char* end;
        std::optional<PlaybackRange> range;
    };
    // clang-format off
    const Case cases[] = {
        {"", "", PlaybackRange{0, std::nullopt}},
        {"  ", "\t", PlaybackRange{0, std::nullopt}},
        {" 1:30 ", "", PlaybackRange{90, std::nullopt}},
        {"", "41:00", PlaybackRange{0, 2460.0}},
        {"10", "20", PlaybackRange{10, 20.0}},
        {"1\xEF\xBC\x9A" "00", "1:00:00", PlaybackRange{60, 3600.0}},
        {"20", "20", std::nullopt},  // the end must be after the start
        {"30", "20", std::nullopt},
        {"x", "", std::nullopt},
        {"", "soon", std::nullopt},
        {"", "0", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackRange::make(c.start, c.end), c.range) << "\"" << c.start << "\" \"" << c.end << "\"";
    }
}

TEST(PlaybackRange, TextOfSeconds) {
    // Fractions are cut, not rounded: 3599.9 stays 59:59 and gains no hour field.
    struct Case {
        double seconds;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0, "0:00"},       {5, "0:05"},         {59.99, "0:59"},        {61, "1:01"},
        {2460, "41:00"},   {3599.9, "59:59"},   {3600, "1:00:00"},      {3723, "1:02:03"},
        {36000, "10:00:00"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(PlaybackRange::text(c.seconds), c.text) << c.seconds;
}

TEST(RecentTimings, KeepsTheLastValuesAndTheirMedian) {
    RecentTimings t{3, {}};
    EXPECT_EQ(t.median(), std::nullopt);
    t.add(300);
    EXPECT_EQ(t.median(), 300);
    t.add(100);
    EXPECT_EQ(t.median(), 200);  // mean of the two middle values
    t.add(101);
    EXPECT_EQ(t.median(), 101);
    t.add(50);  // 300 drops out
    EXPECT_EQ(t.values, (std::vector<int>{100, 101, 50}));
    // Sorted, the values are 50, 100, 101, so the middle is 100; the list itself keeps the order
    // of arrival.
    EXPECT_EQ(t.median(), 100);

    RecentTimings even{20, {1, 2}};
    EXPECT_EQ(even.median(), 1);  // the integer mean of 1 and 2
    RecentTimings start{20, {}};
    for (int i = 1; i <= 25; ++i) start.add(i * 10);
    EXPECT_EQ(start.values.size(), 20u);
    EXPECT_EQ(start.values.front(), 60);
    // Of 10 to 250 the last twenty, 60 to 250, remain; the middle two are 150 and 160.
    EXPECT_EQ(start.median(), 155);
}

}  // namespace
}  // namespace cantavo
