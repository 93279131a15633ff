#include "songs/SongImportWordCheck.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "songs/CheckNotes.h"
#include "songs/SongCrossCheck.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo::SongImport {
namespace {

using checknotes::joined;
using checknotes::split;

constexpr std::string_view kWordNoteStart = checknotes::kStartOfItems;
constexpr std::string_view kBareNote = "(check the next line)";

// No dictionary holds a word this long (Hunspell stops at 100 bytes): such a word is named at once,
// without the trials that would each build and look up another copy of it.
constexpr std::size_t kLongestWord = 100;

constexpr RegexOptions kOutside{.timeLimit = Regex::kOutsideTimeLimit};

// The words of a text: each a letter followed by letters, apostrophes and hyphens, the pattern
// [\p{L}][\p{L}'’\-]* matched from left to right. Read by hand, since it is the check's hottest
// step and the pattern's matches can be found in one pass: every word ends where a character that
// is none of those follows, and the next begins at the next letter. An ill-formed byte is U+FFFD,
// no letter.
std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::optional<std::size_t> start;
    const auto length = static_cast<std::size_t>(codepoints::readableLength(text));
    for (std::size_t at = 0; at < length;) {
        const auto scalar = codepoints::scalarAt(text, at);
        const bool letter = u_isalpha(scalar.value) != 0;
        if (start) {
            if (!letter && scalar.value != '\'' && scalar.value != U'’' && scalar.value != '-') {
                words.push_back(text.substr(*start, at - *start));
                start.reset();
            }
        }
        if (!start && letter) start = at;
        at = scalar.end;
    }
    if (start) words.push_back(text.substr(*start, length - *start));
    return words;
}

// A run of non-space characters with a digit, a symbol, a lone Korean consonant or vowel letter,
// or a Chinese character: no lyric word, whatever a dictionary says of its letters.
const Regex& oddTokenPattern() {
    static const Regex pattern(R"(\S*[\d/*#@~+=<>\[\]{}|_^\\%$&ㄱ-ㅎㅏ-ㅣ\p{Han}]\S*)", kOutside);
    return pattern;
}

// Lyrics come from scans, pages and other churches: a pattern that runs out of work on a line
// reads as no match there.
std::vector<Regex::Match> matchesIn(const Regex& pattern, std::string_view text) {
    try {
        return pattern.allMatches(text);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

std::string withoutMatches(const Regex& pattern, const std::string& text) {
    try {
        return pattern.replaceAll(text, "");
    } catch (const Regex::TimedOut&) {
        return text;
    }
}

// Whether the text may hold an odd token: only a digit, a symbol of the pattern's or a character
// outside ASCII makes one.
bool mayHoldOddToken(std::string_view text) {
    constexpr std::string_view symbols = "0123456789/*#@~+=<>[]{}|_^\\%$&";
    return std::any_of(text.begin(), text.end(), [&](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || symbols.find(c) != std::string_view::npos;
    });
}

// Every repeat mark counts with a digit from 2 to 8.
bool mayHoldRepeatMark(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '2' && c <= '8'; });
}

bool isAlwaysDoubtful(std::string_view plain) {
    static const std::array<std::string_view, 4> words{"Ill", "Il", "Im", "Ive"};
    return std::find(words.begin(), words.end(), plain) != words.end();
}

bool isContractionEnding(std::string_view ending) {
    static const std::array<std::string_view, 7> endings{"s", "t", "ll", "ve", "re", "d", "m"};
    return std::find(endings.begin(), endings.end(), ending) != endings.end();
}

// Whether the character, lower-cased, is r, n or l (no other letter lower-cases to one of them).
bool isElisionConsonant(std::string_view character) {
    if (character.size() != 1) return false;
    const char c = static_cast<char>(character[0] | 0x20);
    return c == 'r' || c == 'n' || c == 'l';
}

// The lines of a text cut at "\n", as views into it.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return lines;
        at = end + 1;
    }
}

std::string replaced(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = text.find(what, at);
        if (found == std::string_view::npos) return out.append(text.substr(at));
        out.append(text.substr(at, found - at)).append(with);
        at = found + what.size();
    }
}

// The text without apostrophes and hyphens at either end.
std::string_view trimmedOfMarks(std::string_view text) {
    return codepoints::trimmedWhere(text, [](UChar32 c) { return c == '\'' || c == U'’' || c == '-'; });
}

// Whether a text holds a word, in time linear in the word however long the text grows: a suffix
// automaton of the text, which is only ever added to.
class SubstringIndex {
public:
    SubstringIndex() { states_.push_back({0, -1, -1}); }

