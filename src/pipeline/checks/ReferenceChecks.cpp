#include "pipeline/checks/ReferenceChecks.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>

#include <unicode/uchar.h>

#include "core/CodePoints.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "language/KoreanNumerals.h"
#include "scripture/BibleBooks.h"

namespace cantavo {
namespace {

using Numbers = std::set<std::int64_t>;

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto piece : pieces) out.append(piece);
    return out;
}

// Patterns built from a call's arguments (a unit, a chapter number) recur from line to line; each is
// compiled once and kept. Nothing for a pattern that does not compile. A full cache starts over.
// They run with the time limit of patterns from outside: one that runs out finds nothing.
std::shared_ptr<const Regex> compiled(const std::string& pattern) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::shared_ptr<const Regex>> cache;
    std::lock_guard guard(lock);
    if (auto found = cache.find(pattern); found != cache.end()) return found->second;
    if (cache.size() >= 512) cache.clear();
    std::shared_ptr<const Regex> regex;
    try {
        regex = std::make_shared<const Regex>(pattern, RegexOptions{.timeLimit = Regex::kOutsideTimeLimit});
    } catch (const Regex::SyntaxError&) {}
    cache.emplace(pattern, regex);
    return regex;
}

bool searchWithin(const Regex& regex, std::string_view text) {
    try {
        return regex.search(text);
    } catch (const Regex::TimedOut&) {
        return false;
    }
}

std::vector<Regex::Match> matchesWithin(const Regex& regex, std::string_view text) {
    try {
        return regex.allMatches(text);
    } catch (const Regex::TimedOut&) {
        return {};
    }
}

// Chapter and verse numbers written without a book: "chapter 3", "verses 16 to 18", "3:16", "3:16-18".
// A number is looked for only where a run of digits begins (the matches are the same, and a long
// run of digits costs linear time instead of quadratic).
const Regex& referenceNumbers() {
    static const Regex pattern(
        "\\b(?:[Cc]hapters?|[Vv]erses?)\\s+\\d+(?:\\s*(?:-|–|to|and|or)\\s*\\d+)*|"
        "(?<!\\d)\\d+:\\d+(?:\\s*[-–]\\s*\\d+)?");
    return pattern;
}

// At the start of a caption: a number (group 1), perhaps a colon and a second number (group 2), a
// full stop perhaps, and white space before a capital letter or a letter of a caseless script.
const Regex& leadingVerseNumber() {
    static const Regex pattern("^\\s*(\\d{1,3})(?:[:：](\\d{1,3}))?\\.?\\s+(?=[\\p{Lu}\\p{Lt}\\p{Lo}])");
    return pattern;
}

// Narrative verse openings in the caption languages: "The Lord said to M...", "Deus disse a ...".
const Regex& inventedVerse() {
    static const Regex pattern(
        "\\b(?i:the Lord|God|Jesus|Jehovah) (?i:said|spoke) (?i:to|unto) \\p{Lu}|"
        "\\b(?i:o Senhor|Deus|Jesus|Jeová) (?i:disse|falou) (?i:a|ao|à|para) \\p{Lu}|"
        "\\b(?i:el Señor|Dios|Jesús|Jehová) (?i:dijo|habló) (?i:a|al) \\p{Lu}|"
        "(?i:l'Éternel|le Seigneur|Dieu|Jésus) (?i:dit|parla) (?i:à) \\p{Lu}|"
        "\\b(?i:der Herr|Gott|Jesus) (?i:sprach|sagte) (?i:zu) \\p{Lu}|"
        "(?:耶和华|耶和華|主|神|上帝)对\\p{Lo}{1,4}说|"
        "(?:主|神)は\\p{Lo}{1,6}に(?:言|仰)");
    return pattern;
}

// Korean particles of speaking to someone: a source with one may really say "said to".
const Regex& dativeParticle() {
    static const Regex pattern("에게|한테|더러|(?<!함)께(?!서)");
    return pattern;
}

// What may follow a book reference and belongs to it: ":16", ":16-18", ", verses 16 through 18".
const Regex& referenceTail() {
    static const Regex pattern(
        "^(?::\\d+(?:\\s*[-–]\\s*\\d+)?|,?\\s*verses?\\s+\\d+(?:\\s*(?:-|–|to|through|thru)\\s*\\d+)?)");
    return pattern;
}

