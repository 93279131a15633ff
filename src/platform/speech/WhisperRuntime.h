#pragma once
// The Whisper runtime behind the enhanced speech engine: a pipeline that transcribes 16 kHz audio
// with decoding options into timed segments and detects the spoken language, built from a feature
// extractor, an audio encoder and a text decoder that a caller may wrap or replace. Every call is
// synchronous and blocks its caller while the models run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Error.h"

namespace cantavo {

// Where a model runs.
enum class ComputeUnits { cpuOnly, cpuAndGPU, cpuAndNeuralEngine, all };

// The longest token sequence the decoder takes.
constexpr int kWhisperMaxTokenContext = 224;

// A 16-bit floating-point number, kept as its bit pattern.
struct Float16 {
    std::uint16_t bits = 0;

    // The nearest half-precision value (ties to even); out-of-range values become infinities.
    static Float16 from(float value);
    float value() const;
    bool operator==(const Float16&) const = default;
};

// The element types of a multi-array, by the raw values the model files use.
enum class MultiArrayType : int {
    float16 = 0x10010,
    float32 = 0x10020,
    int32 = 0x20020,
};
std::size_t elementSize(MultiArrayType type);

// Where an array's elements live: ordinary memory, or a buffer shared with the accelerator, of
// which a process can hold only a limited number.
enum class ArrayMemory { ordinary, accelerator };

// An array could not be made (its size overflows or the memory is not there).
class ArrayAllocationFailed : public Error {
public:
    using Error::Error;
};

// A dense n-dimensional array of one element type, in row-major order, its elements zero at first.
class MultiArray {
public:
    // Throws ArrayAllocationFailed.
    MultiArray(std::vector<int> shape, MultiArrayType type, ArrayMemory memory = ArrayMemory::ordinary);

    const std::vector<int>& shape() const { return shape_; }
    const std::vector<int>& strides() const { return strides_; }
    MultiArrayType type() const { return type_; }
    ArrayMemory memory() const { return memory_; }
    std::size_t count() const { return count_; }

    std::span<std::byte> bytes() { return bytes_; }
    std::span<const std::byte> bytes() const { return bytes_; }
    // The elements as values of the array's type (Float16, float or std::int32_t).
    template <class T>
    std::span<T> elements() {
        return {reinterpret_cast<T*>(bytes_.data()), count_};
    }
    template <class T>
    std::span<const T> elements() const {
        return {reinterpret_cast<const T*>(bytes_.data()), count_};
    }

private:
    std::vector<int> shape_;
    std::vector<int> strides_;
    MultiArrayType type_;
    ArrayMemory memory_;
    std::size_t count_ = 0;
    std::vector<std::byte> bytes_;
};

// Decoding options, in the runtime's terms.
struct WhisperDecodingOptions {
    enum class Task { transcribe, translate };
    enum class ChunkingStrategy { none, voiceActivity };

    bool verbose = false;
    Task task = Task::transcribe;
    std::optional<std::string> language;  // a language code; none: detect it
    float temperature = 0;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = kWhisperMaxTokenContext;
    int topK = 5;
    bool usePrefillPrompt = true;
    std::optional<bool> detectLanguage;  // none: detect exactly when no prefill prompt is used
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 1.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = false;
    std::optional<std::vector<int>> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold = -1.5f;
    std::optional<float> noSpeechThreshold = 0.6f;
    std::optional<int> concurrentWorkerCount;
    std::optional<ChunkingStrategy> chunkingStrategy;

