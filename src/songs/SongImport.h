#pragma once
// Song import: the keys by which songs are compared (a title key, a title's parts, the keys of its
// sung lines), the library songs that are duplicates of others and the copy of each song that
// stays, and the notes an import writes. The readers of lyric files live beside these.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/Uuid.h"
#include "worship/songs/LibrarySong.h"

namespace cantavo::SongImport {

// Whether a check note speaks of the whole song (where its lyrics came from) rather than of the
// line below it: it holds "found online" or "from another church".
bool aboutTheSong(std::string_view note);

// The title lower-cased with only its letters and numbers kept ("waymaker길을만드시는분"); empty
// when it has none.
std::string titleKey(std::string_view title);
// The keys of a title's parts: of the whole title, of each part in round or square brackets of two
// or more words, and of each run of Korean letters or of other letters once the bracketed parts
// are taken out; keys of fewer than two characters are left out.
std::unordered_set<std::string> titleParts(std::string_view title);
// The keys of the sung lines, in line order, repeats kept: each line lower-cased with only its
// letters, marks and numbers kept. Labels, lines in parentheses and empty lines sing nothing.
std::vector<std::string> lyricKeys(std::string_view lyrics);

// The songs to remove as duplicates, in library order: of the copies sharing a title key the
// fullest stays, and another copy goes when every line it is sure of is in a copy that stays.
std::vector<Uuid> duplicates(const std::vector<LibrarySong>& songs);
// The positions of those songs, ascending.
std::vector<std::size_t> duplicatesAt(const std::vector<LibrarySong>& songs);

// A song not imported again because the library holds it: the file it came from (its name) and
// the title of the library song that holds it.
struct Held {
    std::string file{};
    std::string held{};
};
// "1 song was already in your songs and not imported again: Song.pdf (“Morning Song”)."; nothing
// when no song was held.
std::optional<std::string> alreadyNote(const std::vector<Held>& pairs);

}  // namespace cantavo::SongImport
