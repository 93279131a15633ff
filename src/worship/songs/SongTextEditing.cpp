/*
 * Rewrites a song's text for the editors: it tidies pasted lyrics, converts forced breaks to and
 * from what an editor shows, and replaces, adds, moves or confirms single screens. A screen edit
 * cuts the text into lines, checks the indices it was given, changes the line list and joins it
 * with line feeds. The indices must come from a layout of the same text: once an edit has added or
 * removed lines, older screens no longer fit and the layout has to be made again. Small helpers
 * name sections, tag screens and word the checker's results.
 */
#include "worship/songs/SongTextEditing.h"

#include <algorithm>
#include <set>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/LyricPatterns.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongText.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo {

std::string_view rawValue(SlideCheck check) {
    switch (check) {
        case SlideCheck::tooLong: return "tooLong";
        case SlideCheck::noEnglish: return "noEnglish";
        case SlideCheck::noKorean: return "noKorean";
        case SlideCheck::words: return "words";
    }
    return "";
}

template <>
std::optional<SlideCheck> fromRaw<SlideCheck>(std::string_view raw) {
    // A new check has to join this list as well as the switches in rawValue and label, or its raw
    // name cannot be read back.
    return fromRawAmong(raw, {SlideCheck::tooLong, SlideCheck::noEnglish, SlideCheck::noKorean, SlideCheck::words});
}

std::string_view label(SlideCheck check) {
    switch (check) {
        case SlideCheck::tooLong: return "More than 3 lines";
        case SlideCheck::noEnglish: return "No English";
        case SlideCheck::noKorean: return "No Korean";
        case SlideCheck::words: return "Check the words";
    }
    return "";
}

std::string slideCheckLine(SlideCheck check, const std::vector<std::string>& screenTags) {
    std::string tags;
    for (const std::string& tag : screenTags) {
        if (!tags.empty()) tags += ", ";
        tags += tag;
    }
    // Only a count of exactly one takes the singular; an empty list would read "0 screens" with
    // empty brackets.
    return std::to_string(screenTags.size()) + (screenTags.size() == 1 ? " screen: " : " screens: ") +
           std::string(label(check)) + " (" + tags + ")";
}

namespace SongText {
namespace {

using namespace lyricpatterns;

// fromTextMode's pattern spells out the same sign, so the two have to change together. The spaces
// are part of what is shown, and that pattern swallows them again.
constexpr std::string_view kShownBreak = " \u23CE ";
// Left open on purpose: the prefix matches a note that ends right after these words as well as one
// that goes on with a detail.
constexpr std::string_view kCheckNote = "(check the next line";

// Whether every index lies inside the lines.
bool inside(const std::vector<std::int64_t>& indices, std::size_t count) {
    // An empty list passes, so a caller that needs a first line has to test for that itself.
    return std::all_of(indices.begin(), indices.end(),
                       [&](std::int64_t i) { return i >= 0 && static_cast<std::size_t>(i) < count; });
}

// Removes the lines at the indices (inside the lines), in one pass.
void removeLines(std::vector<std::string>& lines, const std::set<std::int64_t>& indices) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (indices.count(static_cast<std::int64_t>(i)) > 0) continue;
        if (kept != i) lines[kept] = std::move(lines[i]);
        ++kept;
    }
    lines.resize(kept);
}

void insertLines(std::vector<std::string>& lines, std::int64_t at, const std::vector<std::string>& added) {
    // A position past the end appends and a negative one inserts at the top, so the iterator stays
    // within the list.
    const auto position = std::clamp<std::int64_t>(at, 0, static_cast<std::int64_t>(lines.size()));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
}

