#pragma once
// A Whisper runtime for tests, answering from a table: every decode of a stretch of audio in a
// language at a temperature gives the scripted timed segments (with their log-probabilities,
// compression ratios and no-speech probabilities), every language detection of a stretch gives
// the scripted log-probability per language. The audio says where it comes from (taggedAudio), so
// a row names its stretch in seconds. Its pipeline runs the way the runtime's does: the audio
// encoder, then the text decoder's input preparation and decode, so a wrapped text decoder or
// audio encoder is exercised as in the application. It keeps every call, for exact tests.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech/WhisperRuntime.h"

namespace cantavo::testing {

// Audio of one utterance whose samples name it: sample i of utterance u holds (u + 1) * 1,000,000 + i
// (exact in a float for utterances 0 to 14 of up to 30 s).
std::vector<float> taggedAudio(int utterance, double seconds);

// Where a stretch of tagged audio lies.
struct Stretch {
    int utterance = -1;  // -1: audio that is not tagged
    double from = 0;     // seconds into the utterance
    double to = 0;
};
Stretch stretchOf(const std::vector<float>& samples);

struct ScriptedSegment {
    float start = 0;  // seconds from the start of the decoded stretch
    float end = 0;
    std::string text;
    float logprob = -0.2f;
    float compressionRatio = 1.4f;
    float noSpeech = 0.01f;
    std::vector<int> tokens{};
};

// What a decode of a stretch answers. `to` none matches a stretch of any end; rows are tried in order.
struct ScriptedDecode {
    int utterance = 0;
    double from = 0;
    std::optional<double> to;
    std::optional<std::string> language;  // the decode's language option (none: detect)
    float temperature = 0;
    std::string reported;  // the language the result reports
    std::vector<ScriptedSegment> segments;
    std::optional<std::string> error{};  // the decode throws Error with this text
    WhisperTimings timings{};             // what the result reports of its stages
};

struct ScriptedDetection {
    int utterance = 0;
    double from = 0;
    std::optional<double> to;
    std::map<std::string, float> logProbs;
    std::optional<std::string> error{};
};

// One call the runtime answered.
struct WhisperCall {
    enum class Kind { transcribe, detect, identify } kind = Kind::transcribe;
    Stretch stretch;
    std::optional<std::string> language;
    float temperature = 0;
    std::optional<std::vector<int>> promptTokens;
    bool ordinaryInputs = false;  // the decoder's Float16 inputs were in ordinary memory
    WhisperDecodingOptions options;
};

// The table and the record of calls, shared by the runtime's components.
class WhisperScript {
public:
    WhisperScript(std::vector<ScriptedDecode> decodes, std::vector<ScriptedDetection> detections)
        : decodes_(std::move(decodes)), detections_(std::move(detections)) {}

    DecodingResult decode(const Stretch& stretch, const WhisperDecodingOptions& options, bool ordinaryInputs);
    // Throws Error when the stretch has no row.
    DecodingResult detect(const Stretch& stretch, WhisperCall::Kind kind, const WhisperDecodingOptions& options);
    std::vector<WhisperCall> calls() const;
    // Only the calls of one kind.
    std::vector<WhisperCall> calls(WhisperCall::Kind kind) const;

private:
    mutable std::mutex lock_;
    std::vector<ScriptedDecode> decodes_;
    std::vector<ScriptedDetection> detections_;
    std::vector<WhisperCall> calls_;
};

// Its tokenizer encodes a text as its bytes followed by one special token.
class ScriptedTokenizer : public WhisperTokenizer {
public:
    std::vector<int> encode(std::string_view text) const override;
    int specialTokenBegin() const override { return 50257; }
    int startOfTranscript() const override { return 50258; }
    int endOfText() const override { return 50257; }
};

// The runtime's own text decoder: its inputs live in accelerator memory.
class ScriptedTextDecoder : public WhisperTextDecoder {
public:
    explicit ScriptedTextDecoder(std::shared_ptr<WhisperScript> script) : script_(std::move(script)) {}

