/*
 * Turns recognized text into the events that viewers see: caption lines, verses and the
 * interpreter's words. Text passes through the corrector, gets its start time and languages, and
 * leaves through the run's emit, followed by the verses it names. The run's facts are shared
 * state: publishing reads the decoded language and timings, uses up the noted line start, and adds
 * to the counts filed for the utterance. Publishing a line also ends the opening phase, in which
 * short English counts as the preacher's greeting, so startRun has to come before the first text
 * of a run.
 */
#include "pipeline/recognition/LinePublisher.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include <unicode/uchar.h>

#include "checks/SoundMinuteLog.h"
#include "core/CodePoints.h"
#include "core/Text.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageSplit.h"
#include "language/TranscriptCorrector.h"
#include "log/SessionLog.h"
#include "pipeline/ScriptureMatcher.h"
#include "platform/text/LanguageGuess.h"

namespace cantavo {

namespace {

// Counts what a reader sees as one character, so lengths in the log do not depend on how many
// bytes a script needs.
int characters(std::string_view text) { return static_cast<int>(text::graphemeCount(text)); }

// The text in lower case with everything but letters removed.
std::string lettersOnly(std::string_view text) {
    std::string out;
    const std::string lower = text::lowercased(text);
    codepoints::forEach(lower, [&](UChar32 c, std::size_t from, std::size_t to) {
        // Offsets refer to the lowered copy, not to `text`, because lowering can change byte
        // lengths. "Hello, all!" gives "helloall".
        if (u_isalpha(c)) out.append(lower, from, to - from);
    });
    return out;
}

// A word begins where text follows white space or the start, so "Good  morning" counts 2 and blank
// text 0.
std::size_t wordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        const bool space = u_isUWhiteSpace(c);
        if (!space && !inWord) ++words;
        inWord = !space;
    });
    return words;
}

}  // namespace

LinePublisher::LinePublisher(RecognitionRun& run, TranscriptCorrector& corrector, DiagnosticLog& log)
    : run_(run), corrector_(corrector), log_(log) {}

LinePublisher::~LinePublisher() = default;

// Opens the greeting phase again. Without this, a greeting heard in the previous run would pass
// for interpretation in the next. The scripture matcher stays in place.
void LinePublisher::startRun() {
    koreanPublished_ = false;
    openingEnglish_.clear();
}

// Keeps the matcher and the corrector in step: the corrector takes its verses from the same
// matcher, and passing null takes them away from both.
void LinePublisher::setScripture(std::shared_ptr<ScriptureMatcher> scripture) {
    scripture_ = std::move(scripture);
    corrector_.bible = scripture_ ? scripture_->heard() : nullptr;
}

// The recognition time and speech end come from the run as it stands now, so they have to be up to
// date before a line is published.
void LinePublisher::emitLine(const std::string& text, const std::string& recognized, SourceLanguage source,
                             TargetLanguage target, double start, double end, bool translates) {
    run_.emit(RecognitionEvents::Line{Uuid::make(), text, recognized, source, target, start, end, translates,
                                      run_.lastRecognitionMs, run_.lastSpeechEnd});
}

