#pragma once
// The fixed vocabulary and expressions of spoken references: the Korean book-name lexicon, the
// look-ups from a spoken name to book numbers, English number words, and the text preparation
// steps that run before matching. Built once on first use; read-only and thread-safe afterwards.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Regex.h"

namespace cantavo::SpokenReferences {

// A Korean name or recognised spelling and the books it stands for.
struct KoreanName {
    std::string name;
    std::vector<int> books;
    bool operator==(const KoreanName&) const = default;
};

// Every Korean book name and spelling of at least two characters (but not "복음" or "누가") with its
// books; names that would stand for two different lists are left out. Longest first, then in
// ascending text order, so an alternation built from it prefers "요한복음" to "요한".
const std::vector<KoreanName>& koreanNames();
// The official Korean names of every book (the book table's names, not its spellings).
const std::set<std::string>& ownNames();
// English book names that are also everyday words ("mark", "acts", "job" ...), lower case.
const std::set<std::string>& commonEnglish();

// The pattern text matching a Korean name, with an optional white-space character allowed before
// a volume or book-kind suffix ("고린도전서" also matches "고린도 전서").
std::string pattern(std::string_view name);
// The books a matched Korean name or short form stands for (ordinary spaces ignored); nothing for
// a name outside the lexicon.
std::optional<std::vector<int>> booksForKorean(std::string_view name);
// The books a matched English name stands for, with an optional volume (1 to 3); nothing when the
// name or the volume does not fit ("2 Genesis").
std::optional<std::vector<int>> englishBooks(std::string_view name, std::optional<int> volume);
// The volume a volume word gives ("first", "1st", "1" give 1 ...); 0 for any other word.
int volumeWord(std::string_view word);
// The text with English number words from one to ninety-nine written as digits.
std::string englishNumbers(std::string_view text);
// The text with the carried book's Korean name put in front of a chapter number that opens it
// (after optional white space and "우리"); unchanged without a book 1 to 66 or such an opening.
std::string withCarried(std::string_view text, std::optional<int> carried);

// The compiled expressions; the capture groups are named where the finder reads them.
struct Expressions {
    Regex bareBook;             // 1 name: a Korean book name standing alone
    Regex leadingChapter;       // the start of a text that opens with a chapter number
    Regex korean;               // 1 name, 2 chapter, 3 first verse, 4 range end, 5 its unit
    Regex koreanColon;          // 1 name or short form, 2 chapter, 3 verse, 4 range end
    Regex chapterVerse;         // 1 chapter, 2 verse, 3 range end, 4 its unit
    Regex looseChapterVerse;    // 1 chapter, 2 "장" or "편", 3 verse, 4 range end, 5 its unit
    Regex verseOnly;            // 1 verse, 2 range end, 3 its unit
    Regex english;              // 1 volume word, 2 name, 3 "chapter", 4 chapter, 5 colon,
                                // 6 verse after the colon, 7 verse after "verse", 8 comma,
                                // 9 number after the comma, 10 range end
    Regex englishChapterVerse;  // 1 chapter, 2 verse, 3 range end
    Regex englishVerse;         // 1 verse, 2 range end
    Regex numberWord;           // 1 tens word, 2 unit word after it, 3 a word one to nineteen
};
const Expressions& expressions();

}  // namespace cantavo::SpokenReferences
