// Lyrics with check notes, as they come back from imports, other churches and cross-checks, through
// the correction suggestions, accepting each of them and their labels. Nothing fails; a suggestion
// without a replacement changes nothing; an accepted one leaves no more lines than there were.
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "songs/SongCorrections.h"
#include "worship/songs/SongText.h"

using namespace cantavo;

namespace {

// A guess for every word of an even length: the word reversed byte by byte (not always valid
// UTF-8, as a broken checker might answer).
std::optional<std::string> reversedGuess(std::string_view word) {
    if (word.size() % 2 != 0) return std::nullopt;
    return std::string(word.rbegin(), word.rend());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view lyrics = fuzz::bytesOf(data, size);
    const auto lineCount = SongText::lines(lyrics).size();
    const auto all = SongCorrections::suggestions(lyrics, std::nullopt, reversedGuess);
    std::size_t shown = 0;
    for (const auto& suggestion : all) {
        if (suggestion.line >= lineCount || suggestion.note >= lineCount) fuzz::broken("a suggestion outside the lyrics");
        const std::string accepted = SongCorrections::accept(suggestion, lyrics);
        if (!suggestion.suggested && accepted != lyrics) fuzz::broken("a suggestion without a replacement changed the lyrics");
        if (SongText::lines(accepted).size() > lineCount) fuzz::broken("accepting added a line");
        if (!SongCorrections::label(suggestion, true).starts_with("Use \u201C")) fuzz::broken("a label of another form");
        if (++shown == 64) break;
    }
    if (!SongCorrections::suggestions(lyrics, std::set<std::size_t>{}, reversedGuess).empty()) {
        fuzz::broken("no wanted lines gave suggestions");
    }
    return 0;
}