// Settles the wording, start and languages first, then picks one outcome in a fixed order:
// repeated verse, too short, already in the caption language, to be translated. The order matters,
// since a repeated verse must give no line even if it is also short.
void LinePublisher::publish(const std::string& text) {
    const double now = run_.seconds();
    const TranscriptCorrector::Corrected corrected = corrector_.correctLine(text, now);
    const std::string& line = corrected.text;
    log_.file().record([](SessionLog::Stats& stats) { stats.recognized += 1; });
    if (line != text) log_.debug("[corrected] " + text + " \u2192 " + line);

    const double start = run_.lineStart(now);
    // Sound minutes are optional. Characters are filed at the utterance's first sample, or at the
    // line's start turned back into samples: 2.5 s at 16 kHz is sample 40,000.
    if (run_.minutes) {
        run_.minutes->caption(characters(line), run_.utterance.startSample.value_or(static_cast<std::int64_t>(
                                                    std::trunc(start * RecognitionRun::kSampleRate))));
    }
    // Used up by this line; it has to be read above before it is cleared.
    run_.lineStartSample.reset();
    koreanPublished_ = true;

    // Events name the plain language, while run_.source keeps the interpreted kind for the
    // too-short test below.
    SourceLanguage language = run_.source;
    if (language == SourceLanguage::koreanInterpreted) language = SourceLanguage::korean;
    if (language == SourceLanguage::englishInterpreted) language = SourceLanguage::english;
    TargetLanguage target = run_.target;
    // Only an automatic source can change the target. Text not detected as Korean then goes to
    // Korean, provided that the decoded language yields no other language.
    if (language == SourceLanguage::autoDetect && !TranslationDirection::otherLanguage(run_.decodedLanguage) &&
        detectSourceLanguage(line) != SourceLanguage::korean) {
        target = TargetLanguage::korean;
    }

    if (corrected.repeats) {
        // The corrector's matcher names the repeated verse; without one the message uses a general
        // phrase. The statistics already counted the text as recognized.
        const auto& scripture = corrector_.scripture();
        const std::string message =
            "Bible Lookup: line not shown again, it reads " +
            (scripture ? scripture->reference(*corrected.repeats) : std::string("a shown verse"));
        log_.file().write(message, log_.file().now());
        if (scripture_) scripture_->echo(message);
        log_.debug("[not shown again] " + line);
    } else if (run_.source == SourceLanguage::koreanInterpreted && InterpreterSplit::isTooShortToTranslate(line)) {
        log_.notice("Utterance shown untranslated (" + std::to_string(characters(line)) +
                    " chars): too short to translate alone");
        log_.debug("[untranslated] " + line);
        log_.file().record([](SessionLog::Stats& stats) { stats.untranslated += 1; });
        // The line is still shown, with its text corrected; only the translation is left out.
        emitLine(line, text, language, target, start, now, false);
    } else if (language == SourceLanguage::autoDetect && run_.decodedLanguage && !run_.decodedLanguage->empty() &&
               *run_.decodedLanguage != "ko" && *run_.decodedLanguage != "en" &&
               *run_.decodedLanguage == rawValue(target) && detectSourceLanguage(line) != SourceLanguage::korean) {
        // The speaker spoke the caption language itself.
        log_.notice("Utterance shown untranslated (" + std::to_string(characters(line)) + " chars): decoded " +
                    *run_.decodedLanguage + ", the To language");
        log_.debug("[untranslated] " + line);
        log_.file().record([](SessionLog::Stats& stats) { stats.untranslated += 1; });
        // Speaker and captions share a language here, for example a decoded "es" with a target
        // whose code is "es".
        emitLine(line, text, SourceLanguage::autoDetect, target, start, now, false);
    } else {
        log_.notice(
            "Utterance committed (" + std::to_string(characters(line)) + " chars), translating to " +
            std::string(rawValue(target)) +
            (run_.lastRecognitionMs ? ", recognized in " + std::to_string(*run_.lastRecognitionMs) + " ms" : ""));
        emitLine(line, text, language, target, start, now, true);
    }
    // Runs after a repeat too, so verses named in a line that is not shown still get through.
    showMentions(corrected.mentions, line, language, target, now);
}

