/*
 * Turns check notes into suggestions and writes an accepted one back into the lyrics. Reading
 * pairs each note with its lyric line, has SongCrossCheck part the cross items from the plain
 * ones, and asks the caller's guess about the plain words. Applying goes by line index, so a
 * suggestion belongs to the lyrics it was read from: once a note line has been removed, the lines
 * below it move up and suggestions have to be read again. Nothing is kept between calls.
 */
#include "songs/SongCorrections.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

#include "core/CodePoints.h"
#include "core/Text.h"
#include "platform/text/SpellChecker.h"
#include "songs/CheckNotes.h"
#include "songs/SongCrossCheck.h"
#include "songs/SongImport.h"
#include "songs/SongPatterns.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongText.h"

namespace cantavo::SongCorrections {
namespace {

using checknotes::isNote;
using checknotes::joined;
using checknotes::split;

// Combining marks count as part of a word, so that a letter written as base and accent does not
// end the word at the accent.
bool isWordCharacter(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_NON_SPACING_MARK:
        case U_COMBINING_SPACING_MARK:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool isApostrophe(UChar32 c) { return c == 0x27 || c == 0x2019; }

// The letters of the system's letters set: every letter and mark.
bool isLetterOrMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string_view leadingBlanks(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return line.substr(0, at);
}

}  // namespace

// The last note seen waits for the next lyric line, and a second note before that line replaces
// the first. Blank lines, section labels and lines wholly in parentheses do not use it up, so a
// note above a label speaks of the first sung line below it.
std::vector<NoteOf> notes(const std::vector<std::string>& lines) {
    std::vector<NoteOf> out;
    bool pending = false;
    std::size_t note = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = text::trimmedBlanks(lines[i]);
        if (isNote(trimmed)) {
            pending = true;
            note = i;
            continue;
        }
        if (trimmed.empty() || !pending) continue;
        if (PastedSong::labelled(trimmed) || songpatterns::isWhollyInParentheses(trimmed)) continue;
        out.push_back({note, i});
        pending = false;
    }
    return out;
}

// What is left once the cross items are cut out is the plain list. From "(check the next line:
// teh, grase, another copy has grace)" the cross item is "grase, another copy has grace";
// withoutCross leaves "(check the next line: teh)", whose body is ": teh", and the word is "teh".
std::optional<Items> itemsOf(std::string_view note) {
    if (!note.starts_with("(check the next line:") || SongImport::aboutTheSong(note)) return std::nullopt;
    Items items;
    items.cross = SongCrossCheck::crossItems(note);
    // No value here means that the note held cross items alone, so there are no plain words to
    // read.
    if (const auto rest = SongCrossCheck::withoutCross(note)) {
        std::string_view list = SongCrossCheck::noteBody(*rest);
        if (list.starts_with(':')) list.remove_prefix(1);
        for (const std::string& piece : split(list, ", ")) {
            std::string word = text::trimmedBlanks(piece);
            if (!word.empty()) items.words.push_back(std::move(word));
        }
    }
    if (items.words.empty() && items.cross.empty()) return std::nullopt;
    return items;
}

// The first ", " ends the word, since the item pattern allows no comma inside it. "grase, 3 other
// copies have grace" gives the word "grase", the count 3 and the reading "grace".
std::optional<CrossParts> crossParts(std::string_view item) {
    const std::size_t cut = item.find(", ");
    if (cut == std::string_view::npos) return std::nullopt;
    CrossParts parts;
    parts.word = text::trimmedBlanks(item.substr(0, cut));
    const std::string_view after = item.substr(cut + 2);
    static constexpr std::string_view kOne = "another copy has ";
    static constexpr std::string_view kSeveral = " other copies have ";
    if (after.starts_with(kOne)) {
        parts.other = text::trimmedBlanks(after.substr(kOne.size()));
        parts.copies = 1;
        return parts;
    }
    const std::size_t phrase = after.find(kSeveral);
    if (phrase == std::string_view::npos) return std::nullopt;
    const std::string_view count = after.substr(0, phrase);
    int copies = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), copies);
    // The whole piece before the phrase must read as a number that fits an int; a partly read or
    // overflowing count makes the item unreadable.
    if (error != std::errc() || end != count.data() + count.size() || count.empty()) return std::nullopt;
    parts.copies = copies;
    parts.other = text::trimmedBlanks(after.substr(phrase + kSeveral.size()));
    return parts;
}

