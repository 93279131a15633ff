/*
 * Builds the Korean book-name lexicon from the book table, compiles the expressions that contain
 * it and answers look-ups from a matched name to book numbers. The larger tables are local statics
 * filled on first use and depend on each other in one direction: the expressions are made from the
 * names, and the look-up index points into the name list. Two steps rewrite a text before it is
 * searched: number words become digits, and then a carried book name may go before an opening
 * chapter number. The look-ups undo what the expressions tolerate, such as spaces, letter case and
 * short forms.
 */
#include "scripture/SpokenReferenceVocabulary.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "core/Text.h"
#include "scripture/BibleBooks.h"
#include "scripture/KoreanAbbreviations.h"

namespace cantavo::SpokenReferences {
namespace {

// The position gives the value, index * 10 + 20, so the order must stay: "forty" at index 2 is 40.
constexpr std::array<std::string_view, 8> kTens = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};
// The position gives the value less one: "eleven" at index 10 is 11.
constexpr std::array<std::string_view, 19> kOnes = {
    "one",    "two",    "three",    "four",     "five",    "six",     "seven",     "eight",    "nine",    "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Suffixes before which a Korean name may have a space, in the order they are tried.
constexpr std::array<std::string_view, 10> kNameSuffixes = {"전서", "후서", "일서", "이서", "삼서",
                                                            "상",   "하",   "복음", "행전", "계시록"};

// Compares exactly, so callers lower-case the word first.
template <std::size_t N>
std::optional<std::size_t> indexOf(const std::array<std::string_view, N>& words, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == word) return i;
    return std::nullopt;
}

// The words go in unescaped and without brackets; the caller puts the group around them.
template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& words) {
    std::string out;
    for (auto word : words) {
        if (!out.empty()) out += '|';
        out += word;
    }
    return out;
}

std::vector<KoreanName> makeKoreanNames() {
    std::map<std::string, std::vector<int>> names;
    std::set<std::string> ambiguous;
    // A name met with two different lists is noted and left out at the end, so it no longer
    // matters which list the map holds. Erasing it at once would not do, because a later row could
    // add it again.
    auto assign = [&](const std::string& name, const std::vector<int>& books) {
        auto [it, added] = names.try_emplace(name, books);
        if (added) return;
        if (it->second != books) ambiguous.insert(name);
        it->second = books;
    };
    const auto& rows = BibleBooks::all();
    for (std::size_t entry = 0; entry < rows.size(); ++entry) {
        const auto& row = rows[entry];
        std::vector<int> numbers = BibleBooks::numbers(static_cast<int>(entry));
        // In a row of volumes the names and book numbers run in parallel, so each name gets one
        // book. In other rows each name gets all the row's numbers.
        if (BibleBooks::isVolumes(row)) {
            for (std::size_t j = 0; j < row.korean.size() && j < numbers.size(); ++j)
                assign(row.korean[j], {numbers[j]});
        } else {
            for (const auto& name : row.korean) assign(name, numbers);
        }
        for (const auto& spelling : row.spellings) {
            // Spellings stand for the whole row, so "사무엘" gives both volumes. One-character
            // spellings are left out, and so are "복음" (also the plain word for gospel) and "누가"
            // (also "who"), which occur in ordinary speech.
            if (text::graphemeCount(spelling) < 2 || spelling == "복음" || spelling == "누가") continue;
            assign(spelling, numbers);
        }
    }
    std::vector<KoreanName> out;
    for (auto& [name, books] : names)
        if (!ambiguous.count(name)) out.push_back({name, books});
    std::stable_sort(out.begin(), out.end(), [](const KoreanName& a, const KoreanName& b) {
        std::size_t la = text::graphemeCount(a.name);
        std::size_t lb = text::graphemeCount(b.name);
        if (la != lb) return la > lb;
        return a.name < b.name;
    });
    return out;
}

// The pointers lead into the vector held by koreanNames(), which must not change once this index
// is built.
const std::unordered_map<std::string, const KoreanName*>& namesByText() {
    static const std::unordered_map<std::string, const KoreanName*> index = [] {
        std::unordered_map<std::string, const KoreanName*> out;
        for (const auto& entry : koreanNames()) out.try_emplace(entry.name, &entry);
        return out;
    }();
    return index;
}

// Joins the patterns as they are; whatever needs escaping has to be escaped before.
std::string alternation(const std::vector<std::string>& patterns) {
    std::string out;
    for (const auto& p : patterns) {
        if (!out.empty()) out += '|';
        out += p;
    }
    return out;
}

