// The line assembler's answers to a recognizer that fails or defers work: the switch to the
// fallback recognizer, the second decode of a failed utterance, the English retry of an empty one,
// the interpreter English decoded after its line; and the private audio captures of a debugging run.
#include <cmath>

#include <unicode/uchar.h>

#include "audio/WavHeader.h"
#include "core/CodePoints.h"
#include "core/Error.h"
#include "core/Files.h"
#include "core/Text.h"
#include "engines/EnhancedSpeechHealth.h"
#include "engines/ErrorText.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageSplit.h"
#include "engines/Recognizer.h"
#include "language/ForeignScript.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/recognition/EmptyUtteranceCapture.h"
#include "pipeline/recognition/LineAssembler.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"

namespace cantavo {

namespace {

bool hasLetter(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || u_isalpha(c); });
    return found;
}

}  // namespace

// Accepts an English retry only with two or more ASCII letters and no Hangul: "OK" passes, while
// "I" and "네 OK" do not.
bool EmptyUtteranceRetry::accepts(std::string_view text) {
    int letters = 0;
    bool hangul = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        hangul = hangul || codepoints::isHangul(c);
        if (codepoints::isAsciiLetter(c)) ++letters;
    });
    return !hangul && letters >= 2;
}

// Switches recognizers only for an exhaustion error and only if a fallback exists. True tells the
// caller that a new attempt will meet another recognizer; other errors leave everything as it was.
bool LineAssembler::fallBack(const std::exception& error) {
    if (!EnhancedSpeechHealth::isExhaustion(error) || !fallback_) return false;
    log_.notice("Standard speech recognizes from here: the enhanced engine stopped");
    setRecognizer(fallback_);
    return true;
}

// Decodes the kept utterance audio in a fresh session, pushed as one piece. An error ends in no
// text and is not tried again here.
std::optional<std::string> LineAssembler::decodeAgain() {
    std::optional<std::string> text;
    try {
        std::unique_ptr<RecognizerSession> session = newSession();
        std::optional<std::string> partial = entered(session->push(utteranceAudio_));
        text = entered(session->finalize());
        // The final text wins; the partial from the push stands in only if finalizing gave none.
        if (!text) text = std::move(partial);
    } catch (const std::exception& error) {
        log_.error("Standard speech failed on the same utterance: " + errorText(error));
        return std::nullopt;
    }
    log_.notice("Utterance decoded again by Standard speech (" + std::to_string(text ? text::graphemeCount(*text) : 0) +
                " chars)");
    return text;
}

// Decodes the audio with an "en-US" session, whatever the run's source. `again` marks the second
// attempt, made after a switch to the fallback, and keeps the recursion to one step.
std::optional<std::string> LineAssembler::decodeAsEnglish(const std::vector<float>& audio, bool again) {
    std::string text;
    try {
        // A share of its own keeps this recognizer alive for as long as its session decodes.
        const std::shared_ptr<Recognizer> recognizer = recognizer_;
        std::unique_ptr<RecognizerSession> session = recognizer->openSession("en-US", corrector_.vocabulary());
        std::optional<std::string> partial = session->push(audio);
        text = text::trimmed(*entered(session->finalize().value_or(partial.value_or(""))));
    } catch (const std::exception& error) {
        log_.error("English retry failed: " + errorText(error));
        if (!again && fallBack(error)) return decodeAsEnglish(audio, true);
        return std::nullopt;
    }
    if (!EmptyUtteranceRetry::accepts(text)) return std::nullopt;
    return text;
}

// Finishes the interpreter's English that a session left for later. Usable English goes to
// noteInterpretation; otherwise the session's fallback text is used, but only if it holds Hangul.
void LineAssembler::runDeferred() {
    if (!deferredSession_) return;
    // Both members are emptied before decoding, so a further call returns at once and a failed
    // session is not run twice.
    const std::unique_ptr<RecognizerSession> session = std::move(deferredSession_);
    const std::shared_ptr<Recognizer> recognizer = std::move(deferredRecognizer_);
    const double t0 = context_.clock();
    try {
        const std::optional<std::string> deferred = entered(session->finishDeferred());
        const std::string english =
            WhisperNoise::strip(WhisperDialogue::clean(ForeignScript::strip(deferred.value_or(""))));
        if (hasLetter(english)) {
            // Passing false for a whole utterance keeps these words from being shown as an opening
            // greeting.
            noteInterpretation(english, false);
        } else {
            const std::string heard = *entered(session->deferredFallback().value_or(""));
            const std::string fallbackText = WhisperNoise::strip(ForeignScript::strip(heard));
            if (LanguageSplit::hangul(fallbackText)) {
                log_.notice("Interpreter's English after the line held no English: its Korean follows the line");
                // Mixed text is split by language: English pieces become the interpreter's words,
                // and the others are committed like ordinary lines.
                for (const auto& piece : InterpreterSplit::split(fallbackText)) {
                    if (piece.language == InterpreterSplit::Piece::Language::english) {
                        noteInterpretation(piece.text, false);
                    } else {
                        commit(piece.text);
                    }
                }
            } else {
                log_.notice("Interpreter's English after the line held no English: dropped");
            }
        }
    } catch (const std::exception& error) {
        log_.error("Interpreter's English not decoded: " + errorText(error));
        // The switch serves later sessions; this utterance's English is not decoded again.
        fallBack(error);
    }
    // Recorded after a failure too. The clock runs in seconds, so 0.25 s is reported as 250 ms.
    CaptionTiming::deferred(static_cast<std::int64_t>(std::trunc((context_.clock() - t0) * 1000)));
}

// Raw speech is private: a folder only the user can open, a file only the user can read.
void LineAssembler::writeCaptureDump() {
    // The folder has to exist before the file is written. A failure is logged and ends here, so
    // debugging audio that cannot be saved does not stop captioning.
    const std::filesystem::path& file = context_.captureFile;
    try {
        files::createPrivateFolder(file.parent_path());
        files::writeAtomically(file, wav::pcm16MonoFile(captureDump_, 16'000), /*privateFile=*/true);
    } catch (const Error& error) {
        log_.error("Could not save pipeline input: " + error.description());
        return;
    }
    log_.notice("Saved first 20 s of pipeline input to " + file.string());
}

void LineAssembler::saveEmptyUtterance() {
    // The saving switch is handed on with the audio rather than tested here.
    EmptyUtteranceCapture::save(savesAudio_, utteranceAudio_, languageLabel(), utteranceSpeechWindows_, context_.date(),
                                log_, context_.emptyUtteranceFolder);
}

}  // namespace cantavo