const Regex& chapterAndVerse() {
    static const Regex pattern("(?<!\\d)\\d+:\\d+");
    return pattern;
}

const Regex& sentenceEnd() {
    static const Regex pattern("([.!?])\\s+");
    return pattern;
}

// The value of a spoken Sino-Korean number word (십육 -> 16), as a number of the same type as digits.
std::optional<std::int64_t> spokenValue(std::string_view word) {
    if (auto value = KoreanNumerals::value(word)) return *value;
    return std::nullopt;
}

// A decimal number of ASCII digits; nothing when empty, not digits or too large.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// A decimal digit of any script, as \d matches it.
bool isDigit(UChar32 c) { return c >= 0 && (c < 0x80 ? (c >= '0' && c <= '9') : u_isdigit(c)); }

// The runs of digits (\d+) of a text.
std::vector<std::string_view> digitRuns(std::string_view text) { return codepoints::scalarRuns(text, isDigit); }

// The numbers a caption writes in digits.
Numbers digitNumbers(std::string_view text) {
    Numbers out;
    for (auto run : digitRuns(text)) {
        if (auto value = decimal(run)) out.insert(*value);
    }
    return out;
}

Numbers numbersOf(std::string_view text, const Regex& pattern) {
    Numbers out;
    for (const auto& match : matchesWithin(pattern, text)) {
        if (!match.has(1)) continue;
        if (auto value = decimal(match.text(1))) out.insert(*value);
    }
    return out;
}

std::vector<std::int64_t> hangulValues(std::string_view text, const Regex& pattern) {
    std::vector<std::int64_t> out;
    for (const auto& match : matchesWithin(pattern, text)) {
        if (auto value = spokenValue(match.text(1))) out.push_back(*value);
    }
    return out;
}

std::shared_ptr<const Regex> hangulUnitPattern(std::string_view unit) {
    return compiled(joined({"(?<![가-힣])([일이삼사오육칠팔구십백]{1,5})(?=\\s?", unit, ")"}));
}

// The numbers before a unit, in digits: a run of digits is read whole, as "(\d+)\s?<unit>" reads
// it, without trying every digit of a long run as a start.
std::string digitsBefore(std::string_view unit) { return joined({"(?<!\\d)(\\d+)\\s?", unit}); }

// --- Numbers of source lines, read in one pass ---
//
// The numbers of source lines are read by hand rather than by patterns: every check of a caption
// reads them from the line and its context, and a scan of the scalars costs a tenth of a pattern's
// pass. The scans find exactly what these patterns find, match by match:
//   chapters and verses: "(?<!\d)(\d+)\s?([장절])" and "(?<![가-힣])([일이삼사오육칠팔구십백]{1,5})(?=\s?([장절]))"
//   every number:        "(\d+)" and "(?<![가-힣])([일이삼사오육칠팔구십백]{1,5})(?=\s?[장절정차]|\s|$)"
// (digits and spoken numbers never overlap, so one pass serves both kinds).

struct Scalar {
    UChar32 c;
    std::size_t start;
    std::size_t end;
};

std::vector<Scalar> scalarsOf(std::string_view text) {
    std::vector<Scalar> out;
    out.reserve(text.size());
    codepoints::forEach(text, [&](UChar32 c, std::size_t start, std::size_t end) { out.push_back({c, start, end}); });
    return out;
}

bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }
bool isNumberSyllable(UChar32 c) {
    static constexpr std::u32string_view kSyllables = U"일이삼사오육칠팔구십백";
    return kSyllables.find(static_cast<char32_t>(c)) != std::u32string_view::npos;
}

// Where a spoken number word may begin: not right after another Hangul syllable.
bool startsWord(const std::vector<Scalar>& s, std::size_t i) {
    return isNumberSyllable(s[i].c) && (i == 0 || !codepoints::isHangulSyllable(s[i - 1].c));
}

// The longest spoken number word from i (at most five syllables) after which `follows` holds,
// as its end; nothing when none does.
template <class Follows>
std::optional<std::size_t> numberWordAt(const std::vector<Scalar>& s, std::size_t i, Follows&& follows) {
    std::size_t longest = 0;
    while (longest < 5 && i + longest < s.size() && isNumberSyllable(s[i + longest].c)) ++longest;
    for (std::size_t length = longest; length >= 1; --length) {
        if (follows(i + length)) return i + length;
    }
    return std::nullopt;
}