// The song-text lines of a slide: its texts, trimmed, Korean first unless the screen was written
// English first. Forced breaks travel inside the texts.
std::vector<std::string> written(const LyricPair& pair, bool englishFirst) {
    std::vector<std::string> out;
    const std::optional<std::string>* texts[] = {&pair.korean, &pair.english};
    if (englishFirst) std::swap(texts[0], texts[1]);
    for (const auto* text : texts) {
        // An absent or blank language gives no line at all, so a pair without any text yields an
        // empty list.
        if (!*text) continue;
        std::string t = text::trimmedBlanks(**text);
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

// The check notes above the screen's lines: walking up from each, past blank lines, labels and
// other notes in brackets, to the first check note or lyric line.
std::set<std::int64_t> checkNotes(const SongLayout::Screen& screen, const std::vector<std::string>& lines) {
    std::set<std::int64_t> out;
    for (std::int64_t line : screen.lines) {
        for (std::int64_t j = line - 1; j >= 0; --j) {
            const std::string t = text::trimmedBlanks(lines[static_cast<std::size_t>(j)]);
            // This test has to come before the next one: a check note is itself wholly in brackets
            // and would be walked past as an ordinary note.
            if (t.starts_with(kCheckNote) && isWhollyInParentheses(t)) {
                out.insert(j);
                break;
            }
            if (t.empty() || PastedSong::labelled(t) || isWhollyInParentheses(t)) continue;
            break;
        }
    }
    return out;
}

bool isKoreanLine(const std::string& line) { return WorshipLyrics::isKoreanAsSung(line); }

}  // namespace

CleanedUp cleanUp(std::string_view text) {
    static const Regex trailingWhiteSpace(R"(\s+$)", kLyrics);
    static const Regex listNumber(R"(^\s*\d+[.)]\s+)", kLyrics);
    static const Regex chordLine(R"(^(\s*[A-G][#b♯♭]?(m|maj|min|sus|dim|aug|add|M)?\d*(/[A-G][#b♯♭]?)?\s*)+$)",
                                 kLyrics);
    static const Regex blankRun(R"(\n{3,})", kLyrics);
    std::vector<std::string> lines = SongText::lines(text);
    // A numbered verse's number is its label there: it stays.
    std::set<std::int64_t> verseLabels;
    // Marks are taken from the untouched lines, and the loop below fills a separate list, so i
    // still matches the marked indices while chord lines are dropped.
    for (const PastedSong::Mark& mark : PastedSong::marks(lines)) {
        if (mark.name.starts_with("Verse")) verseLabels.insert(mark.line);
    }
    CleanedUp out;
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = replacedAll(trailingWhiteSpace, lines[i], "");
        // The pattern wants white space after the number: "2. Grace" becomes "Grace", while "2.5"
        // stays.
        if (verseLabels.count(static_cast<std::int64_t>(i)) == 0) line = replacedAll(listNumber, line, "");
        // A line such as "G D/F# Em7" is all chords and goes. One that also reads as a section
        // label stays, since dropping it would lose the section.
        if (!line.empty() && matchesWhole(chordLine, line) && !PastedSong::labelled(line)) {
            ++out.removed;
            continue;
        }
        kept.push_back(std::move(line));
    }
    // Runs are shortened only now, because lines of mere spaces have become empty and dropped
    // chord lines may have brought blank lines together. Three or more line feeds become two,
    // which leaves one blank line.
    out.text = text::trimmed(replacedAll(blankRun, joined(kept), "\n\n"));
    return out;
}

std::string shortName(std::string_view name) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at <= name.size();) {
        // Without a further space the end of the name closes the word, and the next start then
        // lies past the end and stops the loop. Doubled spaces give no empty words.
        const std::size_t space = std::min(name.find(' ', at), name.size());
        if (space > at) words.push_back(name.substr(at, space - at));
        at = space + 1;
    }
    if (words.empty()) return "";
    std::string out;
    if (words[0] == "Pre-Chorus") {
        out = "PC";
    } else if (words[0] == "Interlude") {
        out = "I";
    } else {
        // The first whole character is taken rather than the first byte, which would cut a Korean
        // syllable apart.
        out = text::uppercased(text::graphemes(words[0]).front());
    }
    if (words.size() > 1) out += words[1];
    return out;
}

std::string tag(std::string_view sectionName, std::int64_t number) {
    return shortName(sectionName) + "-" + std::to_string(number);
}

std::string orderText(const std::vector<std::string>& order) {
    std::string out;
    for (const std::string& name : order) {
        if (!out.empty()) out += ' ';
        const std::string brief = shortName(name);
        const auto label = PastedSong::labelled(brief);
        // "Chorus" and "Coda" both shorten to "C", which can read back as only one of them; the
        // other has to be written in full.
        out += label && label->name == name ? brief : name;
    }
    return out;
}

std::string shownInTextMode(std::string_view songText) { return replacedText(songText, kForcedBreak, kShownBreak); }

