// The caption translator's own cost per line around engines that answer at once: the standard
// path, and the chat path with its context, prompt assembly from the language pack and every check
// (target median under 1 ms a line).
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "TimedMedian.h"
#include "language/LanguagePack.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/translation/CaptionTranslator.h"

using namespace cantavo;

namespace {

// Drives one translator over four Korean lines in rotation, with engines that only look up a ready
// English caption, so the time measured is the translator's own work. Both benchmarks share the
// same loop and differ only in the engine tier they pass. Each line pairs by position with the
// caption list below, so the two lists must keep the same length and order.
const std::vector<std::string> kLines = {
    "오늘 우리는 요한복음 3장 16절 말씀을 함께 읽겠습니다",
    "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니",
    "이것이 바로 은혜입니다 여러분",
    "니고데모는 밤에 예수님을 찾아왔습니다",
};
const std::vector<std::string> kCaptions = {
    "Today we will read John chapter 3, verse 16 together",
    "For God so loved the world that he gave his only Son",
    "This is grace, everyone",
    "Nicodemus came to Jesus at night",
};

CaptionTranslator::Checks checks() {
    CaptionTranslator::Checks out;
    // A four-word set built in memory, so the checks do not depend on a word list installed on the
    // machine.
    out.dictionary = [] {
        return std::make_shared<const EnglishWords>(std::unordered_set<std::string>{"the", "and", "church", "grace"});
    };
    return out;
}

void run(benchmark::State& state, TranslationEngine tier) {
    // Both engine lambdas capture this by reference, so they answer with the caption of the line
    // now being translated.
    std::size_t index = 0;
    StandardEngine standard{"T1", [&](const std::string&, TargetLanguage) { return kCaptions[index]; }};
    LLMEngine chat{"T2", [&](const std::vector<ChatMessage>&, const ChatSampling&) { return kCaptions[index]; }};
    CaptionTranslator translator(standard, chat, tier,
                                 std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn()), checks());
    double at = 0;
    timedMedian(state, 1000, [&] {
        index = (index + 1) % kLines.size();
        at += 2;
        if (index == 0) translator.addInterpretation("Let us pray together", TargetLanguage::english, at);
        benchmark::DoNotOptimize(
            translator.translate(kLines[index], SourceLanguage::korean, TargetLanguage::english, at));
    });
}

void BM_StandardPath(benchmark::State& state) { run(state, TranslationEngine::standard); }
void BM_ChatPath(benchmark::State& state) { run(state, TranslationEngine::advanced); }

}  // namespace

BENCHMARK(BM_StandardPath);
BENCHMARK(BM_ChatPath);
BENCHMARK_MAIN();
