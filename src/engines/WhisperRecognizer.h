#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/Recognizer.h"

namespace cantavo {

class WhisperModel;

// The plain Whisper recognizer (used by replay to compare recognizers), and the filters every
// Whisper text goes through: Whisper repeats words, syllables and sentences, runs into loops at
// the end of a line, stutters, and writes stock phrases of video subtitles over silence or music.
struct WhisperRecognizer : Recognizer {
    explicit WhisperRecognizer(std::shared_ptr<WhisperModel> model) : model(std::move(model)) {}

    // Collects the utterance's audio (its last 30 s) and decodes it once at finalize.
    class WhisperSession : public PlainRecognizerSession {
    public:
        static constexpr std::size_t kMaxSamples = 480'000;

        WhisperSession(std::shared_ptr<WhisperModel> model, std::optional<std::string> language);
        std::optional<std::string> push(const std::vector<float>& samples) override;
        std::optional<std::string> finalize() override;

        std::shared_ptr<WhisperModel> model;
        std::optional<std::string> language;  // a Whisper language code; none to detect it
        std::vector<float> audio;
        std::size_t maxSamples = kMaxSamples;
    };

    std::unique_ptr<RecognizerSession> openSession(const std::string& language,
                                                   const std::vector<std::string>& vocabulary) override;
    bool streamsPartials() const override { return false; }
    void beginRun(const Run&) override {}

    // "auto" gives none; any other raw value its part before the first "-" ("en-US" gives "en").
    static std::optional<std::string> whisperLanguage(std::string_view language);
    // True when the text has fewer Hangul syllables than ASCII letters.
    static bool isMostlyLatin(std::string_view text);
    // UTF-8 bytes over raw-DEFLATE bytes (zlib, level kCompressionLevel); 0 for an empty text.
    // High values mean repetitive text.
    static double compressionRatio(std::string_view text);
    // A stock phrase of video subtitles, or a subtitle credit line.
    static bool isHallucination(std::string_view text);
    // Repeated sentences, phrases, words and syllable runs cut down, then loops and stutters cut.
    static std::string collapseRepeats(std::string_view text);
    // The text before the point where it starts to loop (unchanged when it does not loop).
    static std::string cutLoop(std::string_view text, double englishLimit);
    // The text before the first of two or more stuttered words.
    static std::string cutStutter(std::string_view text);

    static constexpr int kCompressionLevel = 5;

    std::shared_ptr<WhisperModel> model;
};

}  // namespace cantavo