std::optional<std::string> replaced(std::string_view word, std::string_view replacement, std::string_view line) {
    std::vector<codepoints::Scalar> w;
    codepoints::forEach(word, [&](UChar32 c, std::size_t from, std::size_t to) { w.push_back({c, from, to, true}); });
    std::vector<codepoints::Scalar> l;
    codepoints::forEach(line, [&](UChar32 c, std::size_t from, std::size_t to) { l.push_back({c, from, to, true}); });
    if (w.empty() || w.size() > l.size()) return std::nullopt;
    auto wordAt = [&](std::size_t k) { return isWordCharacter(l[k].value); };
    // An apostrophe in front ties the word to what precedes it only when a word character stands
    // on its far side: the "t" of "don't" is no word of its own, while the opening quote of
    // "'grase'" does not hide it.
    auto standsBefore = [&](std::size_t at) {
        if (at == 0) return true;
        const UChar32 c = l[at - 1].value;
        if (!wordAt(at - 1) && !isApostrophe(c)) return true;
        return isApostrophe(c) && (at - 1 == 0 || !wordAt(at - 2));
    };
    // The mirror of standsBefore: "don" is not found in "don't", but a word before a closing quote
    // is.
    auto standsAfter = [&](std::size_t end) {
        if (end == l.size()) return true;
        const UChar32 c = l[end].value;
        if (!wordAt(end) && !isApostrophe(c)) return true;
        return isApostrophe(c) && (end + 1 == l.size() || !wordAt(end + 1));
    };
    std::string out;
    out.reserve(line.size() + replacement.size());
    bool any = false;
    std::size_t i = 0;
    while (i < l.size()) {
        bool here = i + w.size() <= l.size();
        for (std::size_t k = 0; here && k < w.size(); ++k) here = l[i + k].value == w[k].value;
        if (here && standsBefore(i) && standsAfter(i + w.size())) {
            out += replacement;
            any = true;
            // Matches do not overlap, and the neighbours are looked up in the original line, not
            // in the text built so far.
            i += w.size();
            continue;
        }
        out.append(line.substr(l[i].start, l[i].end - l[i].start));
        ++i;
    }
    if (!any) return std::nullopt;
    // Bytes past the readable length stay as they are.
    out.append(line.substr(static_cast<std::size_t>(codepoints::readableLength(line))));
    return out;
}

std::vector<Suggestion> suggestions(std::string_view lyrics, const std::optional<std::set<std::size_t>>& only,
                                    const Guess& guess) {
    const std::vector<std::string> lines = SongText::lines(lyrics);
    std::vector<Suggestion> out;
    for (const NoteOf& pair : notes(lines)) {
        if (only && !only->count(pair.line)) continue;
        const auto items = itemsOf(text::trimmedBlanks(lines[pair.note]));
        if (!items) continue;
        for (const std::string& word : items->words) {
            // The guess function may be empty, and a guess equal to the word counts as none. The
            // item is listed all the same, without a replacement.
            std::optional<std::string> suggested = guess ? guess(word) : std::nullopt;
            if (suggested == word) suggested.reset();
            out.push_back({pair.line, pair.note, word, std::move(suggested), Source::dictionary()});
        }
        for (const std::string& item : items->cross) {
            const auto parts = crossParts(item);
            if (!parts || parts->other == parts->word) continue;
            out.push_back({pair.line, pair.note, parts->word, parts->other, Source::otherCopies(parts->copies)});
        }
    }
    return out;
}

// Each test comes before the lyrics are put together again, so a suggestion that fails one gives
// back the input itself and not a split and rejoined copy.
std::string accept(const Suggestion& suggestion, std::string_view lyrics) {
    std::vector<std::string> lines = SongText::lines(lyrics);
    if (!suggestion.suggested || suggestion.line >= lines.size() || suggestion.note >= lines.size()) {
        return std::string(lyrics);
    }
    const std::string note = text::trimmedBlanks(lines[suggestion.note]);
    if (!isNote(note)) return std::string(lyrics);
    const auto items = itemsOf(note);
    if (!items) return std::string(lyrics);
    auto line = replaced(suggestion.word, *suggestion.suggested, lines[suggestion.line]);
    if (!line) return std::string(lyrics);
    lines[suggestion.line] = std::move(*line);

    // Every item that names the word goes, also one that suggests another reading of it.
    std::vector<std::string> remaining;
    for (const std::string& word : items->words) {
        if (word != suggestion.word) remaining.push_back(word);
    }
    for (const std::string& item : items->cross) {
        const auto parts = crossParts(item);
        if (!parts || parts->word != suggestion.word) remaining.push_back(item);
    }
    // The lyric line has to be replaced before this point: erasing the note moves it up by one,
    // and suggestion.line would then point past it.
    if (remaining.empty()) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(suggestion.note));
    } else {
        lines[suggestion.note] = std::string(leadingBlanks(lines[suggestion.note])) + std::string(checknotes::kStartOfItems) +
                                 joined(remaining, ", ") + ")";
    }
    return SongText::joined(lines);
}

std::string label(const Suggestion& suggestion, bool naming) {
    std::string out = "Use \u201C" + suggestion.suggested.value_or("") + "\u201D";
    if (naming) out += " for \u201C" + suggestion.word + "\u201D";
    if (suggestion.source.kind == Source::Kind::otherCopies) {
        out += suggestion.source.copies == 1 ? " (another copy)"
                                             : " (" + std::to_string(suggestion.source.copies) + " other copies)";
    }
    return out;
}

std::optional<std::string> spellingGuess(std::string_view word, SpellChecker& checker) {
    // One unsuitable character rules the word out, however many letters it has. Hangul syllables
    // need a test of their own because they are letters too.
    bool asciiLetter = false;
    bool askable = true;
    codepoints::forEach(word, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) askable = false;
        if (!isLetterOrMark(c) && c != 0x27 && c != 0x2D && c != 0x2019) askable = false;
        if (c < 0x80 && u_isalpha(c)) asciiLetter = true;
    });
    // Bytes that cannot be read are no letters either.
    if (!askable || !asciiLetter || !text::isValidUtf8(word)) return std::nullopt;
    return checker.firstGuess(word);
}

}  // namespace cantavo::SongCorrections
