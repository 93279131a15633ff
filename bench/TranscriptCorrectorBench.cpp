// The cost of correcting one caption line with the built-in language pack: the pack's rules and
// topics, the vocabulary terms and the Korean numerals, on a 40-word Korean line and a 40-word
// English line. Every pattern is compiled before the timing starts (the pack when it opens, the
// vocabulary on the first line). Target: under 200 microseconds median per line.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "language/LanguagePack.h"
#include "language/TranscriptCorrector.h"

namespace {

using namespace cantavo;

// 40 words of a Korean sermon, with a misheard book name, spoken chapter and verse numbers, a
// misheard term and a topic word.
const std::string kKoreanLine =
    "오늘 우리가 함께 읽을 말씀은 요한 복음 삼장 십육정 말씀입니다 하나님이 세상을 이처럼 사랑하사 "
    "독생자를 주셨으니 이는 그를 믿는 자마다 멸망하지 않고 영생을 얻게 하려 하심이라 우리의 죄를 "
    "돌아보며 진정한 회계가 무엇인지 생각하고 성염 충만한 삶을 살아야 합니다 아맨 할래루야";

// 40 words of an English sermon, with the casing and book-name slips a recogniser makes.
const std::string kEnglishLine =
    "Good morning church, please open your bible to philippines 4 and read with me, because today "
    "the holy spirit reminds us that jesus christ is the lord of every season, and the profits "
    "spoke of this hope before Moses led";

void correctLines(benchmark::State& state, const std::string& line) {
    // The pack opens (and compiles its patterns) here, outside the timing.
    const auto pack = std::make_shared<const LanguagePack>(LanguagePack::openBuiltIn());
    TranscriptCorrector corrector;
    corrector.setPack(pack);
    corrector.setVocabulary({"은혜교회", "새벽기도", "Grace Church", "Pastor Kim"});
    corrector.correctLine(line, 0);  // compiles the vocabulary terms

    std::vector<double> micros;
    micros.reserve(20'000);
    double at = 0;
    for (auto _ : state) {
        // Earlier lines keep the topics as a running sermon would.
        auto t0 = std::chrono::steady_clock::now();
        auto corrected = corrector.correctLine(line, at);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(corrected.text.data());
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        at += 5;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["target_median_us"] = 200.0;
    state.SetLabel(pack->id + "@" + pack->version);
}

void BM_CorrectKoreanLine(benchmark::State& state) { correctLines(state, kKoreanLine); }
BENCHMARK(BM_CorrectKoreanLine)->Iterations(5'000)->Unit(benchmark::kMicrosecond);

void BM_CorrectEnglishLine(benchmark::State& state) { correctLines(state, kEnglishLine); }
BENCHMARK(BM_CorrectEnglishLine)->Iterations(5'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
