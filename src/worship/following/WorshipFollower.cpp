/*
 * Compares heard text with lyric lines by their letter grams and keeps the state that decides
 * which line is shown. build derives tables indexed by song and line from the plan and settings,
 * once per follower; a plan with a song inserted gets a new follower through moved, which carries
 * the running state over. Heard windows are stored beside their parsed form, joined into one Head
 * and weighed against the heads of the plan's lines. Holds are logged as events that wait until
 * takeHoldEvents collects them, and set replaces the position and clears whatever the follower had
 * pending.
 */
#include "worship/following/WorshipFollower.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/Check.h"
#include "core/CodePoints.h"
#include "core/Text.h"

namespace cantavo {
namespace {

using Head = WorshipFollower::Head;
using Settings = WorshipFollower::Settings;

// The bases for packing grams: 11172 syllables, so a pair stays below 11172 * 11172 = 124813584,
// and 26 letters, so a triple stays below 17576. Both fit a 32-bit Code.
constexpr GramSet::Code kSyllables = 0xD7A4 - 0xAC00;
constexpr GramSet::Code kLatinLetters = 26;

const std::string& textOf(const std::optional<std::string>& text) {
    // A static empty string gives the returned reference something lasting to point to when the
    // text is missing.
    static const std::string none;
    return text ? *text : none;
}

// The pieces between single spaces (U+0020 only), empty ones dropped, each reduced to its letters
// a to z after lower-casing the whole text. Lower-casing makes or takes no space, so the pieces of
// the lower-cased text are those of the text.
std::vector<Letters> spaceWords(std::string_view text) {
    const std::string lower = text::lowercased(text);
    std::vector<Letters> out;
    std::size_t start = 0;
    while (start < lower.size()) {
        std::size_t cut = lower.find(' ', start);
        if (cut == std::string::npos) cut = lower.size();
        if (cut > start) {
            Letters letters;
            for (std::size_t i = start; i < cut; ++i) {
                // The bytes of a multi-byte UTF-8 character all lie outside a to z, so going byte
                // by byte is enough.
                if (lower[i] >= 'a' && lower[i] <= 'z') letters.push_back(static_cast<char32_t>(lower[i]));
            }
            // A piece without letters, such as "123", is kept as an empty entry, so it still
            // counts as a word in isLong and in the length of a head.
            out.push_back(std::move(letters));
        }
        start = cut + 1;
    }
    return out;
}

// The pieces between any white space, empty ones dropped.
std::vector<std::string_view> whitespaceWords(std::string_view text) {
    return codepoints::scalarRuns(text, [](UChar32 c) { return u_isUWhiteSpace(c) == 0; });
}

// The words w = `from` up to `to` (not included), their letters run together.
Letters joined(const std::vector<Letters>& words, std::size_t from, std::size_t to) {
    Letters out;
    for (std::size_t i = from; i < std::min(to, words.size()); ++i) out += words[i];
    return out;
}

Letters slice(const Letters& letters, std::size_t from, std::size_t to) {
    // Both ends are clamped, so a stretch past the end comes out short or empty: 8 to 16 of 12
    // letters gives the last 4, and of 5 letters none.
    from = std::min(from, letters.size());
    to = std::min(std::max(to, from), letters.size());
    return letters.substr(from, to - from);
}

// A negative number becomes 0 instead of wrapping round to a huge unsigned length.
std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// English words of a head: max(2, letters / 2).
std::size_t headWords(int letters) { return static_cast<std::size_t>(std::max(2, letters / 2)); }

// The part of a's grams that b has too, so the order of the arguments matters: with 3 shared
// grams, 4 in a and 30 in b, it is 0.75 one way and 0.1 the other. An empty a gives 0, so a
// missing language never counts as a match.
double share(const GramSet& a, const GramSet& b) {
    return a.empty() ? 0.0 : static_cast<double>(a.common(b)) / static_cast<double>(a.size());
}

// The words of a text kept for telling look-alike lines apart: Korean words of 2 or more
// syllables, English words of 4 or more letters, each reduced to its letters.
std::set<Letters> koreanWords(const std::string& text) {
    std::set<Letters> out;
    for (std::string_view word : whitespaceWords(text)) {
        Letters letters = WorshipFollower::hangul(word);
        if (letters.size() >= 2) out.insert(std::move(letters));
    }
    return out;
}

std::set<Letters> englishWords(const std::string& text) {
    std::set<Letters> out;
    for (std::string_view word : whitespaceWords(text)) {
        Letters letters = WorshipFollower::englishLetters(word);
        if (letters.size() >= 4) out.insert(std::move(letters));
    }
    return out;
}

}  // namespace

// Letters and grams.

Letters WorshipFollower::hangul(std::string_view text) {
    Letters out;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (codepoints::isHangulSyllable(c)) out.push_back(static_cast<char32_t>(c));
    });
    return out;
}

