#include "engines/EnhancedWhisperRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <numeric>

#include "core/Regex.h"
#include "core/Text.h"
#include "engines/DecodeScope.h"
#include "engines/DecodeTimings.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/KoreanRecovery.h"
#include "engines/LanguageIdentification.h"
#include "engines/RecognitionActivity.h"
#include "engines/SpeakerSeparation.h"
#include "engines/WhisperDecoding.h"
#include "engines/WhisperRecognizer.h"
#include "language/Vocabulary.h"

namespace cantavo {
namespace {

constexpr double kSampleRate = 16000;

// False only for the exact value "0".
bool switchOn(const char* name) {
    const char* value = std::getenv(name);
    return !(value && std::string_view(value) == "0");
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Counts one model call as a running caption recognition for as long as it lasts.
class ActivityScope {
public:
    ActivityScope() { RecognitionActivity::shared().begin(RecognitionActivity::Kind::captions); }
    ~ActivityScope() { RecognitionActivity::shared().end(RecognitionActivity::Kind::captions); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;
};

const Regex& specialTokenTag() {
    static const Regex tag(R"(<\|[^|>]*\|>)");
    return tag;
}

}  // namespace

// ---- The recognizer

EnhancedWhisperRecognizer::Context EnhancedWhisperRecognizer::Context::standard() {
    static const bool checks = switchOn("CV_FROM_CHECK");
    static const bool defers = switchOn("CV_DEFER_INTERPRETER_ENGLISH");
    return Context{checks, defers, &EnhancedSpeechHealth::shared(), DiagnosticLog("pipeline")};
}

EnhancedWhisperRecognizer::EnhancedWhisperRecognizer(std::shared_ptr<WhisperPipeline> model, Context context)
    : model(std::move(model)), context(std::move(context)) {}

std::unique_ptr<RecognizerSession> EnhancedWhisperRecognizer::openSession(const std::string& language,
                                                                          const std::vector<std::string>& vocabulary) {
    auto session = std::make_unique<EnhancedWhisperSession>(*this, WhisperRecognizer::whisperLanguage(language),
                                                            prompt(vocabulary));
    session->identifies = session->language.has_value() && context.checksFromLanguage;
    return session;
}

std::unique_ptr<RecognizerSession> EnhancedWhisperRecognizer::openInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    auto session = std::make_unique<EnhancedWhisperSession>(*this, std::nullopt, prompt(vocabulary));
    session->interpreted = true;
    session->speakers = speakers;
    session->startSeconds = speakers ? speakers->position() : 0;
    if (languageSplit) session->languageSplit = languageSplit;
    else if (recovery) session->languageSplit = recovery->split();
    return session;
}

std::unique_ptr<RecognizerSession> EnhancedWhisperRecognizer::openEnglishInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    auto session = std::make_unique<EnhancedWhisperSession>(*this, "en", prompt(vocabulary));
    session->koreanInterpreter = true;
    session->speakers = speakers;
    if (!session->speakers && separation) session->speakers = separation->timeline();
    session->startSeconds = session->speakers ? session->speakers->position() : 0;
    return session;
}

void EnhancedWhisperRecognizer::beginRun(SourceLanguage source) {
    if (recovery) recovery->beginRun(source);
    if (!speakers && separation) separation->beginRun(source == SourceLanguage::englishInterpreted);
}

std::optional<std::vector<int>> EnhancedWhisperRecognizer::prompt(const std::vector<std::string>& vocabulary) const {
    if (!usesPrompt) return std::nullopt;
    auto words = promptText(vocabulary);
    if (!words) return std::nullopt;
    auto tokenizer = model->tokenizer();
    if (!tokenizer) return std::nullopt;
    std::vector<int> tokens;
    const int special = tokenizer->specialTokenBegin();
    for (int token : tokenizer->encode(*words)) {
        if (token < special) tokens.push_back(token);
    }
    if (tokens.empty()) return std::nullopt;
    return tokens;
}

std::optional<std::string> EnhancedWhisperRecognizer::promptText(const std::vector<std::string>& vocabulary) {
    std::vector<std::string> terms;
    for (const auto& term : Vocabulary::sermonTerms(vocabulary)) {
        auto trimmed = text::trimmed(term);
        if (!trimmed.empty()) terms.push_back(std::move(trimmed));
    }
    if (terms.empty()) return std::nullopt;
    std::string out = " ";
    for (std::size_t i = 0; i < terms.size(); ++i) out += (i ? ", " : "") + terms[i];
    return out;
}

std::string EnhancedWhisperRecognizer::text(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? " " : "") + texts[i];
    joined = specialTokenTag().replaceAll(joined, "");
    std::string withoutReplacements;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            i += 2;
            continue;
        }
        withoutReplacements += joined[i];
    }
    return text::collapsedWhiteSpace(withoutReplacements);
}

