// The contents of a language pack (what a signed pack holds) and the pack built from them, run on a
// caption line. The input is the contents' JSON followed by the line (after its last "}").
#include <string>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "language/LanguagePackFile.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const std::size_t end = input.rfind('}');
    const std::string_view json = end == std::string_view::npos ? input : input.substr(0, end + 1);
    const std::string line =
        text::validUtf8(end == std::string_view::npos ? std::string_view{} : input.substr(end + 1));
    try {
        const auto contents = LanguagePackFile::Contents::fromJson(json);
        if (LanguagePackFile::Contents::fromJson(contents.json()) != contents)
            fuzz::broken("contents do not round-trip");
        const LanguagePack pack(contents, LanguagePack::Source::downloaded);
        MatchBudget budget(LanguagePack::kLineBudget);
        pack.correctTerms(line, {line, "회개"}, &budget);
        for (const auto* notes : {&pack.hebrewNotes, &pack.sermonNotes, &pack.bibleNameNotes}) {
            for (const auto& note : *notes) note.matches(line, &budget);
        }
        for (const auto& [key, text] : pack.prompts) pack.prompt(key, {{"from", line}, {"to", "en"}});
        pack.summary();
    } catch (const LanguagePackFile::Failure&) {
    } catch (const LanguagePack::Failure&) {}
    return 0;
}