    // Model dimensions; none to make them unavailable.
    std::optional<int> embed = 4, sequence = 6, window = 3;
    std::shared_ptr<WhisperTokenizer> tokens = std::make_shared<ScriptedTokenizer>();
    int decodes = 0;  // decodeText calls

    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return tokens; }
    void setTokenizer(std::shared_ptr<WhisperTokenizer> t) override { tokens = std::move(t); }
    bool isModelMultilingual() const override { return multilingual_; }
    void setModelMultilingual(bool on) override { multilingual_ = on; }
    bool supportsWordTimestamps() const override { return false; }
    std::optional<int> logitsSize() const override { return 51866; }
    std::vector<std::shared_ptr<LogitsFilter>> logitsFilters() const override { return filters_; }
    void setLogitsFilters(std::vector<std::shared_ptr<LogitsFilter>> f) override { filters_ = std::move(f); }
    std::optional<int> kvCacheEmbedDim() const override { return embed; }
    std::optional<int> kvCacheMaxSequenceLength() const override { return sequence; }
    std::optional<int> windowSize() const override { return window; }
    std::optional<int> embedSize() const override { return 1280; }
    std::optional<MultiArray> predictLogits(const DecoderInputs&) override { return std::nullopt; }
    DecoderInputs prepareDecoderInputs(const std::vector<int>& prompt) override;
    DecoderInputs prefillDecoderInputs(DecoderInputs inputs, const WhisperDecodingOptions&) override { return inputs; }
    DecodingResult decodeText(const MultiArray& encoderOutput, DecoderInputs& inputs, const GreedySampler& sampler,
                              const WhisperDecodingOptions& options, const DecodingProgress& progress,
                              const WhisperDecodeScope* scope) override;
    DecodingResult detectLanguage(const MultiArray& encoderOutput, DecoderInputs& inputs, const GreedySampler& sampler,
                                  const WhisperDecodingOptions& options, float temperature) override;
    std::shared_ptr<CompiledModel> model() const override { return model_; }
    void setModel(std::shared_ptr<CompiledModel> m) override { model_ = std::move(m); }
    void loadModel(const std::filesystem::path&, ComputeUnits, bool) override {
        model_ = std::make_shared<CompiledModel>();
    }
    void unloadModel() override { model_ = nullptr; }

    // Where the stretch of an encoder output of the scripted encoder lies.
    static Stretch stretchOf(const MultiArray& encoderOutput);

private:
    std::shared_ptr<WhisperScript> script_;
    bool multilingual_ = true;
    std::vector<std::shared_ptr<LogitsFilter>> filters_;
    std::shared_ptr<CompiledModel> model_;
};

// The runtime's own audio encoder: its output names the stretch it encoded.
class ScriptedAudioEncoder : public WhisperAudioEncoder {
public:
    int encodings = 0;
    std::optional<int> embedSize() const override { return 1280; }
    std::optional<MultiArray> encodeFeatures(const WhisperFeatures& features, const WhisperDecodeScope* scope) override;
};

class ScriptedWhisperPipeline : public WhisperPipeline {
public:
    // The runtime's own text decoder and audio encoder unless others are given.
    explicit ScriptedWhisperPipeline(std::shared_ptr<WhisperScript> script,
                                     std::shared_ptr<WhisperTextDecoder> textDecoder = nullptr,
                                     std::shared_ptr<WhisperAudioEncoder> audioEncoder = nullptr);

    std::vector<TranscriptionResult> transcribe(const std::vector<float>& audio, const WhisperDecodingOptions& options,
                                                const WhisperDecodeScope* scope) override;
    LanguageDetection detectLanguage(const std::vector<float>& audio) override;
    std::shared_ptr<WhisperTokenizer> tokenizer() const override { return textDecoder_->tokenizer(); }

    const std::shared_ptr<WhisperScript>& script() const { return script_; }
    const std::shared_ptr<WhisperTextDecoder>& textDecoder() const { return textDecoder_; }

private:
    std::shared_ptr<WhisperScript> script_;
    std::shared_ptr<WhisperTextDecoder> textDecoder_;
    std::shared_ptr<WhisperAudioEncoder> audioEncoder_;
};

}  // namespace cantavo::testing
