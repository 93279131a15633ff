#pragma once
// The word check of lyrics read from scans, other churches and the web. Above each lyric line
// whose words the known-word test rejects it writes a note line "(check the next line: " + the
// words + ")", and mends two misreadings on the way: a word broken by a hyphen ("beau-tiful") and
// a word that lost an elision apostrophe ("evry" for "ev'ry"). Notes that say where the lyrics
// came from ("found online", "from another church") are kept apart and never merged.
//
// Pure functions; they keep nothing between calls and may run on any thread that may call the
// known-word test given.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "songs/SongImport.h"

namespace cantavo::SongImport {

// Whether a word is spelled right.
using KnownWord = std::function<bool(std::string_view word)>;

// The lyrics with a word note above every line that has words to check, line ends made "\n".
// `again`: the songs are in the library already (a check the user asked for): earlier word notes
// are rebuilt from their cross-check items alone, odd tokens ("2nd", "ㄱ", "中") are named too,
// and nothing is mended; on import (`again` false) only new notes are written.
std::string spellChecked(std::string_view lyrics, const KnownWord& known, bool again);

// The word with an elision apostrophe put back before an r, n or l ("evry" -> "ev'ry", because
// "every" is known) when exactly one place gives a known word; none otherwise, and for a word of
// fewer than 4 characters, one with a character that is no letter, or one too long for any
// dictionary.
std::optional<std::string> elided(std::string_view word, const KnownWord& known);

// The lyrics found online (or at another church) joined with the lyrics read from a file's page,
// under the source note: the found text's Korean lines, interleaved line by line with the page's
// when both have the same stanzas of the same lengths, else all of them before the page's. The
// page's lyrics unchanged when nothing Korean was found.
std::string withFound(std::string_view found, std::string_view page, std::string_view note);

}  // namespace cantavo::SongImport
