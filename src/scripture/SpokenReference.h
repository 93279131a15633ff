#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scripture/BibleBooks.h"
#include "scripture/VerseRange.h"

namespace cantavo {

// A Bible reference found in one line of text (a caption line or a reference the operator typed).
struct SpokenReference {
    // Where a chapter is being read, carried from line to line by the caller.
    struct Place {
        std::vector<int> books;  // may hold more than one
        int chapter = 0;
        bool settled = false;  // the place is known for sure
        bool operator==(const Place&) const = default;
    };

    // Book numbers 1 to 66: one when the book is known, more when the spoken name stands for
    // several volumes ("사무엘" is 1 and 2 Samuel). Never empty in a result.
    std::vector<int> books;
    int chapter = 0;  // at least 1
    // At most 40 verses, the first at least 1; nothing for a whole chapter.
    std::optional<VerseRange> verses;
    // Determined well enough to show without asking: one book, a range not written backwards and,
    // when the book or chapter came from the reading place, a settled place that agrees.
    bool certain = false;
    // Completed from the reading place without the place confirming it, or a chapter written in the
    // English comma form ("John 3, 16"); it does not settle the place for what follows.
    bool unsettled = false;

    bool operator==(const SpokenReference&) const = default;
};

// Finding the Bible references a line names, in Korean ("요한복음 3장 16절", "요 3:16", "시편 23편",
// "고린도전서 13장 4절부터 7절까지") and English ("John 3:16", "first John chapter four verse
// eight"), with numbers as digits or words. Pure functions of their arguments (among them the
// chapter counts of the language pack in use) and the fixed vocabulary
// (SpokenReferenceVocabulary.h); safe to
// call from several threads at once.
namespace SpokenReferences {

// The references of the line, in order of their place in it; possibly none. `current` is the
// reading place carried from earlier lines (nothing when there is none or it has gone stale);
// `carried` a book being read, whose Korean name is put in front of a chapter number that opens
// the line. A chapter past the count `counts` give for its book names no reference.
std::vector<SpokenReference> find(std::string_view text, const std::optional<SpokenReference::Place>& current,
                                  std::optional<int> carried, const BibleBooks::ChapterCounts& counts);

// The book number of an official Korean book name that ends the line (only white space or
// punctuation after it), so that a caller can carry it into the next line; nothing otherwise.
std::optional<int> bookAtEnd(std::string_view text);

}  // namespace SpokenReferences

}  // namespace cantavo