// Spaces and punctuation vanish, so "Oh, my" becomes "ohmy" and its triples "ohm" and "hmy" reach
// across the word boundary.
Letters WorshipFollower::englishLetters(std::string_view text) {
    const std::string lower = text::lowercased(text);
    Letters out;
    for (char c : lower) {
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

GramSet WorshipFollower::triples(std::string_view text) { return grams(englishLetters(text), 3); }

GramSet WorshipFollower::grams(const Letters& letters, int n) {
    // Text shorter than one gram gives an empty set, which also keeps front() and the size
    // arithmetic below from running on too few letters.
    if (n <= 0 || letters.size() < static_cast<std::size_t>(n)) return {};
    // The first letter decides the alphabet for the whole list, so a list must not mix the two.
    const bool syllables = codepoints::isHangulSyllable(static_cast<UChar32>(letters.front()));
    const std::uint64_t base = syllables ? kSyllables : kLatinLetters;
    const char32_t first = syllables ? 0xAC00 : U'a';
    std::vector<GramSet::Code> codes;
    codes.reserve(letters.size() - static_cast<std::size_t>(n) + 1);
    for (std::size_t i = 0; i + static_cast<std::size_t>(n) <= letters.size(); ++i) {
        std::uint64_t code = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
            // The subtraction is unsigned: a letter below first wraps to a huge value, so the one
            // check against base covers both ends.
            const std::uint64_t value = letters[i + k] - first;
            CANTAVO_VERIFY(value < base);  // one alphabet per letter list
            // Reads the gram as a number in the given base, so the order of letters counts. "abc"
            // has the values 0, 1, 2 and goes 0, 1, 1 * 26 + 2 = 28; "acb" goes 0, 2, 2 * 26 + 1 =
            // 53.
            code = code * base + value;
        }
        // Three syllables would not fit 32 bits, so a larger n can fail here.
        CANTAVO_VERIFY(code <= std::numeric_limits<GramSet::Code>::max());
        codes.push_back(static_cast<GramSet::Code>(code));
    }
    return GramSet(std::move(codes));
}

double WorshipFollower::cover(const Head& a, const Head& b) {
    // One language is enough: the better of the two shares counts. It measures how much of a is
    // found in b, so callers put the line first and the heard text second.
    return std::max(share(a.korean, b.korean), share(a.english, b.english));
}

bool WorshipFollower::looped(std::string_view text) {
    // The words are views into this lower-cased copy, so it has to outlive both lists below.
    const std::string lower = text::lowercased(text);
    const std::vector<std::string_view> words = whitespaceWords(lower);
    if (words.size() < 8) return false;
    const std::unordered_set<std::string_view> distinct(words.begin(), words.end());
    // Few different words among many mark a text that goes round in circles: 3 different words in
    // 10 give 0.3 and count as looped, 4 in 10 give 0.4 and do not. Texts under 8 words are never
    // called looped.
    return static_cast<double>(distinct.size()) / static_cast<double>(words.size()) < 0.4;
}

bool WorshipFollower::isLong(const LyricPair& pair, const Settings& settings) {
    const auto letters = static_cast<std::int64_t>(hangul(textOf(pair.korean)).size());
    const auto words = static_cast<std::int64_t>(spaceWords(textOf(pair.english)).size());
    // Either language can make a line long, and a line exactly at the limit is not.
    return letters > settings.longLine || words > settings.longWords;
}

std::optional<Head> WorshipFollower::tail(const LyricPair& pair, const Settings& settings) {
    if (!isLong(pair, settings)) return std::nullopt;
    const Letters letters = hangul(textOf(pair.korean));
    const std::vector<Letters> words = spaceWords(textOf(pair.english));
    // The minimum keeps the subtractions below from going under 0. With a head of 8, a line of 20
    // syllables gives its last 8, and its English side the last max(2, 8 / 2) = 4 words.
    const std::size_t n = std::min(count(settings.head), letters.size());
    const std::size_t w = std::min(headWords(settings.head), words.size());
    Head ending(grams(letters.substr(letters.size() - n), 2), grams(joined(words, words.size() - w, words.size()), 3));
    // An ending that mostly repeats the opening tells nothing new.
    const Head opening(pair, settings.head);
    // One repeating language drops the whole ending. With a head of 8 and 10 syllables, ending and
    // opening overlap by 6: if its pairs all differ, 5 of the ending's 7 are in the opening, 0.71,
    // so there is no tail.
    if (!ending.korean.empty() && share(ending.korean, opening.korean) >= 0.5) return std::nullopt;
    if (!ending.english.empty() && share(ending.english, opening.english) >= 0.5) return std::nullopt;
    return ending;
}

WorshipFollower::Head::Head(const LyricPair& pair, int letters) {
    // Takes the opening of the line: for 8 letters, the first 8 syllables and the first 4 English
    // words. A shorter line gives all it has.
    korean = grams(slice(hangul(textOf(pair.korean)), 0, count(letters)), 2);
    english = grams(joined(spaceWords(textOf(pair.english)), 0, headWords(letters)), 3);
}

Head WorshipFollower::Head::after(const LyricPair& pair, int letters) {
    // The stretch of equal length right behind the opening: for 8 letters, syllables 8 to 15 and
    // words 4 to 7, counted from 0. It is cut out before the grams are made, so no gram spans the
    // cut, and a line that ends with its opening gives two empty sets.
    const std::size_t n = count(letters);
    const std::size_t w = headWords(letters);
    return {grams(slice(hangul(textOf(pair.korean)), n, 2 * n), 2),
            grams(joined(spaceWords(textOf(pair.english)), w, 2 * w), 3)};
}

// Building.

WorshipFollower::WorshipFollower() : WorshipFollower(WorshipPlan{}, Settings{}) {}

WorshipFollower::WorshipFollower(WorshipPlan plan) : WorshipFollower(std::move(plan), Settings{}) {}

WorshipFollower::WorshipFollower(WorshipPlan plan, Settings settings)
    : plan_(std::move(plan)), settings_(settings) {
    build();
}

// Expects empty tables: most of the loops below append, so a second call on the same follower
// would double the entries.
void WorshipFollower::build() {
    const std::size_t songs = plan_.songs.size();
    lines_.resize(songs);
    heads_.resize(songs);
    tails_.resize(songs);
    sectionStarts_.resize(songs);
    lineWords_.resize(songs);
    afterOpening_.resize(songs);
    lookAlikes_.resize(songs);
    distinctWords_.resize(songs);
    pairNumbers_.resize(songs);
    headNumbers_.resize(songs);
    startsSection_.resize(songs);
    longLines_.resize(songs);
    lineOffsets_.resize(songs);

    // Lines with equal pairs have equal heads, so the plan-wide comparisons are made once per
    // different pair.
    std::unordered_map<LyricPair, int> pairNumber;
    std::vector<const LyricPair*> pairs;
    std::vector<Head> pairHeads;
    std::map<Head, int> headNumber;
    std::size_t offset = 0;
    for (std::size_t s = 0; s < songs; ++s) {
        const WorshipSong& song = plan_.songs[s];
        lines_[s] = song.lines();
        const std::vector<WorshipLine>& lines = lines_[s];
        // The number of lines in all songs before this one: songs of 3 and 5 lines give offsets 0
        // and 3, and the next song starts at 8.
        lineOffsets_[s] = offset;
        offset += lines.size();
        std::unordered_map<std::string_view, const WorshipSection*> firstSection;
        // When two sections share a name, try_emplace keeps the first.
        for (const WorshipSection& section : song.sections) firstSection.try_emplace(section.name, &section);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LyricPair& pair = lines[i].pair;
            const auto [found, added] = pairNumber.try_emplace(pair, static_cast<int>(pairs.size()));
            if (added) {
                // Points into lines_[s], which is complete by now and must not change while build
                // still uses pairs.
                pairs.push_back(&pair);
                pairHeads.emplace_back(pair, settings_.head);
            }
            const int number = found->second;
            pairNumbers_[s].push_back(number);
            // Taken only after the emplace_back above, which may move all heads to new storage.
            const Head& head = pairHeads[static_cast<std::size_t>(number)];
            heads_[s].push_back(head);
            // Different pairs can share a head number: two lines with the same opening grams but
            // different endings get two pair numbers and one head number.
            headNumbers_[s].push_back(headNumber.try_emplace(head, static_cast<int>(headNumber.size())).first->second);
            tails_[s].push_back(tail(pair, settings_));
            longLines_[s].push_back(isLong(pair, settings_));
            lineWords_[s].emplace_back(grams(hangul(textOf(pair.korean)), 2), triples(textOf(pair.english)));

            // A section sung twice in a row starts again where its first pair comes back.
            const auto section = firstSection.find(lines[i].section);
            const bool start = i == 0 || lines[i].section != lines[i - 1].section ||
                               (section != firstSection.end() && !section->second->pairs.empty() &&
                                pair == section->second->pairs.front());
            startsSection_[s].push_back(start);
            if (start) sectionStarts_[s].push_back(static_cast<int>(i));
        }
    }

    // Whether each different pair's opening is shared by a line of another pair, anywhere in the
    // plan.
    std::vector<std::optional<Head>> pairAfter(pairs.size());
    for (std::size_t d = 0; d < pairs.size(); ++d) {
        for (std::size_t e = 0; e < pairs.size(); ++e) {
            // One other pair that holds at least 0.6 of this opening settles the matter, hence the
            // break. Where the line has nothing behind its opening, the entry stays unset.
            if (e == d || cover(pairHeads[d], pairHeads[e]) < 0.6) continue;
            Head after = Head::after(*pairs[d], settings_.head);
            if (!after.korean.empty() || !after.english.empty()) pairAfter[d] = std::move(after);
            break;
        }
    }

    for (std::size_t s = 0; s < songs; ++s) {
        const std::vector<WorshipLine>& lines = lines_[s];
        const std::size_t n = lines.size();
        for (std::size_t i = 0; i < n; ++i) {
            afterOpening_[s].push_back(pairAfter[static_cast<std::size_t>(pairNumbers_[s][i])]);
        }
        lookAlikes_[s].resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (pairNumbers_[s][i] == pairNumbers_[s][j]) continue;
                // The smaller of the two directions must pass, so a short opening contained in a
                // longer one is not enough: 3 grams all found among 9 give 1.0 and 0.33, which
                // counts as 0.33.
                const double opening = std::min(cover(heads_[s][i], heads_[s][j]), cover(heads_[s][j], heads_[s][i]));
                if (opening < settings_.lookAlikeOpening) continue;
                const double whole =
                    std::min(cover(lineWords_[s][i], lineWords_[s][j]), cover(lineWords_[s][j], lineWords_[s][i]));
                // Lines that agree in 0.9 or more of all their grams both ways are left out, since
                // hardly a word would be left to tell them apart.
                if (whole < 0.9) lookAlikes_[s][i].push_back(static_cast<int>(j));
            }
        }

        distinctWords_[s].resize(n);
        std::vector<std::optional<std::pair<std::set<Letters>, std::set<Letters>>>> words(n);
        // Word sets are built on first use and kept, because only lines with look-alikes need
        // them. The list has its full size from the start, so the references handed out stay
        // valid.
        const auto wordsOf = [&](std::size_t i) -> const std::pair<std::set<Letters>, std::set<Letters>>& {
            if (!words[i]) words[i].emplace(koreanWords(textOf(lines[i].pair.korean)), englishWords(textOf(lines[i].pair.english)));
            return *words[i];
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (lookAlikes_[s][i].empty()) continue;
            std::set<Letters> otherKorean;
            std::set<Letters> otherEnglish;
            GramSet otherKoreanGrams;
            GramSet otherEnglishGrams;
            for (int o : lookAlikes_[s][i]) {
                const auto& [korean, english] = wordsOf(static_cast<std::size_t>(o));
                otherKorean.insert(korean.begin(), korean.end());
                otherEnglish.insert(english.begin(), english.end());
                otherKoreanGrams = otherKoreanGrams.with(lineWords_[s][static_cast<std::size_t>(o)].korean);
                otherEnglishGrams = otherEnglishGrams.with(lineWords_[s][static_cast<std::size_t>(o)].english);
            }
            const auto& [korean, english] = wordsOf(i);
            std::vector<Head>& own = distinctWords_[s][i];
            for (const Letters& word : korean) {
                // A word must pass two filters: no look-alike may have it as a word, and the grams
                // that occur anywhere in a look-alike are taken out of it. A word with no grams
                // left is of no use and is dropped.
                if (otherKorean.count(word) != 0) continue;
                GramSet rest = grams(word, 2).without(otherKoreanGrams);
                if (!rest.empty()) own.emplace_back(std::move(rest), GramSet{});
            }
            for (const Letters& word : english) {
                if (otherEnglish.count(word) != 0) continue;
                // If the line has "grace" and a look-alike has "place", the shared triple "ace"
                // goes and "gra" and "rac" remain, unless the look-alike has those elsewhere.
                GramSet rest = grams(word, 3).without(otherEnglishGrams);
                // Each word becomes a Head of its own with the other language empty. An empty set
                // has a share of 0, so cover then depends on this word alone.
                if (!rest.empty()) own.emplace_back(GramSet{}, std::move(rest));
            }
        }
    }
}

