#include "worship/songs/LyricPatterns.h"

#include <unicode/uchar.h>

#include "core/CodePoints.h"

namespace cantavo::lyricpatterns {

std::optional<Regex::Match> wholeMatch(const Regex& pattern, std::string_view text) {
    auto match = firstMatch(pattern, text);
    if (!match || match->start() != 0 || match->end() != text.size()) return std::nullopt;
    return match;
}

bool matchesWhole(const Regex& pattern, std::string_view text) {
    try {
        return pattern.fullMatch(text);
    } catch (const Regex::TimedOut&) {
        return false;
    }
}

std::optional<Regex::Match> firstMatch(const Regex& pattern, std::string_view text) {
    try {
        return pattern.firstMatch(text);
    } catch (const Regex::TimedOut&) {
        return std::nullopt;
    }
}

std::vector<Regex::Match> allMatches(const Regex& pattern, std::string_view text) {
    try {
        return pattern.allMatches(text);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

std::string replacedAll(const Regex& pattern, std::string_view text, std::string_view replacement) {
    try {
        return pattern.replaceAll(text, replacement);
    } catch (const Regex::TimedOut&) {
        return std::string(text);
    }
}

bool isCue(std::string_view label) {
    static const Regex cue(R"(^(intro|turn ?around|interlude|instrumental|outro|ending|blank)\b)", kLyricsIgnoringCase);
    return firstMatch(cue, label).has_value();
}

std::string replacedText(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(what, at);
        if (found == std::string_view::npos) return out.append(text.substr(at));
        out.append(text.substr(at, found - at)).append(with);
        at = found + what.size();
    }
}

bool hasDecimalDigit(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || u_isdigit(c); });
    return found;
}

}  // namespace cantavo::lyricpatterns