// Walks a line's numbers left to right: every run of digits, given to digits(from, to), and every
// spoken number word, the longest after which wordEnds holds, given to word(from, to) (positions
// are indices of scalars). A word is looked for only where a number syllable starts a word.
template <class WordEnds, class Digits, class Word>
void scanNumbers(const std::vector<Scalar>& s, WordEnds&& wordEnds, Digits&& digits, Word&& word) {
    for (std::size_t i = 0; i < s.size();) {
        if (isDigit(s[i].c)) {
            std::size_t end = i;
            while (end < s.size() && isDigit(s[end].c)) ++end;
            digits(i, end);
            i = end;
        } else if (auto end = startsWord(s, i) ? numberWordAt(s, i, wordEnds) : std::nullopt) {
            word(i, *end);
            i = *end;
        } else {
            ++i;
        }
    }
}

std::string_view between(std::string_view text, const std::vector<Scalar>& s, std::size_t from, std::size_t to) {
    const std::size_t start = s[from].start;
    return text.substr(start, (to < s.size() ? s[to].start : text.size()) - start);
}

// What a source line says of chapters and verses.
struct Spoken {
    Numbers chapters;
    Numbers verses;
};

Spoken spokenIn(std::string_view source) {
    Spoken spoken;
    const auto s = scalarsOf(source);
    // The unit after position q, an optional white space between: 장 or 절, or 0.
    const auto unitAfter = [&](std::size_t q) -> UChar32 {
        if (q + 1 < s.size() && isSpace(s[q].c) && (s[q + 1].c == U'장' || s[q + 1].c == U'절')) return s[q + 1].c;
        if (q < s.size() && (s[q].c == U'장' || s[q].c == U'절')) return s[q].c;
        return 0;
    };
    const auto add = [&](UChar32 unit, std::optional<std::int64_t> value) {
        if (value) (unit == U'장' ? spoken.chapters : spoken.verses).insert(*value);
    };
    scanNumbers(
        s, unitAfter,
        [&](std::size_t from, std::size_t to) {
            if (const UChar32 unit = unitAfter(to)) add(unit, decimal(between(source, s, from, to)));
        },
        [&](std::size_t from, std::size_t to) { add(unitAfter(to), spokenValue(between(source, s, from, to))); });
    return spoken;
}

std::string withoutLeadingZeros(std::string_view number) {
    const std::size_t first = number.find_first_not_of('0');
    return first == std::string_view::npos ? std::string() : std::string(number.substr(first));
}

// The last two lines of a list (fewer when it is shorter).
std::vector<std::string_view> lastTwo(const std::vector<std::string>& lines) {
    std::vector<std::string_view> out;
    for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) out.push_back(lines[i]);
    return out;
}

bool holdsBookOf(std::string_view text) {
    return text.find("Book of ") != std::string_view::npos || text.find("book of ") != std::string_view::npos;
}

// Whether the text holds the literal. Looks for its last byte first: in Korean text the first byte
// of a syllable is one of a few, its last byte one of 64.
bool holds(std::string_view text, std::string_view literal) {
    if (literal.empty()) return true;
    const char last = literal.back();
    for (std::size_t at = literal.size() - 1; at < text.size();) {
        const void* found = std::memchr(text.data() + at, last, text.size() - at);
        if (!found) return false;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        if (text.substr(at + 1 - literal.size(), literal.size()) == literal) return true;
        ++at;
    }
    return false;
}

bool hasDigit(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || isDigit(c); });
    return found;
}

