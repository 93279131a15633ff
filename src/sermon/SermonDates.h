#pragma once
// Dates as the sermon preparation shows them (internal to the folder). All in the local time zone;
// `locale` is an ICU locale name, the user's own when empty.
#include <string>

#include "core/Time.h"

namespace cantavo::sermondates {

// The abbreviated month and day, without year: "Dec 14".
std::string monthAndDay(Date date, const std::string& locale = "");
// The abbreviated date with the standard time: "Dec 14, 2026, 5:32:50 PM".
std::string dateAndTime(Date date, const std::string& locale = "");
// The abbreviated date with the short time: "Dec 14, 2026, 5:32 PM".
std::string dateAndShortTime(Date date, const std::string& locale = "");
// "2026-12-14".
std::string isoDay(Date date);
// True when `date` falls on the calendar day before the day of `now`.
bool isDayBefore(Date date, Date now);

}  // namespace cantavo::sermondates
