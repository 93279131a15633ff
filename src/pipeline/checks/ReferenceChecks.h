#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "language/Languages.h"

namespace cantavo {

// Checks and repairs of the Bible references in captions. Translation models mishandle references
// in typical ways: a chat model writes a book name the speaker never said, or changes a chapter or
// verse number; the standard model puts a verse number in front of an ordinary sentence or answers
// a short line with an invented narrative verse.
//
// Numbers in captions are read from digits only; in source lines, and in the context lines that
// changesReference consults, spoken Sino-Korean numbers count as well. The reference checks and the
// repair apply to English captions only: for any other target they answer false or return the
// caption unchanged. Everything is a pure function of its arguments and of the book table the
// checks were built with; any bytes are accepted, nothing throws, texts returned are valid UTF-8.
//
// One instance serves the whole process: build it once (it compiles the patterns made from the
// book table) and share it; it is immutable and safe to use from any thread.
class ReferenceChecks {
public:
    // What the checks need of the Bible book table.
    struct Books {
        // The distinct English book names as one alternation without a group, "Psalms?" for the
        // Psalms and "Song of Songs|Song of Solomon" for "Song".
        std::string englishPattern;
        // English book name ("Song" for the Song of Songs) -> the Korean spellings recognition
        // produces for it, in table order.
        std::vector<std::pair<std::string, std::vector<std::string>>> spellings;
        // The English names that name a book wherever they stand as a word (Genesis, Isaiah ...).
        std::vector<std::string> namedOnly;
        // Whether a text that follows a number 1 to 3 begins with the name of a book in volumes or
        // a word for "book" ("Corinthians", "Book"), so that the number is a volume number.
        std::function<bool(std::string_view)> startsWithVolumeName;
        // The volume numbers (1 to 3) of the books in volumes that a Korean text names (고린도전서 -> 1).
        std::function<std::set<int>(std::string_view)> volumesNamed;
    };

    // An English book name followed by a number in a caption.
    struct BookMatch {
        std::size_t start = 0;  // byte range in the caption
        std::size_t end = 0;
        std::string book;     // as the book table names it: "Psalms" for "Psalm", "Song" for "Song of ..."
        std::string chapter;  // the number as written
        bool operator==(const BookMatch&) const = default;
    };

    struct VerseNumberCut {
        std::string caption;
        bool removed = false;
        bool operator==(const VerseNumberCut&) const = default;
    };

    // What the checks need, taken from scripture lookup's Bible book table.
    static Books bibleBooks();

    explicit ReferenceChecks(Books books);
    ~ReferenceChecks();
    ReferenceChecks(const ReferenceChecks&) = delete;
    ReferenceChecks& operator=(const ReferenceChecks&) = delete;

    // --- Number readers ---

    // Group 1 of every match of the pattern, read as a decimal number; a match whose group is
    // empty or too large is skipped, and a pattern that does not compile gives the empty set.
    static std::set<std::int64_t> numbers(std::string_view text, std::string_view pattern);
    // The values of the spoken Sino-Korean numbers that stand directly before the unit (삼장 -> 3).
    static std::set<std::int64_t> hangulNumbers(std::string_view text, std::string_view unit);
    // The same in text order, repeats kept.
    static std::vector<std::int64_t> hangulNumbersOrdered(std::string_view text, std::string_view unit);
    // The distinct numbers before the unit: those in digits in text order, then spoken ones.
    static std::vector<std::int64_t> orderedUnitNumbers(std::string_view text, std::string_view unit);
    // Every number of a line that a caption may repeat: in digits, or spoken where the number ends a
    // word or stands before a unit.
    static std::set<std::int64_t> lineNumbers(std::string_view line);
    // The chapters (장) and verses (절) a source line gives, in digits or spoken.
    static std::set<std::int64_t> chapters(std::string_view source);
    static std::set<std::int64_t> verses(std::string_view source);

    // --- Book tests ---

    // Whether the text names the book in English or by one of its Korean spellings, with exactly
    // that chapter when one is given (any suffix such as a Korean particle may follow the name).
    // A psalm may be named by its number and 편 alone.
    bool mentions(std::string_view book, const std::optional<std::string>& chapter, std::string_view text) const;
    // The caption's English book references whose book neither the source, the last two context
    // lines, nor an earlier line with that chapter names.
    std::vector<BookMatch> unnamedBooks(std::string_view caption, std::string_view source,
                                        const std::vector<std::string>& context,
                                        const std::vector<std::string>& earlier) const;

    // --- Checks of chat-model captions ---

    // Whether the caption names a book that neither the line nor its context nor an earlier line names.
    bool addsBookName(std::string_view caption, std::string_view source, TargetLanguage target,
                      const std::vector<std::string>& context, const std::vector<std::string>& earlier) const;
    // Whether the caption's chapter and verse numbers disagree with what the speaker said.
    bool changesReference(std::string_view caption, std::string_view source, TargetLanguage target,
                          const std::vector<std::string>& context) const;

    // --- Repair ---

    // The reference the speaker said, without a book ("chapter 3, verses 16 through 18"), or
    // nothing when the chapters and verses do not make one.
    static std::optional<std::string> spokenReferenceText(std::string_view source,
                                                          const std::set<std::int64_t>& chapters,
                                                          const std::set<std::int64_t>& verses);
    // The caption with invented book names and a changed reference put back to what was said.
    std::string restoreReference(std::string_view caption, std::string_view source, TargetLanguage target,
                                 const std::vector<std::string>& context,
                                 const std::vector<std::string>& earlier) const;

    // --- Standard-engine captions ---

    // The caption without a leading verse number the source does not have; a number that is the
    // volume of a book (2 Corinthians) stays.
    VerseNumberCut withoutVerseNumber(std::string_view caption, std::string_view source) const;
    // Whether the caption narrates an invented verse (The Lord said to Moses) that the source does not.
    static bool inventsVerse(std::string_view caption, std::string_view source);
    // The sentences of the text (a break after ".", "!" or "?" followed by white space), trimmed,
    // empty ones dropped.
    static std::vector<std::string> sentences(std::string_view text);

private:
    struct Patterns;
    // changesReference for the chapters and verses read from the source.
    bool changesNumbers(std::string_view caption, std::string_view source, const std::set<std::int64_t>& chapters,
                        const std::set<std::int64_t>& verses, const std::vector<std::string>& context) const;
    bool mentionedAround(const std::string& book, std::string_view source, const std::vector<std::string>& context,
                         const std::vector<std::string>& earlier) const;
    Books books_;
    std::unique_ptr<const Patterns> patterns_;
};

}  // namespace cantavo