// The same alternation of names grouped by their first letter ("G(?:enesis|alatians)|E(?:xodus|..."),
// so that a matcher tests one letter where it tried every name. Names with different first letters
// never match at the same place, and within a letter the order is kept, so the matches are the same.
// The alternation is returned as it is unless every name begins with a letter and holds no group.
std::string groupedByFirstLetter(const std::string& alternation) {
    std::vector<std::pair<char, std::vector<std::string_view>>> groups;
    std::string_view rest = alternation;
    while (true) {
        const std::size_t bar = rest.find('|');
        const std::string_view name = rest.substr(0, bar);
        if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])) ||
            name.find_first_of("()[]\\") != std::string_view::npos) {
            return alternation;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name[0]; });
        if (group == groups.end()) group = groups.insert(groups.end(), {name[0], {}});
        group->second.push_back(name.substr(1));
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
    std::string out;
    for (const auto& [letter, tails] : groups) {
        if (!out.empty()) out += '|';
        out.append(1, letter).append("(?:");
        for (std::size_t i = 0; i < tails.size(); ++i) out.append(i ? "|" : "").append(tails[i]);
        out += ')';
    }
    return out;
}

std::string mentionPattern(std::string_view book, const std::vector<std::string>* spellings,
                           const std::optional<std::string>& chapter) {
    std::string alternatives;
    if (spellings) {
        for (const auto& spelling : *spellings) alternatives.append(Regex::escape(spelling)).append("|");
    }
    alternatives.append("\\b").append(Regex::escape(book == "Song" ? std::string_view("Song of") : book));
    std::string pattern = joined({"(?:", alternatives, ")"});
    if (chapter) pattern += joined({"\\S*\\s?(?:chapter\\s+)?", *chapter, "(?!\\d)"});
    if (book == "Psalms") {
        pattern = joined({"(?:", pattern, "|(?<![\\d가-힣])", chapter ? *chapter : "\\d{1,3}", "\\s?편)"});
    }
    return pattern;
}

}  // namespace

// The patterns made from the book table, each compiled once.
struct ReferenceChecks::Patterns {
    struct Book {
        const std::vector<std::string>* spellings = nullptr;
        // Texts of which a mention holds at least one: a text without any needs no pattern run.
        std::vector<std::string> literals;
        std::optional<Regex> mention;                // the book named, without a chapter
        std::optional<Regex> bookOf;                 // "book of <name>" in a caption (not for "Song")
        std::optional<Regex> bookOfBeforeReference;  // "the book of <name>, " before "chapter" or "verse"
    };
    Regex englishBook;
    std::map<std::string, Book, std::less<>> books;
    std::vector<std::string> bookOrder;  // the table's names, "Song" left out
    std::vector<std::pair<std::string, Regex>> namedOnly;
    std::optional<Regex> anyNamedOnly;

    explicit Patterns(const Books& table)
        : englishBook(joined({"\\b(", groupedByFirstLetter(table.englishPattern), ")\\s+(?:chapter\\s+)?(\\d+)"})) {
        for (const auto& [name, spellings] : table.spellings) {
            Book& book = books[name];
            book.spellings = &spellings;
            book.mention.emplace(mentionPattern(name, &spellings, std::nullopt));
            book.literals = spellings;
            book.literals.push_back(name == "Song" ? "Song of" : name);
            if (name == "Psalms") book.literals.push_back("편");
            if (name == "Song") continue;
            const std::string escaped = Regex::escape(name);
            book.bookOf.emplace(joined({"\\b[Bb]ook of ", escaped, "\\b"}));
            book.bookOfBeforeReference.emplace(
                joined({"\\b(?:[Tt]he )?[Bb]ook of ", escaped, ",?\\s+(?=chapter\\b|verse\\b)"}));
            bookOrder.push_back(name);
        }
        std::string alternatives;
        for (const auto& name : table.namedOnly) {
            namedOnly.emplace_back(name, Regex(joined({"\\b", Regex::escape(name), "\\b"})));
            alternatives.append(alternatives.empty() ? "" : "|").append(Regex::escape(name));
        }
        if (!alternatives.empty()) anyNamedOnly.emplace(joined({"\\b(?:", alternatives, ")\\b"}));
    }
};

ReferenceChecks::Books ReferenceChecks::bibleBooks() {
    Books books;
    books.englishPattern = BibleBooks::englishPattern();
    for (const auto& name : BibleBooks::englishNames()) {
        books.spellings.emplace_back(name, BibleBooks::spellings().at(name));
    }
    for (const auto& row : BibleBooks::all()) {
        if (row.namedOnly) books.namedOnly.push_back(row.english);
    }
    books.startsWithVolumeName = [](std::string_view text) { return BibleBooks::volumeName().search(text); };
    books.volumesNamed = [](std::string_view text) { return BibleBooks::volumesNamed(text); };
    return books;
}

