#include "songs/SongSearch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "core/Check.h"
#include "core/CodePoints.h"
#include "core/IcuText.h"
#include "core/Text.h"
#include "songs/SongImport.h"
#include "worship/songs/PastedSong.h"
#include "worship/songs/SongText.h"
#include "worship/songs/WorshipLyrics.h"

namespace cantavo::SongSearch {
namespace {

constexpr char32_t kFirstSyllable = 0xAC00;

bool isSyllable(char32_t c) { return codepoints::isHangulSyllable(static_cast<UChar32>(c)); }
bool isCompatibilityConsonant(char32_t c) { return c >= 0x3131 && c <= 0x314E; }

// For each final index 1 to 27: the final that stays on the syllable and the initial index of the
// consonant that moves on to the next syllable.
struct Split {
    int stays;
    int moves;
};
// Initial indexes: ㄱ 0, ㄲ 1, ㄴ 2, ㄷ 3, ㄸ 4, ㄹ 5, ㅁ 6, ㅂ 7, ㅃ 8, ㅅ 9, ㅆ 10, ㅇ 11, ㅈ 12, ㅉ 13,
// ㅊ 14, ㅋ 15, ㅌ 16, ㅍ 17, ㅎ 18.
constexpr std::array<Split, 28> kSplits{{
    {0, 0},   // no final
    {0, 0},   // ㄱ
    {0, 1},   // ㄲ
    {1, 9},   // ㄳ: ㄱ stays, ㅅ moves
    {0, 2},   // ㄴ
    {4, 12},  // ㄵ
    {4, 18},  // ㄶ
    {0, 3},   // ㄷ
    {0, 5},   // ㄹ
    {8, 0},   // ㄺ
    {8, 6},   // ㄻ
    {8, 7},   // ㄼ
    {8, 9},   // ㄽ
    {8, 16},  // ㄾ
    {8, 17},  // ㄿ
    {8, 18},  // ㅀ
    {0, 6},   // ㅁ
    {0, 7},   // ㅂ
    {17, 9},  // ㅄ
    {0, 9},   // ㅅ
    {0, 10},  // ㅆ
    {0, 11},  // ㅇ
    {0, 12},  // ㅈ
    {0, 14},  // ㅊ
    {0, 15},  // ㅋ
    {0, 16},  // ㅌ
    {0, 17},  // ㅍ
    {0, 18},  // ㅎ
}};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<int> consonantIndex(const Character& c) {
    const auto& list = consonants();
    const auto* at = std::find(list.begin(), list.end(), c.key);
    if (c.key == 0 || at == list.end()) return std::nullopt;
    return static_cast<int>(at - list.begin());
}

Character consonantCharacter(int index) {
    const char32_t c = consonants()[static_cast<std::size_t>(index)];
    return Character{c, c, {}};
}

// Whether a blank scalar at [start, end) of the text is a character of its own: one that joins
// what follows (a combining mark, a spacing mark, a joiner) or what comes before (a prepended
// mark) makes a different character with it.
bool standsAlone(std::string_view text, std::size_t start, std::size_t end) {
    if (end < text.size()) {
        const auto next = codepoints::scalarAt(text, end);
        const auto kind = u_getIntPropertyValue(next.value, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK) return false;
    }
    if (start > 0) {
        const auto previous = codepoints::scalarBefore(text, start);
        if (u_getIntPropertyValue(previous.value, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
    }
    return true;
}

// The text with every LINE SEPARATOR read as a space.
std::string spaced(std::string_view text) {
    static constexpr std::string_view kSeparator = "\u2028";
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(kSeparator); at != std::string_view::npos; at = text.find(kSeparator, from)) {
        out.append(text, from, at - from);
        out += ' ';
        from = at + kSeparator.size();
    }
    out.append(text, from);
    return out;
}

// The folded bytes of a text: case-folded as the user's locale folds, then decomposed.
std::string folded(std::string_view text) { return text::nfd(text::caseFoldedInLocale(text)); }

bool holdsBytes(std::string_view hay, std::string_view needle) {
    return needle.empty() || memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

// Where a text's characters begin and end, for texts given one after the other.
class CharacterEdges {
public:
    CharacterEdges() = default;
    ~CharacterEdges() { utext_close(utext_); }
    CharacterEdges(const CharacterEdges&) = delete;
    CharacterEdges& operator=(const CharacterEdges&) = delete;

    void setText(std::string_view text) {
        text_ = text;
        iteratorSet_ = false;
    }
    // Whether a character begins or ends at the byte offset of the text last set.
    bool isEdge(std::size_t offset) {
        if (offset == 0 || offset >= text_.size()) return true;
        if (const auto quick = plainEdge(offset)) return *quick;
        if (!iteratorSet_) setIterator();
        return !ready_ || iterator_->isBoundary(static_cast<int32_t>(offset));
    }

private:
    enum class Kind { ascii, leading, vowel, trailing, other };

    static Kind kindOf(char32_t c) {
        if (c < 0x80) return Kind::ascii;
        if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Kind::leading;
        if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Kind::vowel;
        if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Kind::trailing;
        return Kind::other;
    }

    // Decomposed lyrics are mostly ASCII and conjoining jamo, between which the character rules
    // are few: a carriage return holds its line feed, and jamo join as a syllable's leading
    // consonant, vowel and final consonant follow one another. Nothing for every other pair.
    std::optional<bool> plainEdge(std::size_t offset) const {
        const auto before = codepoints::scalarBefore(text_, offset);
        const auto after = codepoints::scalarAt(text_, offset);
        if (!before.wellFormed || !after.wellFormed || before.end != offset) return std::nullopt;
        const Kind p = kindOf(static_cast<char32_t>(before.value));
        const Kind n = kindOf(static_cast<char32_t>(after.value));
        if (p == Kind::other || n == Kind::other) return std::nullopt;
        if (p == Kind::ascii && n == Kind::ascii) return !(before.value == '\r' && after.value == '\n');
        if (p == Kind::ascii || n == Kind::ascii) return true;
        if (p == Kind::leading) return n == Kind::trailing;
        if (p == Kind::vowel) return n == Kind::leading;
        return n != Kind::trailing;
    }

    void setIterator() {
        iteratorSet_ = true;
        UErrorCode status = U_ZERO_ERROR;
        if (!iterator_) {
            iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status)) iterator_.reset();
        }
        status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(utext_, text_.data(), static_cast<int64_t>(text_.size()), &status);
        if (iterator_ && U_SUCCESS(status)) iterator_->setText(utext_, status);
        ready_ = iterator_ && U_SUCCESS(status);
    }

    std::string_view text_{};
    bool iteratorSet_ = false;
    std::unique_ptr<icu::BreakIterator> iterator_;
    UText* utext_ = nullptr;
    bool ready_ = false;
};

// `bytesFound`, when given, tells whether the bytes occur at all, even where no character edges are.
bool containsCanonically(std::string_view hay, std::string_view part, CharacterEdges& edges,
                         bool* bytesFound = nullptr) {
    if (bytesFound) *bytesFound = true;
    if (part.empty()) return true;
    bool textSet = false;
    if (bytesFound && part.size() > hay.size()) *bytesFound = false;
    for (std::size_t from = 0; from + part.size() <= hay.size();) {
        const void* found = memmem(hay.data() + from, hay.size() - from, part.data(), part.size());
        if (!found) {
            if (bytesFound && from == 0) *bytesFound = false;
            return false;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - hay.data());
        if (!textSet) {
            edges.setText(hay);
            textSet = true;
        }
        if (edges.isEdge(at) && edges.isEdge(at + part.size())) return true;
        from = at + 1;
    }
    return false;
}

// Containment of one search text as the user's locale compares text, letter case ignored:
// collation at secondary strength over whole characters (so "e" is not found in "é", nor 하 in 학).
class LocaleContainment {
public:
    explicit LocaleContainment(std::string_view part) : part_(part) {}
    LocaleContainment(const LocaleContainment&) = delete;
    LocaleContainment& operator=(const LocaleContainment&) = delete;

