// The user's recognition terms as --vocabulary and the saved extra terms give them, with the caption
// corrector that uses them. The input: a line, then after a NUL byte the terms as the user writes
// them (the whole text is also taken as one term, as a sermon prep may hold it). The line is
// corrected under the empty pack and under the built-in one: a corrected line is valid UTF-8, and
// so is every term the recognizer sessions are given.
#include <memory>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "language/TranscriptCorrector.h"
#include "language/Vocabulary.h"

using namespace cantavo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::bytesOf(data, size);
    const std::string line(fuzz::takeField(rest));

    static const std::shared_ptr<const LanguagePack> packs[] = {
        std::make_shared<const LanguagePack>(), std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn())};
    for (const auto& pack : packs) {
        std::vector<std::string> terms = Vocabulary::extras(rest, *pack);
        terms.emplace_back(rest);
        TranscriptCorrector corrector;
        corrector.setPack(pack);
        corrector.setVocabulary(std::move(terms));
        for (const auto& term : corrector.vocabulary()) {
            if (!text::isValidUtf8(term)) fuzz::broken("a recognition term that is not valid UTF-8");
        }
        if (!text::isValidUtf8(corrector.correctLine(line, 1).text)) fuzz::broken("a corrected line that is not valid");
    }
    return 0;
}
