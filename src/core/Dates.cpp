/*
 * Writes dates as text for file names, logs and data exchange, reads some of those forms back, and
 * does the arithmetic of days and stored numbers. The writers in local time share localParts(),
 * the readers built on an ICU pattern share parsed(), and parseFileStamp() checks its digits
 * itself before localDate() makes the date. Readers answer with nothing when the text or number
 * does not fit. Local results depend on the time zone the process runs in, while iso8601() writes
 * UTC.
 */
#include "core/Dates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include "core/IcuText.h"

namespace cantavo::dates {
namespace {

constexpr std::int64_t kReferenceNanoseconds = 978307200LL * 1'000'000'000;  // 2001-01-01 00:00:00 UTC

// A date's local calendar fields, with the milliseconds that std::tm has no field for.
struct Broken {
    std::tm tm{};
    int milliseconds = 0;
};

Broken localParts(Date date) {
    using namespace std::chrono;
    auto sinceEpoch = date.time_since_epoch();
    // Rounding down, not towards zero, keeps the milliseconds within 0 to 999 before 1970 too: a
    // quarter second before it is second -1 and 750 ms.
    auto secs = floor<seconds>(sinceEpoch);
    Broken b;
    b.milliseconds = static_cast<int>(duration_cast<milliseconds>(sinceEpoch - secs).count());
    std::time_t t = static_cast<std::time_t>(secs.count());
    localtime_r(&t, &b.tm);
    return b;
}

// The value of `count` ASCII digits at `at`; -1 when any of them is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    // The text must hold at + count bytes; parseFileStamp() makes sure of that with its length
    // check.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The month must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The whole text read with the ICU pattern in the POSIX locale, strictly; a zone the text does not
// name is GMT.
std::optional<Date> parsed(std::string_view text, const char* pattern) {
    if (text.empty() || text.size() > 256) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // A lenient format would roll February 30 over into March instead of refusing it.
    format.setLenient(false);
    // The format owns the zone from here on.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("GMT", -1, US_INV)));
    const icu::UnicodeString unicode = icutext::toUnicode(text);
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(unicode, position);
    // ICU is content with a match at the start of the text, so the end position is checked as
    // well: a date with other words after it is refused.
    if (position.getErrorIndex() >= 0 || position.getIndex() != unicode.length()) return std::nullopt;
    // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970 (in ms).
    constexpr double kLimit = 9.2e12;
    // Checked before the conversion, which would overflow: 9.2e12 ms is 9.2e18 ns, just under the
    // 64-bit limit of about 9.22e18.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= kLimit) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(milliseconds)))));
}

}  // namespace

// The form is that of fileStamp(), "2026-12-14 1732": 15 bytes with the separators at 4, 7 and 10.
std::optional<Date> parseFileStamp(std::string_view text) {
    if (text.size() != 15 || text[4] != '-' || text[7] != '-' || text[10] != ' ') return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 13, 2);
    // A field with a non-digit is -1 and fails its lower bound here, or the day's below. The span
    // of years stays inside what the clock can count.
    if (year < 1700 || year > 2200 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // Comes after the month's check, because daysInMonth() needs a valid month.
    if (day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    return localDate(year, month, day, hour, minute);
}

std::string fileStamp(Date date) {
    auto b = localParts(date);
    char buf[32];
    // std::tm counts years from 1900 and months from 0. Seconds are left out, so two dates in the
    // same minute get the same stamp.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d", b.tm.tm_year + 1900, b.tm.tm_mon + 1, b.tm.tm_mday,
                  b.tm.tm_hour, b.tm.tm_min);
    return buf;
}

std::string day(Date date) {
    auto b = localParts(date);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", b.tm.tm_year + 1900, b.tm.tm_mon + 1, b.tm.tm_mday);
    return buf;
}

std::string logTimestamp(Date date) {
    auto b = localParts(date);
    char buf[48];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &b.tm);
    return buf;
}

std::string timeOfDay(Date date) {
    auto b = localParts(date);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", b.tm.tm_hour, b.tm.tm_min, b.tm.tm_sec, b.milliseconds);
    return buf;
}

std::string compactStamp(Date date) {
    auto b = localParts(date);
    char buf[80];
    // Gives a text such as "20261214-173250-007", whose fixed widths make stamps sort by local
    // time.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", b.tm.tm_year + 1900, b.tm.tm_mon + 1, b.tm.tm_mday,
                  b.tm.tm_hour, b.tm.tm_min, b.tm.tm_sec, b.milliseconds);
    return buf;
}

