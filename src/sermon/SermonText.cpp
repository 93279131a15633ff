/*
 * Cuts, trims, checks and searches UTF-8 text for the code that reads pasted notes. The functions
 * share no state, so they can be called in any order. The views that the cutting and trimming
 * functions return point into the caller's text, which must outlive them. The three pattern
 * functions turn a time-out of the matcher into the answer for no match, so their callers need no
 * handler for it.
 */
#include "sermon/SermonText.h"

#include <charconv>

#include "core/CodePoints.h"
#include "core/Text.h"

namespace cantavo::sermontext {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Every break begins with one of these bytes: the others are passed over at once.
        const std::size_t at = text.find_first_of("\n\r\xC2\xE2", i);
        // No candidate byte is left, so the rest is one line, added after the loop.
        if (at == std::string_view::npos) break;
        i = at;
        std::size_t breakLength = 0;
        if (text[i] == '\n') {
            breakLength = 1;
        } else if (text[i] == '\r') {
            breakLength = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        } else if (text.substr(i, 2) == "\xC2\x85") {
            breakLength = 2;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            breakLength = 3;
        }
        // The byte belongs to some other character, such as a dash beginning with 0xE2. Only the
        // search position moves on; `start` stays, so the character remains in its line.
        if (breakLength == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(start, i - start));
        i += breakLength;
        start = i;
    }
    // Added even when empty: "a\n" gives "a" and "", and an empty text gives one empty line.
    out.push_back(text.substr(start));
    return out;
}

std::string_view trimmedOf(std::string_view text, std::initializer_list<std::string_view> characters) {
    // Removing one character can expose another that was tried earlier, so rounds repeat until
    // neither end changes: "[ a" with the list " ", "[" needs two rounds to reach "a".
    for (bool trimmed = true; trimmed && !text.empty();) {
        trimmed = false;
        for (std::string_view c : characters) {
            if (text.starts_with(c)) {
                text.remove_prefix(c.size());
                trimmed = true;
            }
            if (text.ends_with(c)) {
                text.remove_suffix(c.size());
                trimmed = true;
            }
        }
    }
    return text;
}

std::optional<int> number(std::string_view digits) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first other character without an error, so the end is compared too
    // and "12a" is refused. It also reads a leading minus, hence the last test: "-0" gives
    // nothing.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || digits[0] == '-') {
        return std::nullopt;
    }
    return value;
}

bool hasHangul(std::string_view text) {
    bool found = false;
    codepoints::forEach(
        text, [&](std::int32_t c, std::size_t, std::size_t) { found = found || codepoints::isHangulSyllable(c); });
    return found;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const auto characters = text::graphemes(text);
    std::string out;
    for (std::size_t i = 0; i < characters.size() && i < count; ++i) out.append(characters[i]);
    return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool fullMatch(const Regex& pattern, std::string_view text) {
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

}  // namespace cantavo::sermontext
