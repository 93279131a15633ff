// The decoding options of the language detection, option by option; the greedy decode's are checked
// through the recogniser's session (EnhancedWhisperRecognizerTest).
#include "engines/WhisperDecoding.h"

#include <gtest/gtest.h>

namespace cantavo {
namespace {

// Each option is pinned by its value, so a changed default shows up here by name. An option
// without a value is not the same as one that is false, and the two are checked differently.
TEST(WhisperDecoding, TheLanguageDetectionUsesTheRuntimesFullDefaults) {
    const auto o = WhisperDecoding::languageDetection();
    EXPECT_FALSE(o.verbose);
    EXPECT_EQ(o.task, WhisperDecodingOptions::Task::transcribe);
    EXPECT_EQ(o.language, std::nullopt);
    // Decoding starts at 0 and may fall back five times in steps of 0.2, which takes the
    // temperature up to 1.0.
    EXPECT_EQ(o.temperature, 0.0f);
    EXPECT_EQ(o.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(o.temperatureFallbackCount, 5);
    EXPECT_EQ(o.sampleLength, 224);
    EXPECT_EQ(o.topK, 5);
    EXPECT_TRUE(o.usePrefillPrompt);
    EXPECT_EQ(o.detectLanguage, std::nullopt);
    EXPECT_FALSE(o.skipSpecialTokens);
    EXPECT_FALSE(o.withoutTimestamps);
    EXPECT_FALSE(o.wordTimestamps);
    EXPECT_EQ(o.maxInitialTimestamp, std::nullopt);
    EXPECT_EQ(o.maxWindowSeek, std::nullopt);
    EXPECT_TRUE(o.clipTimestamps.empty());
    EXPECT_EQ(o.windowClipTime, 1.0f);
    EXPECT_EQ(o.promptTokens, std::nullopt);
    EXPECT_EQ(o.prefixTokens, std::nullopt);
    EXPECT_FALSE(o.suppressBlank);
    EXPECT_EQ(o.suppressTokens, std::nullopt);
    EXPECT_EQ(o.compressionRatioThreshold, 2.4f);
    EXPECT_EQ(o.logProbThreshold, -1.0f);
    EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5f);
    EXPECT_EQ(o.noSpeechThreshold, 0.6f);
    EXPECT_EQ(o.concurrentWorkerCount, std::nullopt);
    EXPECT_EQ(o.chunkingStrategy, std::nullopt);
}

// The greedy decode changes only what it chooses from the detection's set.
TEST(WhisperDecoding, TheGreedyDecodeDiffersFromTheDetectionOnlyInWhatItChooses) {
    auto greedy = WhisperDecoding::greedy(std::string("ko"), std::vector<int>{7});
    // No fallbacks means a single pass at the starting temperature.
    EXPECT_EQ(greedy.temperatureFallbackCount, 0);
    EXPECT_TRUE(greedy.skipSpecialTokens);
    EXPECT_EQ(greedy.firstTokenLogProbThreshold, std::nullopt);
    // From here the fields that greedy sets are put back to the detection's values, and the
    // comparison then shows that nothing else differs. A further field changed in greedy has to be
    // put back here too. The prefill prompt is not among them, so with a language given it must
    // already be on.
    greedy.language = std::nullopt;
    greedy.temperatureFallbackCount = 5;
    greedy.skipSpecialTokens = false;
    greedy.promptTokens = std::nullopt;
    greedy.firstTokenLogProbThreshold = -1.5f;
    EXPECT_EQ(greedy, WhisperDecoding::languageDetection());
    // With neither a language nor prompt tokens, the prefill is turned off.
    EXPECT_FALSE(WhisperDecoding::greedy(std::nullopt, std::nullopt).usePrefillPrompt);
    // The retry begins one step up, at 0.2, instead of repeating the decode at 0.
    EXPECT_EQ(WhisperDecoding::retry(std::nullopt, std::nullopt).temperature, 0.2f);
}

}  // namespace
}  // namespace cantavo
