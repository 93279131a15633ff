#pragma once
// The model runtimes the speech engines end in. Each kind of loaded model is an interface here;
// the operations of a kind are declared by the code that drives it (recognizers, translators,
// the voice detector, the diarizer). A runtime says which kinds it can run on this computer.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/Error.h"
#include "platform/speech/Chat.h"
#include "platform/speech/LanguageModel.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

// One result of a streaming recognizer: the text so far, and whether it is final.
struct PartialTranscript {
    std::string text;
    bool isFinal = false;
    bool operator==(const PartialTranscript&) const = default;
};

// Phrases a streaming session should favour.
struct WordBoosting {
    struct Phrase {
        std::string text;
        float boost = 0;
        bool operator==(const Phrase&) const = default;
    };
    std::vector<Phrase> phrases;
    float contextScore = 0;
    float depthScaling = 0;
    bool operator==(const WordBoosting&) const = default;
};

// The recognition of one stretch of speech, fed block by block.
class StreamingSession {
public:
    virtual ~StreamingSession() = default;
    // Takes the next block of 16 kHz samples; answers the partial transcripts it produced (none
    // when the text did not move on).
    virtual std::vector<PartialTranscript> push(std::span<const float> samples) = 0;
    // The speech has ended: the closing transcripts, the final one marked. The session is done.
    virtual std::vector<PartialTranscript> finish() = 0;
};

// A loaded model of each kind.
class StreamingRecognizerModel {  // the Nemotron streaming recognizer
public:
    virtual ~StreamingRecognizerModel() = default;
    // A new session in the language ("auto", "en-US", "ko"), favouring the phrases of `boosting`
    // when given. Throws when the model cannot recognize the language.
    virtual std::unique_ptr<StreamingSession> makeSession(const std::string& language,
                                                          const std::optional<WordBoosting>& boosting) = 0;
    // Throws the error makeSession throws for a language the model cannot recognize, and makes
    // nothing; it reads only what the model was loaded with, so any thread may ask. By default
    // every language is recognized.
    virtual void requireLanguage(const std::string& language) const;
};
class WhisperModel {  // the speech-model runtime's own Whisper transcriber
public:
    virtual ~WhisperModel() = default;
    // The text of 16 kHz samples; `language` is a Whisper language code, none to detect it.
    virtual std::string transcribe(const std::vector<float>& audio, int sampleRate,
                                   const std::optional<std::string>& language) = 0;
};
class TranslatorModel {  // the MADLAD-400 translator
public:
    virtual ~TranslatorModel() = default;
};
class ChatModel {  // an instruction-tuned chat model with its own tokenizer and template (the advanced translator)
public:
    virtual ~ChatModel() = default;
    // The model's answer to the messages, as generated. Blocks its caller; throws Error.
    virtual std::string generate(const std::vector<ChatMessage>& messages, const ChatSampling& sampling) = 0;
};
class VoiceActivityModel {  // the Silero voice detector
public:
    virtual ~VoiceActivityModel() = default;
    // The speech probability (0...1) of one window of 512 samples at 16 kHz; the model keeps
    // state from window to window.
    virtual float processChunk(std::span<const float> window) = 0;
    virtual void resetState() = 0;
};
// One speaker's stretch in a diarization: seconds since the session's first sample.
struct DiarizedSegment {
    float start = 0;
    float end = 0;
    int speaker = 0;  // stable within one session
    bool operator==(const DiarizedSegment&) const = default;
};
// The streaming diarization of one run's audio.
class DiarizerSession {
public:
    virtual ~DiarizerSession() = default;
    // Takes the next block of 16 kHz samples; answers every segment since the session's first
    // sample. Throws Error.
    virtual std::vector<DiarizedSegment> push(std::span<const float> samples) = 0;
};
class DiarizerModel {  // the Sortformer diarizer: one streaming session per run
public:
    virtual ~DiarizerModel() = default;
    // Throws Error.
    virtual std::unique_ptr<DiarizerSession> makeSession() = 0;
};

enum class ModelKind {
    streamingRecognizer,
    whisper,
    translator,
    chatModel,
    voiceActivity,
    diarizer,
    whisperPipeline,
    languageModel,
};

struct WhisperComputeOptions {
    ComputeUnits melSpectrogram = ComputeUnits::cpuAndGPU;
    ComputeUnits audioEncoder = ComputeUnits::cpuAndGPU;
    ComputeUnits textDecoder = ComputeUnits::cpuAndGPU;
    bool operator==(const WhisperComputeOptions&) const = default;
};

