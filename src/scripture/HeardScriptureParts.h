#pragma once
// The recogniser's private records and the helpers its parts share (internal to the scripture lookup).
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "scripture/HeardScripture.h"

namespace cantavo {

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
