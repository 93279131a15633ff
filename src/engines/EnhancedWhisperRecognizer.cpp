/*
 * Opens the decoding sessions of the enhanced engine and holds the stateless steps they build on:
 * cleaning text, cutting audio, and judging which language a stretch is in. A run begins with
 * beginRun, which must come before the sessions are opened, because their prompts use the pack it
 * stores. Each open method then creates a session and sets the flags and helpers for its kind of
 * sermon. The static functions keep no state between calls and receive detection or decoding as
 * callbacks where they need it.
 */
#include "engines/EnhancedWhisperRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/Regex.h"
#include "core/Text.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/EnhancedWhisperSession.h"
#include "engines/KoreanRecovery.h"
#include "engines/SpeakerSeparation.h"
#include "engines/WhisperRecognizer.h"
#include "language/LanguagePack.h"
#include "language/Vocabulary.h"

namespace cantavo {
namespace {

constexpr double kSampleRate = 16000;

// False only for the exact value "0".
bool switchOn(const char* name) {
    const char* value = std::getenv(name);
    return !(value && std::string_view(value) == "0");
}

const Regex& specialTokenTag() {
    // Matches tags such as <|en|>. The inner class excludes both | and >, so one match cannot
    // swallow the text between two tags.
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
    // The language check needs a fixed language to compare with, so a session without one never
    // identifies, whatever the context says.
    session->identifies = session->language.has_value() && context.checksFromLanguage;
    return session;
}

std::unique_ptr<RecognizerSession> EnhancedWhisperRecognizer::openInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    auto session = std::make_unique<EnhancedWhisperSession>(*this, std::nullopt, prompt(vocabulary));
    session->interpreted = true;
    session->speakers = speakers;
    session->startSeconds = speakers ? speakers->position() : 0;
    // A split set on the recognizer wins over the one the recovery offers.
    if (languageSplit) session->languageSplit = languageSplit;
    else if (recovery) session->languageSplit = recovery->split();
    return session;
}

std::unique_ptr<RecognizerSession> EnhancedWhisperRecognizer::openEnglishInterpreterSession(
    const std::vector<std::string>& vocabulary) {
    auto session = std::make_unique<EnhancedWhisperSession>(*this, "en", prompt(vocabulary));
    session->koreanInterpreter = true;
    session->speakers = speakers;
    // The separation's timeline stands in only when no judge was set. beginRun follows the same
    // rule and starts the separation only without a judge, so the two conditions must stay in
    // step.
    if (!session->speakers && separation) session->speakers = separation->timeline();
    session->startSeconds = session->speakers ? session->speakers->position() : 0;
    return session;
}

void EnhancedWhisperRecognizer::beginRun(const Run& run) {
    const SourceLanguage source = run.source;
    pack = run.pack;
    timings = run.timings;
    if (recovery) recovery->beginRun(source);
    if (!speakers && separation) separation->beginRun(source == SourceLanguage::englishInterpreted);
}

std::optional<std::vector<int>> EnhancedWhisperRecognizer::prompt(const std::vector<std::string>& vocabulary) const {
    if (!usesPrompt) return std::nullopt;
    // Before the first beginRun, or for a run without a pack, an empty pack is used.
    static const LanguagePack none;
    auto words = promptText(vocabulary, pack ? *pack : none);
    if (!words) return std::nullopt;
    auto tokenizer = model->tokenizer();
    if (!tokenizer) return std::nullopt;
    std::vector<int> tokens;
    const int special = tokenizer->specialTokenBegin();
    for (int token : tokenizer->encode(*words)) {
        // Tokens from specialTokenBegin upwards are control tokens, and only text tokens may enter
        // the prompt. If none is left, the result is none rather than an empty prompt.
        if (token < special) tokens.push_back(token);
    }
    if (tokens.empty()) return std::nullopt;
    return tokens;
}

std::optional<std::string> EnhancedWhisperRecognizer::promptText(const std::vector<std::string>& vocabulary,
                                                                 const LanguagePack& pack) {
    std::vector<std::string> terms;
    for (const auto& term : Vocabulary::sermonTerms(vocabulary, pack)) {
        auto trimmed = text::trimmed(term);
        if (!trimmed.empty()) terms.push_back(std::move(trimmed));
    }
    if (terms.empty()) return std::nullopt;
    // The terms "grace" and "covenant" become " grace, covenant", with the leading space kept.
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
        // These three bytes are U+FFFD in UTF-8. Adding 2 here and 1 in the loop header skips the
        // whole character.
        if (joined.compare(i, 3, "\xEF\xBF\xBD") == 0) {
            i += 2;
            continue;
        }
        withoutReplacements += joined[i];
    }
    // White space is collapsed last because the removals leave gaps: "a <|en|> b" has two spaces
    // in the middle by now.
    return text::collapsedWhiteSpace(withoutReplacements);
}