// How the Whisper pipeline is made. The runtime's own components serve for everything not named.
struct WhisperPipelineConfiguration {
    std::filesystem::path modelFolder;
    // None: the runtime's default placement.
    std::optional<WhisperComputeOptions> computeOptions;
    // The text decoder in place of the runtime's own; none: the runtime's own.
    std::shared_ptr<WhisperTextDecoder> textDecoder;
    bool verbose = false;
    bool logging = false;  // the runtime logs nothing
    bool prewarm = false;
    bool load = true;       // the models load while the pipeline is made
    bool download = false;  // the runtime never downloads
};

// The runtime's error for a buffer it could not create: the sign that the process ran out of the
// memory its decodes need.
class RuntimeBufferExhausted : public Error {
public:
    using Error::Error;
};

// A model kind this computer has no runtime for.
class RuntimeUnavailable : public Error {
public:
    explicit RuntimeUnavailable(ModelKind kind);
    ModelKind kind() const { return kind_; }

private:
    ModelKind kind_;
};

// The runtimes of every model kind. Loads read model folders of the model cache and never use
// the network; each throws when the folder does not hold a model it can load.
class SpeechRuntime {
public:
    virtual ~SpeechRuntime() = default;

    virtual bool supports(ModelKind kind) const = 0;
    // The folder of a model that came installed with this computer's packages, for the kinds whose
    // model is not kept in the model cache; none for the others. Such a model is never downloaded.
    virtual std::optional<std::filesystem::path> installedModel(ModelKind) const { return std::nullopt; }

    virtual std::shared_ptr<StreamingRecognizerModel> loadStreamingRecognizer(const std::filesystem::path& folder) = 0;
    virtual std::shared_ptr<WhisperModel> loadWhisper(const std::filesystem::path& folder) = 0;
    virtual std::shared_ptr<TranslatorModel> loadTranslator(const std::filesystem::path& folder, int bits) = 0;
    virtual std::shared_ptr<ChatModel> loadChatModel(const std::filesystem::path& folder) = 0;
    // A language model driven token by token (the high-performance translator). Throws
    // LanguageModelLoadError when the runtime fails on the folder's files.
    virtual std::shared_ptr<LanguageModel> loadLanguageModel(const std::filesystem::path& folder) = 0;
    virtual std::shared_ptr<VoiceActivityModel> loadVoiceDetector(const std::filesystem::path& folder) = 0;
    virtual std::shared_ptr<DiarizerModel> loadDiarizer(const std::filesystem::path& folder, bool gpu) = 0;

    virtual std::shared_ptr<WhisperPipeline> createWhisperPipeline(
        const WhisperPipelineConfiguration& configuration) = 0;
    // A fresh instance of the runtime's own Whisper text decoder, for a pipeline that wraps it.
    virtual std::shared_ptr<WhisperTextDecoder> makeWhisperTextDecoder() = 0;
    // Leaves the prepared form of the pipeline's models cached for the configuration's compute
    // units, without keeping them loaded.
    virtual void prewarmWhisper(const WhisperPipelineConfiguration& configuration) = 0;

    // How much freed accelerator memory the runtime may hold for reuse.
    virtual void setBufferCacheLimit(std::size_t bytes) = 0;
};

// The runtime of a computer with no backend for any model kind: every load fails with
// RuntimeUnavailable.
class UnavailableSpeechRuntime : public SpeechRuntime {
public:
    bool supports(ModelKind) const override { return false; }
    std::shared_ptr<StreamingRecognizerModel> loadStreamingRecognizer(const std::filesystem::path&) override;
    std::shared_ptr<WhisperModel> loadWhisper(const std::filesystem::path&) override;
    std::shared_ptr<TranslatorModel> loadTranslator(const std::filesystem::path&, int) override;
    std::shared_ptr<ChatModel> loadChatModel(const std::filesystem::path&) override;
    std::shared_ptr<LanguageModel> loadLanguageModel(const std::filesystem::path&) override;
    std::shared_ptr<VoiceActivityModel> loadVoiceDetector(const std::filesystem::path&) override;
    std::shared_ptr<DiarizerModel> loadDiarizer(const std::filesystem::path&, bool) override;
    std::shared_ptr<WhisperPipeline> createWhisperPipeline(const WhisperPipelineConfiguration&) override;
    std::shared_ptr<WhisperTextDecoder> makeWhisperTextDecoder() override;
    void prewarmWhisper(const WhisperPipelineConfiguration&) override;
    void setBufferCacheLimit(std::size_t) override {}
};

// The name of a model kind in messages ("Whisper pipeline").
std::string modelKindName(ModelKind kind);

}  // namespace cantavo
