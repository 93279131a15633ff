/*
 * Reduces titles and lyrics to plain comparison keys and uses them to find songs that are copies
 * of each other. duplicatesAt groups songs by titleKey, turns each into a Copy holding the keys of
 * its sung lines, sorts each group fullest first and drops a copy that one already kept holds.
 * duplicates only translates the resulting positions into ids. titleParts and lyricKeys give
 * callers keys made by the same rules, and the remaining functions recognise or word import notes.
 * No results are kept between calls.
 */
#include "songs/SongImport.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "songs/SongPatterns.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongLayout.h"
#include "worship/songs/SongText.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo::SongImport {
namespace {

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
// Marks count here because sungKey tests scalar by scalar: a combining accent stored apart from
// its letter would otherwise be lost. titleKey tests only the first scalar of a character and
// needs no marks.
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

// Every occurrence of `what` in the text replaced by one space, in one pass from the left.
void spaceOut(std::string& text, std::string_view what) {
    // An empty `what` must stop here: it would match at every position without moving `from`, and
    // the loop below would never end.
    if (what.empty() || !memmem(text.data(), text.size(), what.data(), what.size())) return;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (;;) {
        const void* found = memmem(text.data() + from, text.size() - from, what.data(), what.size());
        if (!found) break;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        out.append(text, from, at - from);
        out += ' ';
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

// Only the space character separates words, and several in a row count as one gap: "a  b" is two
// words, while a tab does not split.
std::size_t wordCount(std::string_view text) {
    std::size_t count = 0;
    bool inWord = false;
    for (char c : text) {
        if (c == ' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

// The key of one song-text line when it is a sung line: trimmed of spaces and tabs, lower-cased and
// reduced to its letters, marks and numbers; nothing for an empty line, a label, a line in
// parentheses or a line without such scalars.
std::optional<std::string> sungKey(std::string_view line) {
    const std::string trimmed = text::trimmedBlanks(line);
    if (trimmed.empty() || songpatterns::isWhollyInParentheses(trimmed) || PastedSong::labelled(trimmed)) {
        return std::nullopt;
    }
    const std::string lower = text::lowercased(trimmed);
    std::string key;
    key.reserve(lower.size());
    codepoints::forEach(lower, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (isAlphanumeric(c)) key.append(lower, start, end - start);
    });
    if (key.empty()) return std::nullopt;
    return key;
}

// A sorted list of distinct keys.
using KeySet = std::vector<std::string>;

// Sorting is required by std::includes in holds, and removing repeats means a chorus sung three
// times counts as one line when sizes are compared.
KeySet keySet(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// `at` is the song's position in the library. `keys` has every sung line, and `sure` is the subset
// from lines without a doubt. `doubts` counts all doubtful lines, even those that give no key.
struct Copy {
    std::size_t at = 0;
    KeySet keys;
    KeySet sure;
    std::size_t doubts = 0;
};

Copy copyOf(const LibrarySong& song, std::size_t at) {
    const auto doubts = SongLayout::doubts(song.lyrics);
    std::vector<std::string> all;
    std::vector<std::string> sure;
    const std::vector<std::string> lines = SongText::lines(song.lyrics);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto key = sungKey(lines[i]);
        if (!key) continue;
        // `sure` takes a copy first because the next line moves the key away. A line that occurs
        // twice, doubtful only once, is still sure.
        if (!doubts.count(static_cast<std::int64_t>(i))) sure.push_back(*key);
        all.push_back(std::move(*key));
    }
    return Copy{at, keySet(std::move(all)), keySet(std::move(sure)), doubts.size()};
}

// Whether a kept copy makes `copy` a duplicate: it has at least as many lines as the copy has,
// and holds every line the copy is sure of.
bool holds(const Copy& kept, const Copy& copy) {
    // Doubtful lines count towards the size but need no match: a copy with lines a, b and a
    // doubtful x is held by a kept a, b, c. If x were sure, the copy would stay. A copy without
    // sure lines is held by any kept copy of at least its size.
    return kept.keys.size() >= copy.keys.size() && kept.keys.size() >= copy.sure.size() &&
           std::includes(kept.keys.begin(), kept.keys.end(), copy.sure.begin(), copy.sure.end());
}

}  // namespace

bool aboutTheSong(std::string_view note) {
    return note.find("found online") != std::string_view::npos ||
           note.find("from another church") != std::string_view::npos;
}

std::string titleKey(std::string_view title) {
    const std::string lower = text::lowercased(title);
    std::string key;
    key.reserve(lower.size());
    const bool ascii =
        std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // In lower-cased ASCII only a-z and 0-9 can be letters or numbers, so the Unicode look-ups are
    // skipped: "Way Maker (Live)" gives "waymakerlive".
    if (ascii) {
        for (char c : lower) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
        }
        return key;
    }
    // A character is kept whole, marks and all, when it begins with a letter or a number.
    codepoints::forEachCharacter(lower, [&](UChar32 first, std::size_t start, std::size_t end) {
        if (isLetterOrNumber(first)) key.append(lower, start, end - start);
    });
    return key;
}

std::unordered_set<std::string> titleParts(std::string_view title) {
    static const Regex bracketed(R"(\(([^()]*)\))", songpatterns::kOutside);
    static const Regex squareBracketed(R"(\[([^\[\]]*)\])", songpatterns::kOutside);
    std::vector<std::string> parts;
    std::string rest(title);
    for (const Regex* pattern : {&bracketed, &squareBracketed}) {
        // Matching runs on `title`, not on `rest`, so what the first pattern took out cannot hide
        // a match from the second. With nested brackets of one kind only the innermost pair
        // matches.
        for (const Regex::Match& match : songpatterns::allMatches(*pattern, title)) {
            if (wordCount(match.text(1)) >= 2) parts.push_back(match.text(1));
            // One-word brackets are removed as well, though they make no part: "Way Maker (Live)"
            // leaves "Way Maker", whose key is "waymaker".
            spaceOut(rest, match.text());
        }
    }
    // Runs of one script: a letter of the other script than the last letter begins a new run.
    std::string run;
    // Unset until the first letter. Digits, spaces and signs never change it, so they join the run
    // in progress.
    std::optional<bool> korean;
    codepoints::forEachCharacter(rest, [&](UChar32 first, std::size_t start, std::size_t end) {
        const std::string_view character = std::string_view(rest).substr(start, end - start);
        if (isLetter(first)) {
            const bool isKorean = WorshipLyrics::isKorean(character);
            if (korean && *korean != isKorean) parts.push_back(std::exchange(run, std::string()));
            korean = isKorean;
        }
        run.append(character);
    });
    parts.push_back(std::move(run));

    std::unordered_set<std::string> keys;
    auto add = [&](std::string_view text) {
        std::string key = titleKey(text);
        // Counted in characters, not bytes: a single Korean syllable takes three bytes in UTF-8
        // but is still too short. This also drops an empty last run.
        if (text::graphemeCount(key) >= 2) keys.insert(std::move(key));
    };
    add(title);
    for (const std::string& part : parts) add(part);
    return keys;
}

std::vector<std::string> lyricKeys(std::string_view lyrics) {
    std::vector<std::string> keys;
    for (const std::string& line : SongText::lines(lyrics)) {
        if (auto key = sungKey(line)) keys.push_back(std::move(*key));
    }
    return keys;
}

std::vector<std::size_t> duplicatesAt(const std::vector<LibrarySong>& songs) {
    // Copies are only ever compared within their title key.
    std::unordered_map<std::string, std::vector<Copy>> groups;
    std::vector<std::string> order;
    for (std::size_t at = 0; at < songs.size(); ++at) {
        std::string key = titleKey(songs[at].title);
        // Titles without a letter or number would all share the empty key, so such songs are left
        // out and never reported.
        if (key.empty()) continue;
        auto [group, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        group->second.push_back(copyOf(songs[at], at));
    }
    std::vector<bool> removed(songs.size(), false);
    for (const std::string& key : order) {
        std::vector<Copy>& copies = groups[key];
        // The fullest copy must come first, since each copy is tested only against those kept
        // before it. Ties go to fewer doubts, then to the earlier song: sizes 12, 12 and 8 with
        // doubts 3, 0 and 0 are taken as second, first, third.
        std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
            if (a.keys.size() != b.keys.size()) return a.keys.size() > b.keys.size();
            if (a.doubts != b.doubts) return a.doubts < b.doubts;
            return a.at < b.at;
        });
        // The pointers stay valid because `copies` is neither resized nor reordered after the
        // sort.
        std::vector<const Copy*> kept;
        for (const Copy& copy : copies) {
            const bool duplicate =
                std::any_of(kept.begin(), kept.end(), [&](const Copy* k) { return holds(*k, copy); });
            // The first copy of a group meets an empty `kept` and so stays. A removed copy is not
            // added, so a song goes only when a single copy that remains holds it.
            if (duplicate) removed[copy.at] = true;
            else kept.push_back(&copy);
        }
    }
    std::vector<std::size_t> out;
    // Walking the flags by position gives ascending library order, whatever order the groups were
    // handled in.
    for (std::size_t at = 0; at < songs.size(); ++at) {
        if (removed[at]) out.push_back(at);
    }
    return out;
}

std::vector<Uuid> duplicates(const std::vector<LibrarySong>& songs) {
    std::vector<Uuid> ids;
    for (std::size_t at : duplicatesAt(songs)) ids.push_back(songs[at].id);
    return ids;
}

std::optional<std::string> alreadyNote(const std::vector<Held>& pairs) {
    if (pairs.empty()) return std::nullopt;
    const std::size_t n = pairs.size();
    std::string items;
    // At most ten songs are named and the rest counted: 12 pairs list ten and end with "and 2
    // more", while exactly 10 get no such ending.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 10); ++i) {
        if (i > 0) items += ", ";
        items += pairs[i].file + " (“" + pairs[i].held + "”)";
    }
    std::string note = std::to_string(n) + (n == 1 ? " song was" : " songs were") +
                       " already in your songs and not imported again: " + items;
    if (n > 10) note += " and " + std::to_string(n - 10) + " more";
    return note + ".";
}

}  // namespace cantavo::SongImport
