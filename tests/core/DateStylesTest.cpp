#include "core/DateStyles.h"

#include <gtest/gtest.h>

#include "core/Dates.h"
#include "support/InZone.h"

namespace cantavo {
namespace {

using dates::DateStyle;
using dates::TimeStyle;

// The styles as the locale writes them (ICU writes a narrow no-break space before "PM").
TEST(DateStyles, EachStyleInTheLocalesWords) {
    testing::InZone zone("UTC");
    const Date pasted = dates::localDate(2026, 12, 14, 17, 32, 50);
    struct Case {
        DateStyle date;
        TimeStyle time;
        const char* locale;
        std::string text;
    };
    const std::vector<Case> cases{
        {DateStyle::abbreviated, TimeStyle::shortened, "en_US", "Dec 14, 2026, 5:32\u202fPM"},
        {DateStyle::abbreviated, TimeStyle::standard, "en_US", "Dec 14, 2026, 5:32:50\u202fPM"},
        {DateStyle::omitted, TimeStyle::shortened, "en_US", "5:32\u202fPM"},
        {DateStyle::numeric, TimeStyle::omitted, "en_US", "12/14/26"},
        {DateStyle::abbreviated, TimeStyle::omitted, "en_US", "Dec 14, 2026"},
        {DateStyle::abbreviated, TimeStyle::shortened, "de_DE", "14.12.2026, 17:32"},
        {DateStyle::omitted, TimeStyle::shortened, "ko_KR", "\uc624\ud6c4 5:32"},
        {DateStyle::omitted, TimeStyle::omitted, "en_US", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates::localDateTime(pasted, c.date, c.time, c.locale), c.text) << c.locale;
    }
}

// An instant is written in the local time zone: 23:05 UTC is the next morning in Seoul.
TEST(DateStyles, WrittenInTheLocalZone) {
    Date instant;
    {
        testing::InZone utc("UTC");
        instant = dates::localDate(2026, 12, 14, 23, 5);
    }
    testing::InZone seoul("Asia/Seoul");
    EXPECT_EQ(dates::localDateTime(instant, DateStyle::abbreviated, TimeStyle::shortened, "de_DE"),
              "15.12.2026, 08:05");
}

}  // namespace
}  // namespace cantavo
