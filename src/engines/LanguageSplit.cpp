/*
 * Cuts an utterance into timed pieces, joins neighbours of one language into runs and judges
 * whether a run's text can stand as it is. parse builds the settings; wants and pieces use them,
 * while the later steps are static and depend on their arguments alone. Between pieces and runs
 * the caller fills in each piece's language and Korean probability. The segment index carried by
 * each piece lets runs notice a decoded text that spans two languages.
 */
#include "engines/LanguageSplit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "engines/InterpreterSplit.h"

namespace cantavo {
namespace {

// A whole text read as a floating-point number; none for anything else.
// In the C form whatever the user's locale, as the option is written ("bar0.9/-0.6").
std::optional<float> number(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters are refused as well: "3s" stops at the "s" and gives none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are dropped, so "lost,,win3" gives "lost" and "win3", and an empty text gives no
// parts.
std::vector<std::string_view> parts(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) at = text.size();
        if (at > start) out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

bool hasEnglishPiece(std::string_view text) {
    const auto pieces = InterpreterSplit::split(text);
    return std::any_of(pieces.begin(), pieces.end(), [](const InterpreterSplit::Piece& piece) {
        return piece.language == InterpreterSplit::Piece::Language::english;
    });
}

}  // namespace

std::optional<LanguageSplit> LanguageSplit::parse(std::string_view text) {
    const auto options = parts(text, ',');
    if (options.empty()) return std::nullopt;
    if (options.front() != "full" && options.front() != "lost") return std::nullopt;
    LanguageSplit split;
    split.everyMixedLine = options.front() == "full";
    split.minUtterance = 0;
    split.minKorean = 0;
    // Without a "bar" option any log-probability reaches this limit; the member's default of 0
    // would be a strict one.
    split.minLogprob = -std::numeric_limits<float>::infinity();
    split.window = std::nullopt;
    for (std::size_t i = 1; i < options.size(); ++i) {
        const std::string_view option = options[i];
        // The bare word must be tested before the prefix: its rest holds no numbers, and the
        // branch below would refuse it.
        if (option == "bar") {
            split.minKorean = 0.9f;
            split.minLogprob = -0.6f;
        } else if (option.starts_with("bar")) {
            std::vector<float> values;
            for (std::string_view part : parts(option.substr(3), '/')) {
                if (auto value = number(part)) values.push_back(*value);
            }
            // "bar0.9/-0.6" gives exactly two values; "bar0.9" gives one and fails the whole
            // parse.
            if (values.size() != 2) return std::nullopt;
            split.minKorean = values[0];
            split.minLogprob = values[1];
        } else if (option.starts_with("min")) {
            auto value = number(option.substr(3));
            if (!value) return std::nullopt;
            split.minUtterance = *value;
        } else if (option.starts_with("win")) {
            auto value = number(option.substr(3));
            // Written as a negated comparison so that NaN is refused too. The window is a divisor
            // in pieces and must be above zero.
            if (!value || !(*value > 0)) return std::nullopt;
            split.window = *value;
        } else {
            return std::nullopt;
        }
    }
    return split;
}

bool LanguageSplit::wants(std::string_view text, float seconds) const {
    if (seconds < minUtterance) return false;
    if (everyMixedLine) return hasEnglishPiece(text);
    // In "lost" mode a single Hangul syllable is enough to leave the line alone, and a text
    // without letters, such as digits or nothing, is not split either.
    return !hangul(text) && latin(text);
}

std::vector<LanguageSplit::Piece> LanguageSplit::pieces(const std::vector<EnhancedWhisperSegment>& segments,
                                                        float length) const {
    std::vector<Piece> out;
    // A stretch as one piece, or as equal windows when it is at least two windows long.
    auto add = [&](float from, float to, const std::string& text, std::optional<int> segment) {
        const float stretch = to - from;
        if (window && stretch >= 2 * *window) {
            // Rounding down makes each window at least the set length and less than one and a half
            // times it. With a window of 3, a stretch of 7 s gives 2 windows of 3.5 s, and one of
            // 5 s stays whole.
            const int n = static_cast<int>(stretch / *window);
            const float each = stretch / static_cast<float>(n);
            for (int i = 0; i < n; ++i) {
                const float start = from + each * static_cast<float>(i);
                // The last window ends exactly at the stretch's end, so rounding in the
                // multiplication leaves no sliver uncovered.
                const float end = i == n - 1 ? to : from + each * static_cast<float>(i + 1);
                // Every window carries the segment's full text and index; runs uses the index to
                // take the text only once.
                out.push_back(Piece{start, end, text, segment, "", 0});
            }
        } else {
            out.push_back(Piece{from, to, text, segment, "", 0});
        }
    };
    float cursor = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // Clamping to the cursor and the length keeps pieces in order and free of overlap.
        // Segments 0 to 4 and 3 to 6 in a 5 s utterance become 0 to 4 and 4 to 5.
        const float start = std::min(std::max(segment.start, cursor), length);
        const float end = std::min(std::max(segment.end, start), length);
        // Gaps of a second or more become pieces without text, so speech the decoder skipped can
        // still be examined; shorter gaps are left out.
        if (start - cursor >= 1) add(cursor, start, "", std::nullopt);
        // A segment with nothing left after clamping yields no piece, and its text is dropped with
        // it.
        if (end > start) add(start, end, segment.text, static_cast<int>(i));
        cursor = std::max(cursor, end);
    }
    if (length - cursor >= 1) add(cursor, length, "", std::nullopt);
    return out;
}

// Pieces without a language borrow one first, then equal neighbours are grouped. Languages "",
// "ko", "", "en" become ko, ko, ko, en and give two runs.
std::vector<LanguageSplit::Run> LanguageSplit::runs(std::vector<Piece> pieces, const std::string& fallback) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].language.empty()) continue;
        if (i > 0 && !pieces[i - 1].language.empty()) {
            pieces[i].language = pieces[i - 1].language;
            continue;
        }
        // Reached only for the first piece, since every later one finds its predecessor already
        // filled.
        auto later = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, pieces.end(),
                                  [](const Piece& p) { return !p.language.empty(); });
        pieces[i].language = later != pieces.end() ? later->language : fallback;
    }

    // The groups point into the pieces vector, which must not grow or shrink from here on.
    std::vector<std::vector<const Piece*>> groups;
    for (const Piece& piece : pieces) {
        if (groups.empty() || groups.back().front()->language != piece.language) groups.emplace_back();
        groups.back().push_back(&piece);
    }
    // A segment listed under more than one group was cut across a language change, so its text
    // cannot be assigned to either run.
    std::map<int, std::set<std::size_t>> groupsOfSegment;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const Piece* piece : groups[g]) {
            if (piece->segment) groupsOfSegment[*piece->segment].insert(g);
        }
    }

    std::vector<Run> out;
    for (const auto& group : groups) {
        Run run{group.front()->start, group.back()->end, std::string(), group.front()->language, 0};
        std::vector<int> seen;
        std::string joined;
        bool shared = false;
        for (const Piece* piece : group) {
            run.korean = std::max(run.korean, piece->korean);
            if (!piece->segment) continue;
            if (groupsOfSegment[*piece->segment].size() > 1) shared = true;
            if (std::find(seen.begin(), seen.end(), *piece->segment) != seen.end()) continue;
            seen.push_back(*piece->segment);
            if (!joined.empty()) joined += ' ';
            joined += piece->text;
        }
        // One shared segment voids the text of the whole run. A run made of gaps alone gets an
        // empty text instead, which ownText refuses as well.
        if (shared) run.text = std::nullopt;
        else run.text = text::collapsedWhiteSpace(joined);
        out.push_back(std::move(run));
    }
    return out;
}

