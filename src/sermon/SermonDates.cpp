/*
 * Formats dates for display and compares calendar days, in the local time zone. monthAndDay() asks
 * ICU for the locale's own pattern, and the two date-and-time forms delegate to the shared date
 * styles. isoDay() and isDayBefore() use the C calendar functions through localTime() and take no
 * locale.
 */
#include "sermon/SermonDates.h"

#include <chrono>
#include <ctime>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include "core/DateStyles.h"

namespace cantavo::sermondates {
namespace {

icu::Locale localeNamed(const std::string& name) {
    return name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
}

UDate udate(Date date) {
    // ICU counts time as a floating-point number of milliseconds since the epoch.
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::string formatted(const icu::DateFormat* format, Date date) {
    if (!format) return "";
    icu::UnicodeString text;
    format->format(udate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::tm localTime(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    // Fills the caller's own struct, unlike localtime(), whose shared buffer another thread could
    // overwrite.
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string monthAndDay(Date date, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale l = localeNamed(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(l, status));
    if (U_FAILURE(status)) return "";
    // "MMMd" names the wanted fields, not their order; the generator returns the order and
    // punctuation usual in the locale. ICU reports failure through status, and each failure here
    // ends in an empty string.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMd"), status);
    if (U_FAILURE(status)) return "";
    icu::SimpleDateFormat format(pattern, l, status);
    if (U_FAILURE(status)) return "";
    return formatted(&format, date);
}

std::string dateAndTime(Date date, const std::string& locale) {
    return dates::localDateTime(date, dates::DateStyle::abbreviated, dates::TimeStyle::standard, locale);
}

std::string dateAndShortTime(Date date, const std::string& locale) {
    return dates::localDateTime(date, dates::DateStyle::abbreviated, dates::TimeStyle::shortened, locale);
}

std::string isoDay(Date date) {
    const std::tm tm = localTime(date);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

bool isDayBefore(Date date, Date now) {
    std::tm yesterday = localTime(now);
    // On the first of a month this gives day 0, which mktime() turns into the last day of the
    // month before: March 0 becomes February 28 or 29.
    yesterday.tm_mday -= 1;
    yesterday.tm_hour = 12;  // midday: never moved to another day by a change of clocks
    // Lets mktime() work out whether daylight saving time applies on that day instead of carrying
    // over the setting of `now`.
    yesterday.tm_isdst = -1;
    std::mktime(&yesterday);
    const std::tm day = localTime(date);
    return day.tm_year == yesterday.tm_year && day.tm_mon == yesterday.tm_mon && day.tm_mday == yesterday.tm_mday;
}

}  // namespace cantavo::sermondates
