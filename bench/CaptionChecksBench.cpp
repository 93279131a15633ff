// The cost of the checks the caption translator runs on every model answer, on a 40-word English
// caption of a Korean line with a full context: two context lines (one the interpreter's), two
// recent captions and pairs, and sixty earlier source lines. The chat-model chain is the clean-up,
// the usability test, the leak checks, the borrowed-word checks and the reference checks with the
// repair; the standard-engine chain is the un-escaping, the verse-number and invented-verse checks
// and the sentence split. Every constant pattern, the book-table patterns and the dictionary are
// made before the timing starts. Target: under 200 microseconds median for the chat-model chain.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "TimedMedian.h"

#include "language/LanguagePack.h"
#include "pipeline/checks/BorrowedWords.h"
#include "pipeline/checks/CaptionChecks.h"
#include "pipeline/checks/EnglishWords.h"
#include "pipeline/checks/ReferenceChecks.h"
#include "pipeline/translation/StandardEngine.h"
#include "scripture/BibleBooks.h"

namespace {

using namespace cantavo;

const std::string kSource =
    "오늘 우리가 읽을 말씀은 3장 16절 말씀입니다 하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 그를 "
    "믿는 자마다 멸망하지 않고 영생을 얻게 하려 하심이라 니고데모가 밤에 예수님께 찾아왔을 때 주님은 거듭나야 "
    "한다고 말씀하셨습니다 여러분 이 사랑을 기억하십시오";

// 40 words, with a book name the speaker did not say and two names the interpreter said, one of
// them in no word list (so the pack's Bible-name notes are searched for it).
const std::string kAnswer =
    "\"Today the passage we read is John 3:16: For God so loved the world that he gave his only Son, that "
    "whoever believes in him shall not perish but have eternal life, as Nicodemus and Zacchaeus heard it.\"";

struct Line {
    std::vector<std::string> context = {"(interpreter, English) Nicodemus and Zacchaeus came to Jesus.",
                                        "니고데모가 밤에 예수님께 찾아왔습니다"};
    std::vector<std::string> interpreter = {"Nicodemus and Zacchaeus came to Jesus."};
    std::vector<std::string> recentOutputs = {"Nicodemus came to Jesus at night.", "Nicodemus came to Jesus by night."};
    std::vector<CaptionWords::CaptionPair> recentPairs = {
        {"니고데모가 밤에 예수님께 찾아왔습니다", "Nicodemus came to Jesus by night."},
        {"그는 바리새인이었습니다", "He was a Pharisee."}};
    std::vector<std::string> earlier;
    Line() {
        for (int i = 0; i < 60; ++i)
            earlier.push_back(std::string("오늘도 우리는 말씀을 함께 묵상하며 기도합니다 ").append(std::to_string(i)));
    }
};

void BM_ChatCaptionChecks(benchmark::State& state) {
    const ReferenceChecks references(ReferenceChecks::bibleBooks());
    auto dictionary = EnglishWords::load(EnglishWords::systemFiles(), BibleBooks::englishNames());
    if (!dictionary) dictionary = std::make_shared<const EnglishWords>(std::unordered_set<std::string>{"nicodemus"});
    const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    const Line line;
    const CaptionChecks::LeakContext leak{
        kSource,         SourceLanguage::koreanInterpreted, TargetLanguage::english, std::nullopt, line.recentOutputs,
        line.recentPairs};
    const auto english = TargetLanguage::english;
    const auto chain = [&] {
        std::string caption = CaptionChecks::clean(kAnswer);
        bool keep = CaptionChecks::usable(caption, kSource);
        keep = CaptionChecks::leakChecks(caption, leak).empty() && keep;
        keep = CaptionChecks::hangulCount(caption) < 2 && keep;
        keep = !BorrowedWords::borrowsFromUnrelated(caption, kSource, line.recentPairs, english) && keep;
        const auto supported = BorrowedWords::interpreterWordSupport(kSource, "A sermon on John's gospel.", *pack);
        keep =
            !BorrowedWords::borrowedInterpreterWord(caption, line.interpreter, english, supported, dictionary.get()) &&
            keep;
        keep = contentLength(caption) >= contentLength(kSource) && keep;
        keep = !BorrowedWords::borrowsFromRecent(caption, kAnswer, line.recentOutputs, english) && keep;
        const bool adds = references.addsBookName(caption, kSource, english, line.context, line.earlier);
        const bool changes = references.changesReference(caption, kSource, english, line.context);
        if (adds || changes)
            caption = references.restoreReference(caption, kSource, english, line.context, line.earlier);
        benchmark::DoNotOptimize(caption.data());
        benchmark::DoNotOptimize(keep);
    };
    chain();  // the patterns built on first use, outside the timing
    timedMedian(state, 200.0, chain);
}
BENCHMARK(BM_ChatCaptionChecks)->Iterations(5'000)->Unit(benchmark::kMicrosecond);

void BM_StandardCaptionChecks(benchmark::State& state) {
    const ReferenceChecks references(ReferenceChecks::bibleBooks());
    const std::string output =
        "16 The Lord said to Nicodemus that he must be born again &quot;from above&quot;. He didn &apos; t "
        "understand how a man can be born when he is old. Jesus answered him with the wind that blows.";
    const auto chain = [&] {
        std::string caption = StandardEngine::unescaped(output);
        auto cut = references.withoutVerseNumber(caption, kSource);
        bool invents = ReferenceChecks::inventsVerse(cut.caption, kSource);
        auto pieces = ReferenceChecks::sentences(kSource);
        bool usable = CaptionChecks::usable(cut.caption, kSource);
        benchmark::DoNotOptimize(pieces.data());
        benchmark::DoNotOptimize(invents);
        benchmark::DoNotOptimize(usable);
    };
    chain();  // the patterns built on first use, outside the timing
    timedMedian(state, 200.0, chain);
}
BENCHMARK(BM_StandardCaptionChecks)->Iterations(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