    void add(std::string_view text) {
        for (const char c : text) extend(static_cast<unsigned char>(c));
    }

    bool holds(std::string_view word) const {
        std::int32_t state = 0;
        for (const char c : word) {
            state = next(state, static_cast<unsigned char>(c));
            if (state < 0) return false;
        }
        return true;
    }

private:
    struct State {
        std::int32_t length;
        std::int32_t link;
        std::int32_t firstEdge;
    };
    struct Edge {
        unsigned char byte;
        std::int32_t target;
        std::int32_t nextEdge;
    };

    State& at(std::int32_t s) { return states_[static_cast<std::size_t>(s)]; }
    const State& at(std::int32_t s) const { return states_[static_cast<std::size_t>(s)]; }
    Edge& edge(std::int32_t e) { return edges_[static_cast<std::size_t>(e)]; }
    const Edge& edge(std::int32_t e) const { return edges_[static_cast<std::size_t>(e)]; }

    std::int32_t edgeOf(std::int32_t state, unsigned char byte) const {
        for (std::int32_t e = at(state).firstEdge; e >= 0; e = edge(e).nextEdge) {
            if (edge(e).byte == byte) return e;
        }
        return -1;
    }
    std::int32_t next(std::int32_t state, unsigned char byte) const {
        const std::int32_t e = edgeOf(state, byte);
        return e < 0 ? -1 : edge(e).target;
    }
    void addEdge(std::int32_t from, unsigned char byte, std::int32_t to) {
        edges_.push_back({byte, to, at(from).firstEdge});
        at(from).firstEdge = static_cast<std::int32_t>(edges_.size() - 1);
    }

    void extend(unsigned char byte) {
        const auto current = static_cast<std::int32_t>(states_.size());
        const std::int32_t length = at(last_).length + 1;
        states_.push_back({length, -1, -1});
        std::int32_t p = last_;
        while (p >= 0 && edgeOf(p, byte) < 0) {
            addEdge(p, byte, current);
            p = at(p).link;
        }
        if (p < 0) {
            at(current).link = 0;
        } else if (const std::int32_t q = next(p, byte); at(p).length + 1 == at(q).length) {
            at(current).link = q;
        } else {
            const auto clone = static_cast<std::int32_t>(states_.size());
            const State copied{at(p).length + 1, at(q).link, -1};
            states_.push_back(copied);
            for (std::int32_t e = at(q).firstEdge; e >= 0; e = edge(e).nextEdge) {
                const Edge original = edge(e);
                addEdge(clone, original.byte, original.target);
            }
            for (; p >= 0; p = at(p).link) {
                const std::int32_t e = edgeOf(p, byte);
                if (e < 0 || edge(e).target != q) break;
                edge(e).target = clone;
            }
            at(q).link = clone;
            at(current).link = clone;
        }
        last_ = current;
    }

    std::vector<State> states_;
    std::vector<Edge> edges_;
    std::int32_t last_ = 0;
};

// The words of one line to name in its note, in order, each once. Whether an entry holds a word is
// a search of the entries (each followed by a line break, which no word or token holds) while they
// are short, and a look-up in their index once a hostile line has made them long.
class LineList {
public:
    bool holdsWithin(std::string_view word) {
        if (written_.size() <= kSearchedUpTo) return written_.find(word) != std::string::npos;
        if (!index_) index_.emplace();
        index_->add(std::string_view(written_).substr(indexed_));
        indexed_ = written_.size();
        return index_->holds(word);
    }
    // An odd token, unless the same token is on the list.
    void addToken(std::string token) {
        if (!tokens_.insert(token).second) return;
        add(std::move(token));
    }
    // A word no entry holds.
    void add(std::string entry) {
        written_.append(entry).push_back('\n');
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() && { return std::move(entries_); }

private:
    static constexpr std::size_t kSearchedUpTo = 4096;
    std::vector<std::string> entries_;
    std::unordered_set<std::string> tokens_;
    std::string written_;
    std::optional<SubstringIndex> index_;
    std::size_t indexed_ = 0;
};

enum class Verdict { right, named, mended };

// One word of a line: right, named, or mended into `form` (written in place of every occurrence).
Verdict judged(std::string_view word, const std::string& plain, const KnownWord& known, bool again,
               std::string& form) {
    if (word.size() > kLongestWord) return Verdict::named;
    if (plain.find('-') != std::string::npos) {
        std::vector<std::string> pieces;
        for (auto& piece : split(plain, "-")) {
            if (!piece.empty()) pieces.push_back(std::move(piece));
        }
        if (std::all_of(pieces.begin(), pieces.end(), [&](const std::string& p) { return known(p); })) {
            return Verdict::right;
        }
        form = joined(pieces, "");
        return known(form) ? Verdict::mended : Verdict::named;
    }
    const std::size_t apostrophe = plain.rfind('\'');
    if (apostrophe == std::string::npos) {
        const bool doubtful = isAlwaysDoubtful(plain) || !(known(plain) || known("'" + plain));
        if (!doubtful) return Verdict::right;
        if (!again) {
            if (auto mended = elided(word, known)) {
                form = std::move(*mended);
                return Verdict::mended;
            }
        }
        return Verdict::named;
    }
    if (isContractionEnding(text::lowercased(std::string_view(plain).substr(apostrophe + 1))) && known(plain)) {
        return Verdict::right;
    }
    if (text::graphemeCount(plain) < 4) return Verdict::named;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (known(replaced(plain, "'", std::string(1, letter)))) return Verdict::right;
    }
    return Verdict::named;
}

