/*
 * Lays a song text out as sections of screens and tells where a screen went after the text was
 * edited. The text is cut into numbered lines, PastedSong groups them into parts, pairedScreens
 * fills screens from the sung lines of each part, and giveWrittenForm then adds the typed wording
 * where it differs. Line indices tie it all together: screens, doubts and sameAbove count lines as
 * SongText::lines cuts them, so a different way of cutting in one of them would make the indices
 * point at the wrong lines.
 */
#include "worship/songs/SongLayout.h"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/LyricPatterns.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo::SongLayout {
namespace {

using WorshipLyrics::isKorean;

// A screen being filled: at most one Korean line and any number of English lines.
class Pending {
public:
    Pending(const SongText::Breaks& breaks, std::vector<Screen>& out) : breaks_(breaks), out_(out) {}

    bool holdsLine() const { return !taken_.empty(); }
    // Replaces the Korean line held so far while taken_ would keep the old line's index, so
    // pairedScreens sees to it that close() runs between two Korean lines.
    void addKorean(const NumberedLine& line) {
        korean_ = written(line);
        taken_.push_back(line.i);
    }
    void addEnglish(const NumberedLine& line) {
        english_.push_back(written(line));
        taken_.push_back(line.i);
    }
    // Makes the screen when it holds a line, and starts an empty one.
    void close() {
        // The pair is made before the members are emptied, since it is built from them. With
        // nothing taken no screen is made, so close() may be called at any time, also twice in a
        // row.
        if (holdsLine()) out_.push_back({LyricPair::fromWritten(korean_, english_), std::move(taken_), std::nullopt});
        korean_.reset();
        english_.clear();
        taken_.clear();
    }

private:
    WrittenLine written(const NumberedLine& line) {
        const auto typed = breaks_.find(line.i);
        // Most lines hold no forced break: as read and as typed they are one text.
        if (typed == breaks_.end()) return {line.text, line.text};
        return {line.text, brokenTexts_.emplace_back(SongText::broken(line.text, typed->second))};
    }

    // Both references must outlive this object; in pairedScreens `out` is declared before it.
    const SongText::Breaks& breaks_;
    std::vector<Screen>& out_;
    std::optional<WrittenLine> korean_;
    std::vector<WrittenLine> english_;
    std::vector<std::int64_t> taken_;
    // The lines with their breaks back, kept while the screens are made (a deque does not move them).
    std::deque<std::string> brokenTexts_;
};

// Runs of consecutive lines of one language: [begin, end) index pairs.
std::vector<std::pair<std::size_t, std::size_t>> languageRuns(const std::vector<bool>& korean) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t i = 0; i < korean.size(); ++i) {
        // A line joins the last run when its language is that of the run's first line, so
        // neighbouring runs always differ. Korean, Korean, English, English, Korean gives [0,2),
        // [2,4), [4,5).
        if (runs.empty() || korean[runs.back().first] != korean[i]) {
            runs.emplace_back(i, i + 1);
        } else {
            runs.back().second = i + 1;
        }
    }
    return runs;
}

std::string joinedWithSpaces(const std::vector<std::string_view>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ' ';
        out += texts[i];
    }
    return out;
}

// The screen's lines as typed, each line once.
// Whether the text is the parts joined by single spaces (absent for no part).
bool isJoined(const std::optional<std::string>& text, const std::vector<std::string_view>& parts) {
    // No parts match only an absent text; an empty but present text does not count as equal.
    if (parts.empty() || !text) return parts.empty() && !text;
    // Eats the text from the front, so nothing is built for the comparison. "a b" with parts "a"
    // and "b" loses "a", the space and "b" and ends empty, while "ab" fails at the missing space.
    // It has to accept just what joinedWithSpaces would build.
    std::string_view rest = *text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (!rest.starts_with(' ')) return false;
            rest.remove_prefix(1);
        }
        if (!rest.starts_with(parts[i])) return false;
        rest.remove_prefix(parts[i].size());
    }
    return rest.empty();
}