std::string fromTextMode(std::string_view text, std::string_view was) {
    // Unchanged content must not go through the conversion, which drops blanks around a break: "A
    // ⏎B" stored with that space would come back without it.
    if (text == shownInTextMode(was)) return std::string(was);
    static const Regex shownBreak(R"([ \t]*⏎[ \t]*)", kLyrics);
    // newLines has to run first. After the replacement it would turn the breaks just made into
    // line feeds.
    return replacedAll(shownBreak, newLines(text), kForcedBreak);
}

std::string newLines(std::string_view text) {
    if (text.find(kForcedBreak) == std::string_view::npos && text.find("\u2029") == std::string_view::npos) {
        return std::string(text);
    }
    return replacedText(replacedText(text, kForcedBreak, "\n"), "\u2029", "\n");
}

std::string fromEditable(std::string_view text) {
    std::string out;
    // U+2028 is not a line end for linesAtLineEnds, so it is made a line feed first. Breaks
    // already in the field and newly typed lines are then cut alike.
    for (const std::string& piece : linesAtLineEnds(replacedText(text, kForcedBreak, "\n"))) {
        const std::string t = text::trimmedBlanks(piece);
        if (t.empty()) continue;
        if (!out.empty()) out += kForcedBreak;
        out += t;
    }
    return out;
}

std::string replace(std::string_view text, const SongLayout::Screen& screen, const LyricPair& pair) {
    std::vector<std::string> lines = SongText::lines(text);
    if (screen.lines.empty() || !inside(screen.lines, lines.size())) return std::string(text);
    const std::int64_t first = screen.lines[0];
    // The screen counts as English first only if it also had Korean; an English-only screen that
    // gains Korean is written Korean first.
    const bool englishFirst = !WorshipLyrics::isKorean(lines[static_cast<std::size_t>(first)]) && screen.pair.korean &&
                              !screen.pair.korean->empty();
    // An edited screen loses its check notes.
    const std::set<std::int64_t> notes = checkNotes(screen, lines);
    if (screen.lines.size() == 2) {
        const std::int64_t low = std::min(screen.lines[0], screen.lines[1]);
        const std::int64_t high = std::max(screen.lines[0], screen.lines[1]);
        const bool koreanLow = isKoreanLine(lines[static_cast<std::size_t>(low)]);
        const bool koreanHigh = isKoreanLine(lines[static_cast<std::size_t>(high)]);
        if (low + 1 < high && koreanLow != koreanHigh) {
            // A screen paired line by line: both lines keep their places.
            std::set<std::int64_t> deleted = notes;
            for (const std::int64_t i : {low, high}) {
                std::string& old = lines[static_cast<std::size_t>(i)];
                // The low line takes Korean if it was Korean, and the high line takes the other
                // language. With English low, the low line compares true with false and gets
                // English, and the high line false with false and gets Korean.
                const auto& given = (i == low) == koreanLow ? pair.korean : pair.english;
                const std::string now = text::trimmedBlanks(given.value_or(""));
                const std::string was = text::trimmedBlanks(old);
                if (now.empty()) {
                    // Only noted here; removing it at once would shift the high line before its
                    // turn.
                    deleted.insert(i);
                } else if (now != was && now != withBreaksAsSpaces(was)) {
                    // Reached only for a real change of words or breaks. A text that equals the
                    // old line with its breaks read as spaces leaves that line, breaks included,
                    // as it was.
                    old = now;
                }
            }
            removeLines(lines, deleted);
            return joined(lines);
        }
    }
    std::set<std::int64_t> removed(screen.lines.begin(), screen.lines.end());
    removed.insert(notes.begin(), notes.end());
    const auto above = static_cast<std::int64_t>(
        std::count_if(removed.begin(), removed.end(), [&](std::int64_t i) { return i < first; }));
    removeLines(lines, removed);
    // The place shrinks by the lines removed above it: with a note at 4 and the screen at 5 and 6,
    // first is 5, above is 1 and the new lines go in at 4. An empty pair just removes the screen.
    insertLines(lines, first - above, written(pair, englishFirst));
    return joined(lines);
}

std::string checked(std::string_view text, const SongLayout::Screen& screen) {
    std::vector<std::string> lines = SongText::lines(text);
    if (!inside(screen.lines, lines.size())) return std::string(text);
    removeLines(lines, checkNotes(screen, lines));
    return joined(lines);
}