bool WorshipFollower::isInPlan(Position position) const {
    // The order of the tests matters: the song is checked before lineCount is asked about it, and
    // negative numbers are turned away before the casts would make them huge.
    return position.song >= 0 && static_cast<std::size_t>(position.song) < lines_.size() && position.line >= 0 &&
           static_cast<std::size_t>(position.line) < lineCount(position.song);
}

// Heard windows.

WorshipFollower::ReadWindow WorshipFollower::read(const HeardWindow& window) {
    ReadWindow out;
    out.hangul = hangul(window.korean);
    out.koreanLooped = looped(window.korean);
    out.englishWords = spaceWords(window.english);
    // This count splits at any white space, while englishWords splits at U+0020 only: "a", a tab
    // and "b" make one piece with the letters "ab" but two words here.
    out.englishWhitespaceWords = whitespaceWords(window.english).size();
    out.englishLooped = looped(window.english);
    return out;
}

bool WorshipFollower::koreanCounts(const HeardWindow& window, const ReadWindow& read) const {
    // A decode counts from the lowest accepted log probability upwards, that value included, and
    // only if its text does not loop.
    return window.koreanLogprob >= settings_.minLogprob && !read.koreanLooped;
}

bool WorshipFollower::englishCounts(const HeardWindow& window, const ReadWindow& read) const {
    return window.englishLogprob >= settings_.minLogprob && !read.englishLooped;
}

