/*
 * Checks the status texts shown while an engine downloads or loads, and the mapping between engine
 * values and their raw strings. The tests call free functions with no fixture, so no state passes
 * from one to another. Loops over kAllEngines bring a newly added engine under the prefix and
 * round-trip checks, while its size and both ends are pinned separately.
 */
#include "engines/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engines/SpeechEngine.h"

namespace cantavo {
namespace {

TEST(Engine, DownloadingPercentRoundsHalvesAwayFromZeroAndCapsAtHundred) {
    struct Case {
        double fraction;
        const char* percent;
    };
    // The percentage is clamped: -1 and NaN give 0, and 2 gives 100. Halves go up, so 0.125, or
    // 12.5 percent, gives 13 where rounding to even would give 12.
    const Case cases[] = {{-1, "0"},      {0, "0"},       {0.004, "0"}, {0.005, "1"}, {0.125, "13"},      {0.566, "57"},
                          {0.9949, "99"}, {0.995, "100"}, {1, "100"},   {2, "100"},   {std::nan(""), "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(downloadingStatus(Engine::translation, c.fraction),
                  std::string("Downloading the translation engine\u2026 ") + c.percent + "%")
            << c.fraction;
    }
}

TEST(Engine, TextsNameEachEngine) {
    EXPECT_EQ(loadingStatus(Engine::speakerSeparation), "Loading the speaker separation engine\u2026");
    EXPECT_EQ(loadingStatus(Engine::whisperSpeech), "Loading the enhanced speech recognition engine\u2026");
    EXPECT_EQ(loadingStatus(Engine::highPerformanceTranslation),
              "Loading the high performance translation engine\u2026");
    for (Engine e : kAllEngines) EXPECT_EQ(downloadingStatus(e, 0.5).rfind("Downloading the ", 0), 0u) << rawValue(e);
}

TEST(Engine, RawValuesAreExactAndTheCasesKeepTheirOrder) {
    EXPECT_EQ(fromRaw<Engine>("speech"), Engine::speech);
    EXPECT_EQ(fromRaw<Engine>("whisperSpeech"), Engine::whisperSpeech);
    // Matching is case-sensitive, and unknown or empty text yields no value rather than a default
    // engine.
    EXPECT_EQ(fromRaw<Engine>("Speech"), std::nullopt);
    EXPECT_EQ(fromRaw<Engine>(""), std::nullopt);
    for (Engine e : kAllEngines) EXPECT_EQ(fromRaw<Engine>(rawValue(e)), e);
    ASSERT_EQ(kAllEngines.size(), 7u);
    EXPECT_EQ(kAllEngines.front(), Engine::speech);
    EXPECT_EQ(kAllEngines.back(), Engine::speakerSeparation);

    EXPECT_EQ(kAllSpeechEngines, (std::array{SpeechEngine::standard, SpeechEngine::whisper}));
    EXPECT_EQ(fromRaw<SpeechEngine>("whisper"), SpeechEngine::whisper);
    EXPECT_EQ(fromRaw<SpeechEngine>("standard"), SpeechEngine::standard);
    EXPECT_EQ(fromRaw<SpeechEngine>("Whisper"), std::nullopt);
}

}  // namespace
}  // namespace cantavo
