/*
 * Turns typed times into a playback range and seconds back into text. make() trims both fields and
 * reads them through seconds(), where one unreadable part rejects the whole; text() goes the other
 * way, in whole seconds.
 */
#include "audio/PlaybackRange.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/Numbers.h"
#include "core/Text.h"

namespace cantavo {

namespace {

// A plain decimal number of at least 0 (an optional "+", digits, a point, an exponent).
std::optional<double> nonNegativeNumber(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    // from_chars takes no leading plus, so one was removed above. It does take a minus, so a sign
    // still here is refused, which also rules out "+-5" and "-0".
    if (part.empty() || part.front() == '+' || part.front() == '-') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which are no times.
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> PlaybackRange::seconds(std::string_view text) {
    std::string plain;
    static constexpr std::string_view fullWidthColon = "\xEF\xBC\x9A";  // U+FF1A
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, fullWidthColon.size()) == fullWidthColon) {
            plain += ':';
            i += fullWidthColon.size();
        } else {
            plain += text[i++];
        }
    }
    std::vector<std::string_view> parts;
    std::string_view rest(plain);
    while (true) {
        auto colon = rest.find(':');
        parts.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    double total = 0;
    for (auto part : parts) {
        auto value = nonNegativeNumber(part);
        if (!value) return std::nullopt;
        // "1:02:03" runs 1, 62, 3723. Parts are not held below 60, so "90:00" is 5400; an empty
        // part, as in "1::2", fails.
        total = total * 60 + *value;
    }
    return total;
}

std::optional<PlaybackRange> PlaybackRange::make(std::string_view startText, std::string_view endText) {
    std::string startTrimmed = text::trimmed(startText);
    std::string endTrimmed = text::trimmed(endText);
    PlaybackRange range;
    if (!startTrimmed.empty()) {
        auto s = seconds(startTrimmed);
        if (!s) return std::nullopt;
        range.start = *s;
    }
    if (!endTrimmed.empty()) {
        auto e = seconds(endTrimmed);
        // The end must lie after the start, which is the default when its field is blank; a blank
        // end leaves the range open.
        if (!e || *e <= range.start) return std::nullopt;
        range.end = *e;
    }
    return range;
}

std::string PlaybackRange::text(double seconds) {
    // What does not convert, or is negative, shows as 0:00. 75 gives 1:15 and 3725 gives 1:02:05.
    long long s = std::max(0LL, wholeNumber<long long>(seconds).value_or(0));
    char out[48];
    if (s < 3600) {
        std::snprintf(out, sizeof out, "%lld:%02lld", s / 60, s % 60);
    } else {
        std::snprintf(out, sizeof out, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    }
    return out;
}

}  // namespace cantavo
