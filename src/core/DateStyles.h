#pragma once
// Dates and times of day as a person reads them: in the styles of the user's locale (ICU's), in the
// local time zone. Names of files and log stamps are core/Dates.h's.
#include <string>

#include "core/Time.h"

namespace cantavo::dates {

// How much of the date is written: "12/14/26", "Dec 14, 2026", or nothing.
enum class DateStyle { omitted, numeric, abbreviated };
// How much of the time of day: "5:32 PM", "5:32:50 PM", or nothing.
enum class TimeStyle { omitted, shortened, standard };

// `locale` is an ICU locale name, the user's own when empty. Empty when both are omitted or the
// locale has no such format.
std::string localDateTime(Date date, DateStyle dateStyle, TimeStyle timeStyle, const std::string& locale = "");

}  // namespace cantavo::dates
