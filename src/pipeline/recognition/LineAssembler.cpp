// The line assembler's runs, sessions and utterances: from chunks of input to finalized and routed
// utterance texts. Publishing is in LineAssemblerLines.cpp, fallback, retries and audio captures in
// LineAssemblerRetries.cpp.
#include "pipeline/recognition/LineAssembler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <unicode/uchar.h>

#include "checks/RecognitionMinutes.h"
#include "checks/SoundMinuteLog.h"
#include "core/CodePoints.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/Regex.h"
#include "core/Text.h"
#include "engines/DecodeReport.h"
#include "engines/ErrorText.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageIdentification.h"
#include "engines/Recognizer.h"
#include "engines/VoiceDetector.h"
#include "language/ForeignScript.h"
#include "log/SessionLog.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/ScriptureMatcher.h"
#include "pipeline/recognition/EmptyUtteranceCapture.h"
#include "pipeline/recognition/LineAssemblerConstants.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"

namespace cantavo {

namespace {

constexpr double kSampleRate = 16'000;
constexpr std::int64_t kWindow = static_cast<std::int64_t>(VoiceWindows::kWindowSamples);

std::int64_t wholeMilliseconds(double seconds) { return static_cast<std::int64_t>(std::trunc(seconds * 1000)); }

// True when a scalar of the text is a letter, a mark or a number.
bool hasLetterOrDigit(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) {
        found = found || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    });
    return found;
}

}  // namespace

LineAssembler::Context LineAssembler::Context::standard() {
    return Context{
        DiagnosticLog("pipeline"),
        &SoundMinuteLog::shared(),
        [] { return dates::secondsSinceReferenceDate(std::chrono::system_clock::now()); },
        [] { return std::chrono::system_clock::now(); },
        folders::caches() / "last-input.wav",
        EmptyUtteranceCapture::directory(),
    };
}

LineAssembler::LineAssembler(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<VoiceDetector> voice,
                             bool savesAudio, std::shared_ptr<Recognizer> fallback, Context context)
    : recognizer_(std::move(recognizer)),
      voice_(std::move(voice)),
      savesAudio_(savesAudio),
      context_(std::move(context)),
      log_(context_.log),
      fallback_(std::move(fallback)) {}

LineAssembler::~LineAssembler() = default;

std::vector<LineAssembler::Event> LineAssembler::drainEvents() { return std::exchange(events_, {}); }

std::optional<std::string> LineAssembler::entered(std::optional<std::string> text) {
    if (text && !text::isValidUtf8(*text)) text = text::validUtf8(*text);
    return text;
}

std::int64_t LineAssembler::position() const { return cutSample_.value_or(audioSamples_); }

double LineAssembler::seconds() const { return static_cast<double>(position()) / kSampleRate; }

void LineAssembler::setRecognizer(std::shared_ptr<Recognizer> recognizer) {
    recognizer_ = std::move(recognizer);
    if (running_) recognizer_->beginRun(source_);
}

void LineAssembler::setScripture(std::shared_ptr<ScriptureMatcher> scripture) {
    scripture_ = std::move(scripture);
    corrector_.bible = scripture_ ? scripture_->heard() : nullptr;
}

std::string LineAssembler::languageLabel() const {
    switch (source_) {
        case SourceLanguage::autoDetect:
        case SourceLanguage::koreanInterpreted: return "auto";
        case SourceLanguage::korean: return "ko";
        case SourceLanguage::english:
        case SourceLanguage::englishInterpreted: return "en-US";
    }
    return "auto";
}

// ---- Runs

std::vector<LineAssembler::Event> LineAssembler::start(SourceLanguage source, TargetLanguage target) {
    source_ = source;
    selectedTarget_ = target;
    running_ = true;
    recognizer_->beginRun(source);

    windows_.clear();
    voice_->reset();
    diagnostics_ = PipelineDiagnostics{};
    emptyUtterancesInARow_ = 0;
    fragments_.takePending();
    fragments_.holdsUnfinishedEnglish = source == SourceLanguage::englishInterpreted;
    corrector_.recent.clear();
    sticky_.recent.clear();
    sticky_.held.clear();
    accounting_ = SpeechAccounting{};
    fromCheck_ = FromLanguageCheck(source);
    heard_.reset();
    filed_ = Filed{};
    logThrottle_.quietIntervals = 0;
    audioSamples_ = 0;
    cutSample_.reset();
    lineStartSample_.reset();
    utteranceStartSample_.reset();
    settledMinute_ = 0;
    context_.soundMinutes->reset();
    koreanPublished_ = false;
    openingEnglish_.clear();
    decodedLanguage_.reset();
    captureDump_.clear();
    lastOpenAttempt_.reset();
    openFailure_.reset();
    openFailures_ = 0;

    openSession();
    log_.notice("Pipeline started: source=" + std::string(rawValue(source)) + " target=" +
                std::string(rawValue(target)) + " vocabulary=" + std::to_string(corrector_.vocabulary().size()) +
                " terms session=" + (session_ ? "true" : "false"));
    return drainEvents();
}

