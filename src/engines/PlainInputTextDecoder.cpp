/*
 * Builds the decoder's Float16 inputs in ordinary memory and leaves the decoding itself to the
 * wrapped decoder. decodeText runs that decode first; then, if the scope carries an
 * identification, identify may run a language detection on the same encoder output with inputs of
 * its own. The detection reaches the caller only through that identification object, and the
 * decoding result is returned unchanged.
 */
#include "engines/PlainInputTextDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engines/DecodeScope.h"
#include "engines/LanguageIdentification.h"
#include "engines/WhisperDecoding.h"

namespace cantavo {
namespace {

int dimension(const std::optional<int>& value, const char* text) {
    if (!value) throw Error(text);
    return *value;
}

// A 32-bit integer array of `shape`, every element `value`.
MultiArray integers(const std::vector<int>& shape, std::int32_t value) {
    MultiArray array(shape, MultiArrayType::int32);
    auto elements = array.elements<std::int32_t>();
    std::fill(elements.begin(), elements.end(), value);
    return array;
}

}  // namespace

PlainInputTextDecoder::PlainInputTextDecoder(std::shared_ptr<WhisperTextDecoder> inner) : inner_(std::move(inner)) {}

MultiArray PlainInputTextDecoder::plain(const std::vector<int>& shape, Float16 value) {
    MultiArray array(shape, MultiArrayType::float16, ArrayMemory::ordinary);
    auto elements = array.elements<Float16>();
    std::fill(elements.begin(), elements.end(), value);
    return array;
}

DecoderInputs PlainInputTextDecoder::prepareDecoderInputs(const std::vector<int>& prompt) {
    // The three dimensions are resolved before the first array is created, so a model that lacks
    // one fails without allocating anything.
    const int embed = dimension(inner_->kvCacheEmbedDim(), "Unable to determine kvCacheEmbedDim");
    const int sequence = dimension(inner_->kvCacheMaxSequenceLength(), "Unable to determine kvCacheMaxSequenceLength");
    const int window = dimension(inner_->windowSize(), "Unable to determine encoderOutputDim");

    // The two masks start out in step with a cache length of 0: only the first position is marked
    // for update and left unpadded. For a sequence of 4 they are {1, 0, 0, 0} and {0, -10000,
    // -10000, -10000}. The count checks keep a zero-length sequence from being written at index 0.
    MultiArray updateMask = integers({1, sequence}, 0);
    if (updateMask.count() > 0) updateMask.elements<std::int32_t>()[0] = 1;
    MultiArray paddingMask = plain({1, sequence}, kPaddingMaskValue);
    if (paddingMask.count() > 0) paddingMask.elements<Float16>()[0] = Float16{0};
    MultiArray inputIds = integers({1}, 0);
    MultiArray cacheLength = integers({1}, 0);
    MultiArray keyCache = plain({1, embed, 1, sequence}, Float16{0});
    MultiArray valueCache = plain({1, embed, 1, sequence}, Float16{0});
    MultiArray alignment = plain({sequence, window}, Float16{0});
    return DecoderInputs{prompt,
                         std::move(inputIds),
                         std::move(cacheLength),
                         std::move(keyCache),
                         std::move(valueCache),
                         std::move(alignment),
                         std::move(updateMask),
                         std::move(paddingMask)};
}

DecodingResult PlainInputTextDecoder::decodeText(const MultiArray& encoderOutput, DecoderInputs& inputs,
                                                 const GreedySampler& sampler, const WhisperDecodingOptions& options,
                                                 const DecodingProgress& progress, const WhisperDecodeScope* scope) {
    // The real decode comes first, so if it throws, the error reaches the caller and no detection
    // is started.
    DecodingResult result = inner_->decodeText(encoderOutput, inputs, sampler, options, progress, scope);
    const DecodeScope* ours = DecodeScope::of(scope);
    // begin() stands last in the condition, so it is called only when there is an identification
    // to fill and the decode was forced to a language.
    if (ours && ours->identification && options.language && ours->identification->begin()) {
        identify(encoderOutput, *ours->identification);
    }
    return result;
}

// Never fails the decode: without a tokenizer, inputs or a detection nothing is heard, and the
// time is recorded on every path.
void PlainInputTextDecoder::identify(const MultiArray& encoderOutput, LanguageIdentification& identification) {
    const auto start = std::chrono::steady_clock::now();
    try {
        if (auto tokenizer = inner_->tokenizer()) {
            // The detection gets fresh inputs holding just the start token, because the caller's
            // inputs have already been handed to a decode that may change them.
            DecoderInputs inputs = prepareDecoderInputs({tokenizer->startOfTranscript()});
            const auto options = WhisperDecoding::languageDetection();
            const GreedySampler sampler{0, tokenizer->endOfText(), options};
            DecodingResult detected = inner_->detectLanguage(encoderOutput, inputs, sampler, options, 0);
            auto entry = detected.languageProbs.find(detected.language);
            // The stored value is a natural logarithm, so exp turns it into a probability: 0
            // becomes 1 and -0.69 about 0.5. A language without an entry gets 0 directly, since a
            // default logarithm of 0 would read as certainty.
            const float probability = entry == detected.languageProbs.end() ? 0.0f : std::exp(entry->second);
            identification.setHeard(HeardLanguage{detected.language, probability});
        }
    } catch (const std::exception&) {
        // Nothing heard.
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    identification.setMilliseconds(took.count());
}

}  // namespace cantavo