void WorshipFollower::append(const HeardWindow& window) {
    // The two lists run in parallel: entry i of readWindows_ is the parsed form of entry i of
    // windows_, so they must grow and shrink together.
    windows_.push_back(window);
    readWindows_.push_back(read(window));
}

Head WorshipFollower::heardRead(const std::vector<std::pair<const HeardWindow*, const ReadWindow*>>& windows,
                                int longer) const {
    const std::int64_t least = longer;
    Letters korean;
    Letters english;
    for (const auto& [window, read] : windows) {
        // A window adds its Korean only with more than 2 * longer syllables and its English only
        // with more than longer words: for 3, at least 7 syllables or 4 words. With 0, any text
        // with content will do. The 64-bit type keeps the doubling from overflowing.
        if (koreanCounts(*window, *read) && static_cast<std::int64_t>(read->hangul.size()) > 2 * least) {
            // Letters of successive windows are run together before the grams are made, so a
            // phrase cut by a window's edge still yields the gram across the seam. The windows
            // must therefore come in order.
            korean += read->hangul;
        }
        if (englishCounts(*window, *read) && static_cast<std::int64_t>(read->englishWords.size()) > least) {
            english += joined(read->englishWords, 0, read->englishWords.size());
        }
    }
    return {grams(korean, 2), grams(english, 3)};
}

