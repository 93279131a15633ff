#pragma once
#include <set>
#include <string>
#include <string_view>

#include "scripture/BibleBooks.h"

// Which Bible books a line names, and the check that keeps a correction from naming a book the
// heard line does not account for. Pure functions; safe from any thread.
namespace cantavo::BookGuess {

// The book numbers of every spoken reference the text names (no reading place, nothing carried),
// read with the chapter counts of the language pack in use.
std::set<int> books(std::string_view text, const BibleBooks::ChapterCounts& counts);

// The line to use for a corrected line `proposed` of the heard line `explainedLine`, given the
// books the heard line and its earlier forms account for: `proposed` when it names no other book;
// else `proposed` with the heard wording put back where it names such a book, when that leaves no
// such book named; else the heard line.
std::string dropUnexplained(const std::string& explainedLine, const std::set<int>& books, const std::string& proposed,
                            const BibleBooks::ChapterCounts& counts);

}  // namespace cantavo::BookGuess
