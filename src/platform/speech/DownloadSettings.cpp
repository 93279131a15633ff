/*
 * Turns two environment variables into optional download settings. `read` works on whatever lookup
 * function it is given, and `process` binds it to getenv for the running program. A variable that
 * is not set leaves its field empty; one that is set but unusable leaves the field empty too and
 * adds a line to `ignored`, so a bad value does not keep the other variable from being read.
 */
#include "platform/speech/DownloadSettings.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace cantavo {
namespace {

// A whole number from `least` to `most`, written in digits alone.
std::optional<long> wholeNumber(std::string_view text, long least, long most) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end has to be checked: "12s"
    // parses as 12 and is refused for what follows. "-3" parses whole but falls below `least`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

}  // namespace

DownloadEnvironment DownloadEnvironment::read(const std::function<const char*(const char*)>& lookup) {
    DownloadEnvironment environment;
    auto ignore = [&](const char* name, const char* value, const std::string& wanted) {
        environment.ignored.push_back(std::string(name) + "=\"" + value + "\" is ignored: " + wanted + " is wanted");
    };
    if (const char* value = lookup(kStallTimeoutVariable)) {
        if (auto seconds = wholeNumber(value, 1, kLongestStallTimeout)) {
            environment.stallTimeout = Seconds(static_cast<double>(*seconds));
        } else {
            ignore(kStallTimeoutVariable, value,
                   "a whole number of seconds from 1 to " + std::to_string(kLongestStallTimeout));
        }
    }
    if (const char* value = lookup(kRangesVariable)) {
        if (auto ranges = wholeNumber(value, 1, DownloadSettings::kMostRanges)) {
            environment.ranges = static_cast<int>(*ranges);
        } else {
            ignore(kRangesVariable, value, "a whole number from 1 to " + std::to_string(DownloadSettings::kMostRanges));
        }
    }
    return environment;
}

const DownloadEnvironment& DownloadEnvironment::process() {
    // Initialising a function-local static is thread-safe, so simultaneous first calls share one
    // read.
    static const DownloadEnvironment environment = read([](const char* name) { return std::getenv(name); });
    return environment;
}

}  // namespace cantavo
