/*
 * Finds lines sung one after the other that the follower takes for alike, gathers them into
 * groups, and words the result for the operator's note and the session log. Both start in
 * planned(), which asks the follower about the expanded lines and answers with indexes into
 * song.lines(). For the note, groups() turns those indexes into slides and shown() shortens each;
 * logLine() turns them into tags instead. Known stores finished notes, also the answer that there
 * is none, so that redraws need not build a follower.
 */
#include "songs/SongLookAlikes.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "core/Check.h"
#include "core/CodePoints.h"
#include "core/Text.h"
#include "worship/songs/PastedSong.h"

namespace cantavo::SongLookAlikes {
namespace {

// The index of the first line sung with the same texts: repeats stand for their first occurrence.
std::vector<int> firstOccurrences(const std::vector<WorshipLine>& lines) {
    std::vector<int> first(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The search needs no bound, as it stops at line i itself at the latest. Texts A B A C
        // give 0 1 0 3.
        std::size_t earlier = 0;
        while (!(lines[earlier].pair == lines[i].pair)) ++earlier;
        first[i] = static_cast<int>(earlier);
    }
    return first;
}

// The words of a text, cut at white space and line breaks; none for an absent text.
std::vector<std::string_view> wordsOf(const std::optional<std::string>& text) {
    if (!text) return {};
    // The words are views into the caller's string, which must outlive them.
    return codepoints::scalarRuns(*text, [](UChar32 c) { return !u_isUWhiteSpace(c); });
}

// A word as the comparison of openings sees it: lower-cased, its letters only.
std::string lettersOf(std::string_view word) {
    const std::string lower = text::lowercased(word);
    std::string out;
    codepoints::forEach(lower, [&](UChar32 c, std::size_t start, std::size_t end) {
        // Digits and punctuation drop out, so "Lord," and "lord" compare equal.
        if ((U_GET_GC_MASK(c) & U_GC_L_MASK) != 0) out.append(lower, start, end - start);
    });
    return out;
}

std::size_t sharedOpening(const std::vector<std::string>& mine, const std::vector<std::string>& theirs) {
    std::size_t count = 0;
    while (count < mine.size() && count < theirs.size() && mine[count] == theirs[count]) ++count;
    return count;
}

// Gives one entry for each word, even when no letters are left in it: shown() uses a count of
// shared entries as a count of words.
std::vector<std::string> comparable(const std::vector<std::string_view>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    for (std::string_view word : words) out.push_back(lettersOf(word));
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

// An empty text counts as absent when shown() picks the language.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::vector<LineAlikes> FollowerRule::lookAlikeLines(const WorshipSong& song) const {
    // The plan holds this one song, hence the index 0 below.
    const WorshipFollower follower(WorshipPlan{.date = "", .songs = {song}, .source = std::nullopt}, settings_);
    std::vector<LineAlikes> out;
    for (auto& line : follower.lookAlikeLines(0)) out.push_back({std::move(line.others), line.ownWords});
    return out;
}

double FollowerRule::koreanOpeningCover(const LyricPair& a, const LyricPair& b) const {
    const WorshipFollower::Head opening(LyricPair{.korean = a.korean}, settings_.head);
    const WorshipFollower::Head other(LyricPair{.korean = b.korean}, settings_.head);
    return WorshipFollower::cover(opening, other);
}

std::vector<std::vector<int>> planned(const WorshipSong& song, const Follower& follower) {
    const std::vector<WorshipLine> lines = song.lines();
    if (lines.size() < 2) return {};
    const std::vector<LineAlikes> alikes = follower.lookAlikeLines(song);
    CANTAVO_VERIFY(alikes.size() == lines.size());
    // The loop below reads alikes at positions of lines, so a follower that answers with another
    // count yields no groups instead of a read out of bounds.
    if (alikes.size() != lines.size()) return {};
    const std::vector<int> first = firstOccurrences(lines);

    std::vector<std::vector<int>> found;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto& others = alikes[i].others;
        const int next = static_cast<int>(i + 1);
        // Look-alikes are asked by sung position, before repeats are folded together. A next line
        // with two or more words of its own is left out, even if it begins like this one.
        if (std::find(others.begin(), others.end(), next) == others.end() || alikes[i + 1].ownWords > 1) continue;
        const int a = first[i];
        const int b = first[i + 1];
        // Pairs that share a line make one group.
        std::vector<int> merged;
        std::vector<std::vector<int>> kept;
        // No index may stand in two groups, so every group that holds a or b is joined into one.
        // If all neighbours in first = 0 1 0 3 are alike, the pairs (0,1), (1,0) and (0,3) end as
        // the single group 0 1 3.
        for (auto& group : found) {
            const bool holds = std::find(group.begin(), group.end(), a) != group.end() ||
                               std::find(group.begin(), group.end(), b) != group.end();
            if (holds) merged.insert(merged.end(), group.begin(), group.end());
            else kept.push_back(std::move(group));
        }
        for (int member : {a, b}) {
            if (std::find(merged.begin(), merged.end(), member) == merged.end()) merged.push_back(member);
        }
        kept.push_back(std::move(merged));
        found = std::move(kept);
    }
    // Merging leaves members and groups in no fixed order. Groups are never empty and share no
    // member, so their first members exist and differ.
    for (auto& group : found) std::sort(group.begin(), group.end());
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.front() < y.front(); });
    return found;
}

