#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Regex.h"

// The one table of the Bible's books that all of scripture lookup shares: Korean and English names,
// the spellings by which a recognised line may name a book, the book numbers of every Bible
// database (1 Genesis to 66 Revelation, canonical Protestant order), the volumes of the books that
// come in two or three, and the chapter counts the active language pack gives.
//
// Every table is built once, on first use, from the literal table all(), and never changes; every
// function is pure and safe to call from any thread. Names are in Unicode composed form (NFC).
namespace cantavo::BibleBooks {

// One row of all().
struct Book {
    // The English name of the book, or of the series for a book in volumes ("Samuel"). Not unique:
    // "John" names the Gospel and the three letters.
    std::string english;
    // For a book in volumes, one Korean name per volume in order, each ending in a volume suffix;
    // otherwise the name used in numbered() first, then other forms.
    std::vector<std::string> korean;
    // The forms by which a recognised line may name the book: the name or its stem,
    // transliterations of the English name, known recognition errors.
    std::vector<std::string> spellings;
    // The English name standing as a whole word in an English caption names this book.
    bool namedOnly = false;
};

// One book or volume with its number.
struct Numbered {
    int number = 0;       // 1 to 66, the `book` column of every Bible database
    std::string korean;   // "사무엘상"; the key of the language pack's chapter counts
    std::string english;  // "1 Samuel", "Psalm", "Song of Songs", "John"
    int entry = 0;        // the index in all() of the row it came from
};

// The 57 rows of the book table, in order.
const std::vector<Book>& all();
// The 66 books and volumes in canonical order; the number is the position plus one.
const std::vector<Numbered>& numbered();
// Every row's Korean names, rows in table order and names in row order (78 names).
const std::vector<std::string>& koreanNames();
// For every row of exactly two Korean names whose first ends in "상" or "전서": each spelling that
// is a strict prefix of both names, mapped to the two names ("역대" -> "역대상", "역대하").
const std::unordered_map<std::string, std::vector<std::string>>& twoVolumeStems();
// Every row's English name mapped to its spellings; rows sharing a name have their lists joined.
const std::map<std::string, std::vector<std::string>>& spellings();
// The distinct English names in table order (56; "John" once).
const std::vector<std::string>& englishNames();
// The English names as one alternation, "Psalms" written "Psalms?" and "Song" written
// "Song of Songs|Song of Solomon"; without a surrounding group.
const std::string& englishPattern();
// Whether a text begins with the name of a book in volumes (in English or a caption language) not
// followed by a lower-case letter, or with the word "Book", "Livro" or "Libro".
const Regex& volumeName();

// True when the row has at least two Korean names and each ends in a volume suffix.
bool isVolumes(const Book& book);
// The entry of that number; nothing outside 1 to 66.
const Numbered* book(int number);
// The book numbers that came from row `entry` of all(), ascending; empty outside the table.
std::vector<int> numbers(int entry);
// The chapters of each book as a language pack gives them: Korean book name (NFC) -> chapters.
using ChapterCounts = std::map<std::string, int>;

// The number of chapters of the book as the counts give it; nothing when the number is outside 1
// to 66 or the counts have none for the book. No default is applied.
std::optional<int> chapterCount(int number, const ChapterCounts& counts);
// The volume numbers (1, 2, 3) of the Korean volume names the text contains, white space ignored.
std::set<int> volumesNamed(std::string_view text);

}  // namespace cantavo::BibleBooks
