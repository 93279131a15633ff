#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "language/Languages.h"
#include "pipeline/checks/CaptionWords.h"

namespace cantavo {

class EnglishWords;
class LanguagePack;

// Checks that a chat model's caption took its words from the earlier lines the prompt carried
// instead of from the line it was asked to translate. They apply to English captions only: for
// any other caption language they answer that nothing was borrowed. Pure; any bytes; never fail.
namespace BorrowedWords {

// Whether at least two of the caption's content stems, and at least 40 % of them, stand in a
// recent caption whose Korean line shares no meaningful syllable pair with this source.
bool borrowsFromUnrelated(std::string_view caption, std::string_view source,
                          const std::vector<CaptionWords::CaptionPair>& recent, TargetLanguage target);

// Whether at least half of the caption's new words (four characters or more, not in `beyond`)
// come from the recent captions; needs three new words.
bool borrowsFromRecent(std::string_view caption, std::string_view beyond, const std::vector<std::string>& recent,
                       TargetLanguage target);

// The first word of the caption, spelled as there, that only the interpreter's lines supply: a
// capitalised word of those lines that is no dictionary word and that `supported` does not hold.
// Nothing without a dictionary. `supported` only clears words: when the answer with an empty
// `supported` is nothing, it is nothing with any, and the supported text need not be made.
std::optional<std::string> borrowedInterpreterWord(std::string_view caption,
                                                   const std::vector<std::string>& interpreterLines,
                                                   TargetLanguage target, std::string_view supported,
                                                   const EnglishWords* dictionary);

// The text that vouches for a word of the caption: the source, the domain text (empty when none)
// and the note of every Bible-name note of the pack whose pattern matches the source, one a line.
// Runs every Bible-name pattern of the pack, each with the pack's time limit.
std::string interpreterWordSupport(std::string_view source, const std::optional<std::string>& domain,
                                   const LanguagePack& pack);

}  // namespace BorrowedWords
}  // namespace cantavo