ReferenceChecks::ReferenceChecks(Books books)
    : books_(std::move(books)), patterns_(std::make_unique<const Patterns>(books_)) {}

ReferenceChecks::~ReferenceChecks() = default;

Numbers ReferenceChecks::numbers(std::string_view text, std::string_view pattern) {
    const auto regex = compiled(std::string(pattern));
    return regex ? numbersOf(text, *regex) : Numbers();
}

Numbers ReferenceChecks::hangulNumbers(std::string_view text, std::string_view unit) {
    const auto values = hangulNumbersOrdered(text, unit);
    return Numbers(values.begin(), values.end());
}

std::vector<std::int64_t> ReferenceChecks::hangulNumbersOrdered(std::string_view text, std::string_view unit) {
    const auto regex = hangulUnitPattern(unit);
    return regex ? hangulValues(text, *regex) : std::vector<std::int64_t>();
}

std::vector<std::int64_t> ReferenceChecks::orderedUnitNumbers(std::string_view text, std::string_view unit) {
    std::vector<std::int64_t> out;
    const auto add = [&](std::int64_t value) {
        if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
    };
    if (const auto regex = compiled(digitsBefore(unit))) {
        for (const auto& match : matchesWithin(*regex, text)) {
            if (auto value = decimal(match.text(1))) add(*value);
        }
    }
    for (auto value : hangulNumbersOrdered(text, unit)) add(value);
    return out;
}

Numbers ReferenceChecks::lineNumbers(std::string_view line) {
    Numbers out;
    const auto s = scalarsOf(line);
    // A spoken number ends a word or stands before a unit: white space, 장, 절, 정 or 차 follows, or
    // the end of the line, or a last line break.
    const auto endsWord = [&](std::size_t q) {
        if (q == s.size()) return true;
        const UChar32 c = s[q].c;
        if (isSpace(c) || c == U'장' || c == U'절' || c == U'정' || c == U'차') return true;
        if (q + 1 == s.size()) return codepoints::isLineBreak(c);
        return q + 2 == s.size() && c == '\r' && s[q + 1].c == '\n';
    };
    scanNumbers(
        s, endsWord,
        [&](std::size_t from, std::size_t to) {
            if (auto value = decimal(between(line, s, from, to))) out.insert(*value);
        },
        [&](std::size_t from, std::size_t to) {
            if (auto value = spokenValue(between(line, s, from, to))) out.insert(*value);
        });
    return out;
}

Numbers ReferenceChecks::chapters(std::string_view source) { return spokenIn(source).chapters; }
Numbers ReferenceChecks::verses(std::string_view source) { return spokenIn(source).verses; }

bool ReferenceChecks::mentions(std::string_view book, const std::optional<std::string>& chapter,
                               std::string_view text) const {
    const auto known = patterns_->books.find(book);
    const Patterns::Book* entry = known == patterns_->books.end() ? nullptr : &known->second;
    if (entry && std::none_of(entry->literals.begin(), entry->literals.end(),
                              [&](const std::string& literal) { return holds(text, literal); })) {
        return false;
    }
    if (chapter && !holds(text, *chapter)) return false;
    if (!chapter && entry && entry->mention) return entry->mention->search(text);
    const auto regex = compiled(mentionPattern(book, entry ? entry->spellings : nullptr, chapter));
    return regex && searchWithin(*regex, text);
}

std::vector<ReferenceChecks::BookMatch> ReferenceChecks::unnamedBooks(std::string_view caption, std::string_view source,
                                                                      const std::vector<std::string>& context,
                                                                      const std::vector<std::string>& earlier) const {
    std::vector<BookMatch> out;
    const std::string valid = text::validUtf8(caption);
    // A reference needs a number: a caption without digits has none.
    if (!hasDigit(valid)) return out;
    std::map<std::pair<std::string, std::string>, bool> namedBefore;  // a reference repeated is looked up once
    for (const auto& match : patterns_->englishBook.allMatches(valid)) {
        if (!match.has(1) || !match.has(2)) continue;
        std::string book = match.text(1);
        if (book.starts_with("Psalm")) book = "Psalms";
        if (book.starts_with("Song of")) book = "Song";
        const std::string chapter = match.text(2);
        auto [known, fresh] = namedBefore.try_emplace({book, chapter}, false);
        if (fresh) {
            bool& named = known->second;
            named = mentions(book, std::nullopt, source);
            for (auto line : lastTwo(context)) named = named || mentions(book, std::nullopt, line);
            for (const auto& line : earlier) named = named || mentions(book, chapter, line);
        }
        if (!known->second) out.push_back({match.start(), match.end(), std::move(book), chapter});
    }
    return out;
}

