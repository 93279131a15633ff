#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/DecodeReport.h"
#include "engines/EnhancedWhisperRecognizer.h"
#include "engines/LanguageSplit.h"
#include "engines/Recognizer.h"
#include "engines/SpeakerJudge.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

// One utterance of the enhanced recognizer: its audio collected (the newest 30 s), then decoded
// whole at finalize, greedily and once more at temperature 0.2 when the greedy decode fails its
// checks. In interpreted sermons it cuts the interpreter's English from a Korean line (decoding
// it after the line when deferring), recovers the Korean head of a line and tells the voices apart
// with a speaker judge; in English sermons with a Korean interpreter it recognises each line or
// speaker turn as English or Korean; in automatic sessions it drops segments of a third language.
class EnhancedWhisperRecognizer::EnhancedWhisperSession : public RecognizerSession {
public:
    static constexpr std::size_t kMaxSamples = 480'000;

    EnhancedWhisperSession(const EnhancedWhisperRecognizer& recognizer, std::optional<std::string> language,
                           std::optional<std::vector<int>> prompt);

    std::optional<std::string> push(const std::vector<float>& samples) override;
    std::optional<std::string> finalize() override;
    const DecodeReport* report() const override { return report_ ? &*report_ : nullptr; }
    std::shared_ptr<LanguageIdentification> identification() const override { return identification_; }
    bool hasDeferred() const override { return deferredTail_.has_value() && !deferredTail_->empty(); }
    std::optional<std::string> finishDeferred() override;
    std::optional<std::string> deferredFallback() const override { return deferredFallback_; }

    // The decoding options of a greedy decode in a language (none: detect it), and of the retry.
    WhisperDecodingOptions greedyOptions(const std::optional<std::string>& language) const;
    WhisperDecodingOptions retryOptions(const std::optional<std::string>& language) const;

    std::shared_ptr<WhisperPipeline> model;
    std::optional<std::string> language;
    bool interpreted = false;        // a Korean sermon with an English interpreter
    bool koreanInterpreter = false;  // an English sermon with a Korean interpreter
    std::shared_ptr<SpeakerJudge> speakers;
    std::optional<std::vector<int>> prompt;
    double startSeconds = 0;  // the judge's position when the session opened
    std::vector<float> audio;
    std::size_t maxSamples = kMaxSamples;
    std::optional<LanguageSplit> languageSplit;
    bool identifies = false;
    std::size_t audioOffset = 0;  // samples dropped from the front

private:
    using LogProbs = std::map<std::string, float>;
    struct Picked {
        Decode decode;
        std::optional<float> overrun;
    };

    // Model calls: the stopped check, the activity count, the timing counters and the health note.
    Decode transcribe(const std::vector<float>& samples, const WhisperDecodingOptions& options,
                      const std::shared_ptr<LanguageIdentification>& identifying) const;
    LanguageDetection detectLanguages(const std::vector<float>& samples) const;

    std::string decode(const std::vector<float>& samples, const std::optional<std::string>& language);
    std::string decodeOnce(const std::vector<float>& samples, const std::optional<std::string>& language);
    Picked pick(Decode greedy, const std::vector<float>& samples, const std::optional<std::string>& language,
                const std::shared_ptr<LanguageIdentification>& identifying = nullptr) const;
    std::string pickedText(Decode greedy, const std::vector<float>& samples,
                           const std::optional<std::string>& language) const;
    void logRetryKept(float overrun, double seconds) const;

    // The interpreter and mixed-language handling.
    double base() const;
    std::string segmentLanguage(const Decode& decode, std::size_t index, const std::vector<float>& samples,
                                bool reports);
    std::string interpreterLine(const Decode& decode, const std::vector<float>& samples, bool reports);
    void teachJudge(const Decode& decode, const std::vector<float>& samples);
    std::optional<std::string> koreanHead(const std::vector<float>& samples, float end, bool reports);
    std::optional<std::string> splitByLanguage(const Decode& decode, const std::vector<float>& samples,
                                               const LanguageSplit& split);
    std::string decodeWithKoreanInterpreter(const std::vector<float>& samples);
    std::string decodeByVoice(const std::vector<float>& samples, const std::vector<SpeakerJudge::Segment>& turns,
                              double base, SpeakerJudge& judge);
    std::string dropOtherLanguages(const Decode& decode, const std::vector<float>& samples);

    Context context_;
    std::shared_ptr<DecodeTimings> timings_;  // the run's, when it is timed
    bool defers_;
    std::optional<DecodeReport> report_;
    std::shared_ptr<LanguageIdentification> identification_;
    std::optional<std::vector<float>> deferredTail_;
    std::optional<std::string> deferredFallback_;
    std::optional<Decode> lastDecode_;
    std::map<std::string, LogProbs> detections_;
};

}  // namespace cantavo