// The words of the line to name; the line itself takes the mends.
std::vector<std::string> namedIn(std::string& line, const KnownWord& known, bool again) {
    std::string toCheck = WorshipLyrics::withoutRepeatNote(line);
    if (mayHoldRepeatMark(toCheck)) toCheck = withoutMatches(WorshipLyrics::repeatMark(), toCheck);
    LineList list;
    if (again && mayHoldOddToken(toCheck)) {
        for (const auto& token : matchesIn(oddTokenPattern(), toCheck)) list.addToken(token.text());
    }
    // A word met again on the line gets the same verdict; a mend is written again only when the
    // line changed since (so a long line of one misread word is not rewritten at every word).
    struct Seen {
        Verdict verdict;
        std::string form;
        std::size_t mendsAfter = 0;
    };
    std::unordered_map<std::string, Seen> seen;
    std::size_t mends = 0;
    for (const std::string_view match : wordsOf(toCheck)) {
        const std::string word(trimmedOfMarks(match));
        if (word.empty()) continue;
        if (list.holdsWithin(word)) continue;
        auto found = seen.find(word);
        if (found == seen.end()) {
            Seen verdict{Verdict::right, {}, 0};
            verdict.verdict = judged(word, replaced(word, "’", "'"), known, again, verdict.form);
            found = seen.emplace(word, std::move(verdict)).first;
        } else if (found->second.verdict == Verdict::mended && found->second.mendsAfter == mends) {
            continue;
        }
        switch (found->second.verdict) {
            case Verdict::right:
                break;
            case Verdict::named:
                list.add(word);
                break;
            case Verdict::mended: {
                std::string mended = replaced(line, word, found->second.form);
                if (mended != line) {
                    line = std::move(mended);
                    ++mends;
                }
                found->second.mendsAfter = mends;
                break;
            }
        }
    }
    return std::move(list).entries();
}

bool isNoteLine(std::string_view trimmed) { return checknotes::isNote(trimmed); }

// Writes the word note of a line's named words, merged with the word note written just above.
void writeNote(std::vector<std::string>& out, std::vector<std::string> named) {
    if (!out.empty() && out.back() == kBareNote) out.pop_back();
    std::vector<std::string> cross;
    // A lyric line that happens to begin like a note is no note: only a whole note is taken back.
    if (!out.empty() && out.back().starts_with(kWordNoteStart) && out.back().ends_with(')') &&
        !aboutTheSong(out.back())) {
        const std::string above = std::move(out.back());
        out.pop_back();
        cross = SongCrossCheck::crossItems(above);
        std::vector<std::string> old;
        // Without cross items the note is its own words.
        if (const auto words = cross.empty() ? std::optional<std::string>(above) : SongCrossCheck::withoutCross(above)) {
            const auto characters = text::graphemes(*words);
            if (characters.size() > 23) {
                const auto from = static_cast<std::size_t>(characters[22].data() - words->data());
                const auto to = static_cast<std::size_t>(characters.back().data() - words->data());
                old = split(std::string_view(*words).substr(from, to - from), ", ");
            }
        }
        const std::unordered_set<std::string> now(named.begin(), named.end());
        std::vector<std::string> merged;
        for (auto& word : old) {
            if (!now.count(word)) merged.push_back(std::move(word));
        }
        merged.insert(merged.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
        std::unordered_set<std::string> crossWords;
        for (const auto& item : cross) crossWords.insert(item.substr(0, item.find(", ")));
        named.clear();
        for (auto& word : merged) {
            if (!crossWords.count(word)) named.push_back(std::move(word));
        }
    }
    named.insert(named.end(), cross.begin(), cross.end());
    out.push_back(std::string(kWordNoteStart) + joined(named, ", ") + ")");
}

}  // namespace