    bool operator==(const WhisperDecodingOptions&) const = default;
};

// One timed segment of a transcription; times in seconds from the start of the audio.
struct WhisperSegment {
    float start = 0;
    float end = 0;
    std::string text;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    std::vector<int> tokens;
    bool operator==(const WhisperSegment&) const = default;
};

// How long the stages of one transcription took, in seconds, as the runtime measures them.
struct WhisperTimings {
    double encoding = 0;      // the audio encoder
    double decodingLoop = 0;  // the whole decoding loop, the encoder included
    double fullPipeline = 0;
    double logmels = 0;
    double modelLoading = 0;
    double totalDecodingWindows = 0;
    double totalDecodingFallbacks = 0;
    bool operator==(const WhisperTimings&) const = default;
};

// One window's transcription.
struct TranscriptionResult {
    std::string text;
    std::vector<WhisperSegment> segments;
    std::string language;  // the code the window was decoded in
    WhisperTimings timings{};
};

// The most likely spoken language and the log-probability of every language code.
struct LanguageDetection {
    std::string language;
    std::map<std::string, float> logProbs;
};

// The tokenizer of the loaded model.
class WhisperTokenizer {
public:
    virtual ~WhisperTokenizer() = default;
    virtual std::vector<int> encode(std::string_view text) const = 0;
    // The first id of the special tokens; every text token is below it.
    virtual int specialTokenBegin() const = 0;
    virtual int startOfTranscript() const = 0;
    virtual int endOfText() const = 0;
};

// A loaded model file of the runtime.
class CompiledModel {
public:
    virtual ~CompiledModel() = default;
};

// A component that holds one loaded model.
class ModelHolder {
public:
    virtual ~ModelHolder() = default;
    virtual std::shared_ptr<CompiledModel> model() const = 0;
    virtual void setModel(std::shared_ptr<CompiledModel> model) = 0;
    // Throws Error when the model cannot be loaded.
    virtual void loadModel(const std::filesystem::path& url, ComputeUnits units, bool prewarm) = 0;
    virtual void unloadModel() = 0;
};

// What a caller hands to one transcription: the pipeline passes it unchanged to its audio encoder
// and text decoder, so that a wrapped component can report into the caller's own records. The
// runtime's own components ignore it.
class WhisperDecodeScope {
public:
    virtual ~WhisperDecodeScope() = default;
};

// The audio features the encoder takes: in practice a multi-array of mel features.
using WhisperFeatures = std::variant<MultiArray, std::vector<float>>;

class WhisperAudioEncoder {
public:
    virtual ~WhisperAudioEncoder() = default;
    virtual std::optional<int> embedSize() const = 0;
    // The encoder output of the features, or none. Throws Error.
    virtual std::optional<MultiArray> encodeFeatures(const WhisperFeatures& features,
                                                     const WhisperDecodeScope* scope) = 0;
};

// The arrays one decode starts from, in the order the decoder takes them.
struct DecoderInputs {
    std::vector<int> initialPrompt;
    MultiArray inputIds;
    MultiArray cacheLength;
    MultiArray keyCache;
    MultiArray valueCache;
    MultiArray alignmentWeights;
    MultiArray kvCacheUpdateMask;
    MultiArray decoderKeyPaddingMask;
};

// The runtime's greedy sampler: the temperature, the end-of-text token and the options it samples by.
struct GreedySampler {
    float temperature = 0;
    int endOfText = 0;
    WhisperDecodingOptions options;
};

// What one decoding loop produced.
struct DecodingResult {
    std::string language;
    std::map<std::string, float> languageProbs;  // log-probabilities, by language code
    std::vector<int> tokens;
    std::string text;
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float compressionRatio = 0;
    float temperature = 0;
    std::vector<WhisperSegment> segments;
    WhisperTimings timings{};
};

// Adjusts the logits of each decoding step.
class LogitsFilter {
public:
    virtual ~LogitsFilter() = default;
};

// Called with the text decoded so far; answering false stops the decode early.
using DecodingProgress = std::function<bool(const std::string& text)>;

// The text decoder; it holds the decoder model.
class WhisperTextDecoder : public ModelHolder {
public:
    virtual std::shared_ptr<WhisperTokenizer> tokenizer() const = 0;
    virtual void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) = 0;
    virtual bool isModelMultilingual() const = 0;
    virtual void setModelMultilingual(bool multilingual) = 0;
    virtual bool supportsWordTimestamps() const = 0;
    virtual std::optional<int> logitsSize() const = 0;
    virtual std::vector<std::shared_ptr<LogitsFilter>> logitsFilters() const = 0;
    virtual void setLogitsFilters(std::vector<std::shared_ptr<LogitsFilter>> filters) = 0;
    // The model's dimensions; none while no model is loaded.
    virtual std::optional<int> kvCacheEmbedDim() const = 0;
    virtual std::optional<int> kvCacheMaxSequenceLength() const = 0;
    virtual std::optional<int> windowSize() const = 0;  // the encoder output length
    virtual std::optional<int> embedSize() const = 0;

    // The logits for the current inputs; none when the model gave none. Throws Error.
    virtual std::optional<MultiArray> predictLogits(const DecoderInputs& inputs) = 0;
    // Fresh inputs for a prompt. Throws Error.
    virtual DecoderInputs prepareDecoderInputs(const std::vector<int>& prompt) = 0;
    // The inputs with the options' prefill tokens decoded into them. Throws Error.
    virtual DecoderInputs prefillDecoderInputs(DecoderInputs inputs, const WhisperDecodingOptions& options) = 0;
    // Decodes text from an encoder output. Throws Error.
    virtual DecodingResult decodeText(const MultiArray& encoderOutput, DecoderInputs& inputs,
                                      const GreedySampler& sampler, const WhisperDecodingOptions& options,
                                      const DecodingProgress& progress, const WhisperDecodeScope* scope) = 0;
    // The spoken language of an encoder output: the result's language and languageProbs. Throws Error.
    virtual DecodingResult detectLanguage(const MultiArray& encoderOutput, DecoderInputs& inputs,
                                          const GreedySampler& sampler, const WhisperDecodingOptions& options,
                                          float temperature) = 0;
};

// The loaded Whisper pipeline.
class WhisperPipeline {
public:
    virtual ~WhisperPipeline() = default;
    // The transcription of 16 kHz samples, one result per window. Throws Error
    // (RuntimeBufferExhausted when the process ran out of accelerator buffers).
    virtual std::vector<TranscriptionResult> transcribe(const std::vector<float>& audio,
                                                        const WhisperDecodingOptions& options,
                                                        const WhisperDecodeScope* scope) = 0;
    // The spoken language of 16 kHz samples. Throws Error.
    virtual LanguageDetection detectLanguage(const std::vector<float>& audio) = 0;
    // None when the model came without one.
    virtual std::shared_ptr<WhisperTokenizer> tokenizer() const = 0;
};

}  // namespace cantavo