// Removes repeated indices from screen.lines for good, then compares the typed lines with the
// pair, so the pair must already be set. `typed` is indexed by line number of the whole text.
void giveWrittenForm(Screen& screen, const std::vector<std::string_view>& typed) {
    // Each line once, where it first appears: a screen holds a few lines, and one of thousands of
    // lines is looked up in a set.
    const auto& lines = screen.lines;
    bool repeats = false;
    // Up to 16 lines the pairwise search needs at most 120 comparisons and no allocation.
    if (lines.size() > 16) {
        std::unordered_set<std::int64_t> seen;
        for (std::int64_t i : lines) repeats = repeats || !seen.insert(i).second;
    } else {
        for (std::size_t j = 1; j < lines.size() && !repeats; ++j) {
            repeats = std::find(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(j), lines[j]) !=
                      lines.begin() + static_cast<std::ptrdiff_t>(j);
        }
    }
    if (repeats) {
        // Keeps the order of first appearance: 3, 4, 3, 4 becomes 3, 4.
        std::vector<std::int64_t> once;
        std::unordered_set<std::int64_t> taken;
        for (std::int64_t i : lines) {
            if (taken.insert(i).second) once.push_back(i);
        }
        screen.lines = std::move(once);
    }
    std::vector<std::string_view> korean;
    std::vector<std::string_view> english;
    for (std::int64_t i : screen.lines) {
        // An index outside the typed lines adds no text but stays in screen.lines.
        if (i < 0 || static_cast<std::size_t>(i) >= typed.size()) continue;
        const std::string_view text = typed[static_cast<std::size_t>(i)];
        // "(반복)" or "(2번)" does not make an English line Korean; the typed text itself is kept.
        (WorshipLyrics::isKoreanAsSung(text) ? korean : english).push_back(text);
    }
    // Most screens show their lines as typed: nothing to keep then.
    if (isJoined(screen.pair.korean, korean) && isJoined(screen.pair.english, english)) {
        screen.written.reset();
        return;
    }
    LyricPair written;
    if (!korean.empty()) written.korean = joinedWithSpaces(korean);
    if (!english.empty()) written.english = joinedWithSpaces(english);
    screen.written = std::move(written);
}

// "Verse 2" gives "Verse". Leading spaces are skipped, and an empty or all-space name comes back
// unchanged.
std::string firstWord(const std::string& name) {
    std::size_t start = name.find_first_not_of(' ');
    if (start == std::string::npos) return name;
    const std::size_t end = name.find(' ', start);
    return name.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The opening words do not end in ")", so a match has at least 21 characters, which the substr
// arithmetic in doubts relies on.
bool isCheckNote(const std::string& trimmed) {
    return trimmed.starts_with("(check the next line") && trimmed.ends_with(')');
}

}  // namespace

// The first line decides the rule: without Korean, lines go two by two; with Korean first, each
// English run belongs to the Korean before it; with English first, to the Korean after it.
std::vector<Screen> pairedScreens(const std::vector<NumberedLine>& lines, const SongText::Breaks& breaks) {
    std::vector<Screen> out;
    if (lines.empty()) return out;
    out.reserve(lines.size());
    std::vector<bool> korean;
    korean.reserve(lines.size());
    for (const NumberedLine& line : lines) korean.push_back(isKorean(line.text));
    Pending pending(breaks, out);
    const bool anyKorean = std::find(korean.begin(), korean.end(), true) != korean.end();
    if (!anyKorean) {
        // Two English lines a screen.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            pending.addEnglish(lines[i]);
            // Closes after every second line; of five lines the last is left to the final close()
            // and stands alone.
            if (i % 2 == 1) pending.close();
        }
    } else if (korean.front()) {
        const auto runs = languageRuns(korean);
        // Runs alternate and the first is Korean, so even positions are Korean runs and the next
        // one, if there is one, is its English.
        for (std::size_t r = 0; r < runs.size(); r += 2) {
            const auto [kBegin, kEnd] = runs[r];
            const auto [eBegin, eEnd] = r + 1 < runs.size() ? runs[r + 1] : std::pair(kEnd, kEnd);
            const std::size_t n = kEnd - kBegin;
            // Two Korean lines followed by two English ones become two full screens. With only one
            // English line after them, the first Korean line stands alone and the second gets the
            // English.
            if (n >= 2 && eEnd - eBegin == n) {
                // Line by line: the j-th Korean line with the j-th English line.
                pending.close();
                for (std::size_t j = 0; j < n; ++j) {
                    pending.addKorean(lines[kBegin + j]);
                    pending.addEnglish(lines[eBegin + j]);
                    pending.close();
                }
                continue;
            }
            for (std::size_t k = kBegin; k < kEnd; ++k) {
                // Closing before each Korean line, not after it, leaves the run's last one open
                // for the whole English run that follows.
                pending.close();
                pending.addKorean(lines[k]);
            }
            for (std::size_t e = eBegin; e < eEnd; ++e) pending.addEnglish(lines[e]);
        }
    } else {
        // English written first: each Korean line closes the screen of the English lines before it.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (korean[i]) {
                pending.addKorean(lines[i]);
                pending.close();
            } else {
                pending.addEnglish(lines[i]);
            }
        }
    }
    // Makes the screen still open at the end, such as English lines with no Korean line after
    // them.
    pending.close();
    return out;
}

std::vector<Section> layout(std::string_view text) {
    // The lines as typed, and as read (forced breaks read as spaces); views of the typed lines
    // into whichever of the two holds them unchanged.
    std::vector<std::string> reading = SongText::lines(text);
    // Must come before the loop below, which replaces the forced breaks in `reading` with spaces.
    const SongText::Breaks breaks = SongText::breaks(reading);
    // A deque, because `typed` holds views into its strings and growing must not move them.
    // `reading` is not resized after this point for the same reason.
    std::deque<std::string> withBreaks;
    std::vector<std::string_view> typed;
    typed.reserve(reading.size());
    for (std::string& line : reading) {
        const std::string* typedLine = &line;
        if (line.find(SongText::kForcedBreak) != std::string::npos) {
            typedLine = &withBreaks.emplace_back(std::move(line));
            line = SongText::withBreaksAsSpaces(*typedLine);
        }
        typed.push_back(codepoints::trimmedWhere(*typedLine, [](UChar32 c) { return u_isblank(c) != 0; }));
    }
    std::vector<Section> out;
    // The loop keeps the temporary Reading alive only because `parts` is accessed directly as its
    // member.
    for (const PastedSong::Reading::Part& part : PastedSong::read(reading, false).parts) {
        std::vector<Screen> screens = pairedScreens(WorshipLyrics::sung(part.lines), breaks);
        for (Screen& screen : screens) giveWrittenForm(screen, typed);
        // A part without screens still becomes a section; summary skips it.
        out.push_back({part.name, part.labelLine, std::move(screens)});
    }
    return out;
}