std::vector<float> EnhancedWhisperRecognizer::slice(const std::vector<float>& audio, double from,
                                                    std::optional<double> to) {
    const auto count = static_cast<long long>(audio.size());
    // Seconds become sample indices, so 1.5 gives 24000. The end is clamped to no less than the
    // start, so a reversed range, or one wholly past the audio, gives an empty slice instead of
    // invalid iterators.
    const long long start = std::clamp(static_cast<long long>(from * kSampleRate), 0LL, count);
    const long long end = to ? std::clamp(static_cast<long long>(*to * kSampleRate), start, count) : count;
    return {audio.begin() + start, audio.begin() + end};
}

std::optional<float> EnhancedWhisperRecognizer::overran(const Decode& decode, double seconds) {
    if (decode.segments.empty()) return std::nullopt;
    // The latest end is searched among all segments, not taken from the last one. For 10 s of
    // audio, an end of 11.0 is still accepted, while 11.5 is returned as an overrun.
    float last = decode.segments.front().end;
    for (const auto& segment : decode.segments) last = std::max(last, segment.end);
    if (!(static_cast<double>(last) > seconds + 1)) return std::nullopt;
    return last;
}

// ---- Static steps

float EnhancedWhisperRecognizer::logProb(const std::map<std::string, float>& logProbs, const std::string& language) {
    auto it = logProbs.find(language);
    return it == logProbs.end() ? -std::numeric_limits<float>::infinity() : it->second;
}

bool EnhancedWhisperRecognizer::isKoreanTurn(const std::map<std::string, float>& logProbs) {
    // With en at -0.4 and ko at -1.2 the turn is English; a tie is English too. A missing ko
    // counts as minus infinity and so cannot beat en.
    if (logProbs.count("en")) return logProb(logProbs, "ko") > logProbs.at("en");
    return logProb(logProbs, "ko") > -std::numeric_limits<float>::infinity();
}

std::pair<std::string, float> EnhancedWhisperRecognizer::interpreterCut(
    const std::vector<Segment>& segments, std::size_t tail,
    const std::function<std::optional<std::string>(float)>& koreanHead) {
    // Needs at least one segment, and tail must be a valid index. With starts 0, 3 and 6.5 and
    // tail 2, the first two texts form the Korean part and English begins at 6.5.
    if (tail > 0) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < tail; ++i) texts.push_back(segments[i].text);
        return {text(texts), segments[tail].start};
    }
    const float englishFrom = segments.front().start;
    // Everything is English here, so Korean can only lie before the first segment. A lead of less
    // than 1 s is not examined; with a start of 2.4, koreanHead is asked about it, and no answer
    // becomes empty text.
    if (englishFrom < 1.0f) return {"", englishFrom};
    return {koreanHead(englishFrom).value_or(""), englishFrom};
}

std::vector<std::optional<bool>> EnhancedWhisperRecognizer::otherLanguageSegments(
    const Decode& decode, const std::vector<float>& audio,
    const std::function<std::string(const std::vector<float>&)>& detect) {
    std::vector<std::optional<bool>> verdicts(decode.segments.size());
    for (std::size_t i = 0; i < decode.segments.size(); ++i) {
        const auto& segment = decode.segments[i];
        // Short segments keep an empty verdict, which callers must tell apart from false, the
        // verdict for English or Korean.
        if (segment.end - segment.start < kJudgedSegment) continue;
        auto stretch = slice(audio, segment.start, segment.end);
        // A long segment can still give a short stretch when its times run past the audio: 9.7 to
        // 11.5 in 10 s of audio leaves about 0.3 s, or 4800 samples. That is below the 8000 needed
        // for detection, so the language of the whole decode is used.
        const std::string language = stretch.size() >= kShortestStretch ? detect(stretch) : decode.language;
        verdicts[i] = language != "en" && language != "ko";
    }
    return verdicts;
}

}  // namespace cantavo