bool ReferenceChecks::mentionedAround(const std::string& book, std::string_view source,
                                      const std::vector<std::string>& context,
                                      const std::vector<std::string>& earlier) const {
    if (mentions(book, std::nullopt, source)) return true;
    for (const auto& line : context) {
        if (mentions(book, std::nullopt, line)) return true;
    }
    for (const auto& line : earlier) {
        if (mentions(book, std::nullopt, line)) return true;
    }
    return false;
}

bool ReferenceChecks::addsBookName(std::string_view caption, std::string_view source, TargetLanguage target,
                                   const std::vector<std::string>& context,
                                   const std::vector<std::string>& earlier) const {
    if (target != TargetLanguage::english) return false;
    if (!unnamedBooks(caption, source, context, earlier).empty()) return true;
    // The caption is searched first: the mentions are looked for only for a book it names.
    if (holdsBookOf(caption)) {
        for (const auto& name : patterns_->bookOrder) {
            const auto& book = patterns_->books.at(name);
            if (book.bookOf->search(caption) && !mentionedAround(name, source, context, earlier)) return true;
        }
    }
    if (patterns_->anyNamedOnly && patterns_->anyNamedOnly->search(caption)) {
        for (const auto& [name, pattern] : patterns_->namedOnly) {
            if (pattern.search(caption) && !mentionedAround(name, source, context, earlier)) return true;
        }
    }
    return false;
}

bool ReferenceChecks::changesReference(std::string_view caption, std::string_view source, TargetLanguage target,
                                       const std::vector<std::string>& context) const {
    if (target != TargetLanguage::english) return false;
    const Spoken spoken = spokenIn(source);
    return changesNumbers(caption, source, spoken.chapters, spoken.verses, context);
}

bool ReferenceChecks::changesNumbers(std::string_view caption, std::string_view source, const Numbers& sourceChapters,
                                     const Numbers& sourceVerses, const std::vector<std::string>& context) const {
    if (sourceChapters.empty() && sourceVerses.empty()) return false;

    // The caption's numbers are read from digits only: without digits it changes nothing.
    Numbers found;
    if (hasDigit(caption)) {
        for (const Regex* pattern : {&referenceNumbers(), &patterns_->englishBook}) {
            for (const auto& match : pattern->allMatches(caption)) found.merge(digitNumbers(match.text()));
        }
    }
    if (found.empty()) return false;

    Numbers allowed;
    std::vector<std::string_view> lines{source};
    for (auto line : lastTwo(context)) lines.push_back(line);
    for (auto line : lines) allowed.merge(lineNumbers(line));
    for (auto number : found) {
        if (!allowed.contains(number)) return true;
    }
    // The caption kept the verse and dropped the chapter.
    if (sourceChapters.empty() || sourceVerses.empty()) return false;
    return std::none_of(sourceChapters.begin(), sourceChapters.end(),
                        [&](std::int64_t chapter) { return found.contains(chapter); });
}

std::optional<std::string> ReferenceChecks::spokenReferenceText(std::string_view source, const Numbers& chapters,
                                                                const Numbers& verses) {
    if (chapters.size() == 0 && verses.size() == 1) return "verse " + std::to_string(*verses.begin());
    if (chapters.size() != 1) return std::nullopt;
    std::string out = "chapter " + std::to_string(*chapters.begin());
    if (verses.size() == 1) {
        out += ", verse " + std::to_string(*verses.begin());
    } else if (verses.size() >= 2) {
        const auto ordered = orderedUnitNumbers(source, "절");
        const std::int64_t first = ordered.empty() ? *verses.begin() : ordered.front();
        const std::int64_t last = ordered.size() >= 2 ? ordered.back() : *verses.rbegin();
        out += ", verses " + std::to_string(first) + " through " + std::to_string(last);
    }
    return out;
}