std::optional<std::string> LanguageSplit::ownText(const Run& run) {
    if (!run.text || run.text->empty()) return std::nullopt;
    if (run.language == "ko") {
        if (!hangul(*run.text) || hasEnglishPiece(*run.text)) return std::nullopt;
        return run.text;
    }
    // Every language other than "ko" is held to the English rule: ASCII letters and no Hangul.
    if (latin(*run.text) && !hangul(*run.text)) return run.text;
    return std::nullopt;
}

bool LanguageSplit::repeats(std::string_view text) {
    // Only syllables are kept, so spaces and punctuation between repetitions do not hide a loop.
    std::vector<UChar32> syllables;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) syllables.push_back(c);
    });
    if (syllables.size() < 12) return false;
    std::map<std::array<UChar32, 3>, int> counts;
    for (std::size_t i = 0; i + 3 <= syllables.size(); ++i) {
        // The windows overlap. "할렐루야" four times is 16 syllables and holds "할렐루" at 0, 4, 8 and
        // 12, which is a loop; three times is 12 syllables with three hits, which is not.
        if (++counts[{syllables[i], syllables[i + 1], syllables[i + 2]}] >= 4) return true;
    }
    return false;
}

bool LanguageSplit::hangul(std::string_view text) { return hangulCount(text) > 0; }

bool LanguageSplit::latin(std::string_view text) {
    // Working on bytes is enough, because every byte of a multi-byte UTF-8 character lies outside
    // ASCII.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return codepoints::isAsciiLetter(static_cast<unsigned char>(c)); });
}

std::size_t LanguageSplit::hangulCount(std::string_view text) {
    std::size_t count = 0;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) ++count;
    });
    return count;
}

}  // namespace cantavo