Expressions makeExpressions() {
    std::vector<std::string> namePatterns;
    for (const auto& entry : koreanNames()) namePatterns.push_back(pattern(entry.name));
    const std::string names = alternation(namePatterns);

    std::vector<std::string> shortForms;
    for (const auto& [shortForm, full] : Scripture::koreanAbbreviations()) shortForms.push_back(shortForm);
    std::stable_sort(shortForms.begin(), shortForms.end(), [](const std::string& a, const std::string& b) {
        return text::graphemeCount(a) > text::graphemeCount(b);
    });

    // An optional verse: a number with "절", or one before a dash and a second number with "절". The
    // dash is only looked at, not consumed, so in "4-7절" this takes 4 and the range tail can still
    // take "-7절".
    const std::string versePiece = R"re((?:\s?(\d{1,3})(?:\s?절(?!지)|(?=\s?[-~–]\s?\d{1,3}\s?절)))?)re";
    // The optional end of a range. Its unit is captured so that the finder can tell "7절까지" from
    // "5장까지". "으로" and "로" count only before a number with "절".
    const std::string rangeTail =
        R"re((?:\s?(?:에서부터|으로부터|로부터|부터|에서|(?:으로|로)(?=(?:\s?우리)?\s?\d{1,3}\s?절)|[-~–])(?:\s?우리(?=\s?\d{1,3}\s?절))?\s?(\d{1,3})\s?(장|절)?(?:\s?까지)?)?)re";
    // The same condition as in versePiece, but required, and with the number captured by the
    // expression around it.
    const std::string verseMark = R"re((?:\s?절(?!지)|(?=\s?[-~–]\s?\d{1,3}\s?절)))re";

    // The values are matched to the members of Expressions by position, and as all are Regex, a
    // swapped pair would still compile. Names and short forms spliced in must bring no capture
    // groups, or the group numbers the finder reads would shift. Short forms are accepted in the
    // colon expression alone.
    return Expressions{
        Regex("(?<![가-힣])(" + names + R"re()(?![가-힣])(?!\s?\d{1,3}\s?(?:장|편)))re"),
        Regex(R"re(^\s*(?:우리\s?)?(?=\d{1,3}\s?(?:장|편)))re"),
        Regex("(?<![가-힣])(" + names + R"re()\s?(\d{1,3})\s?(?:장|편)(?!지))re" + versePiece + rangeTail),
        Regex("(?<![가-힣])(" + names + "|" + alternation(shortForms) +
              R"re()\s?(\d{1,3})\s?[:：]\s?(\d{1,3})(?:\s?[-~–]\s?(\d{1,3}))?)re"),
        Regex(R"re((?<![가-힣\d:])(\d{1,3})\s?장\s?(\d{1,3}))re" + verseMark + rangeTail),
        Regex(
            R"re((?<![가-힣\d:])(\d{1,3})\s?(장|편)(?:\s?(?:에서부터|부터|에서|에는|에도|에다|엔|에|의|은|는|을|를|도))?[\s,，]*(\d{1,3}))re" +
            verseMark + rangeTail),
        Regex(R"re((?<![가-힣\d:\-~–])(\d{1,3}))re" + verseMark + rangeTail),
        Regex(
            R"re((?i)\b(?:(first|second|third|1st|2nd|3rd|[123])\s+)?()re" + BibleBooks::englishPattern() +
            R"re(|Revelations)\b)re" +
            R"re(\s+(chapter\s+)?(\d{1,3})(?:\s*(:)\s*(\d{1,3})|,?\s+(?:verses?|v\.)\s+(\d{1,3})|\s*(,)\s*(\d{1,3}))?)re" +
            R"re((?:\s*(?:-|–|to|through|thru)\s*(\d{1,3}))?)re"),
        Regex(R"re((?i)\bchapter\s+(\d{1,3}),?\s+verses?\s+(\d{1,3})(?:\s*(?:-|–|to|through)\s*(\d{1,3}))?)re"),
        Regex(R"re((?i)\bverses?\s+(\d{1,3})(?:\s*(?:-|–|to|through|and)\s*(\d{1,3}))?)re"),
        Regex(R"re((?i)\b(?:()re" + joined(kTens) +
              R"re()(?:[- ](one|two|three|four|five|six|seven|eight|nine))?|()re" + joined(kOnes) + R"re())\b)re"),
    };
}

}  // namespace

const std::vector<KoreanName>& koreanNames() {
    static const std::vector<KoreanName> names = makeKoreanNames();
    return names;
}

// Unlike koreanNames(), this keeps names that are ambiguous, so finding one here does not mean it
// has books in the lexicon.
const std::set<std::string>& ownNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& row : BibleBooks::all()) out.insert(row.korean.begin(), row.korean.end());
        return out;
    }();
    return names;
}

// Entries must be lower case, since the finder lower-cases a name before looking here. "Mark 5" is
// not taken because of this list, while "Mark chapter 5" is.
const std::set<std::string>& commonEnglish() {
    static const std::set<std::string> words = {"mark", "james", "job",  "acts", "numbers", "judges",
                                                "song", "kings", "ruth", "jude", "titus"};
    return words;
}

std::string pattern(std::string_view name) {
    std::size_t nameLength = text::graphemeCount(name);
    for (auto suffix : kNameSuffixes) {
        if (!name.ends_with(suffix)) continue;
        // At least two characters must stand before the suffix. "요한복음" has 4, and 2 + 2 is not
        // more than 4, so it may be split; a three-character name with a two-character suffix
        // stays whole.
        if (text::graphemeCount(suffix) + 2 > nameLength) continue;
        return Regex::escape(name.substr(0, name.size() - suffix.size())) + "\\s?" + std::string(suffix);
    }
    return Regex::escape(name);
}