std::vector<float> EnhancedWhisperRecognizer::slice(const std::vector<float>& audio, double from,
                                                    std::optional<double> to) {
    const auto count = static_cast<long long>(audio.size());
    const long long start = std::clamp(static_cast<long long>(from * kSampleRate), 0LL, count);
    const long long end = to ? std::clamp(static_cast<long long>(*to * kSampleRate), start, count) : count;
    return {audio.begin() + start, audio.begin() + end};
}

std::optional<float> EnhancedWhisperRecognizer::overran(const Decode& decode, double seconds) {
    if (decode.segments.empty()) return std::nullopt;
    float last = decode.segments.front().end;
    for (const auto& segment : decode.segments) last = std::max(last, segment.end);
    if (!(static_cast<double>(last) > seconds + 1)) return std::nullopt;
    return last;
}

// ---- The session

EnhancedWhisperRecognizer::EnhancedWhisperSession::EnhancedWhisperSession(const EnhancedWhisperRecognizer& recognizer,
                                                                          std::optional<std::string> language,
                                                                          std::optional<std::vector<int>> prompt)
    : model(recognizer.model),
      language(std::move(language)),
      prompt(std::move(prompt)),
      context_(recognizer.context),
      defers_(recognizer.context.defersInterpreterEnglish) {}

std::optional<std::string> EnhancedWhisperRecognizer::EnhancedWhisperSession::push(const std::vector<float>& samples) {
    if (speakers) speakers->heard(samples);
    audio.insert(audio.end(), samples.begin(), samples.end());
    if (audio.size() > maxSamples) {
        const std::size_t surplus = audio.size() - maxSamples;
        audio.erase(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(surplus));
        audioOffset += surplus;
    }
    return std::nullopt;
}

std::optional<std::string> EnhancedWhisperRecognizer::EnhancedWhisperSession::finalize() {
    if (audio.empty()) return std::nullopt;
    std::vector<float> samples = std::move(audio);
    audio.clear();
    report_.reset();
    deferredTail_.reset();
    deferredFallback_.reset();
    identification_ = identifies ? std::make_shared<LanguageIdentification>() : nullptr;

    const std::string line = koreanInterpreter ? decodeWithKoreanInterpreter(samples) : decode(samples, language);
    if (!line.empty() && !WhisperRecognizer::isHallucination(line)) {
        auto collapsed = WhisperRecognizer::collapseRepeats(line);
        if (!collapsed.empty()) return collapsed;
    }
    return std::nullopt;
}

WhisperDecodingOptions EnhancedWhisperRecognizer::EnhancedWhisperSession::greedyOptions(
    const std::optional<std::string>& language) const {
    return WhisperDecoding::greedy(language, language == "ko" ? prompt : std::nullopt);
}

WhisperDecodingOptions EnhancedWhisperRecognizer::EnhancedWhisperSession::retryOptions(
    const std::optional<std::string>& language) const {
    return WhisperDecoding::retry(language, language == "ko" ? prompt : std::nullopt);
}

EnhancedWhisperRecognizer::Decode EnhancedWhisperRecognizer::EnhancedWhisperSession::transcribe(
    const std::vector<float>& samples, const WhisperDecodingOptions& options,
    const std::shared_ptr<LanguageIdentification>& identifying) const {
    if (context_.health && context_.health->stopped()) throw EnhancedSpeechHealth::Stopped();
    std::vector<TranscriptionResult> results;
    {
        ActivityScope activity;
        const auto start = std::chrono::steady_clock::now();
        DecodeScope scope;
        scope.identification = identifying;
        try {
            results = model->transcribe(samples, options, &scope);
        } catch (const std::exception& e) {
            if (context_.health) context_.health->note(e);
            if (auto timings = DecodeTimings::active()) timings->countTranscription(millisecondsSince(start));
            throw;
        }
        if (auto timings = DecodeTimings::active()) timings->countTranscription(millisecondsSince(start));
    }
    Decode decode;
    std::vector<std::string> texts;
    for (const auto& result : results) {
        texts.push_back(result.text);
        for (const auto& s : result.segments) {
            decode.segments.push_back(Segment{s.start, s.end, s.text, s.avgLogprob, s.noSpeechProb});
            if (!(s.compressionRatio <= WhisperDecoding::kCompressionLimit &&
                  s.avgLogprob >= WhisperDecoding::kLogprobLimit))
                decode.passed = false;
        }
    }
    decode.text = EnhancedWhisperRecognizer::text(texts);
    decode.language = results.empty() ? "" : results.front().language;
    if (!decode.segments.empty()) {
        float sum = 0;
        for (const auto& s : decode.segments) sum += s.logprob;
        decode.logprob = sum / static_cast<float>(decode.segments.size());
    }
    return decode;
}

