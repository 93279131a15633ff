#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/DecodeReport.h"
#include "engines/EnhancedWhisperDecode.h"
#include "engines/LanguageSplit.h"
#include "engines/Recognizer.h"
#include "engines/SpeakerJudge.h"
#include "log/DiagnosticLog.h"
#include "platform/speech/WhisperRuntime.h"

namespace cantavo {

class DecodeTimings;
class EnhancedSpeechHealth;
class LanguagePack;
class KoreanRecovery;
class LanguageIdentification;
class SpeakerSeparation;

// The recognizer of the enhanced speech engine (Whisper over the Whisper runtime). It does not
// stream: a session collects an utterance's audio and decodes it whole at finalize, greedily first
// and once more at temperature 0.2 when the greedy result fails the quality checks, then through
// the Whisper text filters. In a Korean sermon with an English interpreter it finds the
// interpreter's English at the end of a Korean line and decodes it apart (now or after the line),
// recovers Korean the decode dropped, and tells the voices apart with a speaker judge; in an
// English sermon with a Korean interpreter it recognises each line (or each speaker turn) as English
// or Korean; in automatic sessions it drops segments of a third language. Copies share the model
// and every object. Model calls block the recognition queue that calls the session.
struct EnhancedWhisperRecognizer : Recognizer {
    using Segment = EnhancedWhisperSegment;
    using Decode = EnhancedWhisperDecode;

    // What the recognizer takes from its surroundings; tests give their own.
    struct Context {
        // CV_FROM_CHECK: sessions opened with a fixed language check the language really spoken.
        bool checksFromLanguage = true;
        // CV_DEFER_INTERPRETER_ENGLISH: the interpreter's English of a Korean line is decoded after the line.
        bool defersInterpreterEnglish = true;
        EnhancedSpeechHealth* health = nullptr;
        DiagnosticLog log{"pipeline"};

        // The switches read from the environment once per process (off only for the value "0"),
        // the application's health switch and the session log.
        static Context standard();
    };

    // Its sessions (EnhancedWhisperSession.h).
    class EnhancedWhisperSession;

    explicit EnhancedWhisperRecognizer(std::shared_ptr<WhisperPipeline> model, Context context = Context::standard());

    std::shared_ptr<WhisperPipeline> model;
    bool usesPrompt = false;
    std::optional<LanguageSplit> languageSplit;
    std::shared_ptr<KoreanRecovery> recovery;
    std::shared_ptr<SpeakerJudge> speakers;
    std::shared_ptr<SpeakerSeparation> separation;
    Context context;
    // The pack and the timing of the run begun last (beginRun): its sessions prompt with the terms
    // the pack does not know and report to the timing.
    std::shared_ptr<const LanguagePack> pack;
    std::shared_ptr<DecodeTimings> timings;

    std::unique_ptr<RecognizerSession> openSession(const std::string& language,
                                                   const std::vector<std::string>& vocabulary) override;
    std::unique_ptr<RecognizerSession> openInterpreterSession(const std::vector<std::string>& vocabulary) override;
    std::unique_ptr<RecognizerSession> openEnglishInterpreterSession(
        const std::vector<std::string>& vocabulary) override;
    bool streamsPartials() const override { return false; }
    void beginRun(const Run& run) override;

    // Stretches of audio shorter than this (0.5 s) are never detected or decoded.
    static constexpr std::size_t kShortestStretch = 8000;
    // Segments at least this long (seconds) are judged for their language.
    static constexpr float kJudgedSegment = 1.5f;

    // The user's sermon terms as prompt tokens; none with the prompt off or nothing to say.
    std::optional<std::vector<int>> prompt(const std::vector<std::string>& vocabulary) const;

    // " term, term" of the sermon terms the language pack does not know; none without any.
    static std::optional<std::string> promptText(const std::vector<std::string>& vocabulary, const LanguagePack& pack);
    // Texts joined and cleaned: special-token tags and replacement characters removed, white space
    // collapsed.
    static std::string text(const std::vector<std::string>& texts);
    // The samples from `from` seconds to `to` seconds (to the end without `to`), clamped to the audio.
    static std::vector<float> slice(const std::vector<float>& audio, double from, std::optional<double> to);
    // The last segment end when it lies more than 1 s beyond the audio's `seconds`.
    static std::optional<float> overran(const Decode& decode, double seconds);
    // The log-probability of a language among detected ones; minus infinity when it is absent.
    static float logProb(const std::map<std::string, float>& logProbs, const std::string& language);
    // With "en": "ko" beats "en"; without it: a "ko" value is present.
    static bool isKoreanTurn(const std::map<std::string, float>& logProbs);
    // The Korean text and where English begins, for an English tail from segment `tail` on
    // (everything when 0). Throws what koreanHead throws.
    static std::pair<std::string, float> interpreterCut(
        const std::vector<Segment>& segments, std::size_t tail,
        const std::function<std::optional<std::string>(float)>& koreanHead);
    // Per segment: whether it is in a language other than English and Korean, for the segments at
    // least 1.5 s long; none for the others. `detect` gives the language of a stretch of audio.
    static std::vector<std::optional<bool>> otherLanguageSegments(
        const Decode& decode, const std::vector<float>& audio,
        const std::function<std::string(const std::vector<float>&)>& detect);
};

}  // namespace cantavo