std::vector<std::vector<LyricPair>> groups(const WorshipSong& song, const Follower& follower) {
    const std::vector<WorshipLine> lines = song.lines();
    std::vector<std::vector<LyricPair>> out;
    for (const auto& group : planned(song, follower)) {
        std::vector<LyricPair> pairs;
        for (int index : group) pairs.push_back(lines[static_cast<std::size_t>(index)].pair);
        out.push_back(std::move(pairs));
    }
    return out;
}

std::string shown(const LyricPair& pair, const std::vector<LyricPair>& group, const Follower& follower) {
    std::vector<const LyricPair*> others;
    for (const LyricPair& other : group) {
        // The line itself is in its group; kept here, it would match in full and make all its
        // words count as shared.
        if (other.korean != pair.korean || other.english != pair.english) others.push_back(&other);
    }
    const bool koreanAlike = std::any_of(others.begin(), others.end(), [&](const LyricPair* other) {
        // The lower of the two directions decides: an opening found whole inside a longer one does
        // not pass on that alone.
        return std::min(follower.koreanOpeningCover(pair, *other), follower.koreanOpeningCover(*other, pair)) >=
               follower.lookAlikeOpening();
    });
    // The language that tells the line apart: Korean when its Korean opening is what looks alike,
    // or when it has nothing else.
    const bool korean = present(pair.korean) && (koreanAlike || !present(pair.english));
    auto textOf = [korean](const LyricPair& p) -> const std::optional<std::string>& {
        return korean ? p.korean : p.english;
    };

    const std::vector<std::string_view> words = wordsOf(textOf(pair));
    const std::vector<std::string> mine = comparable(words);
    std::size_t shared = 0;
    for (const LyricPair* other : others) {
        shared = std::max(shared, sharedOpening(mine, comparable(wordsOf(textOf(*other)))));
    }
    // Two words past the longest shared opening, but at least 6 and at most 12. With 3 shared
    // words n is 6: a line of 9 words is cut to 6, while one of 8 is shown whole, since a cut must
    // save more than two words.
    const std::size_t n = std::clamp<std::size_t>(shared + 2, 6, 12);
    std::vector<std::string> kept;
    const bool cut = n + 2 < words.size();
    // The original words are kept, with their case and punctuation; line breaks become single
    // spaces.
    for (std::size_t i = 0; i < (cut ? n : words.size()); ++i) kept.emplace_back(words[i]);
    return joined(kept, " ") + (cut ? "\u2026" : "");
}

std::optional<std::string> note(const std::vector<std::vector<LyricPair>>& groups, const Follower& follower) {
    if (groups.empty()) return std::nullopt;
    std::vector<std::string> told;
    for (const auto& group : groups) {
        std::vector<std::string> lines;
        for (const LyricPair& pair : group) lines.push_back("\u201C" + shown(pair, group, follower) + "\u201D");
        told.push_back(joined(lines, ", "));
    }
    return "Lines that begin alike: " + joined(told, "; ") + ". The slide may change late here; watch these lines.";
}

std::optional<std::string> noteFor(const WorshipSong& song, const Follower& follower) {
    return note(groups(song, follower), follower);
}

std::optional<std::string> noteFor(const WorshipSong& song) { return noteFor(song, FollowerRule()); }

std::optional<std::string> logLine(const WorshipSong& song, std::int64_t number) {
    return logLine(song, number, FollowerRule());
}

std::optional<std::string> logLine(const WorshipSong& song, std::int64_t number, const Follower& follower) {
    const auto found = planned(song, follower);
    if (found.empty()) return std::nullopt;
    const std::vector<std::string> tags = song.tags();
    std::vector<std::string> told;
    for (const auto& group : found) {
        std::vector<std::string> names;
        // The indexes come from song.lines(), so song.tags() must have an entry for each expanded
        // line, in the same order.
        for (int index : group) names.push_back(tags[static_cast<std::size_t>(index)]);
        told.push_back(joined(names, " "));
    }
    return "Worship song " + std::to_string(number) + ", " + song.title +
           ": lines that begin alike, the slide may change late: " + joined(told, "; ");
}

Known::Known()
    : Known([]() -> const Follower& {
          // Known keeps only a reference to its follower, so the default one is a static that
          // outlives it. A follower passed to the other constructor must live as long too.
          static const FollowerRule defaults;
          return defaults;
      }()) {}

std::optional<std::string> Known::note(std::string_view lyrics, std::string_view order) {
    CANTAVO_ASSERT_ON(thread_);
    std::string key;
    key.reserve(lyrics.size() + order.size() + 1);
    // The separator keeps "ab" with order "c" apart from "a" with order "bc".
    key.append(lyrics).append("\x1F").append(order);
    if (const auto found = known_.find(key); found != known_.end()) return found->second;
    // The test comes before the insert, so the memo can reach 401 notes; the next new one empties
    // it first.
    if (known_.size() > kLimit) known_.clear();
    // The key holds no title and the note quotes only lines, so the song is made without one.
    std::optional<std::string> made = noteFor(PastedSong::song("", lyrics, order), follower_);
    known_.emplace(std::move(key), made);
    return made;
}

}  // namespace cantavo::SongLookAlikes