Head WorshipFollower::heard(const std::vector<HeardWindow>& windows, int longer) const {
    std::vector<ReadWindow> reads;
    reads.reserve(windows.size());
    for (const HeardWindow& window : windows) reads.push_back(read(window));
    std::vector<std::pair<const HeardWindow*, const ReadWindow*>> both;
    // The pointers are taken once reads is full, and both lists outlive the call below.
    for (std::size_t i = 0; i < windows.size(); ++i) both.emplace_back(&windows[i], &reads[i]);
    return heardRead(both, longer);
}

bool WorshipFollower::matchesHeard(const Head& heard) const {
    for (const std::vector<Head>& song : heads_) {
        for (const Head& head : song) {
            // Asks how much of the line's opening was heard, so a long stretch of heard text does
            // not lower the score.
            if (cover(head, heard) >= settings_.singing) return true;
        }
    }
    return false;
}

bool WorshipFollower::matchesLine(const std::vector<HeardWindow>& windows) const {
    return matchesHeard(heard(windows, 0));
}

bool WorshipFollower::talksRead(const HeardWindow& window, const ReadWindow& read) const {
    // Talk is text that counts, is long enough and matches no line's opening. With talkLetters at
    // 12 that takes 12 syllables or max(2, 12 / 2) = 6 English words; a window with less in both
    // languages is not called talk.
    const bool korean = koreanCounts(window, read) &&
                        static_cast<std::int64_t>(read.hangul.size()) >= static_cast<std::int64_t>(settings_.talkLetters);
    const bool english = englishCounts(window, read) && static_cast<std::int64_t>(read.englishWhitespaceWords) >=
                                                            std::max(2, settings_.talkLetters / 2);
    if (!korean && !english) return false;
    // Both languages are compared here, even if only one was long enough, so a short match in the
    // other still makes it singing.
    return !matchesHeard(heardRead({{&window, &read}}, 0));
}

