// The cost of deriving a prepared sermon from a 5,000-word outline with 10 pasted passages in
// Korean and English (on every save and every redraw of the editor's preview), with the built-in
// language pack's notes; and of the translation notes of one line read from a passage. Target:
// under 20 ms median for the derivation.
//
// And of notes holding one line of a song-section word, a run of 20,000 blanks (spaces, or tabs)
// and a letter that makes no repeat of it: the derivation runs on the main thread at launch and on
// every edit, so reading whether such a line is a section label must cost in proportion to the
// line, not to the square of its run (which takes seconds). Target: under 20 ms median.
//
// And of notes pasted from anywhere: 3,000 numbered points, 3,000 term translations and 3,000 ordinal lines (137 kB), derived, reported and asked for the
// notes of its lines as the fuzzing harness does. Target: well under a second (it took 6-11 s).
#include <string>

#include <benchmark/benchmark.h>

#include "language/LanguagePack.h"
#include "sermon/PreparedSermon.h"
#include "sermon/SermonPrep.h"

namespace {

using namespace cantavo;

const char* const kWords[] = {"하나님의", "은혜는", "우리의", "삶을",     "새롭게", "하십니다",   "믿음으로", "사는",
                              "성도는",   "날마다", "말씀을", "묵상하며", "기도로", "나아갑니다", "grace",    "칭의와"};
const char* const kBooks[] = {"요", "롬", "창", "시", "사", "마", "고전", "엡", "히", "계"};
const char* const kVerse =
    "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다 멸망치 않고 영생을 얻게 하려 하심이니라";
const char* const kEnglish =
    "For God so loved the world, that he gave his one and only Son, that whoever believes in him should not perish.";

SermonPrep outline() {
    SermonPrep prep;
    prep.notes = "설교 제목: 은혜의 복음\n본문: 요한복음 3:16\n설교자: 김은혜 목사\n";
    int words = 0;
    for (int line = 0; words < 5000; ++line) {
        if (line % 25 == 0) prep.notes += std::to_string(line / 25 + 1) + ". 요점 " + std::to_string(line) + "\n";
        if (line % 30 == 7) prep.notes += "용어" + std::to_string(line) + " = term " + std::to_string(line) + "\n";
        for (int w = 0; w < 12; ++w, ++words) prep.notes += std::string(kWords[(line * 7 + w) % 16]) + " ";
        prep.notes += "\n";
    }
    for (int p = 0; p < 10; ++p) {
        const std::string chapter = std::to_string(p + 1);
        prep.scriptureKorean += std::string(kBooks[p]) + " " + chapter + ":1-8\n";
        prep.scriptureEnglish += "Book " + chapter + ":1-8\n";
        for (int v = 1; v <= 8; ++v) {
            prep.scriptureKorean += std::to_string(v) + " " + kVerse + "\n";
            prep.scriptureEnglish += std::to_string(v) + " " + kEnglish + "\n";
        }
    }
    return prep;
}

void BM_MakePreparedSermon(benchmark::State& state) {
    const SermonPrep prep = outline();
    const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    PreparedSermon::make(prep, *pack);  // patterns compiled before the timing
    for (auto _ : state) benchmark::DoNotOptimize(PreparedSermon::make(prep, *pack));
}
BENCHMARK(BM_MakePreparedSermon)->Unit(benchmark::kMillisecond);

void BM_MakePreparedSermonOfALineWithARunOfBlanks(benchmark::State& state) {
    const char blank = state.range(0) == 0 ? ' ' : '\t';
    const auto prep = [&] {
        SermonPrep out;
        out.notes = "설교 제목: 은혜의 복음\nChorus" + std::string(20000, blank) + "x\n하나님의 은혜\n";
        return out;
    }();
    const LanguagePack pack;
    PreparedSermon::make(prep, pack);  // patterns compiled before the timing
    for (auto _ : state) benchmark::DoNotOptimize(PreparedSermon::make(prep, pack));
    state.SetLabel(state.range(0) == 0 ? "spaces" : "tabs");
}
BENCHMARK(BM_MakePreparedSermonOfALineWithARunOfBlanks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// "0. 요점 0", "가0 = b0", "첫째: 사랑", then the same for 1, 2, ... 2999 (points numbered to 98 and
// again from 0): the hostile file of the tests, byte for byte.
SermonPrep manyPointsAndNotes() {
    SermonPrep prep;
    for (int n = 0; n < 3000; ++n) {
        const std::string number = std::to_string(n);
        prep.notes += std::to_string(n % 99) + ". 요점 " + number + "\n가" + number + " = b" + number + "\n첫째: 사랑";
        if (n + 1 < 3000) prep.notes += "\n";
    }
    return prep;
}

void BM_ManyPointsAndNotes(benchmark::State& state) {
    const SermonPrep prep = manyPointsAndNotes();
    const LanguagePack pack = LanguagePack::openBuiltIn();
    for (auto _ : state) {
        const PreparedSermon prepared = PreparedSermon::make(prep, pack);
        benchmark::DoNotOptimize(PreparedSermon::uploadText(prep, prepared, {}, Date{}));
        for (const char* line : {"0. 요점 0", "가0 = b0", "첫째: 사랑"}) {
            benchmark::DoNotOptimize(prepared.promptNotes(line, nullptr, pack.chapterCounts));
        }
    }
}
BENCHMARK(BM_ManyPointsAndNotes)->Unit(benchmark::kMillisecond);

void BM_PromptNotesOfAVerseReadAloud(benchmark::State& state) {
    const LanguagePack pack = LanguagePack::openBuiltIn();
    const auto prepared = PreparedSermon::make(outline(), pack);
    const std::string line = "하나님이 세상을 이처럼 사랑하사 독생자를 주셨으니 이는 저를 믿는 자마다";
    for (auto _ : state) benchmark::DoNotOptimize(prepared.promptNotes(line, nullptr, pack.chapterCounts));
}
BENCHMARK(BM_PromptNotesOfAVerseReadAloud)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
