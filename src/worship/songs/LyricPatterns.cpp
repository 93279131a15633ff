/*
 * Runs patterns over lyric text, turning Regex::TimedOut into an ordinary "no match" result, and
 * adds a few plain text steps beside them. wholeMatch and isCue go through firstMatch, so its
 * catch covers them too; other exceptions reach the caller. The only state kept between calls is
 * the cue pattern.
 */
#include "worship/songs/LyricPatterns.h"

#include <charconv>

#include <unicode/uchar.h>

#include "core/CodePoints.h"

namespace cantavo::lyricpatterns {

// Checks just the first match and looks for no longer one, so a pattern needs its own ^ and $ to
// be sure of covering the text.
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

// Every repeat mark counts with a digit from 2 to 8 that is followed by the end, white space, a
// punctuation mark, a sign, a closing bracket or "번", and preceded, past a sign, an opening
// bracket and white space, by white space. A line without such a digit holds no mark, and most
// lines need not be matched.
bool mayHoldRepeatMark(std::string_view text) {
    constexpr std::u32string_view after = U",.!?;:xX×)]번";
    constexpr std::u32string_view before = U"xX×*([";
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Single bytes are enough here: in UTF-8 no byte of a longer character is in the ASCII
        // range.
        if (text[at] < '2' || text[at] > '8') continue;
        if (at + 1 < text.size()) {
            const auto next = static_cast<char32_t>(codepoints::scalarAt(text, at + 1).value);
            if (!u_isUWhiteSpace(static_cast<UChar32>(next)) && after.find(next) == std::u32string_view::npos) continue;
        }
        // In "Amen (x2)" the walk back from "2" passes "x" and "(" and meets the space: true. In
        // "x2" alone it reaches the start without white space, so there is no hit. True means only
        // "maybe": "verse 2" gives it too.
        for (std::size_t end = at; end > 0;) {
            const auto previous = codepoints::scalarBefore(text, end);
            if (u_isUWhiteSpace(previous.value)) return true;
            if (before.find(static_cast<char32_t>(previous.value)) == std::u32string_view::npos) break;
            end = previous.start;
        }
    }
    return false;
}

bool isCue(std::string_view label) {
    // The \b accepts "Intro 2" but not "introit".
    static const Regex cue(R"(^(intro|turn ?around|interlude|instrumental|outro|ending|blank)\b)", kLyricsIgnoringCase);
    return firstMatch(cue, label).has_value();
}

std::string replacedText(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    // The search resumes after the replaced piece, so inserted text is not searched again: "aaaa"
    // with "aa" made "a" gives "aa". `what` must not be empty, since `at` advances by its length.
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(what, at);
        if (found == std::string_view::npos) return out.append(text.substr(at));
        out.append(text.substr(at, found - at)).append(with);
        at = found + what.size();
    }
}

std::optional<std::int64_t> decimalInteger(std::string_view digits, bool signAllowed) {
    // from_chars accepts a leading "-" but not a "+".
    if (signAllowed && !digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || (!signAllowed && digits.front() == '-')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: a number beyond 64 bits sets the error, while "12a" reads as 12 and
    // stops early.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool hasDecimalDigit(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || u_isdigit(c); });
    return found;
}

}  // namespace cantavo::lyricpatterns
