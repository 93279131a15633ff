// The line assembler's runs, sessions and utterances: from chunks of input to finalized utterance
// texts, handed to the filter and the router, and what a run settles.
#include "pipeline/recognition/LineAssembler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <unicode/uchar.h>

#include "checks/RecognitionMinutes.h"
#include "checks/SoundMinuteLog.h"
#include "core/Check.h"
#include "core/CodePoints.h"
#include "core/Dates.h"
#include "core/Folders.h"
#include "core/Text.h"
#include "engines/DecodeReport.h"
#include "engines/ErrorText.h"
#include "engines/InterpreterSplit.h"
#include "engines/LanguageSplit.h"
#include "engines/Recognizer.h"
#include "engines/VoiceDetector.h"
#include "language/ForeignScript.h"
#include "log/SessionLog.h"
#include "pipeline/CaptionTiming.h"
#include "pipeline/recognition/EmptyUtteranceCapture.h"
#include "pipeline/recognition/WhisperDialogue.h"
#include "pipeline/recognition/WhisperNoise.h"

namespace cantavo {

namespace {

constexpr std::int64_t kWindow = static_cast<std::int64_t>(VoiceWindows::kWindowSamples);
// An empty utterance with this much speech (about 1 s) is retried as English in a Korean sermon
// with an interpreter, and counts towards asking the operator to check From in the other runs.
constexpr int kLongEmptySpeechWindows = 30;

std::int64_t wholeMilliseconds(double seconds) { return static_cast<std::int64_t>(std::trunc(seconds * 1000)); }

// Letters of every script count, so a text fails only when it holds nothing but digits,
// punctuation, spaces and the like.
bool hasLetter(std::string_view text) {
    bool found = false;
    codepoints::forEach(text, [&](UChar32 c, std::size_t, std::size_t) { found = found || u_isalpha(c); });
    return found;
}

}  // namespace

// The first function is the clock that push compares its `enqueued` time with, so both must count
// seconds from the same reference date; the second gives the date for capture file names.
LineAssembler::Context LineAssembler::Context::standard() {
    return Context{
        DiagnosticLog("pipeline"),
        [] { return dates::secondsSinceReferenceDate(std::chrono::system_clock::now()); },
        [] { return std::chrono::system_clock::now(); },
        folders::caches() / "last-input.wav",
        EmptyUtteranceCapture::directory(),
    };
}

LineAssembler::LineAssembler(std::shared_ptr<Recognizer> recognizer, std::shared_ptr<VoiceDetector> voice,
                             bool savesAudio, std::shared_ptr<Recognizer> fallback, Context context)
    : context_(std::move(context)),
      log_(context_.log),
      voice_(std::move(voice)),
      sessions_(run_, corrector_, std::move(recognizer), std::move(fallback), log_),
      filter_(log_),
      publisher_(run_, corrector_, log_),
      router_(run_, publisher_, log_),
      summary_(run_, log_),
      captures_(savesAudio, context_.captureFile, context_.emptyUtteranceFolder, context_.date, log_) {}

LineAssembler::~LineAssembler() = default;

// Moves the collected events out and leaves the list empty, so each event is handed over once, in
// the result of the call that drains it.
std::vector<LineAssembler::Event> LineAssembler::drainEvents() {
    CANTAVO_ASSERT_ON(thread_);
    return std::exchange(run_.events, {});
}

const std::shared_ptr<Recognizer>& LineAssembler::recognizer() const {
    CANTAVO_ASSERT_ON(thread_);
    return sessions_.recognizer();
}

void LineAssembler::setRecognizer(std::shared_ptr<Recognizer> recognizer) {
    CANTAVO_ASSERT_ON(thread_);
    sessions_.setRecognizer(std::move(recognizer));
}

bool LineAssembler::running() const {
    CANTAVO_ASSERT_ON(thread_);
    return run_.running;
}

SourceLanguage LineAssembler::source() const {
    CANTAVO_ASSERT_ON(thread_);
    return run_.source;
}

TranscriptCorrector& LineAssembler::corrector() {
    CANTAVO_ASSERT_ON(thread_);
    return corrector_;
}

void LineAssembler::setScripture(std::shared_ptr<ScriptureMatcher> scripture) {
    CANTAVO_ASSERT_ON(thread_);
    publisher_.setScripture(std::move(scripture));
}

bool LineAssembler::hasDeferredSession() const {
    CANTAVO_ASSERT_ON(thread_);
    return sessions_.hasDeferred();
}

// ---- Runs

std::vector<LineAssembler::Event> LineAssembler::start(const CaptionRun& run) {
    CANTAVO_ASSERT_ON(thread_);
    // run_.pack is read back from the corrector below, so the corrector has to get the pack first.
    corrector_.setPack(run.pack);
    run_.source = run.source;
    run_.target = run.target;
    run_.pack = corrector_.pack();
    run_.timing = run.timing;
    run_.minutes = run.minutes;
    run_.running = true;
    sessions_.beginRun();

    // State of the last run is cleared before the first session opens; the leveler is left alone,
    // as its envelope carries on across runs.
    windows_.clear();
    voice_->reset();
    diagnostics_ = PipelineDiagnostics{};
    emptyUtterancesInARow_ = 0;
    router_.startRun();
    corrector_.recent.clear();
    summary_.startRun();
    run_.filed = RecognitionRun::Filed{};
    logThrottle_.quietIntervals = 0;
    run_.audioSamples = 0;
    run_.cutSample.reset();
    run_.lineStartSample.reset();
    run_.utterance.startSample.reset();
    settledMinute_ = 0;
    if (run_.minutes) run_.minutes->reset();
    publisher_.startRun();
    run_.decodedLanguage.reset();
    captures_.startRun();

    openSession();
    log_.notice("Pipeline started: source=" + std::string(rawValue(run_.source)) + " target=" +
                std::string(rawValue(run_.target)) + " vocabulary=" + std::to_string(corrector_.vocabulary().size()) +
                " terms session=" + (sessions_.isOpen() ? "true" : "false"));
    return drainEvents();
}

std::vector<LineAssembler::Event> LineAssembler::stop() {
    CANTAVO_ASSERT_ON(thread_);
    run_.running = false;
    // The order matters: finalizing the last utterance may leave deferred work, and that work may
    // still commit lines, so the router, the minutes and the summary are finished only after both.
    endUtterance();
    runDeferred();
    router_.finish();
    if (run_.minutes) run_.minutes->finish();
    summary_.finish();
    sessions_.endRun();
    return drainEvents();
}

// ---- Sessions

// The utterance in progress is finalized when it heard speech, else its session is dropped.
void LineAssembler::endUtterance() {
    if (run_.utterance.heardSpeech()) {
        // The audio broke off without a pause, so no silence is to be taken off the end of speech.
        cutPause_ = CutPause{0, CutRule::stop};
        finalizeUtterance();
    } else {
        sessions_.drop();
    }
}

void LineAssembler::openSession() {
    sessions_.open();
    segmenter_.resetUtterance();
    // Without streamed partials the line start comes from the detected start of speech and must
    // not outlive its session; with them, feedSession sets and clears it as text appears and goes
    // empty.
    if (!sessions_.streamsPartials()) run_.lineStartSample.reset();
    run_.utterance.begin();
}

void LineAssembler::discardIdleSession() {
    // Text decoded without speech has already been shown as a partial, so it is replaced by what
    // the router displays for no text.
    if (!run_.utterance.lastPartial.empty()) {
        log_.notice("Discarded " + std::to_string(text::graphemeCount(run_.utterance.lastPartial)) +
                    " chars decoded with no speech detected");
        run_.emit(Partial{router_.display("")});
    }
    sessions_.drop();
    run_.lineStartSample.reset();
    openSession();
}

// ---- Input

std::vector<LineAssembler::Event> LineAssembler::push(std::vector<float> samples, double enqueued, bool raised) {
    CANTAVO_ASSERT_ON(thread_);
    // Comes before leveling, which changes the samples in place, so that the capture and the
    // diagnostics see the input as it came.
    recordInput(samples, enqueued);
    const float gain = leveler_.level(samples, raised);
    diagnostics_.minGain = std::min(diagnostics_.minGain, gain);

    const auto length = static_cast<std::int64_t>(samples.size());
    run_.audioSamples += length;
    // The chunk is not examined yet, so speechStarted tells the state at the end of the previous
    // one: a held line can be released although speech begins in this chunk.
    router_.advance(length, segmenter_.speechStarted);

    if (sessions_.retryDue()) openSession();
    // With no session open the chunk goes unexamined, yet it has been counted in audioSamples, so
    // later positions keep pace with the input.
    if (!sessions_.isOpen()) return drainEvents();

    examineWindows(samples, run_.audioSamples - length);
    reportSettled();
    return drainEvents();
}

// The voice detector's windows of the chunk, in order. The chunk reaches the recognizer session in
// pieces: up to the end of a window after which the utterance is cut (or its idle session
// dropped) it goes to the session of that utterance, the rest to the next one.
void LineAssembler::examineWindows(std::span<const float> chunk, std::int64_t chunkStart) {
    std::size_t fed = 0;
    // The chunk up to the end of the window that ends at `end` goes to the session now open.
    auto feedUpTo = [&](std::int64_t end) {
        // For a chunk that starts at sample 10000 and a window that ends at 10300, the first 300
        // samples go to the open session and the next piece starts at 300. Windows must come in
        // order and end within the chunk, or the unsigned subtraction would wrap.
        const auto upTo = static_cast<std::size_t>(end - chunkStart);
        feedSession(chunk.subspan(fed, upTo - fed), chunkStart + static_cast<std::int64_t>(fed));
        fed = upTo;
    };
    windows_.examine(chunk, run_.audioSamples, *voice_, segmenter_, [&](const VoiceWindow& window) {
        diagnostics_.countWindow(window.probability, window.speech);
        // Counted before the switch, so the window that makes a cut still belongs to the utterance
        // it ends.
        ++run_.utterance.windows;
        if (window.speech) ++run_.utterance.speechWindows;
        const std::int64_t end = window.firstSample + kWindow;
        switch (window.outcome) {
            case VoiceWindow::Outcome::cut:
                // The session needs the audio of the last window before it is finalized, and
                // lastCut is copied before openSession resets the segmenter's utterance.
                feedUpTo(end);
                cutPause_ = segmenter_.lastCut;
                // audioSamples already counts the whole chunk, so the position of the cut is set
                // apart while this utterance is finalized and cleared right after.
                run_.cutSample = end;
                finalizeUtterance();
                run_.cutSample.reset();
                openSession();
                break;
            case VoiceWindow::Outcome::idle:
                feedUpTo(end);
                discardIdleSession();
                break;
            case VoiceWindow::Outcome::speechStarted:
                run_.utterance.startSample = window.firstSample;
                if (!sessions_.streamsPartials() && !run_.lineStartSample) run_.lineStartSample = window.firstSample;
                break;
            case VoiceWindow::Outcome::none: break;
        }
    });
    // The rest goes to the session opened by the last cut in the chunk, if there was one; it is
    // empty when that cut fell on the end of the chunk, which feedSession ignores.
    feedSession(chunk.subspan(fed), chunkStart + static_cast<std::int64_t>(fed));
}

void LineAssembler::feedSession(std::span<const float> piece, std::int64_t firstSample) {
    if (!sessions_.isOpen() || piece.empty()) return;
    run_.utterance.keep(piece);

    std::optional<std::string> text;
    try {
        text = sessions_.push(piece);
    } catch (const std::exception& error) {
        ++diagnostics_.asrErrors;
        diagnostics_.lastASRError = errorText(error);
        // The error goes no further than this, so push carries on with the rest of the chunk.
        sessions_.fallBack(error);
        return;
    }
    std::string& lastPartial = run_.utterance.lastPartial;
    // Only a change is emitted. lastPartial keeps the text as decoded, and foreign script is
    // stripped just for display, so like is compared with like.
    if (!text || *text == lastPartial) return;
    lastPartial = *text;
    // Text that goes empty gives up its line start; the next text takes the first sample of the
    // piece that brought it.
    if (text->empty()) {
        run_.lineStartSample.reset();
    } else if (!run_.lineStartSample) {
        run_.lineStartSample = firstSample;
    }
    run_.emit(Partial{router_.display(ForeignScript::strip(*text))});
}

void LineAssembler::recordInput(std::span<const float> raw, double enqueued) {
    captures_.recordInput(raw);
    // The time since the chunk was enqueued, in milliseconds: enqueued at 12.50 s and read at
    // 12.54 s gives 40.
    diagnostics_.countInput(raw, (context_.clock() - enqueued) * 1000);
    if (!diagnostics_.isComplete()) return;
    if (logThrottle_.shouldLog(diagnostics_)) {
        log_.notice("Pipeline " + diagnostics_.summary() + " session=" + (sessions_.isOpen() ? "true" : "false"));
    }
    run_.emit(Diagnostics{diagnostics_});
    // The gain of the chunk that completes an interval is taken after this, in push, so it counts
    // in the next interval. The throttle above thins only the log, not the events.
    diagnostics_ = PipelineDiagnostics{};
}

std::vector<LineAssembler::Event> LineAssembler::skip(std::int64_t samples) {
    CANTAVO_ASSERT_ON(thread_);
    if (samples <= 0) return drainEvents();
    // The utterance in progress ends where its audio broke off; whatever follows belongs to a new one.
    endUtterance();
    // Skipped audio still moves the run's position forward; the windows and the detector start
    // afresh so that no window spans the gap.
    run_.audioSamples += samples;
    diagnostics_.skippedSamples += samples;
    windows_.clear();
    voice_->reset();
    run_.lineStartSample.reset();
    router_.advance(samples, false);
    if (run_.running) openSession();
    return drainEvents();
}

void LineAssembler::reportSettled() {
    CANTAVO_ASSERT_ON(thread_);
    // Deferred or held text could still belong to an earlier minute, so nothing is settled while
    // there is any.
    if (sessions_.hasDeferred() || router_.holds()) return;
    // Samples in an incomplete window are not judged yet, and an utterance in progress may still
    // give text from its start on, so the earlier point counts: with 1000000 samples in, 200
    // buffered and speech begun at 950000, s is 950000.
    std::int64_t s = run_.audioSamples - static_cast<std::int64_t>(windows_.buffered());
    const auto& start = run_.utterance.startSample;
    if (segmenter_.speechStarted && start && *start < s) s = *start;
    const auto minute = static_cast<int>(std::max<std::int64_t>(s, 0) / RecognitionMinutes::kMinuteSamples);
    // Several minutes passed at once, as after a long skip, make a single settle call.
    if (minute > settledMinute_) {
        settledMinute_ = minute;
        if (run_.minutes) run_.minutes->settle(s);
    }
}

// ---- Utterances

void LineAssembler::finalizeUtterance() {
    // The English left over from the previous line has to come out before this utterance's text,
    // and before keepDeferred stores new work. It can fail and fall back, so the session is
    // checked only afterwards.
    runDeferred();
    if (!sessions_.isOpen()) return;

    // Taken after the deferred work, whose time is recorded separately.
    const double t0 = context_.clock();
    const int windows = run_.utterance.windows;
    if (run_.timing) run_.timing->resetCounters();
    // The pause before the cut is not speech: a cut at sample 160000 after 16000 silent samples
    // gives 9.0 s at 16 kHz.
    run_.lastSpeechEnd =
        static_cast<double>(run_.position() - cutPause_.silentWindows * kWindow) / RecognitionRun::kSampleRate;

    RecognizerSessions::Finished finished = sessions_.finish();
    if (finished.decoded) run_.lastRecognitionMs = wholeMilliseconds(context_.clock() - t0);
    const DecodeReport* report = finished.owned->report();
    run_.decodedLanguage = report ? std::optional<std::string>(report->language) : std::nullopt;
    summary_.heard(finished.owned->identification());

    // A final text wins even when it is empty; the last partial stands in only when finishing
    // brought no text at all.
    std::string trimmed = text::trimmed(finished.text.value_or(run_.utterance.lastPartial));
    if (trimmed.empty()) {
        emptyUtterance();
    } else {
        emptyUtterancesInARow_ = 0;
        filterAndRoute(trimmed);
    }
    recordTiming(t0, windows);
    summary_.write(finished.owned->report());
    // Moved last, since the report above is still read from the finished session.
    sessions_.keepDeferred(std::move(finished));
}

void LineAssembler::filterAndRoute(const std::string& text) {
    const TranscriptFilter::Result result = filter_.pass(text, {run_.utterance.speechWindows, run_.utterance.windows});
    if (const auto* skipped = std::get_if<TranscriptFilter::Skipped>(&result)) {
        run_.filed.none = skipped->reason;
        return;
    }
    router_.route(std::get<TranscriptFilter::Passed>(result).text);
}

void LineAssembler::emptyUtterance() {
    const RecognitionRun::Utterance& utterance = run_.utterance;
    const std::string label = run_.languageLabel();
    log_.notice("Utterance ended with empty transcript (" + std::to_string(utterance.speechWindows) +
                " speech windows, language=" + label + ")");
    log_.file().record([](SessionLog::Stats& stats) { stats.emptyUtterances += 1; });
    if (run_.minutes) {
        // Without a detected start, it is worked back from the windows heard and held at 0 or
        // above.
        run_.minutes->empty(
            utterance.startSample.value_or(std::max<std::int64_t>(run_.position() - utterance.windows * kWindow, 0)));
    }
    run_.filed.none = "empty";
    captures_.saveEmptyUtterance(utterance.audio, label, utterance.speechWindows);

    const bool longEnough = utterance.speechWindows >= kLongEmptySpeechWindows;
    if (run_.source == SourceLanguage::koreanInterpreted && longEnough) {
        if (auto english = sessions_.decodeAsEnglish(utterance.audio)) {
            log_.notice("Empty utterance decoded as English on retry (" +
                        std::to_string(text::graphemeCount(*english)) + " chars)");
            publisher_.noteInterpretation(*english, true);
            return;
        }
    }
    const bool fixed = run_.source == SourceLanguage::english || run_.source == SourceLanguage::korean ||
                       run_.source == SourceLanguage::englishInterpreted;
    // A short empty utterance neither adds to the count nor clears it. The second long one in a
    // row raises the status, and so does each one after it until a text or a new run sets the
    // count back to 0.
    if (fixed && longEnough && ++emptyUtterancesInARow_ >= 2) {
        run_.emit(
            Status{"Speech is detected but nothing is recognized. Check that \"From\" matches the spoken "
                   "language (currently " +
                   label + ")."});
    }
}

void LineAssembler::recordTiming(double t0, int windows) {
    if (!run_.timing) return;
    run_.timing->record(
        CaptionTiming::Utterance::at(run_.position(), windows, cutPause_, t0, run_.lastRecognitionMs.value_or(0)));
}

// ---- Deferred work

// The interpreter's English of the last line, decoded after it; when it holds no English, the
// Korean of what the recognizer had for it follows the line.
void LineAssembler::runDeferred() {
    CANTAVO_ASSERT_ON(thread_);
    if (!sessions_.hasDeferred()) return;
    const RecognizerSessions::Owned deferred = sessions_.takeDeferred();
    const double t0 = context_.clock();
    try {
        const std::optional<std::string> decoded = RecognizerSessions::entered(deferred->finishDeferred());
        // When nothing was decoded the text is empty, holds no letter and so leads to the Korean
        // below.
        const std::string english =
            WhisperNoise::strip(WhisperDialogue::clean(ForeignScript::strip(decoded.value_or(""))));
        if (hasLetter(english)) {
            publisher_.noteInterpretation(english, false);
        } else {
            // The dereference relies on `entered` giving back a text whenever it is given one.
            const std::string heard = *RecognizerSessions::entered(deferred->deferredFallback().value_or(""));
            const std::string fallbackText = WhisperNoise::strip(ForeignScript::strip(heard));
            if (LanguageSplit::hangul(fallbackText)) {
                log_.notice("Interpreter's English after the line held no English: its Korean follows the line");
                for (const auto& piece : InterpreterSplit::split(fallbackText)) {
                    if (piece.language == InterpreterSplit::Piece::Language::english) {
                        publisher_.noteInterpretation(piece.text, false);
                    } else {
                        router_.commit(piece.text);
                    }
                }
            } else {
                log_.notice("Interpreter's English after the line held no English: dropped");
            }
        }
    } catch (const std::exception& error) {
        // The line itself was dealt with when its utterance was finalized, so a failure here costs
        // only what was to follow it.
        log_.error("Interpreter's English not decoded: " + errorText(error));
        sessions_.fallBack(error);
    }
    // Stands after the try block, so the time of a failed decode is counted too.
    if (run_.timing) run_.timing->addDeferred(wholeMilliseconds(context_.clock() - t0));
}

}  // namespace cantavo
