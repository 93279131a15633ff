/*
 * Builds the option sets for the Whisper decodes in layers. One helper fills in a complete set,
 * the greedy decode overrides some of its fields, and the retry takes the greedy set and changes
 * its temperature. Language detection uses the shared set as it stands, so a change to a shared
 * value reaches all three decodes except where greedy overrides that field.
 */
#include "engines/WhisperDecoding.h"

namespace cantavo {
namespace {

// Every option, as the decodes share them.
WhisperDecodingOptions shared() {
    WhisperDecodingOptions o;
    o.verbose = false;
    o.task = WhisperDecodingOptions::Task::transcribe;
    o.language = std::nullopt;
    o.temperature = 0;
    o.temperatureIncrementOnFallback = 0.2f;
    o.temperatureFallbackCount = 5;
    o.sampleLength = kWhisperMaxTokenContext;
    o.topK = 5;
    o.usePrefillPrompt = true;
    o.detectLanguage = std::nullopt;
    o.skipSpecialTokens = false;
    o.withoutTimestamps = false;
    o.wordTimestamps = false;
    o.maxInitialTimestamp = std::nullopt;
    o.maxWindowSeek = std::nullopt;
    o.clipTimestamps = {};
    o.windowClipTime = 1.0f;
    o.promptTokens = std::nullopt;
    o.prefixTokens = std::nullopt;
    o.suppressBlank = false;
    o.suppressTokens = std::nullopt;
    o.compressionRatioThreshold = WhisperDecoding::kCompressionLimit;
    o.logProbThreshold = WhisperDecoding::kLogprobLimit;
    o.firstTokenLogProbThreshold = -1.5f;
    o.noSpeechThreshold = 0.6f;
    o.concurrentWorkerCount = std::nullopt;
    o.chunkingStrategy = std::nullopt;
    return o;
}

}  // namespace

WhisperDecodingOptions WhisperDecoding::greedy(const std::optional<std::string>& language,
                                               std::optional<std::vector<int>> promptTokens) {
    WhisperDecodingOptions o = shared();
    o.language = language;
    o.temperatureFallbackCount = 0;
    // The prefill follows the language: "en" turns it on, while no language turns it off and
    // leaves the choice to the runtime.
    o.usePrefillPrompt = language.has_value();
    o.skipSpecialTokens = true;
    o.promptTokens = std::move(promptTokens);
    // Drops the shared first-token limit of -1.5; the compression, log-probability and no-speech
    // limits stay set.
    o.firstTokenLogProbThreshold = std::nullopt;
    return o;
}

WhisperDecodingOptions WhisperDecoding::retry(const std::optional<std::string>& language,
                                              std::optional<std::vector<int>> promptTokens) {
    // Starting from greedy rather than the shared set keeps the fallback count at 0 here too.
    WhisperDecodingOptions o = greedy(language, std::move(promptTokens));
    o.temperature = 0.2f;
    return o;
}

WhisperDecodingOptions WhisperDecoding::languageDetection() { return shared(); }

}  // namespace cantavo
