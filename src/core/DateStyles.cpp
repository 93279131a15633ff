/*
 * Writes a date, a time of day or both in a locale's own styles through ICU. localDateTime() maps
 * its styles with the two icuStyle() overloads and picks one of three ICU factories, since leaving
 * a part out takes a formatter made for the other part alone.
 */
#include "core/DateStyles.h"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace cantavo::dates {
namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
        case DateStyle::omitted: return icu::DateFormat::kNone;
        case DateStyle::numeric: return icu::DateFormat::kShort;
        case DateStyle::abbreviated: return icu::DateFormat::kMedium;
    }
    return icu::DateFormat::kNone;
}

icu::DateFormat::EStyle icuStyle(TimeStyle style) {
    switch (style) {
        case TimeStyle::omitted: return icu::DateFormat::kNone;
        case TimeStyle::shortened: return icu::DateFormat::kShort;
        case TimeStyle::standard: return icu::DateFormat::kMedium;
    }
    return icu::DateFormat::kNone;
}

}  // namespace

std::string localDateTime(Date date, DateStyle dateStyle, TimeStyle timeStyle, const std::string& locale) {
    // Settled first, so at least one part is wanted below and the time-only branch has a real time
    // style.
    if (dateStyle == DateStyle::omitted && timeStyle == TimeStyle::omitted) return "";
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::DateFormat> formatter(
        dateStyle == DateStyle::omitted ? icu::DateFormat::createTimeInstance(icuStyle(timeStyle), where)
        : timeStyle == TimeStyle::omitted
            ? icu::DateFormat::createDateInstance(icuStyle(dateStyle), where)
            : icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), where));
    if (!formatter) return "";
    icu::UnicodeString text;
    // ICU takes milliseconds since 1970 as a double; anything finer is dropped.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    formatter->format(static_cast<UDate>(ms), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace cantavo::dates