LanguageDetection EnhancedWhisperRecognizer::EnhancedWhisperSession::detectLanguages(
    const std::vector<float>& samples) const {
    if (context_.health && context_.health->stopped()) throw EnhancedSpeechHealth::Stopped();
    ActivityScope activity;
    const auto start = std::chrono::steady_clock::now();
    try {
        auto detection = model->detectLanguage(samples);
        if (auto timings = DecodeTimings::active()) timings->countDetection(millisecondsSince(start));
        return detection;
    } catch (const std::exception& e) {
        if (context_.health) context_.health->note(e);
        if (auto timings = DecodeTimings::active()) timings->countDetection(millisecondsSince(start));
        throw;
    }
}

EnhancedWhisperRecognizer::EnhancedWhisperSession::Picked EnhancedWhisperRecognizer::EnhancedWhisperSession::pick(
    Decode greedy, const std::vector<float>& samples, const std::optional<std::string>& language,
    const std::shared_ptr<LanguageIdentification>& identifying) const {
    if (greedy.text.empty() || greedy.passed) return {std::move(greedy), std::nullopt};
    Decode retry = transcribe(samples, retryOptions(language), identifying);
    if (retry.text.empty()) return {std::move(greedy), std::nullopt};
    if (retry.passed) return {std::move(retry), std::nullopt};
    auto overrun = overran(retry, static_cast<double>(samples.size()) / kSampleRate);
    if (!overrun) return {std::move(retry), std::nullopt};
    return {std::move(greedy), overrun};
}

void EnhancedWhisperRecognizer::EnhancedWhisperSession::logRetryKept(float overrun, double seconds) const {
    context_.log.notice(text::format("Retry ran to %.1f s of %.1f s of audio: the greedy decode kept",
                                     static_cast<double>(overrun), seconds));
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::pickedText(
    Decode greedy, const std::vector<float>& samples, const std::optional<std::string>& language) const {
    auto picked = pick(std::move(greedy), samples, language);
    if (picked.overrun) logRetryKept(*picked.overrun, static_cast<double>(samples.size()) / kSampleRate);
    return picked.decode.text;
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::decodeOnce(const std::vector<float>& samples,
                                                                          const std::optional<std::string>& language) {
    const bool primary = language == this->language;
    const auto identifying = primary ? identification_ : nullptr;
    Decode greedy = transcribe(samples, greedyOptions(language), identifying);
    Picked picked = pick(std::move(greedy), samples, language, identifying);
    const Decode& chosen = picked.decode;
    if (primary) {
        report_.emplace(chosen.language, chosen.segments, chosen.logprob);
        report_->overran = picked.overrun;
        if (languageSplit) lastDecode_ = chosen;
    } else if (picked.overrun) {
        logRetryKept(*picked.overrun, static_cast<double>(samples.size()) / kSampleRate);
    }
    if (!language && !interpreted && chosen.segments.size() > 1 &&
        (chosen.language == "en" || chosen.language == "ko")) {
        return dropOtherLanguages(chosen, samples);
    }
    if (interpreted) return interpreterLine(chosen, samples, primary);
    return chosen.text;
}

std::string EnhancedWhisperRecognizer::EnhancedWhisperSession::decode(const std::vector<float>& samples,
                                                                      const std::optional<std::string>& language) {
    if (language != this->language) return decodeOnce(samples, language);
    lastDecode_.reset();
    detections_.clear();
    std::string line = decodeOnce(samples, language);
    const float seconds = static_cast<float>(static_cast<double>(samples.size()) / kSampleRate);
    if (interpreted && !speakers && languageSplit && lastDecode_ && languageSplit->wants(line, seconds)) {
        if (auto split = splitByLanguage(*lastDecode_, samples, *languageSplit)) line = std::move(*split);
    }
    return line;
}

}  // namespace cantavo