bool WorshipFollower::talks(const HeardWindow& window) const { return talksRead(window, read(window)); }

// Holds.

void WorshipFollower::noteHolds(double now) {
    // First ends holds that have lost their ground, then opens new ones. The order lets a song
    // whose old sighting was replaced in the same step report a Dropped followed by a Held.
    for (auto held = holdLog_.begin(); held != holdLog_.end();) {
        const int song = held->first;
        bool stays = false;
        // Sightings are sorted by song first, so starting at the lowest possible line number
        // visits exactly this song's entries.
        for (auto look = firstLooks_.lower_bound({song, std::numeric_limits<int>::min()});
             look != firstLooks_.end() && look->first.song == song; ++look) {
            // The hold stands while the sighting that opened it is still there, or another of the
            // same song dates from before now.
            if (look->second.known == held->second.known || look->second.at < now) stays = true;
        }
        if (stays) {
            ++held;
        } else {
            holdEvents_.emplace_back(Dropped{song, now - held->second.at, false});
            held = holdLog_.erase(held);
        }
    }
    for (auto look = firstLooks_.begin(); look != firstLooks_.end();) {
        const int song = look->first.song;
        auto best = look;
        for (; look != firstLooks_.end() && look->first.song == song; ++look) {
            // The strict comparison keeps the first line when two score the same.
            if (look->second.r > best->second.r) best = look;
        }
        // The inner loop has already moved look to the next song, so skipping here can't stall the
        // outer loop. A song with an open hold gets no second Held.
        if (holdLog_.count(song) != 0) continue;
        holdEvents_.emplace_back(Held{best->first, best->second.r});
        holdLog_[song] = {now, best->second.known};
    }
}

std::vector<WorshipFollower::HoldEvent> WorshipFollower::takeHoldEvents() {
    std::vector<HoldEvent> out;
    // The swap leaves the list empty, so each event is handed out once, in the order it arose.
    out.swap(holdEvents_);
    return out;
}

// The operator's moves and plan edits.

void WorshipFollower::set(Position shown, double now) {
    CANTAVO_VERIFY(isInPlan(shown));
    if (!isInPlan(shown)) return;
    // Read before any field changes, since shown() depends on position_, resting_, ahead_ and
    // heldBack_. The this-> is needed because the parameter hides the method.
    if (const auto onScreen = this->shown(); onScreen && *onScreen != shown) {
        // Keeps the text of the line and not its place, so it stays right when a plan edit shifts
        // the song numbers.
        leftPair_ = lines_[static_cast<std::size_t>(onScreen->song)][static_cast<std::size_t>(onScreen->line)].pair;
        leftAt_ = now;
    }
    listeningSong_ = shown.song;
    // Ends every open hold with the flag for the operator, before the log is cleared; otherwise
    // its Held event would have no matching Dropped.
    for (const auto& [song, start] : holdLog_) holdEvents_.emplace_back(Dropped{song, now - start.at, true});
    holdLog_.clear();
    // The sightings go too, or the next noteHolds would open the same holds again.
    firstLooks_.clear();
    // Compares with the old position, so it must stand before the assignment. A move within the
    // song leaves its start time alone.
    if (!position_ || position_->song != shown.song) songSince_ = now;
    position_ = shown;
    // With this set, shown() gives exactly the operator's line and adds no advance.
    heldBack_ = true;
    ahead_ = false;
    returned_ = false;
    lastReason_ = Reason::byOperator();
    since_ = now;
    lastSung_ = now;
    resting_ = false;
    restingOnTalk_ = false;
    talkFrom_.reset();
}