    bool in(std::string_view text) {
        if (part_.empty()) return true;
        if (text.empty()) return false;
        prepare();
        if (!search_) return text::containsIgnoringCase(text, part_);
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString u = icutext::toUnicode(text);
        search_->setText(u, status);
        if (U_FAILURE(status)) return false;
        const int32_t at = search_->first(status);
        return U_SUCCESS(status) && at != USEARCH_DONE;
    }

private:
    void prepare() {
        if (prepared_) return;
        prepared_ = true;
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
        auto* rules = dynamic_cast<icu::RuleBasedCollator*>(collator.get());
        if (U_FAILURE(status) || !rules) return;
        rules->setStrength(icu::Collator::SECONDARY);
        collator_.reset(static_cast<icu::RuleBasedCollator*>(collator.release()));
        // ICU wants some text to begin with; every search sets its own.
        static const icu::UnicodeString placeholder(u" ");
        search_ = std::make_unique<icu::StringSearch>(icutext::toUnicode(part_), placeholder, collator_.get(), nullptr,
                                                      status);
        if (U_FAILURE(status)) search_.reset();
    }

    std::string part_;
    bool prepared_ = false;
    std::unique_ptr<icu::RuleBasedCollator> collator_;
    std::unique_ptr<icu::StringSearch> search_;
};

// The songs in the order of their ranks, then in the order `before` gives (stable).
struct Ranked {
    int rank = 0;
    std::size_t at = 0;
};

std::string lowerTight(std::string_view blanklessSpaced) { return text::lowercased(blanklessSpaced); }

}  // namespace

const std::array<char32_t, 19>& consonants() {
    static const std::array<char32_t, 19> list{U'ㄱ', U'ㄲ', U'ㄴ', U'ㄷ', U'ㄸ', U'ㄹ', U'ㅁ', U'ㅂ', U'ㅃ', U'ㅅ',
                                               U'ㅆ', U'ㅇ', U'ㅈ', U'ㅉ', U'ㅊ', U'ㅋ', U'ㅌ', U'ㅍ', U'ㅎ'};
    return list;
}

std::vector<Character> characters(std::string_view text) {
    std::vector<Character> out;
    if (isAscii(text)) {
        out.reserve(text.size());
        for (std::string_view g : text::graphemes(text)) {
            if (g.size() == 1) out.push_back({static_cast<char32_t>(g[0]), static_cast<char32_t>(g[0]), {}});
            else out.push_back({0, 0, std::string(g)});
        }
        return out;
    }
    const std::vector<std::string_view> pieces = text::graphemes(text);
    out.reserve(pieces.size());
    for (std::string_view g : pieces) {
        Character c;
        const auto first = codepoints::scalarAt(g, 0);
        const bool one = first.end == g.size();
        if (one) c.scalar = static_cast<char32_t>(first.value);
        // Below U+0300 and in the syllable block every scalar is its own composed form.
        if (one && (c.scalar < 0x300 || isSyllable(c.scalar) ||
                    u_getIntPropertyValue(first.value, UCHAR_NFC_QUICK_CHECK) != UNORM_NO)) {
            c.key = c.scalar;
        } else {
            std::string composed = text::nfc(g);
            const auto head = codepoints::scalarAt(composed, 0);
            if (!composed.empty() && head.end == composed.size()) c.key = static_cast<char32_t>(head.value);
            else c.composed = std::move(composed);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::string blankless(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto length = static_cast<std::size_t>(codepoints::readableLength(text));
    std::size_t kept = 0;  // the bytes before this are written or dropped
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        std::size_t blankEnd = 0;
        if (byte == '\t') blankEnd = i + 1;
        else if (byte == ' ') blankEnd = i + 1;
        else if (byte == 0xC2 && i + 1 < length && static_cast<unsigned char>(text[i + 1]) == 0xA0) blankEnd = i + 2;
        else continue;
        // A tab always goes; a space or no-break space only when it is a character of its own.
        // ASCII neighbours never join it (a continuation byte is never ASCII).
        if (byte != '\t') {
            const bool plainNext = blankEnd >= text.size() || static_cast<unsigned char>(text[blankEnd]) < 0x80;
            const bool plainBefore = i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80;
            if (!(plainNext && plainBefore) && !standsAlone(text, i, blankEnd)) {
                i = blankEnd - 1;
                continue;
            }
        }
        out.append(text, kept, i - kept);
        kept = blankEnd;
        i = blankEnd - 1;
    }
    out.append(text, kept, std::string_view::npos);
    return out;
}

std::string blanklessBytes(std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    char* to = out.data();
    const char* from = bytes.data();
    const char* const end = from + bytes.size();
    while (from < end) {
        const auto byte = static_cast<unsigned char>(*from);
        if (byte == ' ' || byte == '\t') {
            ++from;
        } else if (byte == 0xC2 && from + 1 < end && static_cast<unsigned char>(from[1]) == 0xA0) {
            from += 2;
        } else {
            *to++ = *from++;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::string tight(std::string_view text) { return lowerTight(blankless(spaced(text))); }

std::optional<std::string> firstLine(std::string_view lyrics) {
    std::optional<std::string> answer;
    for (const std::string& line : SongText::lines(lyrics)) {
        std::string trimmed = text::trimmedBlanks(line);
        if (trimmed.empty() || trimmed.starts_with('(') || PastedSong::labelled(trimmed)) continue;
        if (WorshipLyrics::isKorean(trimmed)) return trimmed;
        if (!answer) answer = std::move(trimmed);
    }
    return answer;
}

bool matches(const Character& q, const Character& t) {
    if (q == t) return true;
    if (!isCompatibilityConsonant(q.key)) return false;
    const auto consonant = consonantIndex(q);
    if (!consonant || !isSyllable(t.scalar)) return false;
    return static_cast<int>((t.scalar - kFirstSyllable) / 588) == *consonant;
}

bool lastMatches(const Character& q, std::size_t k, const std::vector<Character>& text) {
    CANTAVO_VERIFY(k < text.size());
    const Character& t = text[k];
    if (matches(q, t)) return true;
    if (!isSyllable(q.scalar) || !isSyllable(t.scalar)) return false;
    const auto dq = static_cast<int>(q.scalar - kFirstSyllable);
    const auto dt = static_cast<int>(t.scalar - kFirstSyllable);
    const int final = dq % 28;
    if (final == 0) return dq / 28 == dt / 28;
    if (k + 1 >= text.size()) return false;
    const Split& split = kSplits[static_cast<std::size_t>(final)];
    if (dt != dq - final + split.stays) return false;
    return matches(consonantCharacter(split.moves), text[k + 1]);
}

namespace {

// Where the query's characters before its last stand in the text, found by keeping, for each text
// position, which query prefixes end there (one bit per prefix length): the work grows with the
// text's length times the query's length over 64, so a pasted page against a long title still
// answers quickly. The first start position whose last character passes wins, as in the plain walk.
std::optional<std::size_t> firstStartOfLongQuery(const std::vector<Character>& text,
                                                 const std::vector<Character>& query) {
    const std::size_t last = query.size() - 1;
    const std::size_t words = (last + 63) / 64;
    // Bit j: query character j (before the last) matches this text character.
    auto maskOf = [&](const Character& t) {
        std::vector<std::uint64_t> mask(words, 0);
        for (std::size_t j = 0; j < last; ++j) {
            if (matches(query[j], t)) mask[j / 64] |= std::uint64_t{1} << (j % 64);
        }
        return mask;
    };
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> byScalar;
    std::unordered_map<std::string, std::vector<std::uint64_t>> byComposed;
    auto cachedMask = [&](const Character& t) -> const std::vector<std::uint64_t>& {
        if (t.key != 0) {
            const std::uint64_t key = (std::uint64_t{t.key} << 32) | t.scalar;
            auto found = byScalar.find(key);
            if (found == byScalar.end()) found = byScalar.emplace(key, maskOf(t)).first;
            return found->second;
        }
        auto found = byComposed.find(t.composed);
        if (found == byComposed.end()) found = byComposed.emplace(t.composed, maskOf(t)).first;
        return found->second;
    };
    const std::size_t top = last - 1;
    std::vector<std::uint64_t> ending(words, 0);
    for (std::size_t p = 0; p + 1 < text.size(); ++p) {
        const std::vector<std::uint64_t>& mask = cachedMask(text[p]);
        std::uint64_t carry = 1;  // the empty prefix ends everywhere
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t shifted = (ending[w] << 1) | carry;
            carry = ending[w] >> 63;
            ending[w] = shifted & mask[w];
        }
        if ((ending[top / 64] >> (top % 64)) & 1) {
            if (lastMatches(query[last], p + 1, text)) return p + 1 - last;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> titleMatch(const std::vector<Character>& text, const std::vector<Character>& query) {
    if (query.empty() || query.size() > text.size()) return std::nullopt;
    const std::size_t last = query.size() - 1;
    // Titles and queries as people type them: the plain walk is quickest.
    if (last < 8 || text.size() * last <= 4096) {
        for (std::size_t p = 0; p + query.size() <= text.size(); ++p) {
            std::size_t j = 0;
            while (j < last && matches(query[j], text[p + j])) ++j;
            if (j == last && lastMatches(query[last], p + last, text)) return p == 0 ? 0 : 1;
        }
        return std::nullopt;
    }
    const auto start = firstStartOfLongQuery(text, query);
    if (!start) return std::nullopt;
    return *start == 0 ? 0 : 1;
}

Query Query::of(std::string_view typed) {
    Query query;
    query.text = tight(typed);
    query.characters = SongSearch::characters(query.text);
    query.hasConsonant = std::any_of(query.characters.begin(), query.characters.end(),
                                     [](const Character& c) { return isCompatibilityConsonant(c.scalar); });
    return query;
}

std::vector<std::size_t> findAt(std::string_view query, const std::vector<LibrarySong>& library) {
    const std::string q = text::trimmed(query);
    std::vector<Ranked> hits;
    if (q.empty()) {
        for (std::size_t i = 0; i < library.size(); ++i) hits.push_back({0, i});
    } else {
        const Query typed = Query::of(q);
        const std::vector<Character>& qc = typed.characters;
        const bool single = qc.size() == 1 && typed.hasConsonant;
        std::string wanted;  // decomposed tight query, made on first use
        CharacterEdges edges;
        for (std::size_t i = 0; i < library.size(); ++i) {
            const LibrarySong& song = library[i];
            if (const auto r = titleMatch(characters(tight(song.title)), qc)) {
                if (!(single && *r == 1)) hits.push_back({*r, i});
                continue;
            }
            if (single) continue;
            if (typed.hasConsonant) {
                const auto line = firstLine(song.lyrics);
                if (!line) continue;
                if (const auto r = titleMatch(characters(tight(*line)), qc)) hits.push_back({*r + 2, i});
                continue;
            }
            if (qc.size() < 2) continue;
            if (wanted.empty()) wanted = text::nfd(typed.text);
            if (containsCanonically(text::nfd(tight(song.lyrics)), wanted, edges)) hits.push_back({4, i});
        }
    }
    // Within a rank, titles in the order of a file browser; equal titles keep the library order.
    const text::StandardOrder order;
    std::vector<std::string> keys(library.size());
    for (const Ranked& hit : hits) keys[hit.at] = order.key(library[hit.at].title);
    std::stable_sort(hits.begin(), hits.end(), [&](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return keys[a.at] < keys[b.at];
    });
    std::vector<std::size_t> out;
    out.reserve(hits.size());
    for (const Ranked& hit : hits) out.push_back(hit.at);
    return out;
}

Index::Index(std::vector<LibrarySong> songs) : songs_(std::move(songs)) {
    entries_.reserve(songs_.size());
    for (const LibrarySong& song : songs_) {
        titleKeys_.insert(SongImport::titleKey(song.title));
        Entry entry;
        std::string title = spaced(song.title);
        std::string lyrics = spaced(song.lyrics);
        std::string blankTitle = blankless(title);
        std::string blankLyrics = blankless(lyrics);
        entry.title = characters(text::lowercased(blankTitle));
        if (const auto line = firstLine(song.lyrics)) entry.firstLine = characters(tight(*line));
        entry.lyrics = text::lowercased(blankLyrics);
        entry.lyricsBytes = text::nfd(entry.lyrics);
        entry.folded[0] = folded(title);
        entry.folded[1] = blanklessBytes(entry.folded[0]);
        entry.folded[2] = folded(lyrics);
        entry.folded[3] = blanklessBytes(entry.folded[2]);
        entry.foldedLyricsAreLowered = entry.folded[3] == entry.lyricsBytes;
        entry.texts = {std::move(title), std::move(blankTitle), std::move(lyrics), std::move(blankLyrics)};
        entries_.push_back(std::move(entry));
    }
}

std::vector<std::size_t> Index::foundAt(std::string_view search) const {
    if (search.empty()) {
        std::vector<std::size_t> all(entries_.size());
        std::iota(all.begin(), all.end(), std::size_t{0});
        return all;
    }
    const Query query = Query::of(search);
    const std::string queryBytes = text::nfd(query.text);
    const std::string blank = blankless(search);
    const bool spacedSearch = !blank.empty();
    const std::string searchBytes = folded(search);
    const std::string blankBytes = blanklessBytes(searchBytes);
    const bool single = query.characters.size() == 1 && query.hasConsonant;
    CharacterEdges edges;
    LocaleContainment whole(search);
    LocaleContainment withoutBlanks(blank);

    // The ranked test found not even the bytes of the query in the song's lyrics.
    bool lyricsMissed = false;
    auto ranked = [&](const Entry& entry) -> std::optional<int> {
        if (query.characters.empty()) return std::nullopt;
        if (const auto r = titleMatch(entry.title, query.characters)) {
            if (*r == 0 || !single) return *r;
            return std::nullopt;
        }
        if (single) return std::nullopt;
        if (query.hasConsonant) {
            if (!entry.firstLine) return std::nullopt;
            if (const auto r = titleMatch(*entry.firstLine, query.characters)) return *r + 2;
            return std::nullopt;
        }
        if (query.characters.size() >= 2) {
            bool bytes = true;
            if (containsCanonically(entry.lyricsBytes, queryBytes, edges, &bytes)) return 4;
            lyricsMissed = !bytes;
        }
        return std::nullopt;
    };
    // The search's folded bytes without blanks are found in a text whenever they are found in it
    // with its blanks: one look at the blankless text answers both.
    const bool searchHasBlanks = blankBytes.size() != searchBytes.size();
    // The plain byte tests rule out most songs before the locale's comparison.
    auto fallback = [&](const Entry& entry) -> std::optional<int> {
        for (std::size_t part : {0u, 2u}) {
            bool bytes = false;
            if (part == 2 && lyricsMissed && !searchHasBlanks && entry.foldedLyricsAreLowered &&
                blankBytes == queryBytes) {
                // The same bytes were just looked for in the same text.
                bytes = false;
            } else if (searchHasBlanks || !spacedSearch) {
                bytes = holdsBytes(entry.folded[part], searchBytes) ||
                        (spacedSearch && holdsBytes(entry.folded[part + 1], blankBytes));
            } else {
                bytes = holdsBytes(entry.folded[part + 1], blankBytes);
            }
            if (bytes && (whole.in(entry.texts[part]) || (spacedSearch && withoutBlanks.in(entry.texts[part + 1])))) {
                return part == 0 ? 1 : 4;
            }
        }
        return std::nullopt;
    };

    std::vector<Ranked> hits;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        lyricsMissed = false;
        auto rank = ranked(entries_[i]);
        if (!rank) rank = fallback(entries_[i]);
        if (rank) hits.push_back({*rank, i});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    std::vector<std::size_t> out;
    out.reserve(hits.size());
    for (const Ranked& hit : hits) out.push_back(hit.at);
    return out;
}

std::vector<LibrarySong> find(std::string_view query, const std::vector<LibrarySong>& library) {
    std::vector<LibrarySong> out;
    for (std::size_t at : findAt(query, library)) out.push_back(library[at]);
    return out;
}

std::vector<LibrarySong> Index::found(std::string_view search) const {
    std::vector<LibrarySong> out;
    for (std::size_t at : foundAt(search)) out.push_back(songs_[at]);
    return out;
}

const Index& Cache::index(const std::vector<LibrarySong>& library) {
    CANTAVO_ASSERT_ON(thread_);
    if (!built_ || index_.songs() != library) {
        index_ = Index(library);
        built_ = true;
        search_.reset();
    }
    return index_;
}

const std::vector<LibrarySong>& Cache::found(const std::vector<LibrarySong>& library, std::string_view search) {
    CANTAVO_ASSERT_ON(thread_);
    if (search.empty()) return library;
    const Index& built = index(library);
    if (search_ && *search_ == search) return result_;
    search_ = std::string(search);
    result_ = built.found(search);
    return result_;
}

}  // namespace cantavo::SongSearch
