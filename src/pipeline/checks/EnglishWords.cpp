/*
 * Gathers words from word-list files, region names and book names into one lower-cased set and
 * hands it out as a shared, read-only dictionary. File lines go in whole, while region and book
 * names are first split into runs of letters.
 */
#include "pipeline/checks/EnglishWords.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/Files.h"
#include "core/Text.h"
#include "pipeline/checks/CaptionWords.h"

namespace cantavo {
namespace {

void addLetterWords(std::unordered_set<std::string>& words, std::string_view text) {
    for (const auto& word : CaptionWords::letterWords(text)) words.insert(text::lowercased(word));
}

// The English names of the ISO regions ("Philippines", "Korea, South" ...); codes the locale data
// has no name for are left out.
void addRegionNames(std::unordered_set<std::string>& words) {
    const icu::Locale english("en", "US");
    for (const char* const* code = icu::Locale::getISOCountries(); code && *code; ++code) {
        icu::UnicodeString name;
        icu::Locale("", *code).getDisplayCountry(english, name);
        std::string utf8;
        name.toUTF8String(utf8);
        // ICU gives back the code itself when it has no name for a region; without this test the
        // bare code would become a word.
        if (utf8.empty() || utf8 == *code) continue;
        addLetterWords(words, utf8);
    }
}

}  // namespace

std::vector<std::filesystem::path> EnglishWords::systemFiles() {
    return {"/usr/share/dict/words", "/usr/share/dict/propernames"};
}

std::shared_ptr<const EnglishWords> EnglishWords::load(const std::vector<std::filesystem::path>& files,
                                                       const std::vector<std::string>& bookNames) {
    std::unordered_set<std::string> words;
    bool read = false;
    for (const auto& file : files) {
        const auto contents = files::readIfPresent(file);
        if (!contents || !text::isValidUtf8(*contents)) continue;
        read = true;
        std::string_view rest = *contents;
        while (!rest.empty()) {
            // A last line without a line break counts too: for "ab\ncd" the second find fails, and
            // min makes the end 2, the size of "cd".
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            if (end > 0) words.insert(text::lowercased(rest.substr(0, end)));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
    }
    // Region and book names alone do not make a dictionary, so callers must be ready for a null
    // pointer.
    if (!read) return nullptr;
    addRegionNames(words);
    for (const auto& name : bookNames) addLetterWords(words, name);
    return std::make_shared<const EnglishWords>(std::move(words));
}

}  // namespace cantavo