std::vector<LineAssembler::Event> LineAssembler::stop() {
    running_ = false;
    endUtterance();
    runDeferred();

    if (!sticky_.held.empty()) {
        const std::size_t dropped = std::exchange(sticky_.held, {}).size();
        log_.notice("Dropped " + std::to_string(dropped) + " unconfirmed line(s) at stop");
    }
    if (auto pending = fragments_.takePending()) publish(*pending);
    context_.soundMinutes->finish();

    const SpeechAccounting::Finish finish = accounting_.finish();
    if (finish.minute) {
        log_.notice("Speech in minute " + std::to_string(finish.minute->index + 1) + ": " +
                    finish.minute->tally.summary());
    }
    if (finish.session) log_.notice("Speech in the session: " + finish.session->summary());

    session_.reset();
    sessionRecognizer_.reset();
    lastOpenAttempt_.reset();
    return drainEvents();
}

// ---- Sessions

// The utterance in progress is finalized when it heard speech, else its session is dropped.
void LineAssembler::endUtterance() {
    if (utteranceSpeechWindows_ >= 1) {
        cutPause_ = CutPause{0, CutRule::stop};
        finalizeUtterance();
    } else {
        session_.reset();
        sessionRecognizer_.reset();
    }
}

std::unique_ptr<RecognizerSession> LineAssembler::newSession() {
    const auto& vocabulary = corrector_.vocabulary();
    switch (source_) {
        case SourceLanguage::englishInterpreted: return recognizer_->openEnglishInterpreterSession(vocabulary);
        case SourceLanguage::koreanInterpreted: return recognizer_->openInterpreterSession(vocabulary);
        default: return recognizer_->openSession(std::string(rawValue(source_)), vocabulary);
    }
}

void LineAssembler::openSession() {
    lastOpenAttempt_ = audioSamples_;
    try {
        sessionOpened(newSession());
    } catch (const std::exception& error) {
        // A recognizer that can no longer run hands over to the fallback, which is tried at once.
        if (!fallBack(error)) {
            sessionFailed(error);
        } else {
            try {
                sessionOpened(newSession());
            } catch (const std::exception& again) {
                sessionFailed(again);
            }
        }
    }
    segmenter_.resetUtterance();
    lastPartial_.clear();
    if (!recognizer_->streamsPartials()) lineStartSample_.reset();
    utteranceSpeechWindows_ = 0;
    utteranceWindows_ = 0;
    utteranceStartSample_.reset();
    utteranceAudio_.clear();
}

void LineAssembler::sessionOpened(std::unique_ptr<RecognizerSession> session) {
    session_ = std::move(session);
    sessionRecognizer_ = recognizer_;
    if (openFailures_ > 0) {
        log_.notice("ASR session opened after " + std::to_string(openFailures_) + " failed attempt(s)");
    }
    openFailures_ = 0;
    openFailure_.reset();
}

// Without a session nothing is recognized; the open is tried again on later pushes. Each failure
// is reported once, not at every retry.
void LineAssembler::sessionFailed(const std::exception& error) {
    ++openFailures_;
    const std::string description = errorText(error);
    if (openFailure_ == description) return;
    openFailure_ = description;
    log_.error("ASR session error: " + description);
    emit(Status{"ASR session error: " + description});
}

void LineAssembler::discardIdleSession() {
    if (!lastPartial_.empty()) {
        log_.notice("Discarded " + std::to_string(text::graphemeCount(lastPartial_)) +
                    " chars decoded with no speech detected");
        emit(Partial{fragments_.display("")});
    }
    session_.reset();
    sessionRecognizer_.reset();
    lineStartSample_.reset();
    openSession();
}

// ---- Input

