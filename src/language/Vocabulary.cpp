/*
 * Builds the lists of terms that go beyond the language pack's vocabulary. User text and the older
 * saved setting are cut by the same splitter, and terms are then compared byte for byte with the
 * pack or the former starter terms. The text savedExtras joins uses a comma as separator, so
 * extras can split it again into the same terms. The pack and the settings are only read.
 */
#include "language/Vocabulary.h"

#include <algorithm>

#include "core/Settings.h"
#include "core/Text.h"
#include "language/LanguagePack.h"

namespace cantavo::Vocabulary {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& term) {
    return std::find(list.begin(), list.end(), term) != list.end();
}

// Splits at the given separators, trims each piece and drops empty ones.
std::vector<std::string> pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A separator at the very end leads to one more turn with an empty piece, which is dropped:
    // "a;" gives "a", then "", and start becomes 3, past the size of 2.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string piece = text::trimmed(text.substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        start = end + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> extras(std::string_view text, const LanguagePack& pack) {
    std::vector<std::string> terms;
    for (auto& piece : pieces(text, ",;\n\r")) {
        // The limit counts distinct terms before the pack is consulted, so a term the pack holds
        // still uses up one of the 30 places.
        if (terms.size() == kLimit) break;
        if (!contains(terms, piece)) terms.push_back(std::move(piece));
    }
    // The sizes are unsigned: a pack of 30 or more must give 0 here, since the subtraction would
    // wrap to a huge number. A pack of 28 leaves room for 2.
    const std::size_t room = pack.vocabulary.size() >= kLimit ? 0 : kLimit - pack.vocabulary.size();
    std::vector<std::string> out;
    for (auto& term : terms) {
        if (out.size() == room) break;
        if (!contains(pack.vocabulary, term)) out.push_back(std::move(term));
    }
    return out;
}

std::string savedExtras(const Settings& settings) {
    // The test is for presence, so a text found here ends the search whatever it holds, and the
    // older setting is not read.
    if (auto text = settings.string("extraVocabulary")) return *text;
    std::vector<std::string> older;
    if (auto list = settings.stringList("vocabulary")) {
        for (const auto& item : *list) {
            for (auto& piece : pieces(item, ",")) older.push_back(std::move(piece));
        }
    } else if (auto text = settings.string("vocabulary")) {
        older = pieces(*text, ",");
    } else {
        return {};
    }
    std::string joined;
    for (const auto& term : older) {
        if (contains(formerStarterTerms(), term)) continue;
        if (!joined.empty()) joined += ", ";
        joined += term;
    }
    return joined;
}

std::vector<std::string> sermonTerms(const std::vector<std::string>& terms, const LanguagePack& pack) {
    std::vector<std::string> out;
    for (const auto& term : terms) {
        if (!contains(pack.vocabulary, term)) out.push_back(term);
    }
    return out;
}

const std::vector<std::string>& formerStarterTerms() {
    static const std::vector<std::string> terms = {"하나님", "예수님", "예수 그리스도", "성령",   "말씀",
                                                   "은혜",   "아멘",   "할렐루야",      "Cantavo"};
    return terms;
}

}  // namespace cantavo::Vocabulary
