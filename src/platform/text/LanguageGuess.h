#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

// One language a text may be written in, and how likely it is (0 to 1).
struct LanguageHypothesis {
    std::string language;  // an ISO 639-1 code: "en", "ko", "fr" ...
    double probability = 0;
    bool operator==(const LanguageHypothesis&) const = default;
};

// Guesses the natural language of a line of text with CLD2, the compact language detector.
namespace LanguageGuess {

// The most likely languages of the text among `allowed` (ISO 639-1 codes), most likely first, at
// most `maximum` of them. A language's probability is the share of the text (0 to 1) that CLD2
// scores as that language. Empty when CLD2 cannot tell the language reliably (a word or two, a
// mixture, text that is not UTF-8) or finds none of the allowed languages. Never fails; safe on
// any thread.
std::vector<LanguageHypothesis> hypotheses(std::string_view text, std::span<const std::string_view> allowed,
                                           std::size_t maximum = 3);

}  // namespace LanguageGuess
}  // namespace cantavo