// Tries the name in the lexicon first and only then as a short form, which is turned into its full
// name and looked up again.
std::optional<std::vector<int>> booksForKorean(std::string_view name) {
    std::string compact;
    for (char c : name)
        if (c != ' ') compact += c;
    const auto& index = namesByText();
    if (auto found = index.find(compact); found != index.end()) return found->second->books;
    const auto& shortForms = Scripture::koreanAbbreviations();
    if (auto full = shortForms.find(compact); full != shortForms.end()) {
        if (auto found = index.find(full->second); found != index.end()) return found->second->books;
    }
    return std::nullopt;
}

std::optional<std::vector<int>> englishBooks(std::string_view name, std::optional<int> volume) {
    std::string lower = text::lowercased(name);
    // Brings variants to the one name compared with the table, so "Psalm" and "Psalms" find the
    // same row.
    if (lower.starts_with("psalm")) lower = "psalms";
    else if (lower.starts_with("song")) lower = "song";
    else if (lower == "revelations") lower = "revelation";
    const auto& rows = BibleBooks::all();
    auto row = std::find_if(rows.begin(), rows.end(), [&](const BibleBooks::Book& book) {
        // Rows without spellings are passed over, so an English name shared by two rows leads to
        // the one that has them.
        return !book.spellings.empty() && text::lowercased(book.english) == lower;
    });
    if (row == rows.end()) return std::nullopt;
    std::vector<int> numbers = BibleBooks::numbers(static_cast<int>(row - rows.begin()));
    // Reads *volume, so it may be called only after the check for a missing volume. Volumes count
    // from 1: volume 2 is list[1], and 0 or a number past the list gives nothing.
    auto pick = [&](const std::vector<int>& list) -> std::optional<std::vector<int>> {
        if (*volume < 1 || *volume > static_cast<int>(list.size())) return std::nullopt;
        return std::vector<int>{list[static_cast<std::size_t>(*volume) - 1]};
    };
    if (!volume) return numbers;
    if (lower == "john") {
        // With a volume, "John" means the letters, which are another row of the same English name;
        // the row found above is excluded by its address.
        auto letters = std::find_if(rows.begin(), rows.end(), [&](const BibleBooks::Book& book) {
            return &book != &*row && book.english == "John";
        });
        if (letters == rows.end()) return std::nullopt;
        return pick(BibleBooks::numbers(static_cast<int>(letters - rows.begin())));
    }
    // Without this check "1 Genesis" would pass, because volume 1 fits a list of one book.
    if (numbers.size() < 2) return std::nullopt;
    return pick(numbers);
}

// The 0 for an unknown word is not a volume, and englishBooks() refuses it.
int volumeWord(std::string_view word) {
    std::string lower = text::lowercased(word);
    if (lower == "first" || lower == "1st" || lower == "1") return 1;
    if (lower == "second" || lower == "2nd" || lower == "2") return 2;
    if (lower == "third" || lower == "3rd" || lower == "3") return 3;
    return 0;
}

std::string englishNumbers(std::string_view text) {
    std::string out(text);
    auto matches = expressions().numberWord.allMatches(text);
    // Goes from the last match to the first, because a replacement changes the length and would
    // shift the offsets of the matches after it.
    for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        // Case-blind matching also takes letters that lower-case to no word of the lists (the long
        // s of "ſix"); such a match is left as written.
        int value = 0;
        if (m->has(1)) {
            auto tens = indexOf(kTens, text::lowercased(m->text(1)));
            auto unit = m->has(2) ? indexOf(kOnes, text::lowercased(m->text(2))) : std::optional<std::size_t>(0);
            // "twenty-three" has tens index 0 and unit index 2: 0 * 10 + 20 + 2 + 1 = 23. Without
            // a unit word the placeholder 0 only lets the test pass, and nothing is added.
            if (tens && unit) value = static_cast<int>(*tens) * 10 + 20 + (m->has(2) ? static_cast<int>(*unit) + 1 : 0);
        } else if (m->has(3)) {
            if (auto unit = indexOf(kOnes, text::lowercased(m->text(3)))) value = static_cast<int>(*unit) + 1;
        }
        if (value > 0) out.replace(m->start(), m->end() - m->start(), std::to_string(value));
    }
    return out;
}

// The expression only looks ahead at the number, so its match ends just before it and the name
// goes in there: "우리 3장" with John carried becomes "우리 요한복음 3장".
std::string withCarried(std::string_view text, std::optional<int> carried) {
    if (!carried) return std::string(text);
    const BibleBooks::Numbered* book = BibleBooks::book(*carried);
    if (!book) return std::string(text);
    auto opening = expressions().leadingChapter.firstMatch(text);
    if (!opening) return std::string(text);
    std::string out(text.substr(0, opening->end()));
    out += book->korean;
    out += ' ';
    out += text.substr(opening->end());
    return out;
}

// makeExpressions() and what it calls must not call this function, because a local static may not
// be re-entered while it is being initialised.
const Expressions& expressions() {
    static const Expressions compiled = makeExpressions();
    return compiled;
}

}  // namespace cantavo::SpokenReferences
