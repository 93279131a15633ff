#pragma once
// The decode of one worship window: the sung words of a few seconds of 16 kHz audio in one
// language, with how sure the recogniser was and how long its stages took. Worship listening is
// given a decoder; the enhanced kind decodes with the loaded Whisper model.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cantavo {

class EnhancedSpeechHealth;
class RecognitionActivity;
class WhisperPipeline;

struct WorshipDecode {
    // What a language that was not decoded, or a decode without segments, is worth.
    static constexpr float kEmptyLogprob = -9.0f;

    std::string text{};                // cleaned (see cleanedText); "" when nothing was recognised
    float logprob = kEmptyLogprob;     // mean of the segments' average log-probabilities
    double seconds = 0;                // wall-clock time of the whole call, measured by the listener
    double encoding = 0;               // the audio encoder
    double decoding = 0;               // the decoding loop less the encoder
    double pipeline = 0;               // the runtime's full pipeline
    double mel = 0;                    // the log-mel spectrogram
    double setup = 0;                  // the full pipeline less the decoding loop
    double loading = 0;                // model loading
    int windows = 0;                   // decoding windows the runtime used
    int fallbacks = 0;                 // decoding fallbacks the runtime took
    bool capped = false;               // the decode used up its token budget
    bool encoderReused = false;        // the encoder's output came from an earlier encode of this audio

    bool operator==(const WorshipDecode&) const = default;
};

class WorshipDecoding {
public:
    virtual ~WorshipDecoding() = default;
    // Decodes 16 kHz mono samples in [-1, 1] in the language ("ko", "en"). Blocks its caller
    // while the recogniser runs; the listener calls it on its decode queue. Throws Error.
    virtual WorshipDecode decode(const std::vector<float>& samples, const std::string& language) = 0;
};

// Decodes with the enhanced speech engine's Whisper model, shared with the captions recogniser:
// greedy, no temperature fallback, at most 48 tokens a window.
class EnhancedWhisperWorshipDecoder : public WorshipDecoding {
public:
    static constexpr int kTokenCap = 48;
    // The first special token of Whisper's vocabulary, for a model without a tokenizer.
    static constexpr int kDefaultSpecialTokenBegin = 50257;

    // The health monitor and the activity counter are the application's own unless given.
    explicit EnhancedWhisperWorshipDecoder(std::shared_ptr<WhisperPipeline> model);
    EnhancedWhisperWorshipDecoder(std::shared_ptr<WhisperPipeline> model, EnhancedSpeechHealth& health,
                                  RecognitionActivity& activity);

    // Throws EnhancedSpeechHealth::Stopped without touching the model once the engine has stopped
    // for this launch, and the runtime's errors (after reporting them to the health monitor).
    WorshipDecode decode(const std::vector<float>& samples, const std::string& language) override;

    const std::shared_ptr<WhisperPipeline>& model() const { return model_; }

    // Whether a decode used up its token budget: at least cap - 2 text tokens (those below
    // `specialTokenBegin`).
    static bool reachedCap(const std::vector<int>& tokens, int specialTokenBegin, int cap);
    // Result texts as a window's text: special tokens such as language tags ("<|en|>") become
    // spaces, replacement characters go, and runs of white space become single spaces.
    static std::string cleanedText(std::string_view text);

private:
    std::shared_ptr<WhisperPipeline> model_;
    EnhancedSpeechHealth& health_;
    RecognitionActivity& activity_;
};

}  // namespace cantavo