void LinePublisher::showMentions(const std::vector<ScriptureMention>& mentions, const std::string& spoken,
                                 SourceLanguage source, TargetLanguage target, double at) {
    // A queueing matcher receives every mention, whatever the source language and even without
    // verse text.
    if (scripture_ && scripture_->queues()) {
        for (const auto& mention : mentions) run_.emit(RecognitionEvents::VerseNamed{mention});
        return;
    }
    bool korean = false;
    if (source == SourceLanguage::korean || (source == SourceLanguage::autoDetect && LanguageSplit::hangul(spoken))) {
        korean = true;
    } else if (source != SourceLanguage::english && source != SourceLanguage::autoDetect) {
        return;
    }
    for (const auto& mention : mentions) {
        // The verse follows the language spoken; a mention without text in that language is
        // skipped.
        const std::optional<std::string>& verse = korean ? mention.korean : mention.english;
        if (!verse) continue;
        std::optional<std::string> caption;
        std::optional<std::string> version;
        if (target == TargetLanguage::korean || target == TargetLanguage::english) {
            const bool inKorean = target == TargetLanguage::korean;
            caption = inKorean ? mention.korean : mention.english;
            if (caption && scripture_) {
                // The version is asked for only if there is a caption in the target language.
                version = scripture_->captionVersion(inKorean ? ScriptureMatcher::Language::korean
                                                              : ScriptureMatcher::Language::english);
            }
        }
        // `verse` has a value here, so an absent caption never matches. An equal one is dropped to
        // keep the verse from appearing twice.
        if (caption == verse) caption.reset();
        std::string engine = "Bible Lookup";
        if (version) engine += " (" + *version + ")";
        run_.emit(RecognitionEvents::ScriptureLine{Uuid::make(), *verse, caption, target, at, at, engine});
    }
}

// Tests for an opening greeting first, so such a line is shown without the check for English.
void LinePublisher::noteInterpretation(const std::string& text, bool wholeUtterance) {
    const std::string letters = lettersOnly(text);
    // All conditions must hold: nothing published yet, a whole utterance, English captions, at
    // most three words and letters not seen before. A second "Hallelujah!" therefore counts as the
    // interpreter's.
    const bool opening = !koreanPublished_ && wholeUtterance && run_.target == TargetLanguage::english &&
                         wordCount(text) <= 3 &&
                         std::find(openingEnglish_.begin(), openingEnglish_.end(), letters) == openingEnglish_.end();
    if (opening) {
        // A greeting before the sermon starts is the preacher's own, not an interpretation.
        openingEnglish_.push_back(letters);
        const double end = run_.seconds();
        const double start = run_.lineStart(end);
        run_.lineStartSample.reset();
        log_.notice("Opening English shown as the preacher's (" + std::to_string(characters(text)) + " chars)");
        run_.filed.koreanChars += characters(text);
        log_.debug("[untranslated] " + text);
        // Goes out as English to English, untranslated and without recognition timings.
        run_.emit(RecognitionEvents::Line{Uuid::make(), text, text, SourceLanguage::english, TargetLanguage::english,
                                          start, end, false, std::nullopt, std::nullopt});
        return;
    }
    if (isNotEnglish(text)) {
        log_.notice("Interpreter line dropped: not English (" + std::to_string(characters(text)) + " chars)");
        // An earlier reason stays, as there is room for one.
        if (!run_.filed.none) run_.filed.none = "not English";
        log_.debug("[dropped] " + text);
        return;
    }
    log_.notice("[interpreter] " + text);
    run_.filed.interpreterChars += characters(text);
    run_.emit(RecognitionEvents::Interpreter{text, run_.seconds(), run_.target});
}

// Goes out without a target, since the words are Korean and not in the selected caption language.
void LinePublisher::noteKoreanInterpretation(const std::string& text) {
    log_.notice("[interpreter] " + text);
    run_.filed.interpreterChars += characters(text);
    run_.emit(RecognitionEvents::Interpreter{text, run_.seconds(), std::nullopt});
}

// The first hypothesis is taken as the strongest. Doubtful text stays: Spanish at 0.94 is kept,
// and at 0.97 it is rejected only if English is under 0.05 or absent.
bool LinePublisher::isNotEnglish(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kLanguages = {"en", "fr", "es", "de", "it", "pt", "ko"};
    const std::vector<LanguageHypothesis> hypotheses = LanguageGuess::hypotheses(text, kLanguages, 3);
    if (hypotheses.empty() || hypotheses.front().language == "en") return false;
    if (hypotheses.front().probability < 0.95) return false;
    for (const auto& hypothesis : hypotheses) {
        if (hypothesis.language == "en") return hypothesis.probability < 0.05;
    }
    // English is not among the hypotheses at all, while another language has at least 0.95.
    return true;
}

}  // namespace cantavo