std::string ReferenceChecks::restoreReference(std::string_view input, std::string_view source, TargetLanguage target,
                                              const std::vector<std::string>& context,
                                              const std::vector<std::string>& earlier) const {
    const std::string caption = text::validUtf8(input);
    if (target != TargetLanguage::english) return caption;
    const auto [sourceChapters, sourceVerses] = spokenIn(source);
    if (!(sourceChapters.size() == 1 || (sourceChapters.empty() && sourceVerses.size() == 1))) return caption;
    const auto spoken = spokenReferenceText(source, sourceChapters, sourceVerses);
    if (!spoken) return caption;

    // Invented book references become the reference the speaker said, with the verse part that
    // follows them; from the last to the first, so that the earlier ranges stay where they are.
    std::string out = caption;
    const auto unnamed = unnamedBooks(caption, source, context, earlier);
    for (auto match = unnamed.rbegin(); match != unnamed.rend(); ++match) {
        std::size_t end = match->end;
        if (auto tail = referenceTail().firstMatch(std::string_view(caption).substr(match->end))) end += tail->end();
        out.replace(match->start, end - match->start, *spoken);
    }

    // "the book of Isaiah, " in front of "chapter" or "verse" goes when nobody named Isaiah.
    if (holdsBookOf(out)) {
        for (const auto& name : patterns_->bookOrder) {
            const auto& pattern = *patterns_->books.at(name).bookOfBeforeReference;
            if (!pattern.search(out) || mentionedAround(name, source, context, earlier)) continue;
            out = pattern.replaceAll(out, "");
        }
    }

    if (unnamed.empty() && sourceChapters.size() == 1 && sourceVerses.size() == 1 &&
        changesNumbers(out, source, sourceChapters, sourceVerses, context)) {
        const auto references = chapterAndVerse().allMatches(out);
        if (references.size() == 1) {
            out.replace(references[0].start(), references[0].end() - references[0].start(),
                        std::to_string(*sourceChapters.begin()) + ":" + std::to_string(*sourceVerses.begin()));
        }
    }
    return out;
}

ReferenceChecks::VerseNumberCut ReferenceChecks::withoutVerseNumber(std::string_view input,
                                                                    std::string_view source) const {
    std::string caption = text::validUtf8(input);
    const auto match = leadingVerseNumber().firstMatch(caption);
    if (!match) return {std::move(caption), false};
    const std::string first = withoutLeadingZeros(match->text(1));
    const std::string_view rest = std::string_view(caption).substr(match->end());
    if (!match->has(2) && (first == "1" || first == "2" || first == "3")) {
        // "2 Corinthians", "Book 2": the number is a volume, or the speaker named that volume.
        if (books_.startsWithVolumeName && books_.startsWithVolumeName(rest)) return {std::move(caption), false};
        if (books_.volumesNamed && books_.volumesNamed(source).contains(first[0] - '0')) {
            return {std::move(caption), false};
        }
    }
    std::set<std::string> spoken;
    for (auto run : digitRuns(source)) spoken.insert(withoutLeadingZeros(run));
    std::vector<std::string> numbers{first};
    if (match->has(2)) numbers.push_back(withoutLeadingZeros(match->text(2)));
    for (const auto& number : numbers) {
        if (!spoken.contains(number)) return {std::string(rest), true};
    }
    return {std::move(caption), false};
}

bool ReferenceChecks::inventsVerse(std::string_view caption, std::string_view source) {
    return inventedVerse().search(caption) && !inventedVerse().search(source) && !dativeParticle().search(source);
}

std::vector<std::string> ReferenceChecks::sentences(std::string_view text) {
    const std::string broken = sentenceEnd().replaceAll(text::validUtf8(text), "$1\n");
    std::vector<std::string> out;
    std::size_t lineStart = 0;
    const auto finish = [&](std::size_t lineEnd) {
        std::string piece = text::trimmed(std::string_view(broken).substr(lineStart, lineEnd - lineStart));
        if (!piece.empty()) out.push_back(std::move(piece));
    };
    codepoints::forEach(broken, [&](UChar32 c, std::size_t start, std::size_t end) {
        if (codepoints::isLineBreak(c)) {
            finish(start);
            lineStart = end;
        }
    });
    finish(broken.size());
    return out;
}

}  // namespace cantavo
