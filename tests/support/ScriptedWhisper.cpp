/*
 * Runs a Whisper pipeline whose answers are looked up by where the audio lies in its utterance.
 * Tagged samples carry that position: the pipeline copies them unchanged into the encoder's input,
 * the encoder keeps the first sample and the count, and the text decoder turns these two numbers
 * back into a stretch. WhisperScript then records the call and answers from the first row that
 * matches. The script is shared and locked, so calls made through any component end up in one
 * list, in the order they arrived.
 */
#include "support/ScriptedWhisper.h"

#include <cmath>

#include "core/Error.h"

namespace cantavo::testing {
namespace {

constexpr double kRate = 16000;
constexpr double kTag = 1'000'000;
// Tolerance when comparing a row with a stretch, equal to 160 samples, so rows can give rounded
// seconds.
constexpr double kNear = 0.01;  // seconds

bool near(double a, double b) { return std::fabs(a - b) < kNear; }

// A template because decode rows and detection rows share the same three fields. Untagged audio
// has utterance -1 and starts at 0, so a row with those values matches it.
template <class Row>
bool covers(const Row& row, const Stretch& stretch) {
    return row.utterance == stretch.utterance && near(row.from, stretch.from) && (!row.to || near(*row.to, stretch.to));
}

std::string stretchText(const Stretch& s) {
    char text[96];
    std::snprintf(text, sizeof text, "utterance %d %.2f-%.2f s", s.utterance, s.from, s.to);
    return text;
}

// True only when all four arrays that prepareDecoderInputs fills with Float16 values are in
// ordinary memory; moving some of them is not enough.
bool ordinary(const DecoderInputs& inputs) {
    return inputs.keyCache.memory() == ArrayMemory::ordinary && inputs.valueCache.memory() == ArrayMemory::ordinary &&
           inputs.alignmentWeights.memory() == ArrayMemory::ordinary &&
           inputs.decoderKeyPaddingMask.memory() == ArrayMemory::ordinary;
}

MultiArray filled16(const std::vector<int>& shape, Float16 value) {
    // Accelerator memory makes ordinary() false for untouched inputs, so a test can tell whether a
    // wrapper replaced them.
    MultiArray array(shape, MultiArrayType::float16, ArrayMemory::accelerator);
    for (auto& e : array.elements<Float16>()) e = value;
    return array;
}

MultiArray ints(const std::vector<int>& shape, std::int32_t value) {
    MultiArray array(shape, MultiArrayType::int32);
    for (auto& e : array.elements<std::int32_t>()) e = value;
    return array;
}

}  // namespace

std::vector<float> taggedAudio(int utterance, double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * kRate)));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>((utterance + 1) * kTag + static_cast<double>(i));
    return samples;
}

// Reads the first sample and takes the rest as following it without gaps. If 16,000 samples start
// with 3,008,000, the tag is 3 and the start 8,000, which gives utterance 2 from 0.5 to 1.5 s.
Stretch stretchOf(const std::vector<float>& samples) {
    // Audio that is empty, starts below the first tag or starts with a fraction counts as untagged
    // and is described by its length alone. Tagged audio with silence put in front falls here too.
    if (samples.empty() || samples.front() < kTag || samples.front() != std::floor(samples.front())) {
        return Stretch{-1, 0, static_cast<double>(samples.size()) / kRate};
    }
    const double first = samples.front();
    const int tag = static_cast<int>(first / kTag);
    const double start = first - tag * kTag;
    return Stretch{tag - 1, start / kRate, (start + static_cast<double>(samples.size())) / kRate};
}

DecodingResult WhisperScript::decode(const Stretch& stretch, const WhisperDecodingOptions& options,
                                     bool ordinaryInputs) {
    std::lock_guard guard(lock_);
    // Recorded before the lookup, so calls that throw or match no row are kept as well.
    calls_.push_back(WhisperCall{WhisperCall::Kind::transcribe, stretch, options.language, options.temperature,
                                 options.promptTokens, ordinaryInputs, options});
    for (const auto& row : decodes_) {
        // The language must be equal, including none: a row without a language does not answer a
        // decode that names one.
        if (!covers(row, stretch) || row.language != options.language ||
            std::fabs(row.temperature - options.temperature) > 1e-6f) {
            continue;
        }
        if (row.error) throw Error(*row.error);
        DecodingResult result;
        result.language = row.reported;
        result.temperature = options.temperature;
        result.timings = row.timings;
        for (const auto& s : row.segments) {
            result.segments.push_back(
                WhisperSegment{s.start, s.end, s.text, s.logprob, s.compressionRatio, s.noSpeech, s.tokens});
            // A space goes between segments but not before the first: "a" and "b" give "a b".
            result.text += (result.text.empty() ? "" : " ") + s.text;
        }
        return result;
    }
    // A decode without a row is not an error: it gives no text or segments and reports the
    // language asked for, or "".
    DecodingResult nothing;
    nothing.language = options.language.value_or("");
    return nothing;
}