std::vector<LineAssembler::Event> LineAssembler::push(std::vector<float> samples, double enqueued, bool raised) {
    recordInput(samples, enqueued);
    const float gain = leveler_.level(samples, raised);
    diagnostics_.minGain = std::min(diagnostics_.minGain, gain);

    const auto length = static_cast<std::int64_t>(samples.size());
    audioSamples_ += length;
    if (auto released = fragments_.advance(length, segmenter_.speechStarted)) {
        log_.notice("Held fragment released alone (no speech followed)");
        publish(*released);
    }

    if (!session_ && running_ && (!lastOpenAttempt_ || audioSamples_ - *lastOpenAttempt_ >= kSessionRetrySamples)) {
        openSession();
    }
    if (!session_) return drainEvents();

    examineWindows(samples, audioSamples_ - length);
    reportSettled();
    return drainEvents();
}

// The voice detector's windows of the chunk, in order. The chunk reaches the recognizer session in
// pieces: up to the end of a window after which the utterance is cut (or its idle session
// dropped) it goes to the session of that utterance, the rest to the next one.
void LineAssembler::examineWindows(std::span<const float> chunk, std::int64_t chunkStart) {
    std::size_t fed = 0;
    windows_.examine(chunk, audioSamples_, *voice_, segmenter_, [&](const VoiceWindow& window) {
        diagnostics_.countWindow(window.probability, window.speech);
        ++utteranceWindows_;
        if (window.speech) ++utteranceSpeechWindows_;
        const std::int64_t end = window.firstSample + kWindow;
        switch (window.outcome) {
            case VoiceWindow::Outcome::cut: {
                const auto upTo = static_cast<std::size_t>(end - chunkStart);
                feedSession(chunk.subspan(fed, upTo - fed), chunkStart + static_cast<std::int64_t>(fed));
                fed = upTo;
                cutPause_ = segmenter_.lastCut;
                cutSample_ = end;
                finalizeUtterance();
                cutSample_.reset();
                openSession();
                break;
            }
            case VoiceWindow::Outcome::idle: {
                const auto upTo = static_cast<std::size_t>(end - chunkStart);
                feedSession(chunk.subspan(fed, upTo - fed), chunkStart + static_cast<std::int64_t>(fed));
                fed = upTo;
                discardIdleSession();
                break;
            }
            case VoiceWindow::Outcome::speechStarted:
                utteranceStartSample_ = window.firstSample;
                if (!recognizer_->streamsPartials() && !lineStartSample_) lineStartSample_ = window.firstSample;
                break;
            case VoiceWindow::Outcome::none: break;
        }
    });
    feedSession(chunk.subspan(fed), chunkStart + static_cast<std::int64_t>(fed));
}

void LineAssembler::feedSession(std::span<const float> piece, std::int64_t firstSample) {
    if (!session_ || piece.empty()) return;
    utteranceAudio_.insert(utteranceAudio_.end(), piece.begin(), piece.end());
    const std::size_t kept = LineAssemblerConstants::utteranceAudioMaxSamples;
    if (utteranceAudio_.size() > kept) {
        utteranceAudio_.erase(utteranceAudio_.begin(), utteranceAudio_.end() - static_cast<std::ptrdiff_t>(kept));
    }

    sessionChunk_.assign(piece.begin(), piece.end());
    std::optional<std::string> text;
    try {
        text = entered(session_->push(sessionChunk_));
    } catch (const std::exception& error) {
        ++diagnostics_.asrErrors;
        diagnostics_.lastASRError = errorText(error);
        fallBack(error);
        return;
    }
    if (!text || *text == lastPartial_) return;
    lastPartial_ = *text;
    if (text->empty()) {
        lineStartSample_.reset();
    } else if (!lineStartSample_) {
        lineStartSample_ = firstSample;
    }
    emit(Partial{fragments_.display(ForeignScript::strip(*text))});
}

void LineAssembler::recordInput(std::span<const float> raw, double enqueued) {
    const std::size_t dumpSize = LineAssemblerConstants::captureDumpSamples;
    if (savesAudio_ && captureDump_.size() < dumpSize) {
        const std::size_t take = std::min(raw.size(), dumpSize - captureDump_.size());
        captureDump_.insert(captureDump_.end(), raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(take));
        if (captureDump_.size() == dumpSize) writeCaptureDump();
    }
    diagnostics_.countInput(raw, (context_.clock() - enqueued) * 1000);
    if (!diagnostics_.isComplete()) return;
    if (logThrottle_.shouldLog(diagnostics_)) {
        log_.notice("Pipeline " + diagnostics_.summary() + " session=" + (session_ ? "true" : "false"));
    }
    emit(Diagnostics{diagnostics_});
    diagnostics_ = PipelineDiagnostics{};
}