WorshipFollower WorshipFollower::moved(const WorshipPlan& plan, int index) const {
    // An index equal to the number of songs is allowed and means that the new song was added at
    // the end.
    CANTAVO_VERIFY(index >= 0 && static_cast<std::size_t>(index) <= plan_.songs.size() &&
                   plan.songs.size() == plan_.songs.size() + 1);
    // The constructor builds every table afresh for the new plan, so only running state is copied
    // below. A new state field must be added to this list, or a plan edit resets it.
    WorshipFollower out(plan, settings_);
    // With a song inserted at 2, songs 0 and 1 keep their numbers and song 2 becomes 3.
    const auto shifted = [index](int song) { return song >= index ? song + 1 : song; };
    const auto shiftedPosition = [&](Position p) { return Position{shifted(p.song), p.line}; };

    out.leftPair_ = leftPair_;
    out.leftAt_ = leftAt_;
    if (listeningSong_) out.listeningSong_ = shifted(*listeningSong_);
    out.songSince_ = songSince_;
    out.windows_ = windows_;
    out.readWindows_ = readWindows_;
    for (const auto& [position, look] : firstLooks_) {
        // Only a plan that is not this plan with one song inserted leaves a sighting outside it.
        if (out.isInPlan(shiftedPosition(position))) out.firstLooks_.emplace(shiftedPosition(position), look);
    }
    // Events not yet collected name songs too, so they are rewritten with the new numbers and stay
    // in order.
    for (const HoldEvent& event : holdEvents_) {
        if (const auto* held = std::get_if<Held>(&event)) {
            out.holdEvents_.emplace_back(Held{shiftedPosition(held->position), held->r});
        } else if (const auto* taken = std::get_if<Taken>(&event)) {
            out.holdEvents_.emplace_back(Taken{shiftedPosition(taken->position), taken->after});
        } else {
            // Whatever is neither Held nor Taken is read as Dropped; std::get throws on any other
            // type, so a further kind of event needs its own branch.
            const auto& dropped = std::get<Dropped>(event);
            out.holdEvents_.emplace_back(Dropped{shifted(dropped.song), dropped.after, dropped.byOperator});
        }
    }
    for (const auto& [song, start] : holdLog_) out.holdLog_.emplace(shifted(song), start);
    // A position that does not fit the new plan is left unset, and shown() then gives nothing.
    if (position_ && out.isInPlan(shiftedPosition(*position_))) out.position_ = shiftedPosition(*position_);
    out.lastReason_ = lastReason_;
    out.since_ = since_;
    out.lastSung_ = lastSung_;
    out.resting_ = resting_;
    out.singingNow_ = singingNow_;
    out.heldBack_ = heldBack_;
    out.ahead_ = ahead_;
    out.aheadAt_ = aheadAt_;
    out.returned_ = returned_;
    out.unlistedSince_ = unlistedSince_;
    out.unlisted_ = unlisted_;
    out.restingOnTalk_ = restingOnTalk_;
    out.talkFrom_ = talkFrom_;
    out.talkLast_ = talkLast_;
    out.stepped_ = stepped_;
    return out;
}

std::vector<WorshipFollower::LookAlikeLine> WorshipFollower::lookAlikeLines(int song) const {
    CANTAVO_VERIFY(song >= 0 && static_cast<std::size_t>(song) < lines_.size());
    if (song < 0 || static_cast<std::size_t>(song) >= lines_.size()) return {};
    const auto s = static_cast<std::size_t>(song);
    std::vector<LookAlikeLine> out;
    for (std::size_t i = 0; i < lines_[s].size(); ++i) {
        // Pairs each line's look-alikes with the number of its words that still have grams of
        // their own; 0 means no such word tells it from them.
        out.push_back({lookAlikes_[s][i], static_cast<int>(distinctWords_[s][i].size())});
    }
    return out;
}

std::optional<WorshipFollower::Position> WorshipFollower::shown() const {
    if (!position_ || resting_) return std::nullopt;
    const auto last = static_cast<std::int64_t>(lineCount(position_->song)) - 1;
    std::int64_t line = position_->line;
    if (ahead_ && !heldBack_) line += settings_.advance;
    return Position{position_->song, static_cast<int>(std::clamp<std::int64_t>(line, 0, last))};
}

}  // namespace cantavo