DecodingResult WhisperScript::detect(const Stretch& stretch, WhisperCall::Kind kind,
                                     const WhisperDecodingOptions& options) {
    std::lock_guard guard(lock_);
    // The language and temperature fields are left at none and 0 for detections; what the caller
    // asked for is in options.
    calls_.push_back(WhisperCall{kind, stretch, std::nullopt, 0, std::nullopt, false, options});
    for (const auto& row : detections_) {
        if (!covers(row, stretch)) continue;
        if (row.error) throw Error(*row.error);
        DecodingResult result;
        result.languageProbs = row.logProbs;
        float best = -INFINITY;
        for (const auto& [language, logProb] : row.logProbs) {
            // The map runs in key order and the comparison is strict, so a tie goes to the earlier
            // code: "en" and "ko" both at -0.5 give "en".
            if (logProb > best) {
                best = logProb;
                result.language = language;
            }
        }
        return result;
    }
    throw Error("No scripted detection for " + stretchText(stretch));
}

std::vector<WhisperCall> WhisperScript::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::vector<WhisperCall> WhisperScript::calls(WhisperCall::Kind kind) const {
    std::vector<WhisperCall> out;
    // Filters the copy returned by calls(), which takes the lock itself; locking here as well
    // would lock the same mutex twice.
    for (auto& call : calls()) {
        if (call.kind == kind) out.push_back(call);
    }
    return out;
}

std::vector<int> ScriptedTokenizer::encode(std::string_view text) const {
    std::vector<int> tokens;
    // Read as unsigned so bytes above 127 give 128 to 255 and not negative tokens. "hi" becomes
    // 104, 105, 50257.
    for (unsigned char c : text) tokens.push_back(c);
    tokens.push_back(specialTokenBegin());
    return tokens;
}

DecoderInputs ScriptedTextDecoder::prepareDecoderInputs(const std::vector<int>& prompt) {
    // Unavailable dimensions count as 1, so the inputs can still be built. With the defaults 4, 6
    // and 3 the caches are 1x4x1x6 and the alignment weights 6x3.
    const int e = embed.value_or(1), s = sequence.value_or(1), w = window.value_or(1);
    MultiArray updateMask = ints({1, s}, 0);
    // The first position alone is marked, and it is also the one whose padding is 0 below; the two
    // masks have to agree.
    updateMask.elements<std::int32_t>()[0] = 1;
    MultiArray padding = filled16({1, s}, Float16::from(-10000));
    padding.elements<Float16>()[0] = Float16{0};
    return DecoderInputs{prompt,
                         ints({1}, 0),
                         ints({1}, 0),
                         filled16({1, e, 1, s}, Float16{0}),
                         filled16({1, e, 1, s}, Float16{0}),
                         filled16({s, w}, Float16{0}),
                         std::move(updateMask),
                         std::move(padding)};
}

Stretch ScriptedTextDecoder::stretchOf(const MultiArray& encoderOutput) {
    auto values = encoderOutput.elements<float>();
    std::vector<float> first{values[0]};
    // Qualified because this method's own name hides the free function. One sample is enough for
    // the utterance and the start, but makes the end wrong, so the next line sets it from the
    // sample count.
    Stretch stretch = testing::stretchOf(first);
    stretch.to = stretch.from + static_cast<double>(values[1]) / kRate;
    return stretch;
}

DecodingResult ScriptedTextDecoder::decodeText(const MultiArray& encoderOutput, DecoderInputs& inputs,
                                               const GreedySampler&, const WhisperDecodingOptions& options,
                                               const DecodingProgress&, const WhisperDecodeScope*) {
    ++decodes;
    // Memory is judged at the moment of decoding, so it shows what a wrapper did to the inputs
    // after they were prepared.
    return script_->decode(stretchOf(encoderOutput), options, ordinary(inputs));
}