std::string add(std::string_view text, std::int64_t section, const LyricPair& pair) {
    const std::vector<SongLayout::Section> sections = SongLayout::layout(text);
    if (section < 0 || static_cast<std::size_t>(section) >= sections.size()) return std::string(text);
    std::vector<std::string> lines = SongText::lines(text);
    const SongLayout::Section& s = sections[static_cast<std::size_t>(section)];
    std::int64_t anchor = static_cast<std::int64_t>(lines.size()) - 1;
    if (!s.screens.empty() && !s.screens.back().lines.empty()) {
        // The highest index is taken because a screen's lines need not be adjacent or in order;
        // the new screen goes below all of them.
        anchor = *std::max_element(s.screens.back().lines.begin(), s.screens.back().lines.end());
    } else if (s.labelLine) {
        // A section without screens gets its first one right under its label. With no label
        // either, the anchor stays at the last line of the text.
        anchor = *s.labelLine;
    }
    insertLines(lines, anchor + 1, written(pair, false));
    return joined(lines);
}

std::optional<std::int64_t> lineBefore(const std::optional<SongLayout::Place>& place,
                                       const std::vector<SongLayout::Section>& sections) {
    // No line is given for a place outside the layout, which move reads as the end of the text.
    if (!place || place->section < 0 || static_cast<std::size_t>(place->section) >= sections.size()) {
        return std::nullopt;
    }
    const SongLayout::Section& section = sections[static_cast<std::size_t>(place->section)];
    if (place->screen < 0 || static_cast<std::size_t>(place->screen) >= section.screens.size()) return std::nullopt;
    // Dropped before the first screen of a later section, a screen goes above its label: to the
    // end of the section before.
    if (place->screen == 0 && place->section > 0 && section.labelLine) return section.labelLine;
    const SongLayout::Screen& screen = section.screens[static_cast<std::size_t>(place->screen)];
    if (screen.lines.empty()) return std::nullopt;
    return screen.lines.front();
}

std::string move(std::string_view text, const SongLayout::Screen& screen, std::optional<std::int64_t> before) {
    std::vector<std::string> lines = SongText::lines(text);
    if (!inside(screen.lines, lines.size())) return std::string(text);
    // A target among the screen's own lines would vanish with them, so such a move changes
    // nothing.
    if (before && std::find(screen.lines.begin(), screen.lines.end(), *before) != screen.lines.end()) {
        return std::string(text);
    }
    // Each line moves once, in the order the screen took them.
    std::vector<std::string> moving;
    std::set<std::int64_t> removed;
    for (std::int64_t i : screen.lines) {
        if (removed.insert(i).second) moving.push_back(lines[static_cast<std::size_t>(i)]);
    }
    std::int64_t position = before.value_or(static_cast<std::int64_t>(lines.size()));
    position -= static_cast<std::int64_t>(
        std::count_if(removed.begin(), removed.end(), [&](std::int64_t i) { return i < position; }));
    removeLines(lines, removed);
    insertLines(lines, position, moving);
    return joined(lines);
}

std::string addSection(std::string_view text, std::string_view name) {
    static const Regex trailingWhiteSpace(R"(\s+$)", kLyrics);
    // White space at the end goes first, so that exactly one blank line parts the new label from
    // the text however it ended. An empty text starts with the label itself.
    std::string out = replacedAll(trailingWhiteSpace, text, "");
    if (!out.empty()) out += "\n\n";
    out += name;
    out += '\n';
    return out;
}

std::string nextName(std::string_view kind, const std::vector<std::string>& names) {
    const auto used = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (kind == "Verse") {
        // Verses take the lowest free number: with "Verse 1" and "Verse 3" used, the result is
        // "Verse 2".
        for (int n = 1;; ++n) {
            const std::string name = "Verse " + std::to_string(n);
            if (!used(name)) return name;
        }
    }
    const std::string prefix = std::string(kind) + " ";
    // Other kinds are counted, and the space in the prefix keeps longer words that merely begin
    // alike out of the count. The first "Chorus" has no number; with it in use, the count is 1 and
    // the next is "Chorus 2".
    const auto taken = std::count_if(names.begin(), names.end(),
                                     [&](const std::string& name) { return name == kind || name.starts_with(prefix); });
    if (taken == 0) return std::string(kind);
    return prefix + std::to_string(taken + 1);
}

}  // namespace SongText
}  // namespace cantavo
