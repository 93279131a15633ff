#pragma once
// The recogniser's private records and the helpers its parts share (internal to the scripture lookup).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scripture/HeardScripture.h"

namespace cantavo {

// A loaded passage with its verses in every version.
struct HeardScripture::Passage {
    int book = 0;
    int chapter = 0;
    VerseRange verses;
    // Per Korean version, in library order: the verses of the range it has (book = the Korean name).
    std::vector<std::vector<PreparedVerse>> lists;
    // Per English version name: verse number to text.
    std::map<std::string, std::map<int, std::string>> english;
};

// The verses of all loaded passages as matching needs them, rebuilt whole after every change and
// shared read-only, so that a match scores a copy without the lock.
struct HeardScripture::Prepared {
    // Per Korean version: the verses of all passages, newest passage first, each with the shown
    // English version's text.
    std::vector<std::vector<PreparedVerse>> lists;
    std::vector<std::vector<CharacterPairs>> pairs;  // per Korean version, per verse
    // Per English version, per verse of the shown Korean version's list: the English word pairs.
    std::vector<std::vector<WordPairs>> englishPairs;
    std::size_t koreanShown = 0;  // the shown Korean version's index among the Korean versions
    std::optional<std::string> koreanShownName;
};

// The syllable pairs of every verse of one book in one Korean version, indexed by pair: a quote is
// ranked by walking its pairs' postings instead of intersecting it with every verse of the book.
struct HeardScripture::BookIndex {
    int chapters = 0;                                               // chapters 1 to this are indexed
    std::vector<std::pair<int, int>> verses;                        // (chapter, verse) of each indexed verse
    std::vector<std::pair<std::uint64_t, std::uint32_t>> postings;  // (pair, verse index), sorted
};

namespace heard {

// The Korean name of a book number; "" outside 1 to 66.
std::string koreanName(int book);
// The English name of a book number; "" outside 1 to 66.
std::string englishName(int book);
// The share of a quote that a text's syllable pairs hold.
double shareOf(const CharacterPairs& quote, const CharacterPairs& text);

}  // namespace heard

}  // namespace cantavo
