#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

class LanguagePack;
class Settings;

// The recognizer's terms: the language pack's vocabulary and the user's extra terms.
namespace Vocabulary {

// The most terms a recognizer session is given.
constexpr std::size_t kLimit = 30;

// The user's extra terms from a text: split at commas, semicolons and line breaks, trimmed, empty
// and repeated pieces dropped, at most 30 kept; then the terms the pack's vocabulary holds are
// dropped and at most 30 minus that vocabulary's length kept.
std::vector<std::string> extras(std::string_view text, const LanguagePack& pack);
// The extra terms the application saved, as one text: "extraVocabulary", else the older
// "vocabulary" list without the former starter terms, joined with ", "; empty when neither exists.
std::string savedExtras(const Settings& settings);
// The terms, in their order, that the pack's vocabulary does not already hold.
std::vector<std::string> sermonTerms(const std::vector<std::string>& terms, const LanguagePack& pack);
// The starter terms that older versions put into the "vocabulary" setting.
const std::vector<std::string>& formerStarterTerms();

}  // namespace Vocabulary
}  // namespace cantavo