std::string iso8601(Date date) {
    using namespace std::chrono;
    // Rounded down to a whole second; the fraction is not written.
    std::time_t t = static_cast<std::time_t>(floor<seconds>(date.time_since_epoch()).count());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string internetDateTime(Date date) {
    auto b = localParts(date);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &b.tm);
    std::string out = buf;
    long offset = b.tm.tm_gmtoff;
    if (offset == 0) return out + "Z";
    char zone[32];
    // The sign is set apart first, so that the division works on a positive number: -12600 s is
    // 210 minutes and is written "-03:30".
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60);
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + zone;
}

std::optional<Date> parseInternetDateTime(std::string_view text) {
    // Reads what internetDateTime() writes, with "Z" or an offset such as "+09:00". The pattern
    // has no place for a fraction of a second, so a text with one is refused.
    return parsed(text, "yyyy-MM-dd'T'HH:mm:ssXXXXX");
}

std::optional<Date> parseHttpDate(std::string_view text) { return parsed(text, "EEE, dd MMM yyyy HH:mm:ss zzz"); }

// "December 14, 2026" reads as midnight GMT, since the text names no zone.
std::optional<Date> parseLongDay(std::string_view text) { return parsed(text, "MMMM d, yyyy"); }

std::string dayIn(Date date, std::string_view zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd", -1, US_INV), icu::Locale("en_US_POSIX"), status);
    // Without an ICU format the answer falls back to the day in the local zone.
    if (U_FAILURE(status)) return day(date);
    // ICU gives an unknown zone name the rules of GMT, so such a name yields the GMT day and no
    // error.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icutext::toUnicode(zone)));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString out;
    format.format(static_cast<UDate>(ms), out);
    return icutext::toUtf8(out);
}

std::string currentZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    return icutext::toUtf8(id);
}

std::optional<Date> addingDays(Date date, int days) {
    UErrorCode status = U_ZERO_ERROR;
    // The zone TZ names now: ICU's default would keep the one of its first use.
    icu::GregorianCalendar calendar(icu::TimeZone::detectHostTimeZone(), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    const auto sinceEpoch = date.time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch);
    calendar.setTime(static_cast<UDate>(ms.count()), status);
    // Moves by calendar days, so the local time of day stays the same across a clock change, where
    // adding 24 hours would shift it.
    calendar.add(UCAL_DATE, days, status);
    const UDate later = calendar.getTime(status);
    // ICU calls do nothing once the status has failed, so this one check covers setTime(), add()
    // and getTime().
    if (U_FAILURE(status) || !std::isfinite(later) || std::fabs(later) >= 9.2e12) return std::nullopt;
    // The calendar works in whole milliseconds; the finer rest of the date is added back, so
    // 0.123456 s keeps its last 456 microseconds.
    return Date(std::chrono::duration_cast<Date::duration>(
               std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(later))))) +
           (sinceEpoch - std::chrono::duration_cast<Date::duration>(ms));
}

// A stored date is the number of seconds since the reference date. Both ways are worked out in
// extended precision: a number read back as a date writes again as the same number, and a date made
// from a number reads as the same date however often it is written and read.
double secondsSinceReferenceDate(Date date) {
    using namespace std::chrono;
    // The subtraction is done in whole nanoseconds, so it is exact and only the division rounds.
    // One second past the reference date gives 1.0.
    const auto sinceReference = duration_cast<nanoseconds>(date.time_since_epoch()).count() - kReferenceNanoseconds;
    return static_cast<double>(static_cast<long double>(sinceReference) / 1e9L);
}

std::optional<Date> dateFromReferenceSeconds(double seconds) {
    using namespace std::chrono;
    if (!std::isfinite(seconds)) return std::nullopt;
    const long double count = std::roundl(static_cast<long double>(seconds) * 1e9L);
    // Whole nanoseconds since 1970 that fit the clock's count.
    constexpr long double limit = 0x1p63L;
    // The upper bound leaves room for the reference offset added below, and the lower one keeps
    // the cast itself in range. Both are tested before the cast, since an overflow could not be
    // detected after it.
    if (count >= limit - kReferenceNanoseconds || count < -limit) return std::nullopt;
    return Date(
        duration_cast<system_clock::duration>(nanoseconds(static_cast<std::int64_t>(count) + kReferenceNanoseconds)));
}

Date localDate(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime() work out whether daylight saving time holds on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // Milliseconds are added afterwards, as std::tm and time_t carry whole seconds.
    return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(millisecond);
}

}  // namespace cantavo::dates
