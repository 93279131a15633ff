#pragma once
#include <map>
#include <string>

namespace cantavo::Scripture {

// The one- and two-syllable short forms of the Korean book names that bulletins and preachers use
// (요 3:16, 삼상 17장), each mapped to the book's full Korean name: 66 entries, one per book.
// Looked up by exact, whole-text comparison of the short form. Built once; safe from any thread.
const std::map<std::string, std::string>& koreanAbbreviations();

}  // namespace cantavo::Scripture
