#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/Time.h"

namespace cantavo::dates {

// All in the local time zone and the POSIX locale.
std::string fileStamp(Date date);     // "yyyy-MM-dd HHmm", used in file names
std::string day(Date date);           // "yyyy-MM-dd", the calendar day
// The date a file stamp names: exactly "yyyy-MM-dd HHmm" (ASCII digits, a real day of the calendar,
// 00-23 hours, 00-59 minutes) in the local time zone; nothing for any other text, or for a year
// outside 1700-2200, the dates this program holds with room to spare.
std::optional<Date> parseFileStamp(std::string_view text);
std::string logTimestamp(Date date);  // "yyyy-MM-dd HH:mm:ss Z", e.g. "2026-12-17 08:20:00 +0000"
std::string timeOfDay(Date date);     // "HH:mm:ss.SSS"
std::string compactStamp(Date date);  // "yyyyMMdd-HHmmss-SSS", names of files written often
std::string iso8601(Date date);       // "yyyy-MM-ddTHH:mm:ssZ" in UTC
// "yyyy-MM-ddTHH:mm:ss+09:00" in the local time zone, to the second; "Z" for a zone at offset zero.
std::string internetDateTime(Date date);

// Readers of dates that come from outside, in the POSIX locale. Each reads the whole text or
// nothing; a date outside the years this program holds (1678 to 2262) is nothing too.
// An internet date-time, "2026-03-01T09:00:00Z" or "2026-03-01T18:00:00+09:00", to the second.
std::optional<Date> parseInternetDateTime(std::string_view text);
// An HTTP date, "Sun, 01 Mar 2026 09:00:00 GMT" ("EEE, dd MMM yyyy HH:mm:ss zzz", read in GMT).
std::optional<Date> parseHttpDate(std::string_view text);

// A day as people write it in English, "March 9, 2025" ("MMMM d, yyyy"), read in UTC.
std::optional<Date> parseLongDay(std::string_view text);
// "yyyy-MM-dd" of the date in the named time zone (an IANA name such as "Asia/Seoul", or "UTC").
std::string dayIn(Date date, std::string_view zone);
// The IANA name of the time zone the process is in now (TZ, else the system's).
std::string currentZone();
// The same moment of the day `days` calendar days later in the local time zone (the Gregorian
// calendar); nothing when the calendar cannot count that far.
std::optional<Date> addingDays(Date date, int days);

// Stored JSON dates count seconds from 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(Date date);
// The date of a stored count; nothing when it is not finite or lies outside the dates this
// program holds (1678 to 2262: about 292 years either side of 1970).
std::optional<Date> dateFromReferenceSeconds(double seconds);

// The date for y-m-d h:m:s in the local time zone (for tests and parsing).
Date localDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);

}  // namespace cantavo::dates
