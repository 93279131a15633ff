// The line assembler's published lines: corrections, the line's languages, verses heard in it, the
// interpreter's words, and the one log line that sums up each utterance.
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include <unicode/uchar.h>

#include "checks/SoundMinuteLog.h"
#include "core/CodePoints.h"
#include "core/Text.h"
#include "engines/DecodeReport.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageIdentification.h"
#include "engines/LanguageSplit.h"
#include "log/SessionLog.h"
#include "pipeline/ScriptureMatcher.h"
#include "pipeline/recognition/LineAssembler.h"
#include "platform/text/LanguageGuess.h"

namespace cantavo {

namespace {

// Divides sample positions into seconds of the run: sample 48,000 lies at 3.0 s.
constexpr double kSampleRate = 16'000;

// Counts graphemes, not bytes, so a Hangul syllable of three UTF-8 bytes adds one to the logged
// and filed lengths.
int characters(std::string_view text) { return static_cast<int>(text::graphemeCount(text)); }

// The text in lower case with everything but letters removed.
std::string lettersOnly(std::string_view text) {
    std::string out;
    const std::string lower = text::lowercased(text);
    codepoints::forEach(lower, [&](UChar32 c, std::size_t from, std::size_t to) {
        // Copies the whole byte range of a letter, so letters of several bytes stay intact. "Good
        // morning!" becomes "goodmorning", which lets greetings match whatever their case, spacing
        // or punctuation.
        if (u_isalpha(c)) out.append(lower, from, to - from);
    });
    return out;
}

// Counts the changes from white space to text, so leading, trailing and doubled spaces add no
// words: " Amen  amen " gives 2.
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

// Adds the recognition time and speech end as they stand at the call, so they have to belong to
// this utterance by then. `text` is the corrected wording, `recognized` the wording before
// correction.
void LineAssembler::emitLine(const std::string& text, const std::string& recognized, SourceLanguage source,
                             TargetLanguage target, double start, double end, bool translates) {
    emit(Line{Uuid::make(), text, recognized, source, target, start, end, translates, lastRecognitionMs_,
              lastSpeechEnd_});
}

// Corrects the text, settles the line's start and languages, then takes one of four ways: a
// repeated verse gives no line, a line too short or already in the caption language goes out
// untranslated, and the rest goes out to be translated. Mentions are passed to showMentions in all
// four cases, after the line.
void LineAssembler::publish(const std::string& text) {
    const double now = seconds();
    const TranscriptCorrector::Corrected corrected = corrector_.correctLine(text, now);
    const std::string& line = corrected.text;
    log_.file().record([](SessionLog::Stats& stats) { stats.recognized += 1; });
    if (line != text) log_.debug("[corrected] " + text + " \u2192 " + line);

    // A noted first sample gives the start: 80,000 / 16,000 = 5.0 s. Without one the start is set
    // two seconds before now but not before the run began, so at 1.2 s it is 0.
    const double start =
        lineStartSample_ ? static_cast<double>(*lineStartSample_) / kSampleRate : std::max(now - 2, 0.0);
    context_.soundMinutes->caption(
        characters(line), utteranceStartSample_.value_or(static_cast<std::int64_t>(std::trunc(start * kSampleRate))));
    // Cleared only after the start was read; left set, it could date the next line from the
    // beginning of this one.
    lineStartSample_.reset();
    // Set even when the line turns out to be a repeat. From here on noteInterpretation no longer
    // takes short English for an opening greeting.
    koreanPublished_ = true;

    // Lines carry the plain language, so the interpreted sources become Korean or English here.
    // The too-short test below reads source_ itself, because `language` no longer shows the
    // difference.
    SourceLanguage language = source_;
    if (language == SourceLanguage::koreanInterpreted) language = SourceLanguage::korean;
    if (language == SourceLanguage::englishInterpreted) language = SourceLanguage::english;
    TargetLanguage target = selectedTarget_;
    // Under automatic detection the target turns to Korean only if the decoded language yields no
    // other language and the text is not detected as Korean; otherwise the selected target stays.
    if (language == SourceLanguage::autoDetect && !TranslationDirection::otherLanguage(decodedLanguage_) &&
        detectSourceLanguage(line) != SourceLanguage::korean) {
        target = TargetLanguage::korean;
    }

    if (corrected.repeats) {
        const auto& scripture = corrector_.scripture();
        const std::string message =
            "Bible Lookup: line not shown again, it reads " +
            (scripture ? scripture->reference(*corrected.repeats) : std::string("a shown verse"));
        log_.file().write(message, log_.file().now());
        if (scripture_) scripture_->echo(message);
        log_.debug("[not shown again] " + line);
    } else if (source_ == SourceLanguage::koreanInterpreted && InterpreterSplit::isTooShortToTranslate(line)) {
        // Reached only for interpreted Korean. With plain Korean as the source, the same short
        // line goes out for translation.
        log_.notice("Utterance shown untranslated (" + std::to_string(characters(line)) +
                    " chars): too short to translate alone");
        log_.debug("[untranslated] " + line);
        log_.file().record([](SessionLog::Stats& stats) { stats.untranslated += 1; });
        emitLine(line, text, language, target, start, now, false);
    } else if (language == SourceLanguage::autoDetect && decodedLanguage_ && !decodedLanguage_->empty() &&
               *decodedLanguage_ != "ko" && *decodedLanguage_ != "en" && *decodedLanguage_ == rawValue(target) &&
               detectSourceLanguage(line) != SourceLanguage::korean) {
        // The speaker spoke the caption language itself.
        log_.notice("Utterance shown untranslated (" + std::to_string(characters(line)) + " chars): decoded " +
                    *decodedLanguage_ + ", the To language");
        log_.debug("[untranslated] " + line);
        log_.file().record([](SessionLog::Stats& stats) { stats.untranslated += 1; });
        // The decoded code equals the target's own, so there is nothing to translate. The
        // condition leaves out "ko" and "en", which take the translating branch.
        emitLine(line, text, SourceLanguage::autoDetect, target, start, now, false);
    } else {
        log_.notice("Utterance committed (" + std::to_string(characters(line)) + " chars), translating to " +
                    std::string(rawValue(target)) +
                    (lastRecognitionMs_ ? ", recognized in " + std::to_string(*lastRecognitionMs_) + " ms" : ""));
        emitLine(line, text, language, target, start, now, true);
    }
    showMentions(corrected.mentions, line, language, target, now);
}

// Emits the verses named in a line. If the matcher queues verses, they leave as VerseNamed events
// and no scripture line is made; otherwise each mention with text in the spoken language becomes a
// ScriptureLine.
void LineAssembler::showMentions(const std::vector<ScriptureMention>& mentions, const std::string& spoken,
                                 SourceLanguage source, TargetLanguage target, double at) {
    if (scripture_ && scripture_->queues()) {
        for (const auto& mention : mentions) emit(VerseNamed{mention});
        return;
    }
    // Picks the language the verse is quoted in. An automatic source counts as Korean if the
    // spoken line holds Hangul and as English if not; other sources show no verse.
    bool korean = false;
    if (source == SourceLanguage::korean || (source == SourceLanguage::autoDetect && LanguageSplit::hangul(spoken))) {
        korean = true;
    } else if (source != SourceLanguage::english && source != SourceLanguage::autoDetect) {
        return;
    }
    for (const auto& mention : mentions) {
        const std::optional<std::string>& verse = korean ? mention.korean : mention.english;
        if (!verse) continue;
        std::optional<std::string> caption;
        std::optional<std::string> version;
        // Mentions carry Korean and English text only, so for other targets the caption stays
        // empty.
        if (target == TargetLanguage::korean || target == TargetLanguage::english) {
            const bool inKorean = target == TargetLanguage::korean;
            caption = inKorean ? mention.korean : mention.english;
            if (caption && scripture_) {
                version = scripture_->captionVersion(inKorean ? ScriptureMatcher::Language::korean
                                                              : ScriptureMatcher::Language::english);
            }
        }
        // Speech and caption in one language would show the same verse twice, so the caption is
        // dropped.
        if (caption == verse) caption.reset();
        std::string engine = "Bible Lookup";
        if (version) engine += " (" + *version + ")";
        emit(ScriptureLine{Uuid::make(), *verse, caption, target, at, at, engine});
    }
}

// Sorts English text three ways: a short greeting before the first published line is shown as the
// preacher's, text judged not English is dropped with a reason, and the rest becomes an
// Interpreter event.
void LineAssembler::noteInterpretation(const std::string& text, bool wholeUtterance) {
    const std::string letters = lettersOnly(text);
    // The greeting must be the whole utterance, have at most three words and be new in this list.
    // "Amen." passes once; a later "amen" has the same letters and goes on as interpretation.
    const bool opening = !koreanPublished_ && wholeUtterance && selectedTarget_ == TargetLanguage::english &&
                         wordCount(text) <= 3 &&
                         std::find(openingEnglish_.begin(), openingEnglish_.end(), letters) == openingEnglish_.end();
    if (opening) {
        // A greeting before the sermon starts is the preacher's own, not an interpretation.
        openingEnglish_.push_back(letters);
        const double end = seconds();
        const double start =
            lineStartSample_ ? static_cast<double>(*lineStartSample_) / kSampleRate : std::max(end - 2, 0.0);
        lineStartSample_.reset();
        log_.notice("Opening English shown as the preacher's (" + std::to_string(characters(text)) + " chars)");
        // Counted with the preacher's characters, so the utterance's summary does not credit them
        // to the interpreter.
        filed_.koreanChars += characters(text);
        log_.debug("[untranslated] " + text);
        emit(Line{Uuid::make(), text, text, SourceLanguage::english, TargetLanguage::english, start, end, false,
                  std::nullopt, std::nullopt});
        return;
    }
    if (isNotEnglish(text)) {
        log_.notice("Interpreter line dropped: not English (" + std::to_string(characters(text)) + " chars)");
        // Keeps the first reason, as logUtterance prints just one.
        if (!filed_.none) filed_.none = "not English";
        log_.debug("[dropped] " + text);
        return;
    }
    log_.notice("[interpreter] " + text);
    filed_.interpreterChars += characters(text);
    emit(Interpreter{text, seconds(), selectedTarget_});
}

// Korean words from the interpreter skip the English check and carry no target language.
void LineAssembler::noteKoreanInterpretation(const std::string& text) {
    log_.notice("[interpreter] " + text);
    filed_.interpreterChars += characters(text);
    emit(Interpreter{text, seconds(), std::nullopt});
}

// Sums up one utterance and then clears what was gathered for it. It has to run after the
// utterance's lines are filed, since it reads their character counts.
void LineAssembler::logUtterance(const DecodeReport* report) {
    // A window is 512 samples, or 32 ms, so 100 windows make 3.2 s.
    const double length = utteranceWindows_ * 512 / kSampleRate;
    const double speech = utteranceSpeechWindows_ * 512 / kSampleRate;

    std::vector<std::string> parts;
    if (filed_.koreanChars >= 1) {
        parts.push_back("Korean " + std::to_string(filed_.koreanChars) + " chars" + (filed_.held ? " (held)" : ""));
    }
    if (filed_.interpreterChars >= 1)
        parts.push_back("interpreter " + std::to_string(filed_.interpreterChars) + " chars");
    // The reason is printed only if no characters were filed; without a noted reason it reads
    // "empty".
    if (parts.empty()) parts.push_back("no line (" + filed_.none.value_or("empty") + ")");

    std::optional<HeardLanguage> heard = heard_ ? heard_->heard() : std::nullopt;
    std::string heardPart;
    if (heard) {
        heardPart = text::format(", heard %s %.2f (%.0f ms)", heard->language.c_str(),
                                 static_cast<double>(heard->probability), heard_->milliseconds().value_or(0));
    }
    std::string outcome;
    for (const auto& part : parts) outcome += (outcome.empty() ? "" : ", ") + part;
    log_.notice(text::format("Utterance %.1f s, speech %.1f s: ", length, speech) +
                (report ? report->summary() : std::string("no decode report")) + heardPart + " \u2192 " + outcome);

    const double now = seconds();
    if (auto finding =
            fromCheck_.add(heard ? std::optional<std::string>(heard->language) : std::nullopt, speech, now)) {
        // Whole seconds split into minutes and seconds: 125.7 s prints as 2:05.
        const auto t = static_cast<std::int64_t>(std::trunc(now));
        log_.notice(finding->logLine(text::format("shown at %lld:%02lld of audio", static_cast<long long>(t / 60),
                                                  static_cast<long long>(t % 60))));
        emit(FromMismatch{*finding});
    }
    // Cleared so that the next utterance is not judged by the language heard in this one.
    heard_.reset();

    // Without a decode report the speech counts wholly as Korean.
    const double share = report ? report->koreanShare() : 1;
    // Minutes count from 0 here and from 1 in the log: 125 s falls in minute 2. A result comes
    // back only when the accounting hands over a finished minute.
    const auto minute = static_cast<int>(std::trunc(now / 60));
    if (auto finished = accounting_.add(speech, filed_.koreanChars, filed_.interpreterChars, share, minute)) {
        log_.notice("Speech in minute " + std::to_string(finished->index + 1) + ": " + finished->tally.summary());
    }
    filed_ = Filed{};
}

// Leans towards keeping the line: text is rejected only if another language leads with at least
// 0.95 and English has less than 0.05 or is not listed. French at 0.96 with English at 0.03 is
// rejected; French at 0.90 is kept.
bool LineAssembler::isNotEnglish(std::string_view text) {
    static constexpr std::array<std::string_view, 7> kLanguages = {"en", "fr", "es", "de", "it", "pt", "ko"};
    const std::vector<LanguageHypothesis> hypotheses = LanguageGuess::hypotheses(text, kLanguages, 3);
    if (hypotheses.empty() || hypotheses.front().language == "en") return false;
    if (hypotheses.front().probability < 0.95) return false;
    for (const auto& hypothesis : hypotheses) {
        if (hypothesis.language == "en") return hypothesis.probability < 0.05;
    }
    return true;
}

// Looks for a run of Korean words that start with the consonant ㄹ, which is rare at the start of
// ordinary Korean words. Words are cut at plain spaces only, and words not starting with a Hangul
// syllable are not counted.
bool LineAssembler::isTongues(std::string_view text) {
    int korean = 0;
    int flowing = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(' ', from);
        if (to == std::string_view::npos) to = text.size();
        const std::string_view word = text.substr(from, to - from);
        from = to + 1;
        if (word.empty()) continue;
        // UTF-8 bytes sort in code point order, so comparing the strings tests for the syllable
        // block U+AC00 to U+D7A3.
        const std::vector<std::string_view> letters = text::graphemes(word);
        if (letters.empty() || letters.front() < std::string_view("\uAC00") ||
            letters.front() > std::string_view("\uD7A3")) {
            continue;
        }
        ++korean;
        UChar32 first = 0;
        // Four bytes are enough for the first code point; whatever follows it in the slice is
        // ignored.
        codepoints::forEach(word.substr(0, 4), [&](UChar32 c, std::size_t start, std::size_t) {
            if (start == 0) first = c;
        });
        // Syllables are ordered by initial consonant, 588 to each, and this range is the block of
        // ㄹ.
        if (first >= 0xB77C && first <= 0xB9C7) ++flowing;
    }
    // Both limits must hold: 8 such words among 40 Korean words pass, while 8 among 41 fall short
    // of 8.2.
    return flowing >= 8 && flowing >= 0.2 * korean;
}

}  // namespace cantavo
