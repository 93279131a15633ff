// A chat model's answers and a standard engine's translation, taken from any bytes, through the
// caption translator: nothing but the engines' own errors may escape, a caption is valid UTF-8, and
// no more than four generations are made for a line.
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "FuzzTarget.h"
#include "core/Text.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/translation/CaptionTranslator.h"

using namespace cantavo;

namespace {

// The bytes cut at null characters: the source line, the standard engine's answer, then the
// chat model's answers in turn.
std::vector<std::string> pieces(std::string_view bytes) {
    std::vector<std::string> out(1);
    for (char c : bytes) {
        if (c == '\0') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = pieces(fuzz::bytesOf(data, size));
    const std::string source = parts[0];
    const std::string standardAnswer = parts.size() > 1 ? parts[1] : "";
    std::size_t generations = 0;
    StandardEngine standard{"T1", [&](const std::string&, TargetLanguage) { return standardAnswer; }};
    LLMEngine chat{"T2", [&](const std::vector<ChatMessage>&, const ChatSampling&) {
                       const std::size_t index = 2 + generations++;
                       if (index >= parts.size()) throw std::runtime_error("no more answers");
                       return parts[index];
                   }};
    CaptionTranslator::Checks checks;
    checks.dictionary = [] {
        return std::make_shared<const EnglishWords>(std::unordered_set<std::string>{"the", "and", "church"});
    };
    static const std::shared_ptr<const LanguagePack> pack =
        std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    CaptionTranslator translator(standard, chat, TranslationEngine::advanced, pack, checks);
    translator.addInterpretation("Nicodemus came to Jesus at night", TargetLanguage::english, 0);
    translator.addScripture("요한복음 3장 16절", "For God so loved the world", TargetLanguage::english, 0);
    for (auto target : {TargetLanguage::english, TargetLanguage::spanish, TargetLanguage::korean}) {
        generations = 0;
        const auto result = translator.translate(source, SourceLanguage::autoDetect, target, 1);
        if (generations > 4) fuzz::broken("more than four generations for a line");
        if (result.text && !text::isValidUtf8(*result.text)) fuzz::broken("a caption that is not valid UTF-8");
        if (result.retries.size() > 2) fuzz::broken("more than two retries");
    }
    return 0;
}
