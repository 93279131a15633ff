/*
 * Turns one stretch of sung audio into a WorshipDecode by running the Whisper pipeline once with
 * fixed options. decode() asks the health monitor first, marks worship recognition as running for
 * the length of the call, and folds the texts, log-probabilities, tokens and timings of the
 * results into one value. The joined text then goes through cleanedText() and the joined tokens
 * through reachedCap(). When the runtime throws, the caller gets the error and no partial decode.
 */
#include "worship/listening/WorshipDecoding.h"

#include <algorithm>

#include "core/Regex.h"
#include "core/Text.h"
#include "engines/DecodeScope.h"
#include "engines/EncoderReuse.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/RecognitionActivity.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

namespace {

// Fixed and conservative: one greedy pass per window, the language given, no fallback.
WhisperDecodingOptions worshipOptions(const std::string& language) {
    WhisperDecodingOptions options;
    options.verbose = false;
    options.task = WhisperDecodingOptions::Task::transcribe;
    options.language = language;
    options.detectLanguage = false;
    // Temperature 0 takes the likeliest token at each step, and a fallback count of 0 leaves no
    // further pass for the increment below to act on.
    options.temperature = 0;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 0;
    options.topK = 5;
    // The same constant is given to reachedCap() in decode(); if the two differed, `capped` would
    // no longer tell whether this budget ran out.
    options.sampleLength = EnhancedWhisperWorshipDecoder::kTokenCap;
    options.usePrefillPrompt = true;
    options.skipSpecialTokens = true;
    options.withoutTimestamps = false;
    options.wordTimestamps = false;
    options.maxInitialTimestamp = std::nullopt;
    options.maxWindowSeek = std::nullopt;
    options.clipTimestamps = {};
    options.windowClipTime = 1.0f;
    options.promptTokens = std::nullopt;
    options.prefixTokens = std::nullopt;
    options.suppressBlank = false;
    options.suppressTokens = std::nullopt;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = std::nullopt;
    options.noSpeechThreshold = 0.6f;
    options.concurrentWorkerCount = std::nullopt;
    options.chunkingStrategy = std::nullopt;
    return options;
}

// Ends the worship recognition however the transcription leaves.
class ActivityScope {
public:
    explicit ActivityScope(RecognitionActivity& activity) : activity_(activity) {
        activity_.begin(RecognitionActivity::Kind::worship);
    }
    ~ActivityScope() { activity_.end(RecognitionActivity::Kind::worship); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    RecognitionActivity& activity_;
};

}  // namespace

EnhancedWhisperWorshipDecoder::EnhancedWhisperWorshipDecoder(std::shared_ptr<WhisperPipeline> model)
    : EnhancedWhisperWorshipDecoder(std::move(model), EnhancedSpeechHealth::shared(), RecognitionActivity::shared()) {}

EnhancedWhisperWorshipDecoder::EnhancedWhisperWorshipDecoder(std::shared_ptr<WhisperPipeline> model,
                                                             EnhancedSpeechHealth& health,
                                                             RecognitionActivity& activity)
    : model_(std::move(model)), health_(health), activity_(activity) {}

WorshipDecode EnhancedWhisperWorshipDecoder::decode(const std::vector<float>& samples, const std::string& language) {
    // This comes before the scope below, so a refused decode never shows up as worship activity.
    if (health_.stopped()) throw EnhancedSpeechHealth::Stopped();
    ActivityScope running(activity_);
    // A counter of this decode's own: caption decodes running beside it never count into it.
    DecodeScope scope;
    scope.reuse = std::make_shared<EncoderReuse::Counter>();
    std::vector<TranscriptionResult> results;
    try {
        results = model_->transcribe(samples, worshipOptions(language), &scope);
    } catch (const std::exception& error) {
        health_.note(error);
        throw;
    }
    const int reused = scope.reuse->count();

    WorshipDecode decode;
    std::string joined;
    double logprobs = 0;
    int segments = 0;
    std::vector<int> tokens;
    double windows = 0;
    double fallbacks = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& result = results[i];
        if (i > 0) joined += ' ';
        joined += result.text;
        for (const auto& segment : result.segments) {
            logprobs += segment.avgLogprob;
            ++segments;
            tokens.insert(tokens.end(), segment.tokens.begin(), segment.tokens.end());
        }
        const auto& t = result.timings;
        decode.encoding += t.encoding;
        // The loop's time includes the encoder's, so that is taken off; the floor of 0 keeps a
        // result with the larger encoder time from shrinking the sum.
        decode.decoding += std::max(t.decodingLoop - t.encoding, 0.0);
        decode.pipeline += t.fullPipeline;
        decode.mel += t.logmels;
        decode.setup += std::max(t.fullPipeline - t.decodingLoop, 0.0);
        decode.loading += t.modelLoading;
        windows += t.totalDecodingWindows;
        fallbacks += t.totalDecodingFallbacks;
    }
    decode.text = cleanedText(joined);
    // Each segment weighs the same whatever its length: averages of -0.2 and -0.6 give -0.4.
    // Without segments a fixed low value is used and nothing is divided by zero.
    decode.logprob = segments > 0 ? static_cast<float>(logprobs / segments) : WorshipDecode::kEmptyLogprob;
    decode.windows = static_cast<int>(windows);
    decode.fallbacks = static_cast<int>(fallbacks);
    const auto tokenizer = model_->tokenizer();
    decode.capped =
        reachedCap(tokens, tokenizer ? tokenizer->specialTokenBegin() : kDefaultSpecialTokenBegin, kTokenCap);
    decode.encoderReused = reused > 0;
    return decode;
}

bool EnhancedWhisperWorshipDecoder::reachedCap(const std::vector<int>& tokens, int specialTokenBegin, int cap) {
    // Timestamps and other special tokens have ids from specialTokenBegin up and are not counted,
    // yet they take room in the budget too. Hence the margin of two: with a cap of 48, 46 text
    // tokens count as capped and 45 do not.
    const auto text = std::count_if(tokens.begin(), tokens.end(), [&](int token) { return token < specialTokenBegin; });
    return text >= cap - 2;
}

std::string EnhancedWhisperWorshipDecoder::cleanedText(std::string_view text) {
    // Neither | nor > may stand inside a tag, so a match can't run from one tag into the next. The
    // space keeps the neighbours apart: "holy<|en|>lord" becomes "holy lord".
    static const Regex specialToken("<\\|[^|>]*\\|>");
    std::string spaced = specialToken.replaceAll(text, " ");
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string kept;
    kept.reserve(spaced.size());
    for (std::size_t at = 0; at < spaced.size();) {
        // U+FFFD is three bytes in UTF-8 and is dropped as a whole; near the end compare() looks
        // at the shorter rest, which can't match.
        if (spaced.compare(at, kReplacement.size(), kReplacement) == 0) {
            at += kReplacement.size();
        } else {
            kept += spaced[at++];
        }
    }
    return text::collapsedWhiteSpace(kept);
}

}  // namespace cantavo