std::map<std::int64_t, std::string> doubts(std::string_view text) {
    std::map<std::int64_t, std::string> out;
    std::optional<std::string> pending;
    const std::vector<std::string> lines = SongText::lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string t = text::trimmedBlanks(lines[i]);
        if (isCheckNote(t)) {
            // "(check the next line" is 20 characters; the last one is ")".
            const std::string inner = t.substr(20, t.size() - 21);
            pending = inner.starts_with(':') ? text::trimmedBlanks(std::string_view(inner).substr(1)) : std::string();
        }
        if (t.empty() || !pending) continue;
        if (PastedSong::labelled(t) || lyricpatterns::isWhollyInParentheses(t)) continue;
        out[static_cast<std::int64_t>(i)] = std::move(*pending);
        // One note flags one line only.
        pending.reset();
    }
    return out;
}

std::optional<std::string> doubt(const Screen& screen, const std::map<std::int64_t, std::string>& doubts) {
    std::optional<std::string> out;
    for (std::int64_t i : screen.lines) {
        const auto found = doubts.find(i);
        if (found == doubts.end()) continue;
        // Set at the first flagged line, even when its note is empty, so that "flagged without a
        // reason" ("") differs from "not flagged" (nothing).
        if (!out) out.emplace();
        if (found->second.empty()) continue;
        if (!out->empty()) *out += ", ";
        *out += found->second;
    }
    return out;
}

bool sameAbove(const Screen& screen, std::string_view before, std::string_view now) {
    if (before == now) return true;
    const std::int64_t first = screen.lines.empty() ? 0 : *std::min_element(screen.lines.begin(), screen.lines.end());
    if (first < 0) return false;
    const auto was = SongText::lines(before);
    const auto is = SongText::lines(now);
    const auto count = static_cast<std::size_t>(first);
    // Also keeps std::equal from reading past the end of the shorter text.
    if (was.size() < count || is.size() < count) return false;
    return std::equal(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(count), is.begin());
}

// Looks for the screen by its wording, ignoring line numbers, and returns nothing when the wording
// is gone or stands in several places that cannot be told apart.
std::optional<Resolved> resolve(const Screen& was, const Place& place, const std::vector<Section>& sections,
                                bool sameAbove) {
    std::vector<Resolved> matches;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t j = 0; j < sections[s].screens.size(); ++j) {
            const Screen& screen = sections[s].screens[j];
            if (screen.pair == was.pair && screen.written == was.written) {
                matches.push_back({static_cast<std::int64_t>(s), static_cast<std::int64_t>(j), screen});
            }
        }
    }
    const bool placeExists =
        place.section >= 0 && static_cast<std::size_t>(place.section) < sections.size() && place.screen >= 0 &&
        static_cast<std::size_t>(place.screen) < sections[static_cast<std::size_t>(place.section)].screens.size();
    // This comparison includes the line numbers. If the wording occurs more than once, as with a
    // repeated chorus, the old place counts only when the text above it is unchanged; otherwise
    // another copy might have slid into it.
    if (placeExists &&
        sections[static_cast<std::size_t>(place.section)].screens[static_cast<std::size_t>(place.screen)] == was &&
        (matches.size() == 1 || sameAbove)) {
        return Resolved{place.section, place.screen, was};
    }
    // A single match elsewhere means the screen moved; its new line numbers are returned with it.
    if (matches.size() == 1) return matches.front();
    return std::nullopt;
}

std::string summary(std::string_view text) {
    // A vector keeps the kinds in order of first appearance, and the set counts each section name
    // once: Verse 1, Chorus, Verse 2, Chorus gives "Verses 2, Chorus 1".
    std::vector<std::pair<std::string, std::set<std::string>>> kinds;
    for (const Section& section : layout(text)) {
        if (section.screens.empty()) continue;
        const std::string kind = firstWord(section.name);
        auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
        if (found == kinds.end()) found = kinds.insert(kinds.end(), {kind, {}});
        found->second.insert(section.name);
    }
    if (kinds.empty()) return "No lyrics yet";
    std::string out;
    for (const auto& [kind, names] : kinds) {
        if (!out.empty()) out += ", ";
        out += (kind == "Verse" ? std::string("Verses") : kind) + " " + std::to_string(names.size());
    }
    return out;
}

}  // namespace cantavo::SongLayout