std::vector<LineAssembler::Event> LineAssembler::skip(std::int64_t samples) {
    if (samples <= 0) return drainEvents();
    // The utterance in progress ends where its audio broke off; whatever follows belongs to a new one.
    endUtterance();
    audioSamples_ += samples;
    diagnostics_.skippedSamples += samples;
    windows_.clear();
    voice_->reset();
    lineStartSample_.reset();
    if (auto released = fragments_.advance(samples, false)) {
        log_.notice("Held fragment released alone (no speech followed)");
        publish(*released);
    }
    if (running_) openSession();
    return drainEvents();
}

void LineAssembler::reportSettled() {
    if (deferredSession_ || fragments_.pending || !sticky_.held.empty()) return;
    std::int64_t s = audioSamples_ - static_cast<std::int64_t>(windows_.buffered());
    if (segmenter_.speechStarted && utteranceStartSample_ && *utteranceStartSample_ < s) s = *utteranceStartSample_;
    const auto minute = static_cast<int>(std::max<std::int64_t>(s, 0) / RecognitionMinutes::kMinuteSamples);
    if (minute > settledMinute_) {
        settledMinute_ = minute;
        context_.soundMinutes->settle(s);
    }
}

// ---- Utterances

void LineAssembler::finalizeUtterance() {
    runDeferred();
    if (!session_) return;

    const double t0 = context_.clock();
    const int windows = utteranceWindows_;
    if (auto timing = CaptionTiming::recorder()) timing->resetCounters();
    lastSpeechEnd_ = static_cast<double>(position() - cutPause_.silentWindows * kWindow) / kSampleRate;

    std::optional<std::string> text;
    try {
        text = entered(session_->finalize());
        lastRecognitionMs_ = wholeMilliseconds(context_.clock() - t0);
    } catch (const std::exception& error) {
        log_.error("ASR finalize failed: " + errorText(error));
        if (fallBack(error)) {
            text = decodeAgain();
            lastRecognitionMs_ = wholeMilliseconds(context_.clock() - t0);
        }
    }

    std::unique_ptr<RecognizerSession> finished = std::move(session_);
    std::shared_ptr<Recognizer> finishedRecognizer = std::move(sessionRecognizer_);
    const DecodeReport* report = finished->report();
    decodedLanguage_ = report ? std::optional<std::string>(report->language) : std::nullopt;
    heard_ = finished->identification();

    std::string trimmed = text::trimmed(text.value_or(lastPartial_));
    if (trimmed.empty()) {
        emptyUtterance();
    } else {
        emptyUtterancesInARow_ = 0;
        route(trimmed);
    }
    recordTiming(t0, windows);
    logUtterance(finished->report());

    if (finished->hasDeferred()) {
        deferredSession_ = std::move(finished);
        deferredRecognizer_ = std::move(finishedRecognizer);
    }
}