std::string spellChecked(std::string_view lyrics, const KnownWord& known, bool again) {
    const std::string text = replaced(replaced(lyrics, "\r\n", "\n"), "\r", "\n");
    const std::vector<std::string_view> lines = linesOf(text);
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string_view line : lines) {
        const std::string_view trimmed = codepoints::trimmedWhere(line, [](UChar32 c) { return u_isUWhiteSpace(c); });
        if (again && isNoteLine(trimmed) && !aboutTheSong(trimmed)) {
            // An earlier word note: its words are found anew below, its cross items stay.
            const auto cross = SongCrossCheck::crossItems(trimmed);
            if (!cross.empty()) out.push_back(std::string(kWordNoteStart) + joined(cross, ", ") + ")");
            continue;
        }
        if (trimmed.empty() || (trimmed.starts_with('(') && trimmed.ends_with(')')) ||
            PastedSong::plainLabel(trimmed)) {
            out.emplace_back(line);
            continue;
        }
        std::string checked(line);
        auto named = namedIn(checked, known, again);
        if (!named.empty()) writeNote(out, std::move(named));
        out.push_back(std::move(checked));
    }
    return joined(out, "\n");
}

std::optional<std::string> elided(std::string_view word, const KnownWord& known) {
    if (word.size() > kLongestWord || word.find_first_of("rnlRNL") == std::string_view::npos) return std::nullopt;
    const auto characters = text::graphemes(word);
    if (characters.size() < 4) return std::nullopt;
    for (const auto character : characters) {
        if (!u_isalpha(codepoints::scalarAt(character, 0).value)) return std::nullopt;
    }
    std::optional<std::string> candidate;
    for (std::size_t i = 2; i < characters.size(); ++i) {
        if (!isElisionConsonant(characters[i])) continue;
        const std::size_t at = static_cast<std::size_t>(characters[i].data() - word.data());
        const std::string_view before = word.substr(0, at);
        const std::string_view after = word.substr(at);
        const auto with = [&](std::string_view inserted) {
            return std::string(before).append(inserted).append(after);
        };
        if (!known(with("e")) && !known(with("o"))) continue;
        if (candidate) return std::nullopt;
        candidate = with("'");
    }
    return candidate;
}

namespace {

using Block = std::vector<std::string>;

std::vector<Block> blocksOf(std::string_view text) {
    std::vector<Block> blocks;
    for (const auto& piece : split(text, "\n\n")) {
        Block block;
        for (const auto& line : split(piece, "\n")) {
            std::string kept = text::trimmedBlanks(line);
            if (!kept.empty()) block.push_back(std::move(kept));
        }
        if (!block.empty()) blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace

std::string withFound(std::string_view found, std::string_view page, std::string_view note) {
    std::vector<Block> korean;
    for (auto& block : blocksOf(found)) {
        Block kept;
        for (auto& line : block) {
            if (WorshipLyrics::isKorean(line)) kept.push_back(std::move(line));
        }
        if (!kept.empty()) korean.push_back(std::move(kept));
    }
    if (korean.empty()) return std::string(page);
    const auto pageBlocks = blocksOf(page);
    bool sameShape = korean.size() == pageBlocks.size();
    for (std::size_t i = 0; sameShape && i < korean.size(); ++i) sameShape = korean[i].size() == pageBlocks[i].size();
    std::vector<Block> blocks;
    if (sameShape) {
        for (std::size_t i = 0; i < korean.size(); ++i) {
            Block both;
            for (std::size_t j = 0; j < korean[i].size(); ++j) {
                both.push_back(korean[i][j]);
                both.push_back(pageBlocks[i][j]);
            }
            blocks.push_back(std::move(both));
        }
    } else {
        blocks = std::move(korean);
        blocks.insert(blocks.end(), pageBlocks.begin(), pageBlocks.end());
    }
    std::vector<std::string> texts;
    for (const auto& block : blocks) texts.push_back(joined(block, "\n"));
    return std::string(note) + "\n" + joined(texts, "\n\n");
}

}  // namespace cantavo::SongImport