DecodingResult ScriptedTextDecoder::detectLanguage(const MultiArray& encoderOutput, DecoderInputs&,
                                                   const GreedySampler&, const WhisperDecodingOptions& options, float) {
    // The pipeline's own detection asks without a first-token threshold; an identification after a
    // forced decode asks with one.
    const auto kind = options.firstTokenLogProbThreshold ? WhisperCall::Kind::identify : WhisperCall::Kind::detect;
    return script_->detect(stretchOf(encoderOutput), kind, options);
}

std::optional<MultiArray> ScriptedAudioEncoder::encodeFeatures(const WhisperFeatures& features,
                                                               const WhisperDecodeScope*) {
    ++encodings;
    const auto* mel = std::get_if<MultiArray>(&features);
    // Features of another kind and empty audio give no output, though the call has already been
    // counted.
    if (!mel || mel->count() == 0) return std::nullopt;
    MultiArray output({2}, MultiArrayType::float32);
    // These two values are the whole contract with ScriptedTextDecoder::stretchOf: the first
    // sample, which holds the tag, then the number of samples.
    output.elements<float>()[0] = mel->elements<float>()[0];
    output.elements<float>()[1] = static_cast<float>(mel->count());
    return output;
}

// The script is copied into script_ and not moved, because the default text decoder is built from
// the same parameter afterwards.
ScriptedWhisperPipeline::ScriptedWhisperPipeline(std::shared_ptr<WhisperScript> script,
                                                 std::shared_ptr<WhisperTextDecoder> textDecoder,
                                                 std::shared_ptr<WhisperAudioEncoder> audioEncoder)
    : script_(script),
      textDecoder_(textDecoder ? std::move(textDecoder) : std::make_shared<ScriptedTextDecoder>(script)),
      audioEncoder_(audioEncoder ? std::move(audioEncoder) : std::make_shared<ScriptedAudioEncoder>()) {}

namespace {

// Passes the raw samples on as a one-dimensional array with no spectrogram computed, so the tag in
// the first sample reaches the encoder intact.
WhisperFeatures melOf(const std::vector<float>& audio) {
    MultiArray mel({static_cast<int>(audio.size())}, MultiArrayType::float32);
    std::copy(audio.begin(), audio.end(), mel.elements<float>().begin());
    return mel;
}

}  // namespace

std::vector<TranscriptionResult> ScriptedWhisperPipeline::transcribe(const std::vector<float>& audio,
                                                                     const WhisperDecodingOptions& options,
                                                                     const WhisperDecodeScope* scope) {
    auto encoded = audioEncoder_->encodeFeatures(melOf(audio), scope);
    // When the encoder gives nothing, the result is an empty list and no decode is recorded.
    if (!encoded) return {};
    DecoderInputs inputs = textDecoder_->prepareDecoderInputs(options.promptTokens.value_or(std::vector<int>{}));
    const int end = textDecoder_->tokenizer() ? textDecoder_->tokenizer()->endOfText() : 0;
    DecodingResult result = textDecoder_->decodeText(*encoded, inputs, GreedySampler{options.temperature, end, options},
                                                     options, nullptr, scope);
    return {TranscriptionResult{result.text, result.segments, result.language, result.timings}};
}

LanguageDetection ScriptedWhisperPipeline::detectLanguage(const std::vector<float>& audio) {
    auto encoded = audioEncoder_->encodeFeatures(melOf(audio), nullptr);
    // Unlike transcribe, this throws when the encoder gives nothing, as there is no language to
    // return.
    if (!encoded) throw Error("Nothing to detect a language in");
    const auto tokenizer = textDecoder_->tokenizer();
    DecoderInputs inputs = textDecoder_->prepareDecoderInputs({tokenizer ? tokenizer->startOfTranscript() : 0});
    WhisperDecodingOptions options;
    // Having no threshold is what makes ScriptedTextDecoder record this call as detect and not as
    // identify.
    options.firstTokenLogProbThreshold = std::nullopt;
    DecodingResult result = textDecoder_->detectLanguage(*encoded, inputs, GreedySampler{0, 0, options}, options, 0);
    return LanguageDetection{result.language, result.languageProbs};
}

}  // namespace cantavo::testing