// The filter chain of a recognized text, then its route by the run's spoken language.
void LineAssembler::route(const std::string& text) {
    if (!isSupportedScript(text)) {
        log_.notice("Utterance skipped: transcript is not English or Korean");
        filed_.none = "other script";
        return;
    }
    const std::string s1 = ForeignScript::strip(text);
    const std::string s2 = WhisperDialogue::clean(s1);
    if (s2 != s1) {
        log_.notice(std::string("Dialogue dashes removed") +
                    (WhisperDialogue::droppedQuestion(s1) ? ", with a made-up question" : ""));
    }
    const std::string s3 = WhisperNoise::strip(s2);
    if (s3 != s1) {
        log_.notice("Recognizer noise dropped");
        log_.debug("[noise] " + s1);
    }
    if (s3.empty()) {
        log_.notice("Utterance skipped: only foreign-script letters or recognizer noise");
        filed_.none = "noise";
        return;
    }
    const bool enoughSpeech =
        utteranceSpeechWindows_ >= 12 && utteranceSpeechWindows_ >= 0.33 * std::max(utteranceWindows_, 1);
    if (WhisperNoise::stockPhrase().search(s3) && !enoughSpeech) {
        log_.notice("Utterance skipped: \"" + s3 + "\" over too little speech (" +
                    std::to_string(utteranceSpeechWindows_) + " of " + std::to_string(utteranceWindows_) + " windows)");
        filed_.none = "stock phrase";
        return;
    }
    if (!hasLetterOrDigit(s3)) {
        log_.notice("Utterance skipped: no letters or digits");
        filed_.none = "no letters";
        return;
    }
    if (isTongues(s3)) {
        log_.notice("Utterance skipped: speaking in tongues (" + std::to_string(text::graphemeCount(s3)) + " chars)");
        filed_.none = "tongues";
        log_.debug("[dropped] " + s3);
        return;
    }

    switch (source_) {
        case SourceLanguage::english:
        case SourceLanguage::korean: commit(s3); break;
        case SourceLanguage::autoDetect: {
            StickyAutoFilter::Outcome outcome = sticky_.process(s3);
            if (!outcome.dropped.empty()) {
                log_.notice("Dropped " + std::to_string(outcome.dropped.size()) +
                            " isolated line(s) not in the dominant language");
                for (const auto& line : outcome.dropped) log_.debug("[dropped] " + line);
            }
            if (outcome.lines.empty()) {
                const auto dominant = sticky_.dominant();
                log_.notice("Utterance held: not in the dominant language (" +
                            (dominant ? std::string(rawValue(*dominant)) : std::string("none")) +
                            "), waiting for the next line");
                filed_.none = "held, not the dominant language";
                emit(Partial{fragments_.display("")});
            } else if (outcome.lines.size() > 1) {
                log_.notice("Language switch confirmed: releasing " + std::to_string(outcome.lines.size()) +
                            " held line(s)");
            }
            for (const auto& line : outcome.lines) commit(line);
            break;
        }
        case SourceLanguage::koreanInterpreted: {
            const auto pieces = InterpreterSplit::split(s3);
            for (const auto& piece : pieces) {
                if (piece.language == InterpreterSplit::Piece::Language::english) {
                    noteInterpretation(piece.text, pieces.size() == 1);
                } else {
                    commit(piece.text);
                }
            }
            break;
        }
        case SourceLanguage::englishInterpreted:
            for (const auto& piece : InterpreterSplit::split(s3)) {
                if (piece.language == InterpreterSplit::Piece::Language::english) {
                    commit(piece.text);
                } else {
                    if (auto held = fragments_.takePending()) publish(*held);
                    noteKoreanInterpretation(piece.text);
                }
            }
            break;
    }
}

void LineAssembler::emptyUtterance() {
    const std::string label = languageLabel();
    log_.notice("Utterance ended with empty transcript (" + std::to_string(utteranceSpeechWindows_) +
                " speech windows, language=" + label + ")");
    log_.file().record([](SessionLog::Stats& stats) { stats.emptyUtterances += 1; });
    context_.soundMinutes->empty(
        utteranceStartSample_.value_or(std::max<std::int64_t>(position() - utteranceWindows_ * kWindow, 0)));
    filed_.none = "empty";
    saveEmptyUtterance();

    const bool longEnough = utteranceSpeechWindows_ >= 30;
    if (source_ == SourceLanguage::koreanInterpreted && longEnough) {
        if (auto english = decodeAsEnglish(utteranceAudio_, false)) {
            log_.notice("Empty utterance decoded as English on retry (" +
                        std::to_string(text::graphemeCount(*english)) + " chars)");
            noteInterpretation(*english, true);
            return;
        }
    }
    const bool fixed = source_ == SourceLanguage::english || source_ == SourceLanguage::korean ||
                       source_ == SourceLanguage::englishInterpreted;
    if (fixed && longEnough) {
        if (++emptyUtterancesInARow_ >= 2) {
            emit(
                Status{"Speech is detected but nothing is recognized. Check that \"From\" matches the spoken language "
                       "(currently " +
                       label + ")."});
        }
    }
}

void LineAssembler::recordTiming(double t0, int windows) {
    const auto timing = CaptionTiming::recorder();
    if (!timing) return;
    timing->record(CaptionTiming::Utterance::at(position(), windows, cutPause_, t0, lastRecognitionMs_.value_or(0)));
}

void LineAssembler::commit(const std::string& text) {
    const auto characters = static_cast<int>(text::graphemeCount(text));
    filed_.koreanChars += characters;
    if (auto line = fragments_.commit(text)) {
        publish(*line);
        return;
    }
    filed_.held = true;
    log_.notice("Utterance held (" + std::to_string(characters) + " chars) to join the next one");
    emit(Partial{fragments_.display("")});
}

}  // namespace cantavo
