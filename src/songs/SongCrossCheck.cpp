#include "songs/SongCrossCheck.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "songs/SongImport.h"

namespace cantavo::SongCrossCheck {
namespace {

// Notes are lines of lyrics that came from outside: the pattern runs under the work limit for
// outside text, and running out of it reads as no item.
const Regex& crossItem() {
    static const Regex pattern(R"((?:^|, )[^,()]+, (?:another copy has|\d+ other copies have) [^,()]+)",
                               {.timeLimit = Regex::kOutsideTimeLimit});
    return pattern;
}

std::vector<Regex::Match> itemMatches(std::string_view rest) {
    // Every item says what other copies have; most notes name only words.
    if (rest.find("another copy has") == std::string_view::npos && rest.find("other copies have") == std::string_view::npos) {
        return {};
    }
    try {
        return crossItem().allMatches(rest);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The note without "(check the next line" (its first 20 characters) and its closing character.
std::string_view inside(std::string_view note) {
    // Where the bytes at both cuts are ASCII (and no CR pairs with an LF), every character there is
    // one byte: no mark attaches across a cut, and no prefix before the last one.
    if (note.size() > 21 && isAscii(note[note.size() - 1]) && isAscii(note[note.size() - 2]) &&
        !note.ends_with("\r\n") &&
        std::all_of(note.begin(), note.begin() + 21, [](char c) { return isAscii(c) && c != '\r'; })) {
        return note.substr(20, note.size() - 21);
    }
    const auto characters = text::graphemes(note);
    if (characters.size() <= 21) return {};
    const std::size_t from = static_cast<std::size_t>(characters[20].data() - note.data());
    const std::size_t to = static_cast<std::size_t>(characters.back().data() - note.data());
    return note.substr(from, to - from);
}

std::string_view withoutPrefix(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

std::string withoutLeadingWhiteSpace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto scalar = codepoints::scalarAt(text, at);
        if (!scalar.wellFormed || !u_isUWhiteSpace(scalar.value)) break;
        at = scalar.end;
    }
    return std::string(text.substr(at));
}

}  // namespace

std::vector<std::string> crossItems(std::string_view note) {
    std::vector<std::string> items;
    for (const auto& match : itemMatches(inside(note))) {
        std::string_view item = match.text();
        item = withoutPrefix(withoutPrefix(item, ", "), ": ");
        items.push_back(withoutLeadingWhiteSpace(item));
    }
    return items;
}

std::optional<std::string> withoutCross(std::string_view note) {
    const std::string rest = withoutLeadingWhiteSpace(withoutPrefix(inside(note), ":"));
    if (rest.empty() || SongImport::aboutTheSong(note)) return std::string(note);
    std::string remaining;
    std::size_t at = 0;
    for (const auto& match : itemMatches(rest)) {
        remaining.append(rest, at, match.start() - at);
        at = match.end();
    }
    remaining.append(rest, at);
    const std::string result = text::trimmed(withoutPrefix(remaining, ", "));
    if (result == rest) return std::string(note);
    if (result.empty()) return std::nullopt;
    return "(check the next line: " + result + ")";
}

}  // namespace cantavo::SongCrossCheck
